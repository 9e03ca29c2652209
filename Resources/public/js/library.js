// The model library: the TorchScript files in the user's "models" folder, which one the
// processor uses, choosing, importing (picked or dropped files) and deleting models.
var OrmalinLibrary = (function () {
    "use strict";

    var acceptedList = OrmalinSidecar.modelExtensions.join (", ");

    function quoted (name) { return "\u201c" + name + "\u201d"; }

    function readAsDataUrl (file) {
        return new Promise (function (resolve, reject) {
            var reader = new FileReader ();
            reader.onload = function () { resolve (String (reader.result)); };
            reader.onerror = function () {
                var e = new Error ("the file could not be read.");
                e.name = "LibraryError";
                reject (e);
            };
            reader.readAsDataURL (file);
        });
    }

    function isJsonDataUrl (dataUrl) {
        var comma = dataUrl.indexOf (",");
        try {
            JSON.parse (new TextDecoder ("utf-8").decode (OrmalinFiles.base64ToBytes (dataUrl.slice (comma + 1))));
            return true;
        } catch (e) {
            return false;
        }
    }

    // o: { files, bridge, notices, list, empty, importButton, fileInput, refreshButton,
    //      onFilesChanged(names), onModelChosen() }
    function create (o) {
        var models = [];
        var sidecars = {};
        var active = "";
        var failed = { path: "", reason: "" };   // the model whose load failed last
        var loading = false;
        var state = "unlisted";   // "unlisted", "listed", "missing", "failed"

        var listbox = OrmalinListbox.create (o.list, {
            label: function (item) { return OrmalinSidecar.stem (item.key); },
            detail: function (item) { return item.key.slice (OrmalinSidecar.stem (item.key).length); },
            onChoose: function (item) { choose (item.key); },
            onDelete: function (item) { remove (item.key); }
        });

        function render () {
            listbox.setItems (models.map (function (name) {
                var broken = name === failed.path;
                return { key: name,
                         mark: broken ? "failed to load" : "",
                         title: name + (sidecars[OrmalinSidecar.sidecarNameFor (name)] ? "" : " (no description file)")
                                + (broken ? "\nFailed to load: " + failed.reason : "") };
            }));
            // A model that failed to load is not in use, whatever "model_path" says.
            listbox.setCurrent (models.indexOf (active) >= 0 && active !== failed.path ? active : null);
            listbox.setBusy (loading && active ? active : null);
            var empty = models.length === 0;
            o.empty.hidden = ! empty;
            o.empty.textContent = state === "missing" ? "The models folder is missing."
                                : state === "failed" ? "The model list could not be read."
                                : state === "unlisted" ? "Reading the library\u2026"
                                : "No models yet. Import a TorchScript file (" + acceptedList + ") or drop one here.";
        }

        // Resolves with the model names, or null when the folder could not be listed.
        function refresh () {
            return o.files.list ("models").then (function (names) {
                models = names.filter (OrmalinSidecar.isModelFile).sort (OrmalinFiles.byName);
                sidecars = {};
                names.filter (OrmalinSidecar.isSidecarFile).forEach (function (n) { sidecars[n] = true; });
                state = "listed";
                render ();
                return models.slice ();
            }, function (error) {
                state = OrmalinFiles.isMissingFolder (error) ? "missing" : "failed";
                models = [];
                render ();
                o.notices.showError ("Could not list the model library: " + OrmalinFiles.reason (error));
                return null;
            });
        }

        // Asks the processor to load a model of the library; rejects when the request fails.
        function requestModel (name) {
            return o.bridge.request ("model_path", { path: name }).then (function () {
                o.bridge.notify ("setHiddenParameter", { id: "model_id", value: name });
            });
        }

        function choose (name) {
            o.onModelChosen ();
            requestModel (name).catch (function (error) {
                o.notices.showError ("Could not load model " + quoted (name) + ": " + OrmalinFiles.reason (error));
            });
        }

        function remove (name) {
            var sidecar = OrmalinSidecar.sidecarNameFor (name);
            var withSidecar = !! sidecars[sidecar];
            var message = quoted (name) + (withSidecar ? " and its description file " + quoted (sidecar) + " will be"
                                                       : " will be")
                          + " deleted from the library. This cannot be undone."
                          + (name === active ? " The model stays in use until you choose another one." : "");
            return o.notices.confirm ({ title: "Delete model?", message: message, confirmLabel: "Delete", danger: true })
                .then (function (confirmed) {
                    if (! confirmed)
                        return;
                    return o.files.remove ("models", name).then (function () {
                        if (withSidecar)
                            return o.files.remove ("models", sidecar).catch (function (error) {
                                o.notices.showError ("Deleted " + quoted (name) + ", but not its description file: "
                                                     + OrmalinFiles.reason (error));
                            });
                    }).then (function () {
                        o.notices.info ("Deleted " + quoted (name));
                    }, function (error) {
                        o.notices.showError ("Could not delete model " + quoted (name) + ": " + OrmalinFiles.reason (error));
                    }).then (refresh).then (function () { o.onFilesChanged ([name, sidecar]); });
                });
        }

        // Why a file cannot be imported, or "" when it can.
        function refusal (name) {
            if (! OrmalinFiles.isSafeName (name))
                return quoted (name) + " cannot be imported: a file name may not start with a dot or contain /, \\ or a comma.";
            if (! OrmalinSidecar.isModelFile (name) && ! OrmalinSidecar.isSidecarFile (name))
                return quoted (name) + " is not a model: import TorchScript files (" + acceptedList
                       + ") or their .json description files.";
            return "";
        }

        function importOne (file) {
            var name = file.name;
            var why = refusal (name);
            if (why) {
                o.notices.showError (why);
                return Promise.resolve (false);
            }
            var exists = models.indexOf (name) >= 0 || !! sidecars[name];
            var go = exists ? o.notices.confirm ({ title: "Replace file?", confirmLabel: "Replace", danger: true,
                                                   message: "The library already has " + quoted (name) + ". Replace it with the imported file?" })
                            : Promise.resolve (true);
            return go.then (function (confirmed) {
                if (! confirmed)
                    return false;
                return readAsDataUrl (file).then (function (dataUrl) {
                    if (OrmalinSidecar.isSidecarFile (name) && ! isJsonDataUrl (dataUrl)) {
                        var e = new Error ("it is not a valid JSON description file.");
                        e.name = "LibraryError";
                        throw e;
                    }
                    return o.files.save ("models", name, dataUrl);
                }).then (function () { return true; }, function (error) {
                    o.notices.showError (error && error.refused ? error.message + ", so it was not imported."
                                                                : "Could not import " + quoted (name) + ": " + OrmalinFiles.reason (error));
                    return false;
                });
            });
        }

        // Imports the files one after the other, then lists the library again.
        function importFiles (fileList) {
            var files = Array.prototype.slice.call (fileList || []);
            var imported = [];
            var chain = Promise.resolve ();
            files.forEach (function (file) {
                chain = chain.then (function () {
                    return importOne (file).then (function (ok) {
                        if (ok)
                            imported.push (file.name);
                    });
                });
            });
            return chain.then (function () {
                if (imported.length === 0)
                    return;
                o.notices.info ("Imported " + imported.map (quoted).join (", "));
                return refresh ().then (function () { o.onFilesChanged (imported); });
            });
        }

        function hasFiles (e) {
            return !! e.dataTransfer && Array.prototype.indexOf.call (e.dataTransfer.types || [], "Files") >= 0;
        }

        // Files dropped anywhere on the window are imported; nothing dropped ever navigates away.
        function installDropTarget (target, overlay) {
            var depth = 0;
            function show (on) { overlay.classList.toggle ("drop-overlay--shown", on); }
            target.addEventListener ("dragenter", function (e) {
                if (! hasFiles (e))
                    return;
                e.preventDefault ();
                depth += 1;
                show (true);
            });
            target.addEventListener ("dragover", function (e) {
                if (! hasFiles (e))
                    return;
                e.preventDefault ();
                e.dataTransfer.dropEffect = "copy";
            });
            target.addEventListener ("dragleave", function (e) {
                if (! hasFiles (e))
                    return;
                depth = Math.max (0, depth - 1);
                if (depth === 0)
                    show (false);
            });
            target.addEventListener ("drop", function (e) {
                var intoField = e.target && e.target.closest && e.target.closest ("input, textarea");
                if (! hasFiles (e) && intoField)
                    return;
                e.preventDefault ();
                depth = 0;
                show (false);
                if (hasFiles (e))
                    importFiles (e.dataTransfer.files);
            });
        }

        o.importButton.addEventListener ("click", function () { o.fileInput.click (); });
        o.fileInput.addEventListener ("change", function () {
            var picked = o.fileInput.files;
            importFiles (picked).then (function () { o.fileInput.value = ""; });
        });
        o.refreshButton.addEventListener ("click", function () { refresh (); });
        render ();

        return {
            refresh: refresh,
            requestModel: requestModel,
            // As a click on the model's row: a user's choice.
            choose: choose,
            importFiles: importFiles,
            installDropTarget: installDropTarget,
            setActive: function (path) { active = typeof path === "string" ? path : ""; render (); },
            // The model whose last load failed ("" for none) and LibTorch's reason.
            setFailed: function (path, reason) {
                failed = { path: typeof path === "string" ? path : "", reason: typeof reason === "string" ? reason : "" };
                render ();
            },
            setLoading: function (on) { loading = on; render (); },
            models: function () { return models.slice (); },
            hasSidecar: function (name) { return !! sidecars[name]; }
        };
    }

    return { create: create };
}) ();
