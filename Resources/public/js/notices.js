// What the page tells the user: errors that stay until dismissed, short confirmations, and an
// in-page confirmation dialog (the embedded view may have no native confirm()).
var OrmalinNotices = (function () {
    "use strict";

    var maxErrors = 4;
    var toastMs = 3500;

    function button (text, className, label) {
        var b = document.createElement ("button");
        b.type = "button";
        b.className = className;
        b.textContent = text;
        if (label)
            b.setAttribute ("aria-label", label);
        return b;
    }

    // errorHost: where errors stack; toastHost: a role="status" element for confirmations.
    function create (errorHost, toastHost) {
        var toastTimer = 0;
        var dialogQueue = Promise.resolve ();

        function showError (message) {
            // The same failure twice is one notice, moved to the front again.
            Array.prototype.forEach.call (errorHost.children, function (n) {
                if (n.dataset.message === message)
                    n.remove ();
            });
            var notice = document.createElement ("div");
            notice.className = "notice";
            notice.setAttribute ("role", "alert");
            notice.dataset.message = message;
            var text = document.createElement ("span");
            text.className = "notice__text";
            text.textContent = message;
            var close = button ("\u00d7", "notice__close", "Dismiss");
            close.addEventListener ("click", function () { notice.remove (); });
            notice.appendChild (text);
            notice.appendChild (close);
            errorHost.appendChild (notice);
            while (errorHost.children.length > maxErrors)
                errorHost.firstElementChild.remove ();
            return notice;
        }

        function info (message) {
            clearTimeout (toastTimer);
            toastHost.textContent = message;
            toastHost.classList.add ("toast--shown");
            toastTimer = setTimeout (function () {
                toastHost.classList.remove ("toast--shown");
                toastHost.textContent = "";
            }, toastMs);
        }

        function openDialog (options, resolve) {
            var previousFocus = document.activeElement;
            var backdrop = document.createElement ("div");
            backdrop.className = "dialog-backdrop";
            var dialog = document.createElement ("div");
            dialog.className = "dialog";
            dialog.setAttribute ("role", "alertdialog");
            dialog.setAttribute ("aria-modal", "true");
            dialog.setAttribute ("aria-labelledby", "dialog-title");
            dialog.setAttribute ("aria-describedby", "dialog-message");
            var title = document.createElement ("h2");
            title.id = "dialog-title";
            title.textContent = options.title;
            var message = document.createElement ("p");
            message.id = "dialog-message";
            message.textContent = options.message;
            var buttons = document.createElement ("div");
            buttons.className = "dialog__buttons";
            var cancel = button (options.cancelLabel || "Cancel", "button");
            var confirm = button (options.confirmLabel || "OK", "button " + (options.danger ? "button--danger" : "button--primary"));
            buttons.appendChild (cancel);
            buttons.appendChild (confirm);
            dialog.appendChild (title);
            dialog.appendChild (message);
            dialog.appendChild (buttons);
            backdrop.appendChild (dialog);
            document.body.appendChild (backdrop);

            function close (answer) {
                backdrop.remove ();
                if (previousFocus && document.contains (previousFocus))
                    previousFocus.focus ();
                resolve (answer);
            }
            cancel.addEventListener ("click", function () { close (false); });
            confirm.addEventListener ("click", function () { close (true); });
            backdrop.addEventListener ("mousedown", function (e) {
                if (e.target === backdrop)
                    close (false);
            });
            dialog.addEventListener ("keydown", function (e) {
                if (e.key === "Escape") {
                    e.preventDefault ();
                    close (false);
                } else if (e.key === "Tab") {
                    // Keep the focus inside the dialog.
                    e.preventDefault ();
                    (document.activeElement === cancel ? confirm : cancel).focus ();
                }
            });
            // A destructive choice is never the one Enter picks by accident.
            (options.danger ? cancel : confirm).focus ();
        }

        // Resolves to true when the user confirms. One dialog at a time; later ones wait.
        function confirm (options) {
            var answer = dialogQueue.then (function () {
                return new Promise (function (resolve) { openDialog (options, resolve); });
            });
            dialogQueue = answer.catch (function () {});
            return answer;
        }

        function errors () {
            return Array.prototype.map.call (errorHost.children, function (n) { return n.dataset.message; });
        }

        return { showError: showError, info: info, confirm: confirm, errors: errors };
    }

    return { create: create };
}) ();
