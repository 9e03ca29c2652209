// The page's protocol client: both routes to the native side, request/answer matching, and init.
"use strict";

const { describe, test, mock } = require ("node:test");
const assert = require ("node:assert/strict");
const path = require ("node:path");

const Protocol = require (path.join (__dirname, "..", "..", "..", "Resources", "public", "js", "protocol.js"));
const { createFakeClock } = require ("./fake-clock.js");

// What the native side does with a "juce://" URL: "+" becomes a space, then every "%" and two
// hex digits becomes that byte, then the bytes are read as UTF-8 and parsed as JSON.
function decodeAsNative (url)
{
    assert.ok (url.startsWith ("juce://"), url);
    const body = url.slice ("juce://".length).replace (/\+/g, " ");
    const bytes = [];

    for (let i = 0; i < body.length; ++i)
    {
        if (body[i] === "%" && /^[0-9a-fA-F]{2}$/.test (body.substr (i + 1, 2)))
        {
            bytes.push (parseInt (body.substr (i + 1, 2), 16));
            i += 2;
        }
        else
        {
            bytes.push (...Buffer.from (body[i], "utf8"));
        }
    }

    return JSON.parse (new TextDecoder ("utf-8", { fatal: true }).decode (Uint8Array.from (bytes)));
}

function navigationBridge (options)
{
    const clock = createFakeClock();
    const navigations = [];
    const bridge = Protocol.createBridge (Object.assign ({
        host: {},
        timers: clock,
        navigate: (url) => navigations.push ({ url, at: clock.now }),
    }, options));

    return { bridge, clock, navigations, messages: () => navigations.map ((entry) => decodeAsNative (entry.url)) };
}

function channelBridge (options)
{
    const clock = createFakeClock();
    const posted = [];
    const host = { webkit: { messageHandlers: { juce: { postMessage: (message) => posted.push (message) } } } };
    const bridge = Protocol.createBridge (Object.assign ({ host, timers: clock, navigate: () => assert.fail ("navigated") }, options));
    return { bridge, clock, posted, host };
}

// Lets promise callbacks run.
const settle = () => new Promise ((resolve) => setImmediate (resolve));

function watch (promise)
{
    const state = { settled: false, value: undefined, error: undefined };
    promise.then ((value) => Object.assign (state, { settled: true, value }),
                  (error) => Object.assign (state, { settled: true, error }));
    return state;
}

