// The live part of the page: level meters that follow what plays through the processor, clip
// marks that hold until clicked, and the engine's status (latency, the model's load, late blocks).
// The harness plays a sine through the real processor; its telemetry reaches the page as in the app.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const { Harness, launchBrowser, openPage, until, patience } = require ("./support.js");

let browser;
let harness;
let p;

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start (["passthrough.pt", "passthrough.json"]);
    p = await openPage (browser, harness);
});

after (async () => {
    await p.close ();
    await browser.close ();
    await harness.stop ();
});

function play (seconds, amplitude) {
    harness.send ({ eventType: "Harness::play", data: { seconds, frequency: 440, amplitude } });
}

const meters = async () => (await p.state ()).meters;
const silent = (side) => side.peak.every ((db) => db <= -100);
const telemetryCount = () => harness.messages.filter ((m) => m.eventType === "telemetry").length;

test ("the status shows the settings and the latency before anything plays", async () => {
    const s = await p.waitForState ((s) => /samples/.test (s.status.latency), "the latency in the status line");
    assert.match (s.status.latency, /^0 samples · 0\.0 ms$/);
    assert.equal (s.status.load, "idle");
    assert.equal (s.status.lateBlocks, 0);
    assert.match (s.status.facts, /48 kHz · 512-sample blocks/);
    assert.deepEqual (s.meters.in.clip, [false, false]);
});

test ("the meters follow a signal and fall back to silence when it stops, with the model's load shown", async () => {
    harness.send ({ eventType: "Plugin::model_path", data: { path: "passthrough.pt", uid: "tm" } });
    await p.waitForState ((s) => s.modelPath === "passthrough.pt" && ! s.loading && /latency/.test (s.status.facts),
                          "the model loaded, with its latency among the facts");

    play (3, 0.5);
    // A frame that spans the signal's start reads a lower RMS: wait for one wholly inside it.
    const s = await p.waitForState ((s) => s.meters.in.peak.length === 2 && s.meters.in.peak.every ((db) => Math.abs (db + 6) < 0.3)
                                           && s.meters.in.rms.every ((db) => Math.abs (db + 9) < 0.5)
                                           && s.meters.out.peak[0] > -40 && /^\d+ %$/.test (s.status.load),
                                    "the input meters at -6 dB peak and -9 dB RMS, the output moving and the load shown");
    assert.deepEqual (s.meters.in.clip, [false, false], "half scale does not clip");
    // The bars are drawn on the next animation frame, which a busy machine delays.
    await p.page.waitForFunction (() => {
        const bar = document.querySelector ("#meter-in .meter__rms");
        return bar !== null && bar.getBoundingClientRect ().height > 0;
    }, null, { timeout: patience });

    await p.waitForState ((s) => silent (s.meters.in) && silent (s.meters.out) && s.status.load === "idle",
                          "silence and an idle model after the signal");
    // Nothing plays and nothing changes: the harness sends no more frames.
    const before = telemetryCount ();
    await new Promise ((resolve) => setTimeout (resolve, 1000));
    assert.equal (telemetryCount (), before, "no telemetry while idle");
});

test ("a clip mark lights at 0 dBFS and holds until it is clicked", async () => {
    play (0.5, 1.5);
    await p.waitForState ((s) => s.meters.in.clip.every (Boolean), "both input clip marks lit");
    await p.waitForState ((s) => silent (s.meters.in), "the signal over");
    await new Promise ((resolve) => setTimeout (resolve, 300));
    assert.deepEqual ((await meters ()).in.clip, [true, true], "the marks hold after the signal");

    await p.page.getByRole ("button", { name: "Input left clipped: click to clear" }).click ();
    assert.deepEqual ((await meters ()).in.clip, [false, true], "only the clicked mark clears");
    await p.page.getByRole ("button", { name: "Input right clipped: click to clear" }).click ();
    assert.deepEqual ((await meters ()).in.clip, [false, false]);

    // A new clip lights it again.
    play (0.3, 1.2);
    await p.waitForState ((s) => s.meters.in.clip.every (Boolean), "the marks lit again");
    await p.waitForState ((s) => silent (s.meters.in), "the signal over");
});

test ("the engine mode switch chooses the pipelined mode, which reports one block more of latency, and back", async () => {
    await p.page.getByRole ("radio", { name: "Most instances" }).click ();
    await p.waitForState ((s) => s.status.mode === "most_instances" && /^512 samples/.test (s.status.latency),
                          "the pipelined mode with one 512-sample block of latency");

    await p.page.getByRole ("radio", { name: "Lowest latency" }).click ();
    await p.waitForState ((s) => s.status.mode === "lowest_latency" && /^0 samples/.test (s.status.latency),
                          "the in-block wait with the model's own latency");
});

test ("late blocks growing bring a short explanation", async () => {
    const frame = (lateBlocks) => ({ eventType: "telemetry", data: { engine: { latency: 1024 + 512 * lateBlocks, lateBlocks } } });
    await p.page.evaluate ((m) => window.receiveMessageFromJuce (m), frame (3));
    const s = await p.waitForState ((s) => s.status.explanation !== "", "the explanation");
    assert.match (s.status.explanation, /slower than real time/);
    assert.equal (s.status.lateBlocks, 3);
    assert.ok (await p.page.getByText (/slower than real time/).isVisible ());

    // A fresh pipeline (a new model) starts the count again, and the explanation goes.
    await p.page.evaluate ((m) => window.receiveMessageFromJuce (m), frame (0));
    await p.waitForState ((s) => s.status.explanation === "" && s.status.lateBlocks === 0, "the explanation gone");
    assert.deepEqual (p.problems, []);
});
