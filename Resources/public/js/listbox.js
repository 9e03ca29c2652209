// A keyboard-operable list of library files: one tab stop for the whole list, arrows and
// Home/End move, Enter or Space (or a click) chooses, Delete asks to delete. Each row also has a
// delete button for the pointer.
var OrmalinListbox = (function () {
    "use strict";

    var trashIcon = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M6 2h4l.5 1H13v1.5H3V3h2.5L6 2zm-1.5 3.5h7l-.6 8.5H5.1l-.6-8.5z"/></svg>';

    // options: { label(item) -> text, detail(item) -> text, onChoose(item), onDelete(item) }
    // Items are objects with a unique "key", a "title" and an optional "mark": a short word shown
    // on the row, such as a model that failed to load.
    function create (list, options) {
        var items = [];
        var cursor = null;     // key of the row that holds the tab stop
        var current = null;    // key of the row that is in use (loaded model, last preset)
        var busy = null;       // key of the row being worked on
        var disabled = false;

        list.setAttribute ("role", "listbox");
        list.setAttribute ("aria-keyshortcuts", "Delete");

        function indexOf (key) {
            for (var i = 0; i < items.length; ++i)
                if (items[i].key === key)
                    return i;
            return -1;
        }

        function rows () { return list.querySelectorAll ("[role=option]"); }

        function tabStopKey () {
            if (indexOf (cursor) >= 0)
                return cursor;
            if (indexOf (current) >= 0)
                return current;
            return items.length > 0 ? items[0].key : null;
        }

        function render () {
            var hadFocus = list.contains (document.activeElement);
            list.textContent = "";
            items.forEach (function (item, i) {
                var row = document.createElement ("li");
                row.setAttribute ("role", "option");
                row.id = list.id + "-row-" + i;
                row.dataset.key = item.key;
                row.className = "row";

                var name = document.createElement ("span");
                name.className = "row__name";
                name.textContent = options.label (item);
                row.appendChild (name);

                var detail = options.detail ? options.detail (item) : "";
                if (detail) {
                    var d = document.createElement ("span");
                    d.className = "row__detail";
                    d.textContent = detail;
                    row.appendChild (d);
                }

                if (item.mark) {
                    var mark = document.createElement ("span");
                    mark.className = "row__mark";
                    mark.textContent = item.mark;
                    row.appendChild (mark);
                    row.classList.add ("row--marked");
                }

                var state = document.createElement ("span");
                state.className = "row__state";
                state.setAttribute ("aria-hidden", "true");
                row.appendChild (state);

                var remove = document.createElement ("button");
                remove.type = "button";
                remove.className = "row__delete";
                remove.tabIndex = -1;
                remove.title = "Delete";
                remove.setAttribute ("aria-label", "Delete " + options.label (item));
                remove.innerHTML = trashIcon;
                row.appendChild (remove);

                row.title = item.title || options.label (item);
                list.appendChild (row);
            });
            applyStates ();
            if (hadFocus)
                focusKey (tabStopKey ());
        }

        // Marks rows in place, so a click that is under way never loses its row.
        function applyStates () {
            var stop = tabStopKey ();
            Array.prototype.forEach.call (rows (), function (row) {
                var key = row.dataset.key;
                row.tabIndex = key === stop ? 0 : -1;
                row.setAttribute ("aria-selected", key === current ? "true" : "false");
                row.classList.toggle ("row--current", key === current);
                row.classList.toggle ("row--busy", key === busy);
                if (key === busy)
                    row.setAttribute ("aria-busy", "true");
                else
                    row.removeAttribute ("aria-busy");
            });
            list.classList.toggle ("list--disabled", disabled);
            list.setAttribute ("aria-disabled", disabled ? "true" : "false");
        }

        function focusKey (key) {
            var i = indexOf (key);
            if (i < 0)
                return;
            cursor = key;
            var all = rows ();
            Array.prototype.forEach.call (all, function (r, j) { r.tabIndex = j === i ? 0 : -1; });
            all[i].focus ();
            all[i].scrollIntoView ({ block: "nearest" });
        }

        function itemOf (element) {
            var row = element && element.closest ? element.closest ("[role=option]") : null;
            if (! row || ! list.contains (row))
                return null;
            return items[indexOf (row.dataset.key)] || null;
        }

        list.addEventListener ("click", function (e) {
            var item = itemOf (e.target);
            if (! item || disabled)
                return;
            cursor = item.key;
            if (e.target.closest (".row__delete"))
                options.onDelete (item);
            else
                options.onChoose (item);
        });

        list.addEventListener ("keydown", function (e) {
            var item = itemOf (e.target);
            if (! item || e.altKey || e.ctrlKey || e.metaKey)
                return;
            var i = indexOf (item.key);
            switch (e.key) {
                case "ArrowDown": focusKey (items[Math.min (items.length - 1, i + 1)].key); break;
                case "ArrowUp": focusKey (items[Math.max (0, i - 1)].key); break;
                case "Home": focusKey (items[0].key); break;
                case "End": focusKey (items[items.length - 1].key); break;
                case "Enter": case " ": if (! disabled) options.onChoose (item); break;
                case "Delete": case "Backspace": if (! disabled) options.onDelete (item); break;
                default: return;
            }
            e.preventDefault ();
        });

        list.addEventListener ("focusin", function (e) {
            var item = itemOf (e.target);
            if (item)
                cursor = item.key;
        });

        return {
            setItems: function (next) {
                var unchanged = next.length === items.length && next.every (function (item, i) {
                    return item.key === items[i].key && item.title === items[i].title && item.mark === items[i].mark
                           && options.label (item) === options.label (items[i])
                           && (! options.detail || options.detail (item) === options.detail (items[i]));
                });
                items = next.slice ();
                if (unchanged)
                    applyStates ();
                else
                    render ();
            },
            setCurrent: function (key) { current = key; applyStates (); },
            setBusy: function (key) { busy = key; applyStates (); },
            setDisabled: function (d) { disabled = !! d; applyStates (); },
            items: function () { return items.slice (); },
            has: function (key) { return indexOf (key) >= 0; }
        };
    }

    return { create: create };
}) ();
