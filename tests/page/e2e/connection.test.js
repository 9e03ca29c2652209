// Connecting to the processor: nothing is shown as a value until the processor's full state has
// arrived, and then every control shows exactly the processor's values.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const { Harness, launchBrowser, openPage, knob, valueBox, until, approx } = require ("./support.js");

let browser;
let harness;

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start ();
});

after (async () => {
    await browser.close ();
    await harness.stop ();
});

test ("shows Connecting until the processor answers, then the processor's own values", async () => {
    // Values the page cannot guess: set natively before the page connects.
    const preset = { p2: 0.73, input_gain: -12.5, output_gain: 7.25, wet_gain: 0.35, dry_gain: 0.9 };
    for (const [id, value] of Object.entries (preset))
        harness.send ({ eventType: "Plugin::setParameter", data: { id, value } });

    let answering = false;
    const p = await openPage (browser, harness, { connect: false, drop: () => ! answering });
    try {
        await p.page.waitForFunction (() => window.ormalinPage !== undefined);
        assert.equal (await p.page.locator ("#connecting").isVisible (), true);
        assert.match (await p.page.locator ("#connecting").innerText (), /Connecting/);
        assert.equal (await knob (p.page, "p2").getAttribute ("aria-valuenow"), null, "no value before the processor's");

        answering = true;   // the page keeps asking; the next "init" gets through
        await p.waitForState ((s) => s.connected, "the first full sync");
        assert.equal (await p.page.locator ("#connecting").isVisible (), false);

        const expected = [
            ["p1", 0.5, "50%"], ["p2", 0.73, "73%"], ["p3", 0.5, "50%"], ["p4", 0.5, "50%"],
            ["input_gain", -12.5, "-12.5 dB"], ["wet_gain", 0.35, "35%"], ["dry_gain", 0.9, "90%"],
            ["output_gain", 7.25, "+7.3 dB"]
        ];
        const native = harness.values ();
        for (const [id, value, spoken] of expected) {
            approx (native[id], value, "native " + id);
            const k = knob (p.page, id);
            approx (Number (await k.getAttribute ("aria-valuenow")), value, "shown " + id);
            assert.equal (await k.getAttribute ("aria-valuetext"), spoken, id);
            assert.ok ((await k.getAttribute ("aria-label")).length > 0, id + " has a name");
        }
        assert.equal (await knob (p.page, "input_gain").getAttribute ("aria-valuemin"), "-30");
        assert.equal (await knob (p.page, "input_gain").getAttribute ("aria-valuemax"), "30");
        assert.equal (await valueBox (p.page, "input_gain").inputValue (), "\u221212.5 dB");
        assert.deepEqual (p.problems, []);
    } finally {
        await p.close ();
    }
});

test ("follows changes made by the processor, and asks for the whole state again when its copy breaks", async () => {
    const p = await openPage (browser, harness);
    try {
        harness.send ({ eventType: "Plugin::setParameter", data: { id: "p3", value: 0.21 } });
        await until (async () => await knob (p.page, "p3").getAttribute ("aria-valuenow") === "0.21", "p3 to follow");

        // A record for a child that does not exist: the copy is stale.
        const initsBefore = harness.sent.filter ((m) => m.eventType === "Plugin::init").length;
        await p.page.evaluate (() => window.receiveMessageFromJuce ({
            eventType: "valueTreeStateChange",
            data: { treeId: "PARAMETERS", changes: ["AQEBAWN2YWx1ZQABAQI="] }   // "value" of child 99 set to true
        }));
        await until (() => harness.sent.filter ((m) => m.eventType === "Plugin::init").length > initsBefore,
                     "a fresh init after a record that does not fit");

        harness.send ({ eventType: "Plugin::setParameter", data: { id: "output_gain", value: -3 } });
        await until (async () => await knob (p.page, "output_gain").getAttribute ("aria-valuenow") === "-3",
                     "output gain to follow after the resync");
        assert.deepEqual ((await p.state ()).errors, []);
    } finally {
        await p.close ();
    }
});

test ("values that a restored state holds as text are shown as the numbers they spell", async () => {
    const p = await openPage (browser, harness);
    try {
        // A restored tree keeps its values as text: p4 (the tree's eighth child, after the bypass) set to "0.42".
        const text = Buffer.from ("0.42\0");
        const record = Buffer.concat ([Buffer.from ([1, 1, 1, 1, 7]), Buffer.from ("value\0"),
                                       Buffer.from ([1, text.length + 1, 5]), text]);
        await p.page.evaluate ((change) => window.receiveMessageFromJuce ({
            eventType: "valueTreeStateChange", data: { treeId: "PARAMETERS", changes: [change] }
        }), record.toString ("base64"));
        await until (async () => await knob (p.page, "p4").getAttribute ("aria-valuenow") === "0.42", "p4 to show 0.42");
        assert.equal (await knob (p.page, "p4").getAttribute ("aria-valuetext"), "42%");
    } finally {
        await p.close ();
    }
});

test ("model-loading events from the processor show and hide the loading indicator", async () => {
    const p = await openPage (browser, harness);
    try {
        const indicator = p.page.locator ("#loading");
        assert.equal (await indicator.isVisible (), false);
        await p.page.evaluate (() => window.receiveMessageFromJuce ({ eventType: "is_model_loading", data: true }));
        assert.equal (await indicator.isVisible (), true);
        assert.match (await indicator.innerText (), /Loading/);
        await p.page.evaluate (() => window.receiveMessageFromJuce ({ eventType: "is_model_loading", data: false }));
        assert.equal (await indicator.isVisible (), false);
    } finally {
        await p.close ();
    }
});
