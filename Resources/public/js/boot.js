// Loaded first: native messages that arrive before the page's scripts have run are kept and
// handed over once the page is ready for them.
(function () {
    "use strict";
    var early = [];
    window.receiveMessageFromJuce = function (message) { early.push (message); };
    window.OrmalinBoot = {
        attach: function (receive) {
            window.receiveMessageFromJuce = receive;
            early.splice (0).forEach (receive);
        }
    };
}) ();
