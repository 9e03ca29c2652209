// A rotary control bound to one parameter. It shows the value it is given (the processor's), follows
// the pointer, the keys or the wheel while the user moves it, and settles back to the processor's
// value once that value has caught up (or after a short wait, if it never does). Its value box
// below the dial takes a typed value.
var OrmalinKnob = (function () {
    "use strict";

    var svgNs = "http://www.w3.org/2000/svg";
    var startAngle = -135, endAngle = 135;  // degrees, 0 = straight up
    var dragPixelsForRange = 220;           // vertical travel for the whole range
    var fineFactor = 10;                    // shift makes drags and steps this much finer
    var settleMs = 900;                     // how long a value the user set waits for its echo
    var burstQuietMs = 600;                 // keys and wheel notches closer than this are one gesture
    var wheelPixelsPerNotch = 40;           // smaller pixel deltas (touchpads, fine wheels) add up to one
    var refusedMs = 700;                    // how long a refused value box stays marked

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
        root.dataset.param = p.id;

        // The slider is the name and the dial; the value box is a control of its own beside it,
        // since a slider's content is not reachable on its own.
        var control = document.createElement ("div");
        control.className = "knob__control";
        control.setAttribute ("role", "slider");
        control.setAttribute ("tabindex", "0");
        control.dataset.param = p.id;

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

        var valueBox = document.createElement ("input");
        valueBox.type = "text";
        valueBox.className = "knob__value";
        valueBox.readOnly = true;
        valueBox.spellcheck = false;
        valueBox.autocomplete = "off";
        valueBox.setAttribute ("aria-description", "Press Enter to type a value");

        control.appendChild (name);
        control.appendChild (svg);
        root.appendChild (control);
        root.appendChild (valueBox);

        var treeValue = null;   // the processor's value, as last mirrored
        var held = null;        // a value the user set that has not come back yet
        var holdTimer = 0;
        var drag = null;
        var disabled = false;
        var gestureOpen = false;
        var burstTimer = 0;
        var wheel = { rest: 0, position: null };
        var edit = null;        // { before: text shown when typing began } while the box is edited
        var refusedTimer = 0;

        function angleOf (v) {
            return startAngle + (endAngle - startAngle) * (v - p.min) / (p.max - p.min);
        }

        function render (v) {
            var known = OrmalinParams.isFiniteNumber (v);
            var f = OrmalinParams.format (p, v);
            if (! edit)
                valueBox.value = f.text;
            control.setAttribute ("aria-valuemin", String (p.min));
            control.setAttribute ("aria-valuemax", String (p.max));
            if (known)
                // The processor keeps single-precision values (0.1 dB comes back as 0.09999847): say
                // the value on the parameter's grid.
                control.setAttribute ("aria-valuenow", String (OrmalinParams.snap (p, v)));
            else
                control.removeAttribute ("aria-valuenow");
            control.setAttribute ("aria-valuetext", f.spoken);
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
            wheel.rest = 0;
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

        // One notch of the wheel, whatever the device reports for it: +1 (up), -1 (down) or 0 while
        // small pixel deltas are still adding up to a notch.
        function wheelNotch (e) {
            // Shift turns a vertical wheel into a horizontal one in some browsers.
            var delta = e.deltaY !== 0 ? e.deltaY : e.deltaX;
            if (delta === 0)
                return 0;
            var up = delta < 0 ? 1 : -1;
            if (e.deltaMode !== 0 || Math.abs (delta) >= wheelPixelsPerNotch) {
                wheel.rest = 0;
                return up;
            }
            if (wheel.rest * up < 0)
                wheel.rest = 0;
            wheel.rest -= delta;
            if (Math.abs (wheel.rest) < wheelPixelsPerNotch)
                return 0;
            wheel.rest -= up * wheelPixelsPerNotch;
            return up;
        }

        // The wheel keeps its own unsnapped position, so fine notches smaller than the parameter's
        // step add up instead of each snapping back. Notches that do not reach the next step yet
        // (or push against an end) tell the host nothing.
        function wheelStep (notch, fine) {
            var now = OrmalinParams.snap (p, base ());
            if (wheel.position === null || OrmalinParams.snap (p, wheel.position) !== now)
                wheel.position = base ();
            wheel.position = OrmalinParams.clamp (p, wheel.position + notch * OrmalinParams.wheelIncrement (p, fine));
            if (OrmalinParams.snap (p, wheel.position) !== now)
                inBurst (function () { set (wheel.position, settleMs); });
        }

        //==============================================================================================
        // The value box: read-only until the user clicks it, presses Enter on it or starts typing a
        // number; Enter or leaving it sets the value, Escape puts the shown value back.
        function beginEdit (text) {
            if (disabled || edit)
                return;
            edit = { before: valueBox.value };
            clearTimeout (refusedTimer);
            root.classList.remove ("knob--refused");
            root.classList.add ("knob--editing");
            valueBox.readOnly = false;
            if (text === undefined) {
                valueBox.select ();
            } else {
                valueBox.value = text;
                valueBox.setSelectionRange (text.length, text.length);
            }
        }

        function endEdit (commit) {
            if (! edit)
                return;
            var text = valueBox.value;
            var before = edit.before;
            edit = null;
            valueBox.readOnly = true;
            root.classList.remove ("knob--editing");
            if (commit && text.trim () !== before.trim ()) {
                var v = OrmalinParams.parse (p, text);
                if (v === null) {
                    root.classList.add ("knob--refused");
                    refusedTimer = setTimeout (function () { root.classList.remove ("knob--refused"); }, refusedMs);
                } else if (v !== OrmalinParams.snap (p, shown ())) {
                    // A typed value is a move of its own for the host, like a double click.
                    beginGesture ();
                    set (v, settleMs);
                    endGesture ();
                }
            }
            render (shown ());
        }

        valueBox.addEventListener ("click", function () {
            if (! edit)
                beginEdit ();
        });

        valueBox.addEventListener ("keydown", function (e) {
            if (e.altKey || e.ctrlKey || e.metaKey)
                return;
            if (! edit) {
                if (e.key === "Enter" || e.key === "F2")
                    beginEdit ();
                else if (/^[0-9+\-.,\u2212]$/.test (e.key))
                    beginEdit (e.key);
                else
                    return;
            } else if (e.key === "Enter") {
                endEdit (true);
            } else if (e.key === "Escape") {
                endEdit (false);
            } else {
                return;
            }
            e.preventDefault ();
            e.stopPropagation ();
        });

        valueBox.addEventListener ("blur", function () { endEdit (true); });

        //==============================================================================================
        control.addEventListener ("keydown", function (e) {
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
            if (disabled || edit)
                return;
            e.preventDefault ();
            var notch = wheelNotch (e);
            if (notch !== 0)
                wheelStep (notch, e.shiftKey);
        }, { passive: false });

        control.addEventListener ("pointerdown", function (e) {
            if (disabled || e.button !== 0)
                return;
            e.preventDefault ();
            control.focus ();
            control.setPointerCapture (e.pointerId);
            clearTimeout (holdTimer);
            clearTimeout (burstTimer);  // a burst under way goes on as this drag
            beginGesture ();
            drag = { pointerId: e.pointerId, lastY: e.clientY, position: base () };
            root.classList.add ("knob--dragging");
        });

        control.addEventListener ("pointermove", function (e) {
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
        control.addEventListener ("pointerup", endDrag);
        control.addEventListener ("pointercancel", endDrag);
        control.addEventListener ("lostpointercapture", endDrag);

        control.addEventListener ("dblclick", function (e) {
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
            slider: control,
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
                var spoken = label === p.name ? p.accessibleName : label;
                control.setAttribute ("aria-label", spoken);
                valueBox.setAttribute ("aria-label", spoken + " value");
                valueBox.title = "Type a value for " + label;
                if (description) {
                    control.setAttribute ("aria-description", description);
                    control.title = label + ": " + description;
                } else {
                    control.removeAttribute ("aria-description");
                    control.title = label;
                }
                root.classList.toggle ("knob--unused", !! unused);
            },

            setDisabled: function (d) {
                disabled = !! d;
                if (disabled)
                    endEdit (false);
                if (disabled && ! drag)
                    endGesture ();
                valueBox.disabled = disabled;
                control.setAttribute ("aria-disabled", disabled ? "true" : "false");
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
