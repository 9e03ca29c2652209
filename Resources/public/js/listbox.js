// A keyboard-operable list of library files: one tab stop for the whole list, arrows and
// Home/End move, Enter or Space (or a click) chooses, Delete asks to delete and, where the list
// allows it, F2 opens a rename field in the row (Enter renames, Escape or leaving it cancels).
// Each row also has delete (and rename) buttons for the pointer.
var OrmalinListbox = (function () {
    "use strict";

    var trashIcon = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M6 2h4l.5 1H13v1.5H3V3h2.5L6 2zm-1.5 3.5h7l-.6 8.5H5.1l-.6-8.5z"/></svg>';
    var pencilIcon = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M11.2 2.2l2.6 2.6-7.6 7.6-3.3.7.7-3.3 7.6-7.6z"/></svg>';

    function iconButton (className, title, label, icon) {
        var b = document.createElement ("button");
        b.type = "button";
        b.className = "row__button " + className;
        b.tabIndex = -1;
        b.title = title;
        b.setAttribute ("aria-label", label);
        b.innerHTML = icon;
        return b;
    }

    // options: { label(item) -> text, detail(item) -> text, onChoose(item), onDelete(item),
    //            onRename(item, typedName) -> Promise of the renamed item's key, or null to keep
    //            the field open (the name was refused) }
    // Items are objects with a unique "key", a "title" and an optional "mark": a short word shown
    // on the row, such as a model that failed to load.
    function create (list, options) {
        var items = [];
        var cursor = null;     // key of the row that holds the tab stop
        var current = null;    // key of the row that is in use (loaded model, last preset)
        var busy = null;       // key of the row being worked on
        var modified = null;   // key of the row whose file no longer matches what is in use
        var disabled = false;
        var renaming = null;   // { key, text, busy } while a row's rename field is open
        var rendering = false;

        list.setAttribute ("role", "listbox");
        list.setAttribute ("aria-keyshortcuts", options.onRename ? "Delete F2" : "Delete");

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
            rendering = true;
            list.textContent = "";
            rendering = false;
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

                if (options.onRename)
                    row.appendChild (iconButton ("row__rename-button", "Rename (F2)", "Rename " + options.label (item), pencilIcon));
                row.appendChild (iconButton ("row__delete", "Delete", "Delete " + options.label (item), trashIcon));

                row.title = item.title || options.label (item);
                list.appendChild (row);
            });
            applyStates ();
            if (renaming && indexOf (renaming.key) >= 0) {
                openField (false);
            } else {
                // A rename under way may have taken its row away itself.
                if (renaming && ! renaming.busy)
                    renaming = null;
                if (hadFocus)
                    focusKey (tabStopKey ());
            }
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
                var mark = row.querySelector (".row__modified");
                if (key === modified && ! mark) {
                    mark = document.createElement ("span");
                    mark.className = "row__modified";
                    mark.textContent = "modified";
                    mark.title = "The controls no longer match this preset";
                    row.querySelector (".row__name").after (mark);
                } else if (key !== modified && mark) {
                    mark.remove ();
                }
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

        function rowOf (key) { return rows ()[indexOf (key)] || null; }

        //==============================================================================================
        // Renaming in place
        function openField (fresh) {
            var row = rowOf (renaming.key);
            var name = row.querySelector (".row__name");
            var field = document.createElement ("input");
            field.type = "text";
            field.className = "field row__field";
            field.maxLength = 80;
            field.spellcheck = false;
            field.autocomplete = "off";
            field.value = renaming.text;
            field.setAttribute ("aria-label", "New name for " + name.textContent);
            field.readOnly = renaming.busy;
            name.hidden = true;
            name.after (field);
            row.classList.add ("row--renaming");
            var mark = row.querySelector (".row__modified");
            if (mark)
                mark.hidden = true;

            field.addEventListener ("input", function () { renaming.text = field.value; });
            field.addEventListener ("keydown", function (e) {
                // The list's own keys (Space, Delete, arrows) are the field's while it is open.
                e.stopPropagation ();
                if (e.key === "Enter") {
                    e.preventDefault ();
                    commitRename ();
                } else if (e.key === "Escape") {
                    e.preventDefault ();
                    closeField (true);
                }
            });
            field.addEventListener ("blur", function () {
                // A confirmation the rename asks for takes the focus; that is not leaving the field.
                if (renaming && ! renaming.busy && ! rendering)
                    closeField (false);
            });
            field.focus ();
            if (fresh)
                field.select ();
        }

        function fieldOf (key) {
            var row = rowOf (key);
            return row ? row.querySelector (".row__field") : null;
        }

        function startRename (item) {
            if (! options.onRename || disabled || renaming)
                return;
            renaming = { key: item.key, text: options.label (item), busy: false };
            cursor = item.key;
            openField (true);
        }

        // Puts the row's name back; with refocus, the row takes the focus (Escape).
        function closeField (refocus) {
            var key = renaming.key;
            renaming = null;
            var row = rowOf (key);
            if (! row)
                return;
            var field = row.querySelector (".row__field");
            if (field)
                field.remove ();
            row.querySelector (".row__name").hidden = false;
            row.classList.remove ("row--renaming");
            var mark = row.querySelector (".row__modified");
            if (mark)
                mark.hidden = false;
            if (refocus)
                focusKey (key);
        }

        function commitRename () {
            var r = renaming;
            var item = items[indexOf (r.key)];
            if (r.busy || ! item)
                return;
            r.busy = true;
            fieldOf (r.key).readOnly = true;
            function done (newKey) {
                if (renaming !== r)
                    return;
                r.busy = false;
                var field = fieldOf (r.key);
                if (newKey === null || newKey === undefined) {
                    // Refused: the field stays for another try.
                    if (field) {
                        field.readOnly = false;
                        field.focus ();
                    } else {
                        renaming = null;
                    }
                    return;
                }
                closeField (false);
                focusKey (indexOf (newKey) >= 0 ? newKey : tabStopKey ());
            }
            Promise.resolve (options.onRename (item, r.text)).then (done, function () { done (null); });
        }

        //==============================================================================================
        list.addEventListener ("click", function (e) {
            var item = itemOf (e.target);
            if (! item || disabled || e.target.closest (".row__field"))
                return;
            cursor = item.key;
            if (e.target.closest (".row__delete"))
                options.onDelete (item);
            else if (e.target.closest (".row__rename-button"))
                startRename (item);
            else if (! renaming || renaming.key !== item.key)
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
                case "F2": if (! options.onRename) return; startRename (item); break;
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
            setModified: function (key) { modified = key; applyStates (); },
            setDisabled: function (d) { disabled = !! d; applyStates (); },
            items: function () { return items.slice (); },
            has: function (key) { return indexOf (key) >= 0; }
        };
    }

    return { create: create };
}) ();
