// A player's controls: A/B compare (switch, copy, the mark when the slots differ, after a
// restore and from an older session), previous and next model with wrap-around, stepping
// quickly, and the bypass switch following the host both ways.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const { Harness, launchBrowser, openPage, until, untilNativeValue, approx } = require ("./support.js");

let browser;
let harness;
let p;

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start (["passthrough.pt", "saturator.pt", "saturator.json", "tremolo.pt", "tremolo.json"]);
    p = await openPage (browser, harness);
    await p.waitForState ((s) => s.models.length === 3, "the model list");
});

after (async () => {
    await p.close ();
    await browser.close ();
    await harness.stop ();
});

const button = (name) => p.page.getByRole ("button", { name, exact: true });

async function slotShown () {
    return { a: await button ("Slot A").getAttribute ("aria-pressed"), b: await button ("Slot B").getAttribute ("aria-pressed"),
             differ: await p.page.locator ("#compare-differ").isVisible () };
}

function untilPlayer (predicate, what) { return p.waitForState ((s) => predicate (s.player), what); }

function setFromPage (id, value) {
    harness.send ({ eventType: "Plugin::setParameter", data: { id, value } });
    return untilNativeValue (harness, id, value);
}

function untilModel (name) {
    return p.waitForState ((s) => s.modelPath === name && ! s.loading, name + " loaded");
}

// The framework's own Base64 form of a state: "<size>.<characters>", six bits a character, the
// lowest bits first.
const base64Table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

function fromFrameworkBase64 (text) {
    const dot = text.indexOf (".");
    const bytes = Buffer.alloc (Number (text.slice (0, dot)));
    [...text.slice (dot + 1)].forEach ((c, i) => {
        const value = base64Table.indexOf (c);
        for (let b = 0; b < 6; ++b) {
            const bit = i * 6 + b;
            if ((value >> b) & 1 && (bit >> 3) < bytes.length)
                bytes[bit >> 3] |= 1 << (bit & 7);
        }
    });
    return bytes;
}

function toFrameworkBase64 (bytes) {
    let text = bytes.length + ".";
    for (let i = 0; i < Math.floor ((bytes.length * 8 + 5) / 6); ++i) {
        let value = 0;
        for (let b = 0; b < 6; ++b) {
            const bit = i * 6 + b;
            if ((bit >> 3) < bytes.length && (bytes[bit >> 3] >> (bit & 7)) & 1)
                value |= 1 << b;
        }
        text += base64Table[value];
    }
    return text;
}

function modelRequests () { return harness.sent.filter ((m) => m.eventType === "Plugin::model_path").map ((m) => m.data.path); }

test ("A/B: switch, copy and the differ mark; each slot keeps its model and values", async () => {
    await p.page.locator ('#models-list [data-key="saturator.pt"]').click ();
    await untilModel ("saturator.pt");
    await setFromPage ("p1", 0.8);
    assert.deepEqual (await slotShown (), { a: "true", b: "false", differ: false }, "A is current, B starts as its copy");

    await button ("Slot B").click ();
    await untilPlayer ((s) => s.slot === "b", "slot B current");
    approx (harness.value ("p1"), 0.8, "B begins as a copy of A");

    await setFromPage ("p1", 0.2);
    await untilPlayer ((s) => s.differ, "the mark once B differs");
    assert.deepEqual (await slotShown (), { a: "false", b: "true", differ: true });

    // A keeps its values; B's model change applies the model's defaults as a user's choice does.
    await button ("Slot A").click ();
    await untilNativeValue (harness, "p1", 0.8);
    await button ("Slot B").click ();
    await untilNativeValue (harness, "p1", 0.2);
    await p.page.locator ('#models-list [data-key="tremolo.pt"]').click ();
    await untilModel ("tremolo.pt");
    await untilNativeValue (harness, "p1", 0.3); // tremolo's default
    await setFromPage ("p2", 0.9);

    // Back to A: its model comes back with A's values, not the model's defaults.
    await button ("Slot A").click ();
    await untilModel ("saturator.pt");
    await untilNativeValue (harness, "p1", 0.8);
    approx (harness.value ("p2"), 0.5, "A's p2");
    assert.equal ((await p.state ()).player.slot, "a");

    // Copy A to B: the mark goes, and B is now A.
    assert.equal (await button ("Copy A to B").isVisible (), true);
    await button ("Copy A to B").click ();
    await untilPlayer ((s) => ! s.differ, "no mark after the copy");
    await button ("Slot B").click ();
    await untilPlayer ((s) => s.slot === "b", "slot B current");
    await untilModel ("saturator.pt");
    approx (harness.value ("p1"), 0.8, "B after the copy");
    assert.equal (await button ("Copy B to A").isVisible (), true, "the copy names the way it goes");
    assert.deepEqual (p.problems, []);
});

