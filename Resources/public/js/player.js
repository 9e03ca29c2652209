// A player's controls beside the model's name: previous and next model, A/B compare and the
// plug-in's bypass. What they show comes from the mirrored tree; stepping through the library
// waits until the player stops before it asks for a model.
var OrmalinPlayer = (function () {
    "use strict";

    // How long the player may pause between steps before the model they stopped on is loaded.
    var stepSettleMs = 350;
    var tolerance = 1e-4;

    // The other slot's JSON text, or null when it is missing or unreadable (it then counts as a
    // copy of the live slot, as the processor takes it).
    function parseSlot (text) {
        if (typeof text !== "string")
            return null;
        try {
            var slot = JSON.parse (text);
            return slot && typeof slot.model_path === "string" && slot.values && typeof slot.values === "object" ? slot : null;
        } catch (e) {
            return null;
        }
    }

    // True when the stored slot differs from the live model and values.
    function slotsDiffer (other, modelPath, values) {
        if (! other)
            return false;
        if (other.model_path !== modelPath)
            return true;
        return Object.keys (values).some (function (id) {
            var stored = other.values[id];
            return typeof stored !== "number" || typeof values[id] !== "number" || Math.abs (stored - values[id]) > tolerance;
        });
    }

    // o: { bridge, library, notices, announce (live region), prev, next, slotA, slotB, copy,
    //      differ, bypass, onPendingChange(name|null) }
    function create (o) {
        var current = "a";
        var differ = false;
        var bypassed = false;
        var modelPath = "";
        var pending = null;     // the model a run of steps has reached, not yet asked for
        var timer = null;
        var enabled = false;

        function say (text) {
            // Cleared first, so the same words said twice are announced twice.
            o.announce.textContent = "";
            setTimeout (function () { o.announce.textContent = text; }, 30);
        }

        //==========================================================================================
        // Previous / next
        function step (direction) {
            var models = o.library.models ();
            if (! enabled || models.length === 0)
                return;
            var from = models.indexOf (pending !== null ? pending : modelPath);
            var index = from < 0 ? (direction > 0 ? 0 : models.length - 1)
                                 : (from + direction + models.length) % models.length;
            pending = models[index];
            o.onPendingChange (pending);
            say (pending);
            clearTimeout (timer);
            timer = setTimeout (settle, stepSettleMs);
        }

        function settle () {
            timer = null;
            var chosen = pending;
            pending = null;
            o.onPendingChange (null);
            // Stepping back onto the model in use asks for nothing.
            if (chosen !== null && chosen !== modelPath)
                o.library.choose (chosen);
        }

        o.prev.addEventListener ("click", function () { step (-1); });
        o.next.addEventListener ("click", function () { step (1); });

        // "[" and "]" from anywhere but a text field.
        document.addEventListener ("keydown", function (e) {
            if ((e.key !== "[" && e.key !== "]") || e.ctrlKey || e.metaKey || e.altKey)
                return;
            var target = e.target;
            if (target && target.closest && target.closest ("input, textarea, [contenteditable], [role=dialog]"))
                return;
            e.preventDefault ();
            step (e.key === "]" ? 1 : -1);
        });

        //==========================================================================================
        // A/B compare
        function choose (slot) {
            if (enabled && slot !== current)
                o.bridge.notify ("compareSwitch", {});
        }

        o.slotA.addEventListener ("click", function () { choose ("a"); });
        o.slotB.addEventListener ("click", function () { choose ("b"); });
        o.copy.addEventListener ("click", function () {
            if (! enabled)
                return;
            o.bridge.notify ("compareCopy", {});
            var to = current === "a" ? "B" : "A";
            o.notices.info ("Copied " + current.toUpperCase () + " to " + to);
        });

        //==========================================================================================
        // Bypass
        o.bypass.addEventListener ("click", function () {
            if (! enabled)
                return;
            o.bridge.parameterGesture ("bypass", "begin");
            o.bridge.setParameter ("bypass", bypassed ? 0 : 1);
            o.bridge.parameterGesture ("bypass", "end");
        });

        function render () {
            var name = current.toUpperCase (), other = current === "a" ? "B" : "A";
            o.slotA.setAttribute ("aria-pressed", String (current === "a"));
            o.slotB.setAttribute ("aria-pressed", String (current === "b"));
            o.copy.setAttribute ("aria-label", "Copy " + name + " to " + other);
            o.copy.title = "Copy " + name + " to " + other;
            o.copy.querySelector (".compare__copy-text").textContent = name + "\u2192" + other;
            o.differ.hidden = ! differ;
            o.bypass.setAttribute ("aria-pressed", String (bypassed));
            document.body.classList.toggle ("is-bypassed", bypassed);
        }

        return {
            setEnabled: function (on) {
                enabled = on;
                [o.prev, o.next, o.slotA, o.slotB, o.copy, o.bypass].forEach (function (b) { b.disabled = ! on; });
            },
            // From the mirrored tree: the root's slot properties, the model and the eight values.
            update: function (root, path, values, bypassValue) {
                modelPath = path;
                var slot = root.compare_slot === "b" ? "b" : "a";
                var nowDiffer = slotsDiffer (parseSlot (root.compare_other_slot), path, values);
                var nowBypassed = bypassValue >= 0.5;
                var news = [];
                if (slot !== current)
                    news.push ("Slot " + slot.toUpperCase () + " is current");
                if (nowDiffer !== differ && slot === current)
                    news.push (nowDiffer ? "A and B differ" : "A and B are the same");
                if (nowBypassed !== bypassed)
                    news.push (nowBypassed ? "Bypassed" : "Bypass off");
                current = slot;
                differ = nowDiffer;
                bypassed = nowBypassed;
                render ();
                if (news.length > 0)
                    say (news.join (". "));
            },
            state: function () {
                return { slot: current, differ: differ, bypassed: bypassed, pending: pending };
            }
        };
    }

    return { create: create, parseSlot: parseSlot, slotsDiffer: slotsDiffer };
}) ();

if (typeof module !== "undefined")
    module.exports = OrmalinPlayer;
