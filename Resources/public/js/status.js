// The engine's status as the processor reports it in telemetry frames: the latency it reports to
// the host, the model's share of each block's time and the blocks that came too late, in the
// status line; the settings the model runs at and its own latency, beside its description.
var OrmalinStatus = (function () {
    "use strict";

    var lateExplanation = "The model is slower than real time at this block size: the latency grows to keep the sound whole.";
    var explanationMs = 10000;   // how long the explanation stays after the late blocks last grew

    function rateText (sampleRate) {
        var khz = sampleRate / 1000;
        return (Math.round (khz * 10) / 10) + " kHz";
    }

    function latencyText (samples, sampleRate) {
        var text = samples + (samples === 1 ? " sample" : " samples");
        return sampleRate > 0 ? text + " \u00b7 " + (samples / sampleRate * 1000).toFixed (1) + " ms" : text;
    }

    function isCount (v) { return typeof v === "number" && isFinite (v) && v >= 0; }

    // How the host meets the model: the state's "engine_mode".
    var modes = [
        { value: "lowest_latency", label: "Lowest latency",
          title: "The model's output for a block plays in that same block: the least delay. The host waits for each instance's model in turn." },
        { value: "most_instances", label: "Most instances",
          title: "The host never waits for the model: many instances run side by side on all cores, for one block more of latency." }
    ];

    // A two-way switch in the status line; onChoose (value) when the user picks the other mode.
    function modeSwitch (parent, onChoose) {
        var group = document.createElement ("span");
        group.className = "status__modes";
        group.setAttribute ("role", "radiogroup");
        group.setAttribute ("aria-label", "Engine mode");
        var buttons = modes.map (function (mode) {
            var button = document.createElement ("button");
            button.type = "button";
            button.className = "status__mode";
            button.setAttribute ("role", "radio");
            button.dataset.mode = mode.value;
            button.textContent = mode.label;
            button.title = mode.title;
            button.addEventListener ("click", function () {
                if (button.getAttribute ("aria-checked") !== "true")
                    onChoose (mode.value);
            });
            group.appendChild (button);
            return button;
        });
        // Arrow keys move between the two, as in any radio group.
        group.addEventListener ("keydown", function (e) {
            if (e.key !== "ArrowLeft" && e.key !== "ArrowRight" && e.key !== "ArrowUp" && e.key !== "ArrowDown")
                return;
            e.preventDefault ();
            var other = buttons.filter (function (b) { return b.getAttribute ("aria-checked") !== "true"; })[0];
            if (other) {
                other.focus ();
                other.click ();
            }
        });
        parent.appendChild (group);

        return function show (value) {
            var current = value === "most_instances" ? "most_instances" : "lowest_latency";
            buttons.forEach (function (b) {
                var on = b.dataset.mode === current;
                b.setAttribute ("aria-checked", on ? "true" : "false");
                b.tabIndex = on ? 0 : -1;
            });
        };
    }

    function item (parent, label, title) {
        var root = document.createElement ("span");
        root.className = "status__item";
        root.title = title;
        var name = document.createElement ("span");
        name.className = "status__label";
        name.textContent = label;
        var value = document.createElement ("span");
        value.className = "status__value";
        value.textContent = "\u2014";
        root.appendChild (name);
        root.appendChild (value);
        parent.appendChild (root);
        return { root: root, value: value };
    }

    // o: { status: element (the status line), facts: element (beside the model's description),
    //      chooseMode: function (value) that asks the processor for an engine mode }
    function create (o) {
        var engine = { latency: null, modelLatency: null, sampleRate: 0, blockSize: 0, load: null,
                       lateBlocks: 0, modelLoaded: false, priority: "", modelSampleRate: 0 };
        var explanationTimer = null;

        var line = document.createElement ("div");
        line.className = "status__line";
        o.status.appendChild (line);
        var latency = item (line, "Latency", "The delay the processor reports to the host, from input to output.");
        var load = item (line, "Model load", "The model's share of each block's time. Above 100 % it cannot keep up.");
        var loadBar = document.createElement ("span");
        loadBar.className = "status__bar";
        loadBar.setAttribute ("aria-hidden", "true");
        var loadFill = document.createElement ("span");
        loadFill.className = "status__bar-fill";
        loadBar.appendChild (loadFill);
        load.root.insertBefore (loadBar, load.value);
        var late = item (line, "Late blocks", "Blocks the model did not finish in time since it was loaded.");
        var showMode = modeSwitch (line, o.chooseMode || function () {});
        showMode ();

        var warning = document.createElement ("p");
        warning.className = "status__warning";
        warning.hidden = true;
        warning.textContent = lateExplanation;
        o.status.appendChild (warning);

        // Said once the system refused the model's thread real-time priority: blocks may then
        // come late on a busy machine.
        var priorityNote = document.createElement ("p");
        priorityNote.className = "status__priority";
        priorityNote.hidden = true;
        o.status.appendChild (priorityNote);

        function showExplanation (on) {
            warning.hidden = ! on;
            o.status.classList.toggle ("status--late", on);
        }

        function render () {
            latency.value.textContent = isCount (engine.latency) ? latencyText (engine.latency, engine.sampleRate) : "\u2014";

            var percent = isCount (engine.load) ? Math.round (engine.load) : null;
            load.value.textContent = percent === null ? "idle" : percent + " %";
            loadFill.style.transform = "scaleX(" + (percent === null ? 0 : Math.min (1, percent / 100)).toFixed (3) + ")";
            load.root.classList.toggle ("status__item--busy", percent !== null && percent >= 70 && percent < 100);
            load.root.classList.toggle ("status__item--over", percent !== null && percent >= 100);

            late.value.textContent = String (engine.lateBlocks);
            late.root.classList.toggle ("status__item--over", engine.lateBlocks > 0);

            var refused = typeof engine.priority === "string" && engine.priority.indexOf ("refused") >= 0;
            priorityNote.hidden = ! refused;
            priorityNote.textContent = refused ? "The model's thread runs without real-time priority ("
                                                 + engine.priority.split (" (")[0] + "): on a busy machine blocks may come late." : "";
            priorityNote.title = refused ? "Grant real-time priority with a real-time limit for your user (the audio group's rtprio), or rtkit." : "";

            var facts = [];
            var ownRate = engine.modelLoaded && engine.modelSampleRate > 0 && engine.modelSampleRate !== Math.round (engine.sampleRate);
            if (ownRate && engine.sampleRate > 0)
                facts.push (rateText (engine.modelSampleRate) + ", resampled from " + rateText (engine.sampleRate));
            else if (engine.sampleRate > 0)
                facts.push (rateText (engine.sampleRate));
            if (engine.blockSize > 0)
                facts.push (engine.blockSize + "-sample blocks");
            if (engine.modelLoaded && isCount (engine.modelLatency))
                facts.push ("latency " + latencyText (engine.modelLatency, engine.sampleRate));
            o.facts.textContent = facts.length > 0 ? "Runs at " + facts.join (" \u00b7 ") : "";
            o.facts.title = o.facts.textContent + "\n" + (engine.modelLoaded ? "The settings the model runs at, and the delay it adds by itself."
                                                                             : "The settings a model will run at.");
        }

        // The "engine" group of a telemetry frame.
        function update (next) {
            if (! next || typeof next !== "object")
                return;
            var lateBefore = engine.lateBlocks;
            Object.keys (engine).forEach (function (key) {
                if (key in next)
                    engine[key] = next[key];
            });
            if (! isCount (engine.lateBlocks))
                engine.lateBlocks = 0;

            if (engine.lateBlocks > lateBefore) {
                showExplanation (true);
                clearTimeout (explanationTimer);
                explanationTimer = setTimeout (function () { showExplanation (false); }, explanationMs);
            } else if (engine.lateBlocks === 0 && ! warning.hidden) {
                clearTimeout (explanationTimer);
                showExplanation (false);
            }
            render ();
        }

        render ();
        return {
            update: update,
            // The state's "engine_mode" (absent in older states: the lowest latency).
            setMode: function (value) { showMode (value); },
            state: function () {
                return {
                    latency: latency.value.textContent,
                    load: load.value.textContent,
                    lateBlocks: engine.lateBlocks,
                    explanation: warning.hidden ? "" : warning.textContent,
                    priority: priorityNote.hidden ? "" : priorityNote.textContent,
                    facts: o.facts.textContent,
                    mode: line.querySelector ('.status__mode[aria-checked="true"]').dataset.mode
                };
            }
        };
    }

    return { create: create, lateExplanation: lateExplanation };
}) ();
