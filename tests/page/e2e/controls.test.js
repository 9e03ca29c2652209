// The knobs move the processor's parameters: by dragging, by keys, by the wheel and by a double
// click to the default. Every check reads the processor's state, not the page's.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const { Harness, launchBrowser, openPage, knob, until, untilNativeValue, approx, tolerance } = require ("./support.js");

let browser;
let harness;
let p;

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start ();
    p = await openPage (browser, harness);
});

after (async () => {
    await p.close ();
    await browser.close ();
    await harness.stop ();
});

function nativeReaches (id, expected) {
    return untilNativeValue (harness, id, expected);
}

async function settlesTo (id, expected) {
    await until (async () => Number (await knob (p.page, id).getAttribute ("aria-valuenow")) === expected,
                 "the " + id + " knob to show " + expected);
}

test ("dragging a knob up moves the parameter continuously and the knob settles on the processor's value", async () => {
    const box = await knob (p.page, "p1").locator ("svg").boundingBox ();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    const sentBefore = harness.sent.filter ((m) => m.eventType === "Plugin::setParameter").length;

    await p.page.mouse.move (x, y);
    await p.page.mouse.down ();
    for (let i = 1; i <= 11; ++i)
        await p.page.mouse.move (x, y - 5 * i);
    await p.page.mouse.up ();

    const sent = harness.sent.filter ((m) => m.eventType === "Plugin::setParameter").slice (sentBefore);
    assert.ok (sent.length >= 5, "values are sent during the drag, not only at its end (" + sent.length + ")");
    assert.ok (sent.every ((m) => m.data.id === "p1" && Number (m.data.value.toFixed (2)) === m.data.value),
               "real values on the 0.01 grid");

    const fresh = await harness.freshValues ();
    assert.ok (fresh.p1 > 0.7 && fresh.p1 <= 0.76, "55 px up moves p1 by about a quarter (" + fresh.p1 + ")");
    await settlesTo ("p1", Number (fresh.p1.toFixed (2)));

    // Shift makes the same drag ten times finer.
    await p.page.mouse.move (x, y);
    await p.page.keyboard.down ("Shift");
    await p.page.mouse.down ();
    for (let i = 1; i <= 11; ++i)
        await p.page.mouse.move (x, y + 4 * i);
    await p.page.mouse.up ();
    await p.page.keyboard.up ("Shift");
    const fine = await harness.freshValues ();
    approx (Math.round ((fresh.p1 - fine.p1) * 100) / 100, 0.02, "a fine drag of 44 px down");
});

test ("keys move a knob by steps, pages and to its ends", async () => {
    const cases = [
        // knob, keys, expected value after them
        ["input_gain", ["ArrowUp"], 0.1],
        ["input_gain", ["PageUp"], 6.1],
        ["input_gain", ["Shift+ArrowDown"], 6.09],
        ["input_gain", ["ArrowLeft", "ArrowLeft"], 5.89],
        ["input_gain", ["End", "ArrowUp"], 30],
        ["input_gain", ["Home"], -30],
        ["p3", ["ArrowRight"], 0.51],
        ["p3", ["PageDown", "PageDown"], 0.31],
        ["p3", ["End"], 1]
    ];
    for (const [id, keys, expected] of cases) {
        await knob (p.page, id).focus ();
        for (const key of keys)
            await p.page.keyboard.press (key);
        await nativeReaches (id, expected);
        await settlesTo (id, expected);
    }
    assert.equal (await knob (p.page, "input_gain").getAttribute ("aria-valuetext"), "-30.0 dB");
    assert.equal (await knob (p.page, "p3").getAttribute ("aria-valuetext"), "100%");
});

test ("one wheel notch is one step in the knob's unit, a tenth of it with Shift, whatever the device reports", async () => {
    const notch = async (id, deltaY, times = 1) => {
        await knob (p.page, id).hover ();
        for (let i = 0; i < times; ++i)
            await p.page.mouse.wheel (0, deltaY);
    };
    const shifted = async (action) => {
        await p.page.keyboard.down ("Shift");
        await action ();
        await p.page.keyboard.up ("Shift");
    };

    for (const [id, value] of [["dry_gain", 0.5], ["input_gain", 0], ["output_gain", 0]]) {
        harness.send ({ eventType: "Plugin::setParameter", data: { id, value } });
        await settlesTo (id, value);
    }

    // knob, action, value after it
    const cases = [
        ["dry_gain", () => notch ("dry_gain", -100), 0.51],                       // 1 %
        ["dry_gain", () => notch ("dry_gain", 100, 2), 0.49],
        ["dry_gain", () => notch ("dry_gain", -1000), 0.50],                      // a big delta is still one notch
        ["dry_gain", () => notch ("dry_gain", -5, 16), 0.52],                     // small deltas add up to notches
        ["dry_gain", () => shifted (() => notch ("dry_gain", -100, 10)), 0.53],   // ten fine notches make 1 %
        ["input_gain", () => notch ("input_gain", -100), 0.5],                    // 0.5 dB
        ["input_gain", () => notch ("input_gain", -120, 3), 2],
        ["input_gain", () => shifted (() => notch ("input_gain", 100)), 1.95],    // 0.05 dB
        ["input_gain", () => knob (p.page, "input_gain").evaluate ((e) =>         // a wheel that counts in lines
            e.dispatchEvent (new WheelEvent ("wheel", { deltaY: 3, deltaMode: 1, bubbles: true, cancelable: true }))), 1.45],
        ["output_gain", () => notch ("output_gain", -100, 70), 30]                // held at the end of the range
    ];
    for (const [id, action, expected] of cases) {
        await action ();
        await nativeReaches (id, expected);
        await settlesTo (id, expected);
    }
    await notch ("output_gain", 100);
    await nativeReaches ("output_gain", 29.5);
    assert.equal (harness.sent.filter ((m) => m.eventType === "Plugin::setParameter" && m.data.id === "output_gain"
                                              && m.data.value > 30).length, 0, "never beyond the range");
});

