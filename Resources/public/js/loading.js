// Whether the processor is loading a model. Two sources say so: the "is_model_loading" events and
// the state tree's flag of the same name (read on a full sync, and whenever it changes). The
// latest word from either wins.
var OrmalinLoading = (function () {
    "use strict";

    // The flag is a boolean while the engine writes it, text ("1", "0") once anything else has.
    function truthOf (value) {
        if (typeof value === "boolean")
            return value;
        if (typeof value === "number")
            return value !== 0;
        if (typeof value === "string")
            return value === "1" || value.toLowerCase () === "true";
        return false;
    }

    function create () {
        var loading = false;
        var listeners = [];
        var waiters = [];

        function set (value) {
            if (value === loading)
                return;
            loading = value;
            listeners.forEach (function (fn) { fn (loading); });
            waiters.slice ().forEach (function (w) {
                if (loading)
                    w.started = true;
                else if (w.started)
                    w.finish (null);
            });
        }

        // Resolves when a load that begins after this call has ended; rejects after timeoutMs.
        function nextLoadFinished (timeoutMs) {
            var waiter = { started: false };
            var promise = new Promise (function (resolve, reject) {
                var timer = setTimeout (function () {
                    var e = new Error ("the model did not finish loading within " + Math.round (timeoutMs / 1000) + " s.");
                    e.name = "LibraryError";
                    waiter.finish (e);
                }, timeoutMs);
                waiter.finish = function (error) {
                    clearTimeout (timer);
                    waiters.splice (waiters.indexOf (waiter), 1);
                    if (error)
                        reject (error);
                    else
                        resolve ();
                };
            });
            waiters.push (waiter);
            return promise;
        }

        return {
            fromEvent: function (data) {
                if (typeof data === "boolean")
                    set (data);
            },
            fromTree: function (value) { set (truthOf (value)); },
            isLoading: function () { return loading; },
            onChange: function (fn) { listeners.push (fn); },
            nextLoadFinished: nextLoadFinished
        };
    }

    return { create: create, truthOf: truthOf };
}) ();
