// A model's description file ("<model>.json" beside it in the library): its name, what it does,
// what its four macro controls mean and the control values it is meant to start from.
var OrmalinSidecar = (function () {
    "use strict";

    var modelExtensions = [".pt", ".ts", ".torchscript"];

    function extensionOf (fileName) {
        var dot = fileName.lastIndexOf (".");
        return dot <= 0 ? "" : fileName.slice (dot).toLowerCase ();
    }

    function isModelFile (fileName) { return modelExtensions.indexOf (extensionOf (fileName)) >= 0; }
    function isSidecarFile (fileName) { return extensionOf (fileName) === ".json"; }

    function stem (fileName) {
        var base = fileName.slice (fileName.lastIndexOf ("/") + 1);
        var dot = base.lastIndexOf (".");
        return dot <= 0 ? base : base.slice (0, dot);
    }

    // "saturator.pt" -> "saturator.json" (a path keeps its folders).
    function sidecarNameFor (modelPath) {
        var slash = modelPath.lastIndexOf ("/");
        return modelPath.slice (0, slash + 1) + stem (modelPath) + ".json";
    }

    function text (v, maxLength) {
        return typeof v === "string" ? v.trim ().slice (0, maxLength) : "";
    }

    // The description as the page uses it, or null when the text is not a usable description.
    function parse (source) {
        var data;
        try {
            data = JSON.parse (source);
        } catch (e) {
            return null;
        }
        if (! data || typeof data !== "object" || Array.isArray (data))
            return null;

        var controls = {};
        var given = data.controls && typeof data.controls === "object" ? data.controls : {};
        ["p1", "p2", "p3", "p4"].forEach (function (id) {
            var entry = given[id];
            var label = typeof entry === "string" ? text (entry, 40) : text (entry && entry.label, 40);
            var description = entry && typeof entry === "object" ? text (entry.description, 400) : "";
            if (label || description)
                controls[id] = { label: label || id, description: description };
        });

        var defaults = {};
        var givenDefaults = data.defaults && typeof data.defaults === "object" ? data.defaults : {};
        Object.keys (OrmalinParams.sidecarDefaultKeys).forEach (function (key) {
            var v = givenDefaults[key];
            if (OrmalinParams.isFiniteNumber (v))
                defaults[OrmalinParams.sidecarDefaultKeys[key]] = v;
        });

        return { name: text (data.name, 80), description: text (data.description, 600), controls: controls,
                 defaults: defaults };
    }

    return { parse: parse, isModelFile: isModelFile, isSidecarFile: isSidecarFile, stem: stem,
             sidecarNameFor: sidecarNameFor, modelExtensions: modelExtensions };
}) ();
