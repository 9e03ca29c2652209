// Presets: the eight control values and the model, saved as "<name>.json" in the user's
// "presets" folder; listing, loading (model first, then the values) and deleting them.
var OrmalinPresets = (function () {
    "use strict";

    var extension = ".json";
    var maxNameLength = 80;
    var modelLoadTimeoutMs = 120000;

    function quoted (name) { return "\u201c" + name + "\u201d"; }

    function stem (fileName) { return fileName.slice (0, fileName.length - extension.length); }

    function libraryError (message) {
        var e = new Error (message);
        e.name = "LibraryError";
        return e;
    }

    // The preset's content, or an Error that says why it cannot be used.
    function parsePreset (text) {
        if (text === null)
            throw libraryError ("the file is empty or missing.");
        var data;
        try {
            data = JSON.parse (text);
        } catch (e) {
            throw libraryError ("it is not a valid preset file (not JSON).");
        }
        if (! data || typeof data !== "object" || ! data.parameters || typeof data.parameters !== "object"
            || Array.isArray (data.parameters))
            throw libraryError ("it is not a valid preset file (no control values).");
        var parameters = {};
        OrmalinParams.ids.forEach (function (id) {
            if (OrmalinParams.isFiniteNumber (data.parameters[id]))
                parameters[id] = data.parameters[id];
        });
        return { model: typeof data.model === "string" ? data.model : "", parameters: parameters };
    }

    // o: { files, bridge, notices, loading, library, values() -> {id: value}, modelPath(),
    //      list, empty, nameInput, saveForm, refreshButton }
    function create (o) {
        var names = [];
        var current = null;
        var state = "unlisted";
        var loadToken = 0;

        var listbox = OrmalinListbox.create (o.list, {
            label: function (item) { return stem (item.key); },
            onChoose: function (item) { load (item.key); },
            onDelete: function (item) { remove (item.key); }
        });

        function render () {
            listbox.setItems (names.map (function (n) { return { key: n }; }));
            listbox.setCurrent (current !== null && names.indexOf (current + extension) >= 0 ? current + extension : null);
            o.empty.hidden = names.length > 0;
            o.empty.textContent = state === "missing" ? "The presets folder is missing."
                                : state === "failed" ? "The preset list could not be read."
                                : state === "unlisted" ? "Reading the presets\u2026"
                                : "No presets yet. Type a name and save the current settings.";
        }

        function refresh () {
            return o.files.list ("presets").then (function (all) {
                names = all.filter (function (n) {
                    return n.length > extension.length && n.slice (-extension.length).toLowerCase () === extension;
                }).sort (OrmalinFiles.byName);
                state = "listed";
                render ();
                return names.slice ();
            }, function (error) {
                state = OrmalinFiles.isMissingFolder (error) ? "missing" : "failed";
                names = [];
                render ();
                o.notices.showError ("Could not list the presets: " + OrmalinFiles.reason (error));
                return null;
            });
        }

        function save () {
            var name = o.nameInput.value.trim ();
            var why = name === "" ? "Type a name for the preset first."
                    : ! OrmalinFiles.isSafeName (name) ? "A preset name may not start with a dot or contain /, \\ or a comma."
                    : name.length > maxNameLength ? "A preset name may have at most " + maxNameLength + " characters."
                    : "";
            var values = o.values ();
            if (! why && OrmalinParams.ids.some (function (id) { return ! OrmalinParams.isFiniteNumber (values[id]); }))
                why = "The control values are not known yet; wait until the page has connected.";
            if (why) {
                o.notices.showError (why);
                o.nameInput.focus ();
                return Promise.resolve ();
            }
            var fileName = name + extension;
            var exists = names.indexOf (fileName) >= 0;
            var go = exists ? o.notices.confirm ({ title: "Replace preset?", confirmLabel: "Replace", danger: true,
                                                   message: "A preset named " + quoted (name) + " exists. Replace it with the current settings?" })
                            : Promise.resolve (true);
            return go.then (function (confirmed) {
                if (! confirmed)
                    return;
                var now = o.values ();
                var parameters = {};
                OrmalinParams.ids.forEach (function (id) { parameters[id] = now[id]; });
                var preset = { name: name, model: o.modelPath (), parameters: parameters, format: 1 };
                var dataUrl = OrmalinFiles.textToDataUrl (JSON.stringify (preset, null, 2) + "\n", "application/json");
                return o.files.save ("presets", fileName, dataUrl).then (function () {
                    o.bridge.notify ("setHiddenParameter", { id: "preset_id", value: name });
                    o.nameInput.value = "";
                    o.notices.info ("Saved preset " + quoted (name));
                }, function (error) {
                    o.notices.showError ("Could not save preset " + quoted (name) + ": " + OrmalinFiles.reason (error));
                }).then (refresh);
            });
        }

        function applyValues (parameters) {
            Object.keys (parameters).forEach (function (id) {
                var v = OrmalinParams.snap (OrmalinParams.byId[id], parameters[id]);
                if (v !== null)
                    o.bridge.setParameter (id, v);
            });
        }

        // Resolves once the model load the preset waits for has ended: with mustStart, one that
        // begins after this call (the preset's own), else the one under way, if any. A load ends
        // by applying the model's own defaults, so the preset's values go in after it.
        function untilLoaded (mustStart, token) {
            return new Promise (function (resolve, reject) {
                if (! mustStart && ! o.loading.isLoading ())
                    return resolve ();
                var started = ! mustStart;
                var deadline = setTimeout (function () {
                    finish (libraryError ("the model did not finish loading within "
                                          + Math.round (modelLoadTimeoutMs / 1000) + " s."));
                }, modelLoadTimeoutMs);
                var stopWatching = o.loading.onChange (function (isLoading) {
                    if (token !== loadToken)
                        finish (null);
                    else if (isLoading)
                        started = true;
                    else if (started)
                        finish (null);
                });
                function finish (error) {
                    stopWatching ();
                    clearTimeout (deadline);
                    if (error)
                        reject (error);
                    else
                        resolve ();
                }
            });
        }

        // "none" (no model), "same" (the model in use), "missing" (not in the library) or "loaded".
        function loadModel (model, token) {
            if (! model)
                return Promise.resolve ("none");
            if (model === o.modelPath ())
                return untilLoaded (false, token).then (function () { return "same"; });
            return o.library.refresh ().then (function (models) {
                if (models && models.indexOf (model) < 0)
                    return "missing";
                var loaded = untilLoaded (true, token);
                loaded.catch (function () {});
                return o.library.requestModel (model).then (function () { return loaded; })
                                                     .then (function () { return "loaded"; });
            });
        }

        function load (fileName) {
            var name = stem (fileName);
            var token = ++loadToken;
            listbox.setBusy (fileName);
            var preset;
            return o.files.readText ("presets", fileName).then (function (text) {
                preset = parsePreset (text);
                return loadModel (preset.model, token);
            }).then (function (model) {
                if (token !== loadToken)
                    return;
                applyValues (preset.parameters);
                o.bridge.notify ("setHiddenParameter", { id: "preset_id", value: name });
                if (model === "missing")
                    o.notices.showError ("Preset " + quoted (name) + ": its model " + quoted (preset.model)
                                         + " is missing from the library, so only its control values were loaded.");
                else
                    o.notices.info ("Loaded preset " + quoted (name));
            }, function (error) {
                if (token === loadToken)
                    o.notices.showError ("Could not load preset " + quoted (name) + ": " + OrmalinFiles.reason (error));
            }).then (function () {
                if (token === loadToken)
                    listbox.setBusy (null);
            });
        }

        function remove (fileName) {
            var name = stem (fileName);
            return o.notices.confirm ({ title: "Delete preset?", confirmLabel: "Delete", danger: true,
                                        message: "The preset " + quoted (name) + " will be deleted. This cannot be undone." })
                .then (function (confirmed) {
                    if (! confirmed)
                        return;
                    return o.files.remove ("presets", fileName).then (function () {
                        o.notices.info ("Deleted preset " + quoted (name));
                    }, function (error) {
                        o.notices.showError ("Could not delete preset " + quoted (name) + ": " + OrmalinFiles.reason (error));
                    }).then (refresh);
                });
        }

        o.saveForm.addEventListener ("submit", function (e) {
            e.preventDefault ();
            save ();
        });
        o.refreshButton.addEventListener ("click", function () { refresh (); });
        render ();

        return {
            refresh: refresh,
            // Another model was chosen: a preset load under way must not put its values back.
            cancel: function () { ++loadToken; listbox.setBusy (null); },
            // The tree's "preset_id": a name once the page has written one, a number before.
            setCurrent: function (presetId) {
                current = typeof presetId === "string" && presetId !== "" ? presetId : null;
                render ();
            },
            names: function () { return names.map (stem); }
        };
    }

    return { create: create, parsePreset: parsePreset };
}) ();
