// Presets: the eight control values and the model, saved as "<name>.json" in the user's
// "presets" folder; listing, loading (model first, then the values), renaming and deleting them,
// and marking the current preset as modified while the controls differ from it.
var OrmalinPresets = (function () {
    "use strict";

    var extension = ".json";
    var maxNameLength = 80;
    var modelLoadTimeoutMs = 120000;
    // After a load or a save the processor's values come back over a while (its own tree follows
    // its parameters on a timer): no "modified" mark until then.
    var settleMs = 1500;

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

    // Why a name cannot be a preset's, or "".
    function nameProblem (name) {
        return name === "" ? "Type a name for the preset first."
             : ! OrmalinFiles.isSafeName (name) ? "A preset name may not start with a dot or contain /, \\ or a comma."
             : name.length > maxNameLength ? "A preset name may have at most " + maxNameLength + " characters."
             : "";
    }

    // A preset file's text under a new name: the name inside follows; anything else is kept as is.
    function renamedText (text, name) {
        try {
            var data = JSON.parse (text);
            if (data && typeof data === "object" && ! Array.isArray (data)) {
                data.name = name;
                return JSON.stringify (data, null, 2) + "\n";
            }
        } catch (e) {
            // Not JSON: the file moves unchanged.
        }
        return text;
    }

    function sameValues (reference, values, modelPath) {
        var moved = Object.keys (reference.parameters).some (function (id) {
            var p = OrmalinParams.byId[id];
            return OrmalinParams.isFiniteNumber (values[id])
                   && OrmalinParams.snap (p, values[id]) !== OrmalinParams.snap (p, reference.parameters[id]);
        });
        return ! moved && (reference.model === "" || reference.model === modelPath);
    }

    // o: { files, bridge, notices, loading, library, values() -> {id: value}, modelPath(),
    //      list, empty, nameInput, saveForm, refreshButton }
    function create (o) {
        var names = [];
        var current = null;
        var state = "unlisted";
        var loadToken = 0;
        var loadingPreset = false;
        var reference = null;   // { name, model, parameters } of the current preset, once known
        var settleUntil = 0;
        var settleTimer = 0;
        var modified = false;

        var listbox = OrmalinListbox.create (o.list, {
            label: function (item) { return stem (item.key); },
            onChoose: function (item) { load (item.key); },
            onDelete: function (item) { remove (item.key); },
            onRename: function (item, typed) { return rename (item.key, typed); }
        });

        function render () {
            var currentKey = current !== null && names.indexOf (current + extension) >= 0 ? current + extension : null;
            listbox.setItems (names.map (function (n) { return { key: n }; }));
            listbox.setCurrent (currentKey);
            listbox.setModified (modified ? currentKey : null);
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

        //==============================================================================================
        // Whether the controls still match the current preset
        function check () {
            var differs = reference !== null && reference.name === current && ! loadingPreset
                          && ! sameValues (reference, o.values (), o.modelPath ());
            if (! differs) {
                settleUntil = 0;
            } else if (settleUntil !== 0) {
                var wait = settleUntil - Date.now ();
                if (wait > 0) {
                    clearTimeout (settleTimer);
                    settleTimer = setTimeout (check, wait);
                    differs = false;
                } else {
                    settleUntil = 0;
                }
            }
            if (differs !== modified) {
                modified = differs;
                render ();
            }
        }

        // The content of the preset that is (or is about to be) the current one.
        function know (name, preset) {
            reference = { name: name, model: preset.model, parameters: preset.parameters };
            settleUntil = Date.now () + settleMs;
            check ();
        }

        // A current preset the page did not load or save itself (a restored session): read it.
        function learn (name) {
            o.files.readText ("presets", name + extension).then (function (text) {
                if (current === name && (reference === null || reference.name !== name)) {
                    var preset = parsePreset (text);
                    reference = { name: name, model: preset.model, parameters: preset.parameters };
                    check ();
                }
            }).catch (function () {
                // Unreadable or gone: nothing to compare with, so no mark.
            });
        }

        //==============================================================================================
        function save () {
            var name = o.nameInput.value.trim ();
            var why = nameProblem (name);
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
                    know (name, preset);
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
            loadingPreset = true;
            listbox.setBusy (fileName);
            var preset;
            return o.files.readText ("presets", fileName).then (function (text) {
                preset = parsePreset (text);
                return loadModel (preset.model, token);
            }).then (function (model) {
                if (token !== loadToken)
                    return;
                applyValues (preset.parameters);
                loadingPreset = false;
                know (name, preset);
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
                if (token === loadToken) {
                    loadingPreset = false;
                    listbox.setBusy (null);
                    check ();
                }
            });
        }

        // Resolves to the preset's new file name, or null when the name was refused or the user
        // kept the preset it would have replaced (the rename field then stays open).
        function rename (fileName, typed) {
            var from = stem (fileName);
            var to = typed.trim ();
            if (to === from)
                return Promise.resolve (fileName);
            var why = nameProblem (to);
            if (why) {
                o.notices.showError (why);
                return Promise.resolve (null);
            }
            var target = to + extension;
            // On a folder that ignores case, a change of case only is the same file.
            var caseOnly = target.toLowerCase () === fileName.toLowerCase ();
            var go = ! caseOnly && names.indexOf (target) >= 0
                   ? o.notices.confirm ({ title: "Replace preset?", confirmLabel: "Replace", danger: true,
                                          message: "A preset named " + quoted (to) + " exists. Replace it with " + quoted (from) + "?" })
                   : Promise.resolve (true);
            return go.then (function (confirmed) {
                if (! confirmed)
                    return null;
                var text;
                return o.files.readText ("presets", fileName).then (function (t) {
                    if (t === null)
                        throw libraryError ("the file is empty or missing.");
                    text = renamedText (t, to);
                    return o.files.save ("presets", target, OrmalinFiles.textToDataUrl (text, "application/json"));
                }).then (function () {
                    return caseOnly ? o.files.list ("presets") : null;
                }).then (function (listing) {
                    if (caseOnly && ! (listing.indexOf (fileName) >= 0 && listing.indexOf (target) >= 0))
                        return;
                    return o.files.remove ("presets", fileName);
                }).then (function () {
                    if (current === from || current === to) {
                        try {
                            var preset = parsePreset (text);
                            reference = { name: to, model: preset.model, parameters: preset.parameters };
                        } catch (e) {
                            reference = null;
                        }
                    }
                    if (current === from)
                        o.bridge.notify ("setHiddenParameter", { id: "preset_id", value: to });
                    o.notices.info ("Renamed preset " + quoted (from) + " to " + quoted (to));
                }, function (error) {
                    o.notices.showError ("Could not rename preset " + quoted (from) + ": " + OrmalinFiles.reason (error));
                }).then (refresh).then (function () { return names.indexOf (target) >= 0 ? target : fileName; });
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
                if (current !== null && (reference === null || reference.name !== current))
                    learn (current);
                check ();
                render ();
            },
            // The controls or the model changed.
            check: check,
            names: function () { return names.map (stem); },
            modified: function () { return modified; }
        };
    }

    return { create: create, parsePreset: parsePreset, nameProblem: nameProblem };
}) ();