test ("a double click returns a knob to its default", async () => {
    for (const [id, defaultValue] of [["dry_gain", 0.5], ["input_gain", 0], ["p3", 0.5]]) {
        await knob (p.page, id).locator ("svg").dblclick ();
        await nativeReaches (id, defaultValue);
    }
    assert.deepEqual (p.problems, []);
});

// A host records a move as one gesture: touched, the values, released.
function gestureOf (events) {
    return events.filter ((e, i) => e !== "value" || events[i - 1] !== "value");
}

test ("a drag, a burst of keys and a double click each reach the host as one gesture around their values", async () => {
    const box = await knob (p.page, "p2").locator ("svg").boundingBox ();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    await p.page.mouse.move (x, y);
    await p.page.mouse.down ();
    for (let i = 1; i <= 6; ++i)
        await p.page.mouse.move (x, y - 5 * i);
    await until (() => harness.hostEvents ("p2").includes ("value"), "values during the drag");
    assert.deepEqual (gestureOf (harness.hostEvents ("p2")), ["begin", "value"], "still touched while held");
    await p.page.mouse.up ();
    await until (() => harness.hostEvents ("p2").includes ("end"), "the release");
    assert.deepEqual (gestureOf (harness.hostEvents ("p2")), ["begin", "value", "end"]);

    // Keys: the burst ends once they stop.
    await knob (p.page, "p4").focus ();
    for (let i = 0; i < 3; ++i)
        await p.page.keyboard.press ("ArrowUp");
    await until (() => harness.hostEvents ("p4").includes ("end"), "the end of the key burst");
    assert.deepEqual (gestureOf (harness.hostEvents ("p4")), ["begin", "value", "end"]);
    await nativeReaches ("p4", 0.53);

    await knob (p.page, "p4").locator ("svg").dblclick ();
    await nativeReaches ("p4", 0.5);
    await until (() => {
        const e = gestureOf (harness.hostEvents ("p4"));
        return e[e.length - 1] === "end" && e.slice (3).includes ("value");
    }, "the double click's gesture");
    const events = harness.hostEvents ("p4");
    assert.equal (events.filter ((e) => e === "begin").length, events.filter ((e) => e === "end").length,
                  "every touch released: " + events.join (","));
    assert.deepEqual (p.problems, []);
});

test ("a restored state reaches the open page whole, and requests after it land on the right controls", async () => {
    await knob (p.page, "p3").focus ();
    await p.page.keyboard.press ("End");
    await nativeReaches ("p3", 1);
    harness.send ({ eventType: "Plugin::setHiddenParameter", data: { id: "preset_id", value: "saved" } });
    const saved = await harness.saveState ();

    await p.page.keyboard.press ("Home");
    await nativeReaches ("p3", 0);
    harness.send ({ eventType: "Plugin::setHiddenParameter", data: { id: "preset_id", value: "unsaved" } });
    await p.waitForState ((s) => s.values.p3 === 0 && s.presetId === "unsaved", "the page showing the change");

    harness.restoreState (saved);
    await p.waitForState ((s) => s.values.p3 === 1 && s.presetId === "saved", "the page showing the restored state");
    await until (async () => await knob (p.page, "p3").getAttribute ("aria-valuenow") === "1", "the p3 knob at 1");

    // Hidden parameters move last on every request; the page's copy must follow the same order.
    harness.send ({ eventType: "Plugin::setHiddenParameter", data: { id: "model_id", value: "after" } });
    harness.send ({ eventType: "Plugin::setHiddenParameter", data: { id: "preset_id", value: "after" } });
    const s = await p.waitForState ((s) => s.presetId === "after", "the later change");
    assert.equal (s.loading, false, "no other child's value read as the loading flag");
    assert.equal (s.modelPath, "", "nor as the model path");
    assert.deepEqual (p.problems, []);
});