test ("A/B after a restore: the session brings both slots back; an older one plays as slot A", async () => {
    // Slot B current with p1 0.6 on saturator, A holding p1 0.8.
    await setFromPage ("p1", 0.6);
    await untilPlayer ((s) => s.slot === "b" && s.differ, "B differing");
    const saved = await harness.saveState ();
    assert.equal (toFrameworkBase64 (fromFrameworkBase64 (saved)), saved, "the state's form is read as the framework writes it");

    await button ("Slot A").click ();
    await setFromPage ("p1", 0.1);
    harness.restoreState (saved);
    await untilPlayer ((s) => s.slot === "b" && s.differ, "B current and differing after the restore");
    await untilNativeValue (harness, "p1", 0.6);
    await button ("Slot A").click ();
    await untilNativeValue (harness, "p1", 0.8);

    // The same session without the compare's properties: what a session from before them holds.
    const bytes = fromFrameworkBase64 (saved);
    const xml = bytes.subarray (8, bytes.indexOf (0, 8)).toString ("utf8")
                     .replace (/ compare_slot="[^"]*"/, "").replace (/ compare_other_slot="[^"]*"/, "");
    assert.ok (! xml.includes ("compare_"), "the older session has no slots");
    const body = Buffer.from (xml, "utf8");
    const header = Buffer.alloc (8);
    header.write ("VC2!", 0, "latin1");
    header.writeUInt32LE (body.length, 4);
    harness.restoreState (toFrameworkBase64 (Buffer.concat ([header, body, Buffer.from ([0])])));
    await untilNativeValue (harness, "p1", 0.6);
    await untilPlayer ((s) => s.slot === "a" && ! s.differ, "slot A, nothing to differ from");
    assert.deepEqual (p.problems, []);
});

test ("previous and next step through the library in its order, wrap around and apply each model's defaults", async () => {
    await untilModel ("saturator.pt");
    await setFromPage ("p1", 0.9);

    await button ("Next model").click ();
    await untilModel ("tremolo.pt");
    await untilNativeValue (harness, "p1", 0.3); // tremolo's default, as when picked from the list

    await button ("Next model").click ();
    await untilModel ("passthrough.pt"); // past the last, the first

    await p.page.keyboard.press ("["); // the key from anywhere but a text field
    await untilModel ("tremolo.pt");

    // The buttons are in the keyboard's path, and say what they do.
    await button ("Next model").focus ();
    await p.page.keyboard.press ("Enter");
    await untilModel ("passthrough.pt");
    await p.page.keyboard.press ("Shift+Tab");
    assert.equal (await p.page.evaluate (() => document.activeElement.getAttribute ("aria-label")), "Previous model");
    await p.page.keyboard.press ("Space");
    await untilModel ("tremolo.pt");
    assert.deepEqual (p.problems, []);
});

test ("stepping quickly asks for the model the player stops on, once", async () => {
    await untilModel ("tremolo.pt");
    const before = modelRequests ().length;
    // tremolo -> passthrough -> saturator -> tremolo -> passthrough, faster than the pause that settles.
    for (let i = 0; i < 4; ++i)
        await p.page.keyboard.press ("]");
    await untilModel ("passthrough.pt");
    await new Promise ((resolve) => setTimeout (resolve, 1000));
    assert.deepEqual (modelRequests ().slice (before), ["passthrough.pt"]);

    // Stepping away and back onto the model in use asks for nothing.
    await p.page.keyboard.press ("]");
    await p.page.keyboard.press ("[");
    await untilPlayer ((s) => s.pending === null, "the steps settled");
    await new Promise ((resolve) => setTimeout (resolve, 500));
    assert.deepEqual (modelRequests ().slice (before), ["passthrough.pt"]);
});

test ("the bypass switch sets the host's parameter and follows it, and is announced", async () => {
    const bypass = button ("Bypass");
    assert.equal (await bypass.getAttribute ("aria-pressed"), "false");

    await bypass.focus ();
    await p.page.keyboard.press ("Space");
    await untilNativeValue (harness, "bypass", 1);
    await untilPlayer ((s) => s.bypassed, "the switch on");
    assert.equal (await bypass.getAttribute ("aria-pressed"), "true");
    await until (async () => (await p.page.locator ("#player-news").textContent ()).includes ("Bypassed"), "the news said");
    assert.deepEqual (harness.hostEvents ("bypass").filter ((e) => e !== "value"), ["begin", "end"], "one gesture for the host");

    // The host's own bypass button.
    harness.send ({ eventType: "Harness::setParameter", data: { id: "bypass", value: 0 } });
    await untilPlayer ((s) => ! s.bypassed, "the switch off, from the host");
    assert.equal (await bypass.getAttribute ("aria-pressed"), "false");
    assert.deepEqual (p.problems, []);
});
