// Wires the page together: the bridge to the processor, the mirrored state tree, the controls,
// the model library and the presets. Everything the controls show comes from the mirror.
(function () {
    "use strict";

    function $ (id) { return document.getElementById (id); }

    var bridge = OrmalinProtocol.createBridge ({ requestTimeoutMs: 10000 });
    var files = OrmalinFiles.create (bridge);
    var mirror = OrmalinStateTree.createMirror ();
    var loading = OrmalinLoading.create ();
    var notices = OrmalinNotices.create ($ ("notices"), $ ("toast"));

    var connected = false;
    var resyncing = false;
    var sidecar = null;         // description of the model in use, when it has a usable one
    var sidecarToken = 0;
    var seen = { modelPath: undefined, presetId: undefined, loadingFlag: undefined, version: undefined,
                 failedPath: "", failedReason: "" };

    //==============================================================================================
    // Controls
    var knobs = {};
    OrmalinParams.list.forEach (function (p) {
        var knob = OrmalinKnob.create ({
            param: p,
            size: p.group === "macro" ? "large" : "small",
            onChange: function (value) { bridge.setParameter (p.id, value); },
            onGesture: function (gesture) { bridge.parameterGesture (p.id, gesture); },
            getDefault: function () {
                var fromModel = OrmalinParams.defaultFromSidecar (sidecar && sidecar.defaults, p.id);
                return fromModel !== null ? fromModel : p.defaultValue;
            }
        });
        knob.setDisabled (true);
        knobs[p.id] = knob;
        $ (p.group === "macro" ? "macros" : "gains").appendChild (knob.element);
    });

    var gainDescriptions = {
        input_gain: "Gain before the model, in decibels.",
        wet_gain: "Level of the model's output.",
        dry_gain: "Level of the unprocessed signal, kept in time with the model's output.",
        output_gain: "Gain of the final mix, in decibels."
    };
    Object.keys (gainDescriptions).forEach (function (id) {
        knobs[id].setLabel (knobs[id].param.name, gainDescriptions[id], false);
    });

    //==============================================================================================
    // The model in use and its description file
    // True when the chosen model's last load failed: nothing plays until another load succeeds.
    function modelFailed () {
        var path = typeof seen.modelPath === "string" ? seen.modelPath : "";
        return path !== "" && path === seen.failedPath && ! loading.isLoading ();
    }

    function showModel () {
        var path = typeof seen.modelPath === "string" ? seen.modelPath : "";
        var nameElement = $ ("model-name");
        var descriptionElement = $ ("model-description");
        var failed = modelFailed ();
        // While the player steps through the library, the name shows where they are.
        var pending = player ? player.state ().pending : null;
        if (pending !== null) {
            nameElement.textContent = OrmalinSidecar.stem (pending);
            descriptionElement.textContent = "Stop here to load it.";
        } else if (! path) {
            nameElement.textContent = "No model";
            descriptionElement.textContent = "Choose a model from the library below.";
        } else {
            nameElement.textContent = (sidecar && sidecar.name) || OrmalinSidecar.stem (path);
            descriptionElement.textContent = failed ? "Nothing is playing: " + seen.failedReason
                                           : sidecar ? (sidecar.description || "") : "";
        }
        nameElement.classList.toggle ("model-info__name--pending", pending !== null);
        $ ("model-info").classList.toggle ("model-info--failed", failed);
        $ ("model-status").hidden = ! failed;
        nameElement.title = path;
        descriptionElement.title = descriptionElement.textContent;

        ["p1", "p2", "p3", "p4"].forEach (function (id) {
            var control = sidecar && sidecar.controls[id];
            var label = control ? control.label : id;
            knobs[id].setLabel (label, control ? control.description : "", /^unused$/i.test (label));
        });
    }

    function readSidecar () {
        var path = typeof seen.modelPath === "string" ? seen.modelPath : "";
        var token = ++sidecarToken;
        sidecar = null;
        showModel ();
        if (! path)
            return;
        var sidecarName = OrmalinSidecar.sidecarNameFor (path);
        files.readText ("models", sidecarName).then (function (text) {
            if (token !== sidecarToken)
                return;
            sidecar = text === null ? null : OrmalinSidecar.parse (text);
            showModel ();
            if (text !== null && sidecar === null)
                $ ("model-description").textContent = "Its description file " + sidecarName + " could not be understood.";
        }, function (error) {
            if (token === sidecarToken)
                notices.showError ("Could not read the description of model \u201c" + path + "\u201d: " + OrmalinFiles.reason (error));
        });
    }

    //==============================================================================================
    var library = OrmalinLibrary.create ({
        files: files, bridge: bridge, notices: notices,
        list: $ ("models-list"), empty: $ ("models-empty"), importButton: $ ("models-import"),
        fileInput: $ ("models-file"), refreshButton: $ ("models-refresh"),
        onModelChosen: function () { presets.cancel (); },
        onFilesChanged: function (names) {
            var path = typeof seen.modelPath === "string" ? seen.modelPath : "";
            if (path && names.indexOf (OrmalinSidecar.sidecarNameFor (path)) >= 0)
                readSidecar ();
        }
    });
    library.installDropTarget (window, $ ("drop-overlay"));

    function currentValues () {
        var values = {};
        OrmalinParams.ids.forEach (function (id) { values[id] = knobs[id].value (); });
        return values;
    }

    var player = null;

    var presets = OrmalinPresets.create ({
        files: files, bridge: bridge, notices: notices, loading: loading, library: library,
        values: currentValues,
        modelPath: function () { return typeof seen.modelPath === "string" ? seen.modelPath : ""; },
        list: $ ("presets-list"), empty: $ ("presets-empty"), nameInput: $ ("preset-name"),
        saveForm: $ ("preset-save"), refreshButton: $ ("presets-refresh")
    });

    player = OrmalinPlayer.create ({
        bridge: bridge, library: library, notices: notices, announce: $ ("player-news"),
        prev: $ ("model-prev"), next: $ ("model-next"), slotA: $ ("compare-a"), slotB: $ ("compare-b"),
        copy: $ ("compare-copy"), differ: $ ("compare-differ"), bypass: $ ("bypass"),
        onPendingChange: function () { showModel (); }
    });

    //==============================================================================================
    // Model loading
    loading.onChange (function (on) {
        document.body.classList.toggle ("is-loading", on);
        $ ("loading").hidden = ! on;
        library.setLoading (on);
        showModel ();
    });

    bridge.on ("is_model_loading", function (data) { loading.fromEvent (data); });

    //==============================================================================================
    // Levels and the engine's status, sent live and only when they change
    var meters = OrmalinMeters.create ({ input: $ ("meter-in"), output: $ ("meter-out") });
    var status = OrmalinStatus.create ({
        status: $ ("status"),
        facts: $ ("model-facts"),
        chooseMode: function (value) { bridge.notify ("setHiddenParameter", { id: "engine_mode", value: value }); }
    });

    bridge.on ("telemetry", function (frame) {
        if (! frame || typeof frame !== "object")
            return;
        meters.update (frame.levels);
        status.update (frame.engine);
    });

    //==============================================================================================
    // The mirrored state
    function showTree (fullSync) {
        OrmalinParams.ids.forEach (function (id) { knobs[id].setValue (OrmalinParams.parameterNumber (mirror.valueOf (id))); });

        var modelPath = mirror.valueOf ("model_path");
        if (fullSync || modelPath !== seen.modelPath) {
            var changed = modelPath !== seen.modelPath;
            seen.modelPath = modelPath;
            library.setActive (modelPath);
            if (changed)
                readSidecar ();
        }

        // A failed load marks its model on the tree's root; a later successful load removes the mark.
        var failedPath = OrmalinStateTree.get (mirror.root, "failed_model_path");
        var failedReason = OrmalinStateTree.get (mirror.root, "failed_model_reason");
        failedPath = typeof failedPath === "string" ? failedPath : "";
        failedReason = typeof failedReason === "string" ? failedReason : "";
        if (fullSync || failedPath !== seen.failedPath || failedReason !== seen.failedReason) {
            seen.failedPath = failedPath;
            seen.failedReason = failedReason;
            library.setFailed (failedPath, failedReason);
            showModel ();
        }

        status.setMode (OrmalinStateTree.get (mirror.root, "engine_mode"));

        player.update ({ compare_slot: OrmalinStateTree.get (mirror.root, "compare_slot"),
                         compare_other_slot: OrmalinStateTree.get (mirror.root, "compare_other_slot") },
                       typeof seen.modelPath === "string" ? seen.modelPath : "", currentValues (),
                       OrmalinParams.parameterNumber (mirror.valueOf ("bypass")));

        var presetId = mirror.valueOf ("preset_id");
        if (fullSync || presetId !== seen.presetId) {
            seen.presetId = presetId;
            presets.setCurrent (presetId);
        } else {
            presets.check ();
        }

        // Only a change of the flag speaks: an unrelated record must not repeat an older word.
        var flag = mirror.valueOf ("is_model_loading");
        if (fullSync || flag !== seen.loadingFlag) {
            seen.loadingFlag = flag;
            loading.fromTree (flag);
        }

        var version = mirror.valueOf ("plugin_version");
        if (version !== seen.version) {
            seen.version = version;
            $ ("version").textContent = typeof version === "string" && version ? "v" + version : "";
        }
    }

    function recordType (text) {
        try {
            return OrmalinStateTree.decodeBase64 (text)[0];
        } catch (e) {
            return -1;
        }
    }

    function onConnected () {
        connected = true;
        document.body.classList.remove ("is-connecting");
        $ ("connecting").hidden = true;
        $ ("main").inert = false;
        OrmalinParams.ids.forEach (function (id) { knobs[id].setDisabled (false); });
        player.setEnabled (true);
        library.refresh ();
        presets.refresh ();
    }

    // The copy no longer matches the processor's tree: ask for the whole tree again.
    function resync () {
        if (resyncing)
            return;
        resyncing = true;
        bridge.init ().catch (function () {});
    }

    bridge.on ("valueTreeStateChange", function (data) {
        if (! data || data.treeId !== "PARAMETERS" || ! Array.isArray (data.changes))
            return;
        var stale = false;
        // One record at a time, so that a flag set and cleared within one batch is seen both ways.
        data.changes.forEach (function (text) {
            var fullSync = recordType (text) === 2;
            var result = mirror.applyChanges ([text]);
            if (result.failed.length > 0) {
                stale = true;
                return;
            }
            if (fullSync && mirror.root) {
                resyncing = false;
                if (! connected)
                    onConnected ();
            }
            if (connected)
                showTree (fullSync);
        });
        if (stale)
            resync ();
    });

    bridge.on ("Plugin::parameterMetadata", function (metadata) {
        OrmalinParams.applyMetadata (metadata);
        OrmalinParams.ids.forEach (function (id) { knobs[id].refreshRange (); });
    });

    bridge.onError (function (error) {
        // Time-outs of requests are reported by whoever asked, with what they were doing.
        if (error && error.name !== "RequestTimeout")
            notices.showError ("Connection to the audio engine: " + (error.message || error));
    });

    //==============================================================================================
    // Start
    $ ("main").inert = true;
    setTimeout (function () {
        if (! connected)
            $ ("connecting-detail").textContent = "Still waiting for the audio engine to answer\u2026";
    }, 5000);

    window.OrmalinBoot.attach (function (message) { bridge.receive (message); });
    bridge.init ().catch (function (error) {
        notices.showError ("Could not connect to the audio engine: " + (error.message || error));
    });

    // For the page's end-to-end tests.
    window.ormalinPage = {
        state: function () {
            var labels = {};
            OrmalinParams.ids.forEach (function (id) { labels[id] = knobs[id].slider.getAttribute ("aria-label"); });
            return {
                connected: connected,
                loading: loading.isLoading (),
                values: currentValues (),
                labels: labels,
                modelPath: typeof seen.modelPath === "string" ? seen.modelPath : "",
                modelFailed: modelFailed (),
                failedModel: seen.failedPath,
                presetId: seen.presetId,
                presetModified: presets.modified (),
                models: library.models (),
                presets: presets.names (),
                errors: notices.errors (),
                meters: meters.state (),
                status: status.state (),
                player: player.state ()
            };
        },
        setRequestTimeout: function (ms) { bridge.setRequestTimeout (ms); }
    };
}) ();
