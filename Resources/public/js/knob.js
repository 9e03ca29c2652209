// A rotary control bound to one parameter. It shows the value it is given (the processor's), follows
// the pointer or the keys while the user moves it, and settles back to the processor's value once
// that value has caught up (or after a short wait, if it never does).
var OrmalinKnob = (function () {
    "use strict";

    var svgNs = "http://www.w3.org/2000/svg";
    var startAngle = -135, endAngle = 135;  // degrees, 0 = straight up
    var dragPixelsForRange = 220;           // vertical travel for the whole range
    var fineFactor = 10;                    // shift makes drags and steps this much finer
    var settleMs = 900;                     // how long a value the user set waits for its echo
    var burstQuietMs = 600;                 // keys and wheel notches closer than this are one gesture

    function polar (angle, radius) {
        var r = (angle - 90) * Math.PI / 180;
        return (50 + radius * Math.cos (r)).toFixed (2) + " " + (50 + radius * Math.sin (r)).toFixed (2);
    }

    function arc (from, to, radius) {
        if (Math.abs (to - from) < 0.01)
            return "";
        var a = Math.min (from, to), b = Math.max (from, to);
        return "M " + polar (a, radius) + " A " + radius + " " + radius + " 0 " + (b - a > 180 ? 1 : 0)
               + " 1 " + polar (b, radius);
    }

    function svgElement (name, attributes) {
        var e = document.createElementNS (svgNs, name);
        Object.keys (attributes).forEach (function (k) { e.setAttribute (k, attributes[k]); });
        return e;
    }

    // options: { param, size: "large"|"small", onChange(value), getDefault(),
    //            onGesture("begin"|"end"): around the user's moves, so a host can record them }
    function create (options) {
        var p = options.param;
        var bipolar = p.min < 0 && p.max > 0;

        var root = document.createElement ("div");
        root.className = "knob knob--" + (options.size || "large");
        root.setAttribute ("role", "slider");
        root.setAttribute ("tabindex", "0");
        root.dataset.param = p.id;

        var name = document.createElement ("div");
        name.className = "knob__name";

        var svg = svgElement ("svg", { "class": "knob__dial", viewBox: "0 0 100 100", "aria-hidden": "true" });
        var track = svgElement ("path", { "class": "knob__track", d: arc (startAngle, endAngle, 40) });
        var fill = svgElement ("path", { "class": "knob__fill" });
        var cap = svgElement ("circle", { "class": "knob__cap", cx: 50, cy: 50, r: 29 });
        var pointer = svgElement ("line", { "class": "knob__pointer", x1: 50, y1: 32, x2: 50, y2: 23 });
        svg.appendChild (track);
        svg.appendChild (fill);
        svg.appendChild (cap);
        svg.appendChild (pointer);

        var valueText = document.createElement ("div");
        valueText.className = "knob__value";

        root.appendChild (name);
        root.appendChild (svg);
        root.appendChild (valueText);

        var treeValue = null;   // the processor's value, as last mirrored
        var held = null;        // a value the user set that has not come back yet
        var holdTimer = 0;
        var drag = null;
        var disabled = false;
        var gestureOpen = false;
        var burstTimer = 0;

        function angleOf (v) {
            return startAngle + (endAngle - startAngle) * (v - p.min) / (p.max - p.min);
        }

        function render (v) {
            var known = OrmalinParams.isFiniteNumber (v);
            var f = OrmalinParams.format (p, v);
            valueText.textContent = f.text;
            root.setAttribute ("aria-valuemin", String (p.min));
            root.setAttribute ("aria-valuemax", String (p.max));
            if (known)
                // The processor keeps single-precision values (0.1 dB comes back as 0.09999847): say
                // the value on the parameter's grid.
                root.setAttribute ("aria-valuenow", String (OrmalinParams.snap (p, v)));
            else
                root.removeAttribute ("aria-valuenow");
            root.setAttribute ("aria-valuetext", f.spoken);
            var angle = angleOf (known ? v : p.min);
            fill.setAttribute ("d", known ? arc (bipolar ? 0 : startAngle, angle, 40) : "");
            pointer.setAttribute ("transform", "rotate(" + angle.toFixed (2) + " 50 50)");
            root.classList.toggle ("knob--unknown", ! known);
        }

        function shown () {
            return held !== null ? held : treeValue;
        }

        function releaseHold () {
            clearTimeout (holdTimer);
            holdTimer = 0;
            held = null;
            render (treeValue);
        }

        function holdFor (ms) {
            clearTimeout (holdTimer);
            holdTimer = setTimeout (releaseHold, ms);
        }

        function set (v, holdMs) {
            var snapped = OrmalinParams.snap (p, v);
            if (snapped === null)
                return;
            var changed = snapped !== shown ();
            held = snapped;
            render (held);
            if (holdMs)
                holdFor (holdMs);
            if (changed)
                options.onChange (snapped);
        }

        function base () {
            var v = shown ();
            return OrmalinParams.isFiniteNumber (v) ? v : p.defaultValue;
        }

        // A drag is one gesture from press to release; keys and wheel notches are one while they
        // keep coming, and it ends after a quiet spell.
        function beginGesture () {
            if (gestureOpen)
                return;
            gestureOpen = true;
            if (options.onGesture)
                options.onGesture ("begin");
        }

        function endGesture () {
            clearTimeout (burstTimer);
            burstTimer = 0;
            if (! gestureOpen)
                return;
            gestureOpen = false;
            if (options.onGesture)
                options.onGesture ("end");
        }

        function inBurst (change) {
            beginGesture ();
            change ();
            clearTimeout (burstTimer);
            burstTimer = setTimeout (endGesture, burstQuietMs);
        }

        function step (amount) { inBurst (function () { set (base () + amount, settleMs); }); }

        //==============================================================================================
        root.addEventListener ("keydown", function (e) {
            if (disabled || e.altKey || e.ctrlKey || e.metaKey)
                return;
            var small = OrmalinParams.smallIncrement (p, e.shiftKey);
            var large = OrmalinParams.largeIncrement (p);
            switch (e.key) {
                case "ArrowUp": case "ArrowRight": step (small); break;
                case "ArrowDown": case "ArrowLeft": step (-small); break;
                case "PageUp": step (large); break;
                case "PageDown": step (-large); break;
                case "Home": inBurst (function () { set (p.min, settleMs); }); break;
                case "End": inBurst (function () { set (p.max, settleMs); }); break;
                default: return;
            }
            e.preventDefault ();
        });

        root.addEventListener ("wheel", function (e) {
            if (disabled)
                return;
            e.preventDefault ();
            // Shift turns a vertical wheel into a horizontal one in some browsers.
            var delta = e.deltaY !== 0 ? e.deltaY : e.deltaX;
            if (delta === 0)
                return;
            step ((delta < 0 ? 1 : -1) * OrmalinParams.smallIncrement (p, e.shiftKey));
        }, { passive: false });

        root.addEventListener ("pointerdown", function (e) {
            if (disabled || e.button !== 0)
                return;
            e.preventDefault ();
            root.focus ();
            root.setPointerCapture (e.pointerId);
            clearTimeout (holdTimer);
            clearTimeout (burstTimer);  // a burst under way goes on as this drag
            beginGesture ();
            drag = { pointerId: e.pointerId, lastY: e.clientY, position: base () };
            root.classList.add ("knob--dragging");
        });

        root.addEventListener ("pointermove", function (e) {
            if (! drag || e.pointerId !== drag.pointerId)
                return;
            var pixels = dragPixelsForRange * (e.shiftKey ? fineFactor : 1);
            drag.position += (drag.lastY - e.clientY) * (p.max - p.min) / pixels;
            drag.position = OrmalinParams.clamp (p, drag.position);
            drag.lastY = e.clientY;
            set (drag.position, 0);
        });

        function endDrag (e) {
            if (! drag || e.pointerId !== drag.pointerId)
                return;
            drag = null;
            root.classList.remove ("knob--dragging");
            endGesture ();
            if (held !== null && treeValue !== null && Math.abs (treeValue - held) < p.step / 2)
                releaseHold ();
            else if (held !== null)
                holdFor (settleMs);
        }
        root.addEventListener ("pointerup", endDrag);
        root.addEventListener ("pointercancel", endDrag);
        root.addEventListener ("lostpointercapture", endDrag);

        root.addEventListener ("dblclick", function (e) {
            if (disabled)
                return;
            e.preventDefault ();
            beginGesture ();
            set (options.getDefault (), settleMs);
            endGesture ();
        });

        //==============================================================================================
        var api = {
            element: root,
            param: p,

            // The processor's value arrived (or changed).
            setValue: function (v) {
                treeValue = OrmalinParams.isFiniteNumber (v) ? v : null;
                if (drag)
                    return;
                if (held !== null && treeValue !== null && Math.abs (treeValue - held) < p.step / 2)
                    releaseHold ();
                else if (held === null)
                    render (treeValue);
            },

            value: function () { return treeValue; },
            shownValue: shown,

            setLabel: function (label, description, unused) {
                name.textContent = label;
                // The short layout name ("Input") is spoken in full ("Input gain").
                root.setAttribute ("aria-label", label === p.name ? p.accessibleName : label);
                if (description) {
                    root.setAttribute ("aria-description", description);
                    root.title = label + ": " + description;
                } else {
                    root.removeAttribute ("aria-description");
                    root.title = label;
                }
                root.classList.toggle ("knob--unused", !! unused);
            },

            setDisabled: function (d) {
                disabled = !! d;
                if (disabled && ! drag)
                    endGesture ();
                root.setAttribute ("aria-disabled", disabled ? "true" : "false");
                root.classList.toggle ("knob--disabled", disabled);
            },

            refreshRange: function () { render (shown ()); }
        };

        api.setLabel (p.name, "", false);
        render (null);
        return api;
    }

    return { create: create };
}) ();
