/*
 * OrmalinProtocol: the page's side of the JSON message bridge to the native program.
 *
 * Classic script: in a browser it defines the global OrmalinProtocol; under node require()
 * returns the same object.
 *
 *   createBridge (options) -> bridge. Options, all optional:
 *       host                 the window (default globalThis)
 *       clientName           "Plugin": prefix of requests and of their answers ("Plugin::init")
 *       requestTimeoutMs     10000
 *       navigationSpacingMs  40: gap between two "juce://" navigations
 *       initRetryMs          1000: "init" is sent again this often until the metadata arrives
 *       timers               { setTimeout, clearTimeout } (default the host's global ones)
 *       navigate             function (url) for the "juce://" route (default: host.location.href = url)
 *
 *   bridge.transport ()          "channel" when host.webkit.messageHandlers.juce exists (checked
 *                                at each send), else "navigation"
 *   bridge.send (eventType, data)         one raw message {eventType, data}
 *   bridge.notify (name, data)            request without answer: clientName + "::" + name
 *   bridge.setParameter (id, value)       notify "setParameter" {id, value}; while queued on the
 *                                         navigation route, a newer value for the same id
 *                                         replaces the older one in its place
 *   bridge.parameterGesture (id, gesture) notify "parameterGesture" {id, gesture}: "begin" before
 *                                         the user's moves of a control, "end" after them, so a
 *                                         host can record them; no value queued before it is
 *                                         replaced by one sent after it
 *   bridge.request (name, data) -> Promise
 *                                         adds a fresh "uid" to data (an object) and resolves with
 *                                         the data of the answer event clientName + "::" + uid;
 *                                         after requestTimeoutMs rejects with an Error named
 *                                         "RequestTimeout" (late answers are ignored)
 *   bridge.init () -> Promise<metadata>   sends "init", again every initRetryMs, until
 *                                         clientName + "::parameterMetadata" arrives; calling it
 *                                         again sends a fresh "init"
 *   bridge.receive (message)              feed one native message {eventType, data}, as the page's
 *                                         receiveMessageFromJuce gets it; junk is ignored
 *   bridge.on (eventType, handler) -> unsubscribe
 *                                         handler (data, message) for events as named on the wire:
 *                                         "valueTreeStateChange", "is_model_loading",
 *                                         "Plugin::parameterMetadata"
 *   bridge.onError (handler) -> unsubscribe
 *                                         handler (error) for failures the caller cannot catch
 *                                         itself: request time-outs, failed delayed navigations
 *   bridge.setRequestTimeout (ms)         time-out of the requests sent from then on
 *   bridge.close ()                       stops timers, drops queued navigations and rejects what
 *                                         is still waiting (Error named "BridgeClosed")
 *
 * The "juce://" route: the web view merges navigations that start less than about 20 ms apart,
 * so only one message goes per navigation and they are spaced; the message channel has no such
 * limit and is preferred whenever the view offers it.
 */
