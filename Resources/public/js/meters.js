// Level meters: per channel a peak bar over an RMS bar on a decibel scale, and a clip mark that
// stays lit until it is clicked. The processor sends levels only when they change; between
// frames the bars hold, and the peak bar falls back to the level at a readable pace.
var OrmalinMeters = (function () {
    "use strict";

    var floorDb = -60;               // the bottom of the scale
    var silenceDb = -100;            // what the processor sends for silence
    var peakFallDbPerSecond = 24;
    var rmsTimeConstantMs = 120;
    var scaleMarks = [0, -12, -24, -48];
    var channelNames = ["left", "right"];

    function clampDb (db) {
        return typeof db === "number" && isFinite (db) ? Math.max (silenceDb, Math.min (12, db)) : silenceDb;
    }

    function heightOf (db) {
        return Math.max (0, Math.min (1, (db - floorDb) / -floorDb));
    }

    function dbText (db) {
        if (db <= silenceDb)
            return "silent";
        var rounded = (Math.round (db * 10) / 10).toFixed (1);
        return (db < 0 ? "\u2212" + rounded.slice (1) : rounded) + " dB";
    }

    function element (tag, className, parent) {
        var e = document.createElement (tag);
        e.className = className;
        if (parent)
            parent.appendChild (e);
        return e;
    }

    // One side (input or output): o = { element, name ("Input"), what (a sentence for the tooltip) }.
    function createSide (o, schedule) {
        var root = o.element;
        root.classList.add ("meter");
        root.setAttribute ("role", "group");
        root.setAttribute ("aria-label", o.name + " level");

        var scale = element ("div", "meter__scale", root);
        scale.setAttribute ("aria-hidden", "true");
        scaleMarks.forEach (function (db) {
            var mark = element ("span", "meter__mark", scale);
            mark.style.top = ((1 - heightOf (db)) * 100) + "%";
            mark.textContent = String (Math.abs (db));
        });

        var channels = channelNames.map (function (channelName, index) {
            var column = element ("div", "meter__channel", root);
            var clip = element ("button", "meter__clip", column);
            clip.type = "button";
            var track = element ("div", "meter__track", column);
            var peakBar = element ("div", "meter__peak", track);
            var rmsBar = element ("div", "meter__rms", track);
            var channel = {
                column: column, clip: clip, peakBar: peakBar, rmsBar: rmsBar, name: channelName,
                target: { peak: silenceDb, rms: silenceDb }, shown: { peak: silenceDb, rms: silenceDb },
                clipped: false
            };
            clip.addEventListener ("click", function () { setClipped (channel, false); });
            setClipped (channel, false);
            return channel;
        });

        var present = 2;

        function setClipped (channel, on) {
            channel.clipped = on;
            channel.clip.classList.toggle ("meter__clip--lit", on);
            var who = o.name + " " + channel.name;
            channel.clip.setAttribute ("aria-label", on ? who + " clipped: click to clear" : who + " has not clipped");
            channel.clip.title = on ? "Reached 0 dBFS. Click to clear." : "Lights when the level reaches 0 dBFS.";
        }

        function describe () {
            var parts = channels.slice (0, present).map (function (c) {
                return (present > 1 ? c.name + ": " : "") + "peak " + dbText (c.target.peak) + ", RMS " + dbText (c.target.rms);
            });
            root.title = o.what + "\n" + parts.join ("\n");
        }

        // A side of a frame: { peak: [dB...], rms: [dB...], clip: [bool...] }.
        function update (side) {
            if (! side || ! Array.isArray (side.peak))
                return;
            // No channels: nothing has played yet, which reads as silence on the channels shown.
            if (side.peak.length > 0 && Math.min (2, side.peak.length) !== present) {
                present = Math.min (2, side.peak.length);
                channels[1].column.hidden = present < 2;
            }
            channels.forEach (function (c, i) {
                var from = i < side.peak.length ? i : 0;
                c.target.peak = clampDb (side.peak[from]);
                c.target.rms = clampDb (Array.isArray (side.rms) ? side.rms[from] : silenceDb);
                if (Array.isArray (side.clip) && side.clip[from] === true && ! c.clipped)
                    setClipped (c, true);
            });
            describe ();
            schedule ();
        }

        // Moves the bars toward the levels; true while they still move.
        function animate (elapsedMs) {
            var moving = false;
            channels.forEach (function (c) {
                var peak = c.target.peak >= c.shown.peak ? c.target.peak
                                                          : Math.max (c.target.peak, c.shown.peak - peakFallDbPerSecond * elapsedMs / 1000);
                var rms = c.shown.rms + (c.target.rms - c.shown.rms) * (1 - Math.exp (-elapsedMs / rmsTimeConstantMs));
                if (Math.abs (rms - c.target.rms) < 0.05)
                    rms = c.target.rms;
                moving = moving || peak !== c.target.peak || rms !== c.target.rms;
                c.shown.peak = peak;
                c.shown.rms = rms;
                c.peakBar.style.transform = "scaleY(" + heightOf (peak).toFixed (4) + ")";
                c.rmsBar.style.transform = "scaleY(" + heightOf (rms).toFixed (4) + ")";
            });
            return moving;
        }

        describe ();
        return {
            update: update,
            animate: animate,
            state: function () {
                var shown = channels.slice (0, present);
                return {
                    peak: shown.map (function (c) { return c.target.peak; }),
                    rms: shown.map (function (c) { return c.target.rms; }),
                    shownPeak: shown.map (function (c) { return c.shown.peak; }),
                    clip: shown.map (function (c) { return c.clipped; })
                };
            }
        };
    }

    // o: { input: element, output: element }
    function create (o) {
        var frameRequested = false;
        var lastTime = null;

        // Draws at the display's rate while anything moves, and not at all while nothing does.
        function schedule () {
            if (frameRequested)
                return;
            frameRequested = true;
            requestAnimationFrame (step);
        }

        function step (time) {
            frameRequested = false;
            var elapsed = lastTime === null ? 16 : Math.min (200, time - lastTime);
            var moving = input.animate (elapsed);
            moving = output.animate (elapsed) || moving;
            if (moving) {
                lastTime = time;
                schedule ();
            } else {
                lastTime = null;
            }
        }

        var input = createSide ({ element: o.input, name: "Input", what: "Input level, as it arrives (before the input gain)." }, schedule);
        var output = createSide ({ element: o.output, name: "Output", what: "Output level, as it leaves." }, schedule);

        return {
            // The "levels" group of a telemetry frame.
            update: function (levels) {
                if (! levels || typeof levels !== "object")
                    return;
                input.update (levels.in);
                output.update (levels.out);
            },
            state: function () { return { in: input.state (), out: output.state () }; }
        };
    }

    return { create: create, floorDb: floorDb, silenceDb: silenceDb };
}) ();
