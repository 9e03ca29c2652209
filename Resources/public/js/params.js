// The eight automatable parameters as the page shows them: ranges, defaults, units, the size of a
// keyboard or wheel step, how a value reads and how typed text reads back. Ranges and steps are refined from the processor's metadata.
var OrmalinParams = (function () {
    "use strict";

    function parameter (id, name, accessibleName, group, unit, min, max, defaultValue) {
        return { id: id, name: name, accessibleName: accessibleName, group: group, unit: unit,
                 min: min, max: max, step: 0.01, defaultValue: defaultValue };
    }

    var list = [
        parameter ("p1", "p1", "p1", "macro", "percent", 0, 1, 0.5),
        parameter ("p2", "p2", "p2", "macro", "percent", 0, 1, 0.5),
        parameter ("p3", "p3", "p3", "macro", "percent", 0, 1, 0.5),
        parameter ("p4", "p4", "p4", "macro", "percent", 0, 1, 0.5),
        parameter ("input_gain", "Input", "Input gain", "gain", "db", -30, 30, 0),
        parameter ("wet_gain", "Wet", "Wet level", "gain", "percent", 0, 1, 1),
        parameter ("dry_gain", "Dry", "Dry level", "gain", "percent", 0, 1, 0.5),
        parameter ("output_gain", "Output", "Output gain", "gain", "db", -30, 30, 0)
    ];

    var byId = {};
    list.forEach (function (p) { byId[p.id] = p; });

    // Keys of a model's description file ("defaults") and the parameters they belong to.
    var sidecarDefaultKeys = { p1: "p1", p2: "p2", p3: "p3", p4: "p4", wet: "wet_gain", dry: "dry_gain",
                               input_gain_db: "input_gain", output_gain_db: "output_gain" };

    function isFiniteNumber (v) { return typeof v === "number" && isFinite (v); }

    // A parameter's value as the tree holds it: a number, or the text of one once a saved state
    // has been restored (a restored tree keeps every value as text).
    function parameterNumber (v) {
        if (isFiniteNumber (v))
            return v;
        if (typeof v === "string" && v.trim () !== "") {
            var n = Number (v);
            if (isFinite (n))
                return n;
        }
        return null;
    }

    // The processor sends single-precision ranges widened to doubles (0.01 arrives as 0.0099999998).
    function tidy (v) { return Number (v.toPrecision (7)); }

    function decimalsOf (step) {
        var text = String (step);
        var dot = text.indexOf (".");
        return dot < 0 ? 0 : Math.min (10, text.length - dot - 1);
    }

    function applyMetadata (entries) {
        if (! Array.isArray (entries))
            return;
        entries.forEach (function (entry) {
            var p = entry && byId[entry.id];
            if (! p || entry.type !== "float")
                return;
            if (isFiniteNumber (entry.min) && isFiniteNumber (entry.max) && entry.min < entry.max) {
                p.min = tidy (entry.min);
                p.max = tidy (entry.max);
            }
            if (isFiniteNumber (entry.step) && entry.step > 0 && entry.step < p.max - p.min)
                p.step = tidy (entry.step);
            p.defaultValue = clamp (p, p.defaultValue);
        });
    }

    function clamp (p, v) { return Math.min (p.max, Math.max (p.min, v)); }

    // A real value inside the range, on the step grid, without binary noise (0.3 stays 0.3).
    function snap (p, v) {
        if (! isFiniteNumber (v))
            return null;
        var steps = Math.round ((clamp (p, v) - p.min) / p.step);
        var snapped = clamp (p, p.min + steps * p.step);
        return Number (snapped.toFixed (decimalsOf (p.step)));
    }

    // Text shown on the control, and the text a screen reader announces.
    function format (p, v) {
        if (! isFiniteNumber (v))
            return { text: "–", spoken: "unknown" };
        if (p.unit === "db") {
            // Halves round away from zero, alike on both sides of 0 dB.
            var rounded = Math.sign (v) * Math.round (Math.abs (v) * 10) / 10;
            if (rounded === 0)
                return { text: "0.0 dB", spoken: "0.0 dB" };
            var magnitude = Math.abs (rounded).toFixed (1);
            return rounded > 0 ? { text: "+" + magnitude + " dB", spoken: "+" + magnitude + " dB" }
                               : { text: "\u2212" + magnitude + " dB", spoken: "-" + magnitude + " dB" };
        }
        var percent = Math.round (v * 100) + "%";
        return { text: percent, spoken: percent };
    }

    // Arrow keys and wheel notches: one step of the display (1 % or 0.1 dB); fine = one raw step.
    function smallIncrement (p, fine) {
        if (fine)
            return p.step;
        return p.unit === "db" ? Math.max (p.step, 0.1) : Math.max (p.step, (p.max - p.min) / 100);
    }

    function largeIncrement (p) { return (p.max - p.min) / 10; }

    // One wheel notch: 1 % or 0.5 dB; fine, a tenth of that (the value keeps the fraction, so ten
    // fine notches on a percentage make one percent).
    function wheelIncrement (p, fine) {
        var notch = p.unit === "db" ? 0.5 : (p.max - p.min) / 100;
        return fine ? notch / 10 : notch;
    }

    // Text typed into a value box, in the unit the box shows ("-6", "-6 dB", "50", "50 %"), as a
    // value on the parameter's grid, clamped into its range; null when it is not a number in that
    // unit. The box shows a real minus sign, so that and a plain hyphen both read as minus; a
    // decimal comma reads as a point.
    function parse (p, text) {
        if (typeof text !== "string")
            return null;
        var m = /^([+\-\u2212]?)\s*(\d+(?:[.,]\d*)?|[.,]\d+)\s*(db|%)?$/i.exec (text.trim ());
        if (! m)
            return null;
        var unit = (m[3] || "").toLowerCase ();
        if (unit !== "" && unit !== (p.unit === "db" ? "db" : "%"))
            return null;
        var n = Number (m[2].replace (",", "."));
        if (m[1] === "-" || m[1] === "\u2212")
            n = -n;
        return snap (p, p.unit === "db" ? n : n / 100);
    }

    function defaultFromSidecar (sidecarDefaults, id) {
        return sidecarDefaults && isFiniteNumber (sidecarDefaults[id]) ? sidecarDefaults[id] : null;
    }

    return {
        list: list,
        byId: byId,
        ids: list.map (function (p) { return p.id; }),
        sidecarDefaultKeys: sidecarDefaultKeys,
        isFiniteNumber: isFiniteNumber,
        parameterNumber: parameterNumber,
        applyMetadata: applyMetadata,
        clamp: clamp,
        snap: snap,
        format: format,
        smallIncrement: smallIncrement,
        largeIncrement: largeIncrement,
        wheelIncrement: wheelIncrement,
        parse: parse,
        defaultFromSidecar: defaultFromSidecar
    };
}) ();

// Under node (the page's unit tests) require() returns the same object.
if (typeof module === "object" && module.exports)
    module.exports = OrmalinParams;