(function (root, factory)
{
    "use strict";
    const api = factory();

    if (typeof module === "object" && module.exports)
        module.exports = api;
    else
        root.OrmalinProtocol = api;
}) (typeof globalThis !== "undefined" ? globalThis : this, function ()
{
    "use strict";

    const urlSchemePrefix = "juce://";

    function namedError (name, message)
    {
        const error = new Error (message);
        error.name = name;
        return error;
    }

    function formatSeconds (milliseconds)
    {
        return (milliseconds / 1000) + " s";
    }

    // Part of every uid, so an answer meant for an earlier page load never matches a request of this one.
    function makeLoadToken ()
    {
        const cryptoApi = globalThis.crypto;

        if (cryptoApi && typeof cryptoApi.getRandomValues === "function")
        {
            const words = cryptoApi.getRandomValues (new Uint32Array (2));
            return words[0].toString (36) + words[1].toString (36);
        }

        return Math.random().toString (36).slice (2) + Date.now().toString (36);
    }

    function reportHandlerFailure (what, error)
    {
        if (typeof console !== "undefined")
            console.error (what, error);
    }

    function createBridge (options)
    {
        options = options || {};

        const host = options.host || globalThis;
        const clientName = options.clientName !== undefined ? String (options.clientName) : "Plugin";
        let requestTimeoutMs = options.requestTimeoutMs !== undefined ? options.requestTimeoutMs : 10000;
        const navigationSpacingMs = options.navigationSpacingMs !== undefined ? options.navigationSpacingMs : 40;
        const initRetryMs = options.initRetryMs !== undefined ? options.initRetryMs : 1000;

        // Wrapped so the browser's timer functions are never called with a foreign `this`.
        const timers = options.timers ||
        {
            setTimeout: (callback, delay) => globalThis.setTimeout (callback, delay),
            clearTimeout: (id) => globalThis.clearTimeout (id)
        };

        const navigate = options.navigate || ((url) => { host.location.href = url; });

        const loadToken = makeLoadToken();
        const metadataEventType = clientName + "::parameterMetadata";
        const eventHandlers = new Map();
        const errorHandlers = [];
        const pendingRequests = new Map(); // answer event type -> { name, resolve, reject, timer }
        const expiredAnswers = new Set();  // answer event types of timed-out requests, swallowed if they still come
        let requestCounter = 0;

        // Navigation route: queued messages, and whether the spacing after the last one still runs.
        const navigationQueue = []; // { url, parameterId }
        let navigationTimer = null;

        let pendingInit = null; // { promise, resolve, reject, timer }
        let closed = false;

        //==========================================================================================
        function reportError (error)
        {
            for (const handler of errorHandlers.slice())
            {
                try
                {
                    handler (error);
                }
                catch (handlerError)
                {
                    reportHandlerFailure ("Bridge error handler failed:", handlerError);
                }
            }
        }

        function channel ()
        {
            const handlers = host && host.webkit && host.webkit.messageHandlers;
            return handlers && handlers.juce ? handlers.juce : null;
        }

        function transport ()
        {
            return channel() !== null ? "channel" : "navigation";
        }

        function navigateNow (url)
        {
            try
            {
                navigate (url);
            }
            catch (error)
            {
                reportError (error);
            }

            navigationTimer = timers.setTimeout (onNavigationSpacingElapsed, navigationSpacingMs);
        }

        function onNavigationSpacingElapsed ()
        {
            navigationTimer = null;

            if (navigationQueue.length > 0)
                navigateNow (navigationQueue.shift().url);
        }

        // A gesture message fences the values of its parameter: a later value must not take the
        // place of one sent before it (it would move into the earlier gesture).
        function fenceParameter (parameterId)
        {
            for (const entry of navigationQueue)
                if (entry.parameterId === parameterId)
                    entry.parameterId = undefined;
        }

        function enqueueNavigation (url, parameterId)
        {
            if (parameterId !== undefined)
            {
                const queued = navigationQueue.find ((entry) => entry.parameterId === parameterId);

                if (queued !== undefined)
                {
                    queued.url = url;
                    return;
                }
            }

            if (navigationTimer === null && navigationQueue.length === 0)
                navigateNow (url);
            else
                navigationQueue.push ({ url, parameterId });
        }

        function sendMessage (message, parameterId)
        {
            if (closed)
                throw namedError ("BridgeClosed", "The bridge is closed: \"" + message.eventType + "\" was not sent");

            const juceChannel = channel();

            if (juceChannel !== null)
            {
                juceChannel.postMessage (message);
                return;
            }

            // encodeURIComponent writes "+" as %2B, which the native side's "+"-to-space step needs.
            enqueueNavigation (urlSchemePrefix + encodeURIComponent (JSON.stringify (message)), parameterId);
        }

        function makeMessage (eventType, data)
        {
            const message = { eventType: String (eventType) };

            if (data !== undefined)
                message.data = data;

            return message;
        }

        //==========================================================================================
        function send (eventType, data)
        {
            sendMessage (makeMessage (eventType, data));
        }

        function notify (name, data)
        {
            send (clientName + "::" + name, data);
        }

        function setParameter (id, value)
        {
            sendMessage (makeMessage (clientName + "::setParameter", { id, value }), String (id));
        }

        function parameterGesture (id, gesture)
        {
            fenceParameter (String (id));
            notify ("parameterGesture", { id, gesture });
        }

        function request (name, data)
        {
            if (data !== undefined && data !== null && (typeof data !== "object" || Array.isArray (data)))
                return Promise.reject (new TypeError ("The data of request \"" + name + "\" must be an object"));

            const uid = loadToken + "-" + (++requestCounter);
            const answerEventType = clientName + "::" + uid;

            return new Promise ((resolve, reject) =>
            {
                const pending = { name, resolve, reject, timer: null };

                pending.timer = timers.setTimeout (() =>
                {
                    if (pendingRequests.get (answerEventType) !== pending)
                        return;

                    pendingRequests.delete (answerEventType);
                    expiredAnswers.add (answerEventType);
                    const error = namedError ("RequestTimeout", "No answer to \"" + name + "\" within " + formatSeconds (requestTimeoutMs));
                    reject (error);
                    reportError (error);
                }, requestTimeoutMs);

                pendingRequests.set (answerEventType, pending);

                try
                {
                    notify (name, Object.assign ({}, data, { uid }));
                }
                catch (error)
                {
                    timers.clearTimeout (pending.timer);
                    pendingRequests.delete (answerEventType);
                    reject (error);
                }
            });
        }

        function sendInit ()
        {
            try
            {
                notify ("init");
            }
            catch (error)
            {
                reportError (error);
            }
        }

        function scheduleInitRetry ()
        {
            pendingInit.timer = timers.setTimeout (() =>
            {
                if (pendingInit === null)
                    return;

                sendInit();
                scheduleInitRetry();
            }, initRetryMs);
        }

        function init ()
        {
            if (closed)
                return Promise.reject (namedError ("BridgeClosed", "The bridge is closed: \"init\" was not sent"));

            if (pendingInit === null)
            {
                pendingInit = { promise: null, resolve: null, reject: null, timer: null };
                pendingInit.promise = new Promise ((resolve, reject) =>
                {
                    pendingInit.resolve = resolve;
                    pendingInit.reject = reject;
                });
            }
            else
            {
                timers.clearTimeout (pendingInit.timer);
            }

            const promise = pendingInit.promise;
            sendInit();
            scheduleInitRetry();
            return promise;
        }

        //==========================================================================================
        function receive (message)
        {
            if (message === null || typeof message !== "object" || typeof message.eventType !== "string")
                return;

            const eventType = message.eventType;
            const data = message.data;
            const pending = pendingRequests.get (eventType);

            if (pending !== undefined)
            {
                pendingRequests.delete (eventType);
                timers.clearTimeout (pending.timer);
                pending.resolve (data);
                return;
            }

            if (expiredAnswers.delete (eventType))
                return;

            if (eventType === metadataEventType && pendingInit !== null)
            {
                const finished = pendingInit;
                pendingInit = null;
                timers.clearTimeout (finished.timer);
                finished.resolve (data);
            }

            const handlers = eventHandlers.get (eventType);

            if (handlers === undefined)
                return;

            for (const handler of handlers.slice())
            {
                try
                {
                    handler (data, message);
                }
                catch (error)
                {
                    reportHandlerFailure ("Handler for \"" + eventType + "\" failed:", error);
                }
            }
        }

        function on (eventType, handler)
        {
            if (typeof handler !== "function")
                throw new TypeError ("The handler for \"" + eventType + "\" must be a function");

            if (! eventHandlers.has (eventType))
                eventHandlers.set (eventType, []);

            eventHandlers.get (eventType).push (handler);

            return () =>
            {
                const handlers = eventHandlers.get (eventType);
                const index = handlers !== undefined ? handlers.indexOf (handler) : -1;

                if (index >= 0)
                    handlers.splice (index, 1);
            };
        }

        function onError (handler)
        {
            if (typeof handler !== "function")
                throw new TypeError ("The error handler must be a function");

            errorHandlers.push (handler);

            return () =>
            {
                const index = errorHandlers.indexOf (handler);

                if (index >= 0)
                    errorHandlers.splice (index, 1);
            };
        }

        // Applies to requests sent from now on.
        function setRequestTimeout (milliseconds)
        {
            if (typeof milliseconds === "number" && milliseconds > 0)
                requestTimeoutMs = milliseconds;
        }

        function close ()
        {
            if (closed)
                return;

            closed = true;

            if (navigationTimer !== null)
                timers.clearTimeout (navigationTimer);

            navigationTimer = null;
            navigationQueue.length = 0;

            for (const pending of pendingRequests.values())
            {
                timers.clearTimeout (pending.timer);
                pending.reject (namedError ("BridgeClosed", "The bridge closed before \"" + pending.name + "\" was answered"));
            }

            pendingRequests.clear();

            if (pendingInit !== null)
            {
                timers.clearTimeout (pendingInit.timer);
                pendingInit.reject (namedError ("BridgeClosed", "The bridge closed before the parameter metadata arrived"));
                pendingInit = null;
            }
        }

        return { transport, send, notify, setParameter, parameterGesture, request, setRequestTimeout, init, receive, on, onError, close };
    }

    return { createBridge };
});