//==================================================================================================
describe ("the juce:// route", () =>
{
    test ("one message per navigation, spaced by the configured gap", () =>
    {
        const { bridge, clock, navigations, messages } = navigationBridge ({ navigationSpacingMs: 40 });

        assert.equal (bridge.transport(), "navigation");
        bridge.send ("first", 1);
        bridge.send ("second", { a: [ 1, 2 ] });
        bridge.notify ("setHiddenParameter", { id: "preset_id", value: "3" });
        assert.equal (navigations.length, 1, "the first message goes at once");

        clock.advance (39);
        assert.equal (navigations.length, 1);
        clock.advance (1);
        assert.equal (navigations.length, 2);
        clock.advance (40);
        clock.advance (500);

        assert.deepEqual (navigations.map ((entry) => entry.at), [ 0, 40, 80 ]);
        assert.deepEqual (messages(), [
            { eventType: "first", data: 1 },
            { eventType: "second", data: { a: [ 1, 2 ] } },
            { eventType: "Plugin::setHiddenParameter", data: { id: "preset_id", value: "3" } },
        ]);

        // After a quiet spell the next message goes at once again, then the gap holds once more.
        bridge.send ("later");
        bridge.send ("after it");
        assert.deepEqual (navigations.slice (3).map ((entry) => entry.at), [ 580 ]);
        clock.advance (40);
        assert.deepEqual (navigations.slice (3).map ((entry) => entry.at), [ 580, 620 ]);
    });

    test ("text survives the URL: plus, percent, non-ASCII, JSON and URL punctuation", () =>
    {
        const { bridge, clock, navigations, messages } = navigationBridge();
        const texts = [ "a+b", "1 + 1 = 2", "100% %22 %2B %zz %", "h\u00e9llo \u2603 \ud83d\ude00 \u65e5\u672c", "\"quoted\" \\ / ? # & = ;", "line\nbreak\ttab", "" ];

        for (const text of texts)
            bridge.send ("echo", { text });

        clock.advance (1000);

        for (const { url } of navigations)
            assert.match (url, /^juce:\/\/[A-Za-z0-9\-_.!~*'()%]*$/, "only unreserved ASCII and escapes: " + url);

        assert.deepEqual (messages(), texts.map ((text) => ({ eventType: "echo", data: { text } })));
    });

    test ("a queued setParameter takes the newest value for its id and keeps its place", () =>
    {
        const { bridge, clock, messages } = navigationBridge();

        bridge.send ("busy");                  // goes at once; everything below waits in the queue
        bridge.setParameter ("p1", 0.1);
        bridge.send ("between");
        bridge.setParameter ("p2", 5);
        bridge.setParameter ("p1", 0.2);
        bridge.setParameter ("p1", "0.3");
        bridge.notify ("setHiddenParameter", { id: "p1", value: "x" });
        bridge.notify ("setHiddenParameter", { id: "p1", value: "x" });
        bridge.send ("between");
        clock.advance (40);                    // "busy" done, p1 sent: a new p1 queues anew
        bridge.setParameter ("p1", 0.9);
        clock.advance (1000);

        assert.deepEqual (messages(), [
            { eventType: "busy" },
            { eventType: "Plugin::setParameter", data: { id: "p1", value: "0.3" } },
            { eventType: "between" },
            { eventType: "Plugin::setParameter", data: { id: "p2", value: 5 } },
            { eventType: "Plugin::setHiddenParameter", data: { id: "p1", value: "x" } },
            { eventType: "Plugin::setHiddenParameter", data: { id: "p1", value: "x" } },
            { eventType: "between" },
            { eventType: "Plugin::setParameter", data: { id: "p1", value: 0.9 } },
        ]);
    });

    test ("a gesture keeps the values of its parameter on their side of it", () =>
    {
        const { bridge, clock, messages } = navigationBridge();

        bridge.send ("busy");
        bridge.parameterGesture ("p1", "begin");
        bridge.setParameter ("p1", 0.1);
        bridge.setParameter ("p2", 0.5);
        bridge.setParameter ("p1", 0.2);       // same gesture: takes the queued value's place
        bridge.parameterGesture ("p1", "end");
        bridge.parameterGesture ("p1", "begin");
        bridge.setParameter ("p1", 0.3);       // a new gesture: must not move into the first
        bridge.setParameter ("p2", 0.6);       // another parameter's gesture did not end
        bridge.parameterGesture ("p1", "end");
        clock.advance (1000);

        assert.deepEqual (messages(), [
            { eventType: "busy" },
            { eventType: "Plugin::parameterGesture", data: { id: "p1", gesture: "begin" } },
            { eventType: "Plugin::setParameter", data: { id: "p1", value: 0.2 } },
            { eventType: "Plugin::setParameter", data: { id: "p2", value: 0.6 } },
            { eventType: "Plugin::parameterGesture", data: { id: "p1", gesture: "end" } },
            { eventType: "Plugin::parameterGesture", data: { id: "p1", gesture: "begin" } },
            { eventType: "Plugin::setParameter", data: { id: "p1", value: 0.3 } },
            { eventType: "Plugin::parameterGesture", data: { id: "p1", gesture: "end" } },
        ]);
    });

    test ("a failing navigation is reported and the queue moves on", () =>
    {
        const clock = createFakeClock();
        const sent = [];
        const bridge = Protocol.createBridge ({ host: {}, timers: clock, navigate: (url) =>
        {
            if (sent.length === 0)
            {
                sent.push ("failed");
                throw new Error ("navigation refused");
            }

            sent.push (decodeAsNative (url).eventType);
        } });
        const errors = [];
        bridge.onError ((error) => errors.push (error.message));

        bridge.send ("lost");
        bridge.send ("next");
        clock.advance (100);

        assert.deepEqual (sent, [ "failed", "next" ]);
        assert.deepEqual (errors, [ "navigation refused" ]);
    });

    test ("the default navigation sets the host's location", () =>
    {
        const host = { location: { href: "file:///page/index.html" } };
        Protocol.createBridge ({ host, timers: createFakeClock() }).send ("x", "+");
        assert.deepEqual (decodeAsNative (host.location.href), { eventType: "x", data: "+" });
    });
});

describe ("the message channel", () =>
{
    test ("posts the message object itself, at once, nothing coalesced", () =>
    {
        const { bridge, posted } = channelBridge();

        assert.equal (bridge.transport(), "channel");
        bridge.setParameter ("p1", 0.1);
        bridge.setParameter ("p1", 0.2);
        bridge.send ("raw", [ "a+b%" ]);
        bridge.send ("no data");

        assert.deepEqual (posted, [
            { eventType: "Plugin::setParameter", data: { id: "p1", value: 0.1 } },
            { eventType: "Plugin::setParameter", data: { id: "p1", value: 0.2 } },
            { eventType: "raw", data: [ "a+b%" ] },
            { eventType: "no data" },
        ]);
    });

    test ("is looked for at each send", () =>
    {
        const clock = createFakeClock();
        const host = {};
        const navigations = [];
        const posted = [];
        const bridge = Protocol.createBridge ({ host, timers: clock, navigate: (url) => navigations.push (url) });

        bridge.send ("before");
        host.webkit = { messageHandlers: { juce: { postMessage: (message) => posted.push (message) } } };
        bridge.send ("after");

        assert.equal (navigations.length, 1);
        assert.deepEqual (posted, [ { eventType: "after" } ]);
    });

    test ("a custom client name prefixes requests", () =>
    {
        const { bridge, posted } = channelBridge ({ clientName: "Other" });
        bridge.notify ("setHiddenParameter", { id: "a", value: "1" });
        assert.equal (posted[0].eventType, "Other::setHiddenParameter");
    });
});

//==================================================================================================
describe ("requests", () =>
{
    test ("answers are matched by uid, also out of order", async () =>
    {
        const { bridge, posted } = channelBridge();
        const data = { directory: "presets" };

        const list = bridge.request ("fileListHandler", data);
        const read = bridge.request ("readFileHandler", { filename: "a.json", directory: "presets" });

        assert.deepEqual (posted.map ((message) => message.eventType), [ "Plugin::fileListHandler", "Plugin::readFileHandler" ]);
        const [ listUid, readUid ] = posted.map ((message) => message.data.uid);
        assert.equal (typeof listUid, "string");
        assert.notEqual (listUid, readUid);
        assert.deepEqual (posted[1].data, { filename: "a.json", directory: "presets", uid: readUid });
        assert.deepEqual (data, { directory: "presets" }, "the caller's object is left alone");

        const seen = [];
        bridge.on ("Plugin::" + readUid, () => seen.push ("handler"));

        bridge.receive ({ eventType: "Plugin::" + readUid, data: "eyJ9" });
        bridge.receive ({ eventType: "Plugin::" + listUid, data: "a.json,b.json" });
        bridge.receive ({ eventType: "Plugin::" + listUid, data: "a second answer" });

        assert.equal (await read, "eyJ9");
        assert.equal (await list, "a.json,b.json");
        assert.deepEqual (seen, [], "an answer is not an event");
    });

    test ("an answer meant for another page load does not match", async () =>
    {
        const earlier = channelBridge();
        const current = channelBridge();

        earlier.bridge.request ("openBrowser", { url: "https://example.org" }).catch (() => {});
        const pending = watch (current.bridge.request ("openBrowser", { url: "https://example.org" }));

        assert.notEqual (earlier.posted[0].data.uid, current.posted[0].data.uid);
        current.bridge.receive ({ eventType: "Plugin::" + earlier.posted[0].data.uid, data: "stale" });
        await settle();
        assert.equal (pending.settled, false);

        current.bridge.receive ({ eventType: "Plugin::" + current.posted[0].data.uid, data: "Opened system browser succesfully" });
        await settle();
        assert.equal (pending.value, "Opened system browser succesfully");
    });

    test ("no answer in time: rejects with RequestTimeout, tells onError, ignores a late answer", async () =>
    {
        const { bridge, clock, posted } = channelBridge ({ requestTimeoutMs: 5000 });
        const errors = [];
        bridge.onError ((error) => errors.push (error));

        const pending = watch (bridge.request ("model_path", { path: "m.pt" }));
        clock.advance (4999);
        await settle();
        assert.equal (pending.settled, false);

        clock.advance (1);
        await settle();
        assert.equal (pending.error.name, "RequestTimeout");
        assert.equal (pending.error.message, "No answer to \"model_path\" within 5 s");
        assert.deepEqual (errors, [ pending.error ]);

        const late = [];
        bridge.on ("Plugin::" + posted[0].data.uid, (data) => late.push (data));
        bridge.receive ({ eventType: "Plugin::" + posted[0].data.uid, data: "set model_path parameter" });
        await settle();
        assert.equal (pending.value, undefined);
        assert.deepEqual (late, []);
        assert.equal (errors.length, 1);
    });

    test ("the time-out defaults to 10 s", async () =>
    {
        const { bridge, clock } = channelBridge();
        const pending = watch (bridge.request ("fileListHandler", {}));

        clock.advance (9999);
        await settle();
        assert.equal (pending.settled, false);
        clock.advance (1);
        await settle();
        assert.equal (pending.error.message, "No answer to \"fileListHandler\" within 10 s");
    });

    test ("data that is not an object, or a send that fails, rejects at once", async () =>
    {
        const { bridge, clock, host } = channelBridge();

        await assert.rejects (bridge.request ("readFileHandler", "a.json"), TypeError);
        await assert.rejects (bridge.request ("readFileHandler", [ 1 ]), TypeError);

        host.webkit.messageHandlers.juce.postMessage = () => { throw new Error ("cannot post"); };
        await assert.rejects (bridge.request ("readFileHandler", {}), /cannot post/);
        assert.equal (clock.pendingCount, 0, "no time-out left running");
    });
});

//==================================================================================================
describe ("init", () =>
{
    test ("is sent again until the metadata arrives, then stops", async () =>
    {
        const { bridge, clock, posted } = channelBridge ({ initRetryMs: 1000 });
        const metadata = [ { id: "p1", type: "float", label: "", min: 0, max: 1, step: 0.01 }, { id: "model_path" } ];
        const handled = [];
        bridge.on ("Plugin::parameterMetadata", (data) => handled.push (data));

        const ready = watch (bridge.init());
        const inits = () => posted.filter ((message) => message.eventType === "Plugin::init").length;

        assert.equal (inits(), 1);
        clock.advance (999);
        assert.equal (inits(), 1);
        clock.advance (1);
        assert.equal (inits(), 2);
        clock.advance (2000);
        assert.equal (inits(), 4);

        bridge.receive ({ eventType: "Plugin::parameterMetadata", data: metadata });
        await settle();
        assert.deepEqual (ready.value, metadata);
        assert.deepEqual (handled, [ metadata ]);

        clock.advance (10000);
        assert.equal (inits(), 4);
        assert.equal (clock.pendingCount, 0);
    });

    test ("calling it again sends a fresh init and waits for fresh metadata", async () =>
    {
        const { bridge, clock, posted } = channelBridge();
        const inits = () => posted.filter ((message) => message.eventType === "Plugin::init").length;

        bridge.init();
        bridge.receive ({ eventType: "Plugin::parameterMetadata", data: [ "old" ] });

        const again = watch (bridge.init());
        assert.equal (inits(), 2);
        clock.advance (500);
        const overlapping = watch (bridge.init());
        assert.equal (inits(), 3);
        clock.advance (999);
        assert.equal (inits(), 3, "the retry restarts from the latest init");
        clock.advance (1);
        assert.equal (inits(), 4);

        bridge.receive ({ eventType: "Plugin::parameterMetadata", data: [ "new" ] });
        await settle();
        assert.deepEqual (again.value, [ "new" ]);
        assert.deepEqual (overlapping.value, [ "new" ]);
    });

    test ("on the juce:// route the retries go through the spaced queue", () =>
    {
        const { bridge, clock, messages } = navigationBridge ({ initRetryMs: 100 });

        bridge.init();
        bridge.setParameter ("p1", 1);
        clock.advance (250);

        assert.deepEqual (messages().map ((message) => message.eventType),
                          [ "Plugin::init", "Plugin::setParameter", "Plugin::init", "Plugin::init" ]);
    });
});

//==================================================================================================
describe ("receiving", () =>
{
    test ("junk is ignored without throwing", () =>
    {
        const { bridge } = channelBridge();
        let calls = 0;
        bridge.on ("undefined", () => ++calls);
        bridge.on ("5", () => ++calls);

        for (const junk of [ undefined, null, 42, "text", "{\"eventType\":\"5\"}", [], [ "5" ], {}, { eventType: 5 }, { data: 1 } ])
            bridge.receive (junk);

        assert.equal (calls, 0);
    });

    test ("a throwing handler is reported and does not stop the others", () =>
    {
        const { bridge } = channelBridge();
        const logged = mock.method (console, "error", () => {});
        const seen = [];

        bridge.on ("is_model_loading", () => { throw new Error ("handler fault"); });
        bridge.on ("is_model_loading", (data, message) => seen.push ([ data, message.eventType ]));
        bridge.receive ({ eventType: "is_model_loading", data: true });

        assert.deepEqual (seen, [ [ true, "is_model_loading" ] ]);
        assert.equal (logged.mock.callCount(), 1);
        logged.mock.restore();
    });

    test ("unsubscribing stops one handler only, also during a dispatch", () =>
    {
        const { bridge } = channelBridge();
        const seen = [];
        const changes = { treeId: "PARAMETERS", changes: [ "AgAAAA==" ] };

        const stopFirst = bridge.on ("valueTreeStateChange", () => { seen.push ("first"); stopFirst(); });
        bridge.on ("valueTreeStateChange", (data) => seen.push (data));

        bridge.receive ({ eventType: "valueTreeStateChange", data: changes });
        bridge.receive ({ eventType: "valueTreeStateChange", data: changes });

        assert.deepEqual (seen, [ "first", changes, changes ]);
    });
});

describe ("closing", () =>
{
    test ("rejects what waits, stops the retries and the queue, refuses new sends", async () =>
    {
        const { bridge, clock, navigations } = navigationBridge();

        const request = watch (bridge.request ("fileListHandler", {}));
        const ready = watch (bridge.init());
        bridge.send ("queued");
        bridge.close();
        clock.advance (60000);
        await settle();

        assert.equal (request.error.name, "BridgeClosed");
        assert.equal (ready.error.name, "BridgeClosed");
        assert.equal (navigations.length, 1);
        assert.equal (clock.pendingCount, 0);
        assert.throws (() => bridge.send ("after"), { name: "BridgeClosed" });
        await assert.rejects (bridge.init(), { name: "BridgeClosed" });
    });
});
