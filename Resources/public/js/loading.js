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

        function set (value) {
            if (value === loading)
                return;
            loading = value;
            listeners.slice ().forEach (function (fn) { fn (loading); });
        }

        return {
            fromEvent: function (data) {
                if (typeof data === "boolean")
                    set (data);
            },
            fromTree: function (value) { set (truthOf (value)); },
            isLoading: function () { return loading; },
            // fn (isLoading) on every change; returns a function that stops the calls.
            onChange: function (fn) {
                listeners.push (fn);
                return function () {
                    var i = listeners.indexOf (fn);
                    if (i >= 0)
                        listeners.splice (i, 1);
                };
            }
        };
    }

    return { create: create, truthOf: truthOf };
}) ();
