// The user's library ("models" and "presets") through the processor's file requests. Every
// outcome that is not what the caller asked for becomes an Error whose message says why, in words
// meant for the user.
var OrmalinFiles = (function () {
    "use strict";

    function failure (message) {
        var e = new Error (message);
        e.name = "LibraryError";
        return e;
    }

    // Library order: natural, case-insensitive, and stable for names that differ only in case.
    function byName (a, b) {
        return a.localeCompare (b, undefined, { numeric: true, sensitivity: "base" }) || (a < b ? -1 : a > b ? 1 : 0);
    }

    // True when a listing failed because the folder does not exist (as opposed to any other failure).
    function isMissingFolder (error) {
        return !! (error && error.missingFolder);
    }

    // Why a request failed, for the end of a sentence such as "Could not delete x: <reason>".
    function reason (error) {
        if (error && error.name === "RequestTimeout")
            return "the audio engine did not answer in time.";
        if (error && error.name === "LibraryError")
            return error.message;
        return (error && error.message) || "unknown error.";
    }

    function bytesToBase64 (bytes) {
        var chunks = [];
        for (var i = 0; i < bytes.length; i += 0x8000)
            chunks.push (String.fromCharCode.apply (null, bytes.subarray (i, i + 0x8000)));
        return btoa (chunks.join (""));
    }

    function base64ToBytes (text) {
        var binary = atob (text);
        var bytes = new Uint8Array (binary.length);
        for (var i = 0; i < binary.length; ++i)
            bytes[i] = binary.charCodeAt (i);
        return bytes;
    }

    function textToDataUrl (text, mediaType) {
        return "data:" + mediaType + ";base64," + bytesToBase64 (new TextEncoder ().encode (text));
    }

    function create (bridge) {
        // Why the processor refused the content of the file saved last: the event comes just
        // before that save's reply, which takes it.
        var lastRefusal = "";
        if (typeof bridge.on === "function")
            bridge.on ("Plugin::model_file_refused", function (text) { lastRefusal = typeof text === "string" ? text : ""; });

        function ask (name, data) {
            return bridge.request (name, data).then (function (answer) {
                return typeof answer === "string" ? answer : String (answer);
            });
        }

        return {
            // Bare file names in a library folder (sub-folders included, as the processor lists them).
            list: function (directory) {
                return ask ("fileListHandler", { directory: directory }).then (function (answer) {
                    if (answer === "not a valid directory") {
                        var missing = failure ("the \u201c" + directory + "\u201d folder is missing.");
                        missing.missingFolder = true;
                        throw missing;
                    }
                    return answer === "" ? [] : answer.split (",");
                });
            },

            // The file's text, or null when it is missing or empty.
            readText: function (directory, filename) {
                return ask ("readFileHandler", { directory: directory, filename: filename }).then (function (answer) {
                    if (answer === "")
                        return null;
                    try {
                        return new TextDecoder ("utf-8").decode (base64ToBytes (answer));
                    } catch (e) {
                        throw failure ("the file arrived damaged.");
                    }
                });
            },

            // A refusal of the content ("Plugin::model_file_refused" with why, just before the "failed"
            // reply) rejects with refused set and the processor's words as the message.
            save: function (directory, filename, dataUrl) {
                return ask ("saveFileHandler", { directory: directory, filename: filename, data: dataUrl })
                    .then (function (answer) {
                        var refusal = lastRefusal;
                        lastRefusal = "";
                        if (answer !== "success" && refusal) {
                            var refused = failure (refusal);
                            refused.refused = true;
                            throw refused;
                        }
                        if (answer !== "success")
                            throw failure ("the file could not be written.");
                    });
            },

            remove: function (directory, filename) {
                return ask ("deleteFileHandler", { directory: directory, filename: filename }).then (function (answer) {
                    if (answer !== "success")
                        throw failure ("the file could not be deleted (it may already be gone).");
                });
            }
        };
    }

    // A name the user may give a library file: no folders, nothing hidden, nothing empty, and no
    // comma (folder listings are comma-joined, so such a name would come back as two).
    function isSafeName (name) {
        return typeof name === "string" && name.length > 0 && name.charAt (0) !== "."
               && ! /[\/\\,\u0000-\u001f]/.test (name);
    }

    return { create: create, reason: reason, byName: byName, isMissingFolder: isMissingFolder, textToDataUrl: textToDataUrl, base64ToBytes: base64ToBytes,
             isSafeName: isSafeName };
}) ();
