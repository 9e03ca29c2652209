// Requests with a time-out the page can change while it runs (the bridge fixes its own at
// creation). The bridge's own, longer time-out stays as a backstop.
var OrmalinRequests = (function () {
    "use strict";

    function timeoutError (name, ms) {
        var e = new Error ("No answer to \u201c" + name + "\u201d within " + (ms / 1000) + " s");
        e.name = "RequestTimeout";
        return e;
    }

    function create (bridge, timeoutMs) {
        var currentTimeoutMs = timeoutMs;

        return {
            request: function (name, data) {
                var ms = currentTimeoutMs;
                return new Promise (function (resolve, reject) {
                    var timer = setTimeout (function () { reject (timeoutError (name, ms)); }, ms);
                    bridge.request (name, data).then (
                        function (answer) { clearTimeout (timer); resolve (answer); },
                        function (error) { clearTimeout (timer); reject (error); });
                });
            },
            setTimeoutMs: function (ms) {
                if (typeof ms === "number" && ms > 0)
                    currentTimeoutMs = ms;
            },
            timeoutMs: function () { return currentTimeoutMs; }
        };
    }

    return { create: create };
}) ();
