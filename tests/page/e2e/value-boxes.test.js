// A knob's value box takes a typed value: with or without its unit, clamped into the range, set
// by Enter or by leaving the box, put back by Escape, and refused when it is not a number. Every
// check of a value reads the processor's state.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const { Harness, launchBrowser, openPage, knob, valueBox, until, untilNativeValue, tolerance } = require ("./support.js");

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

function requestsFor (id) {
    return harness.sent.filter ((m) => m.eventType === "Plugin::setParameter" && m.data.id === id).length;
}

async function typeInto (id, text, commitKey = "Enter") {
    await valueBox (p.page, id).click ();
    await p.page.keyboard.type (text);
    await p.page.keyboard.press (commitKey);
}

test ("typed values reach the processor with or without their unit, clamped into the range", async () => {
    const cases = [
        // knob, typed text, value the processor takes, what the box then shows
        ["input_gain", "-6", -6, "\u22126.0 dB"],
        ["input_gain", "+4.5 dB", 4.5, "+4.5 dB"],
        ["output_gain", "-6dB", -6, "\u22126.0 dB"],
        ["output_gain", "\u221212,25 dB", -12.25, "\u221212.3 dB"],
        ["p2", "25", 0.25, "25%"],
        ["p2", "50 %", 0.5, "50%"],
        ["wet_gain", "70%", 0.7, "70%"],
        ["input_gain", "99", 30, "+30.0 dB"],
        ["dry_gain", "-3", 0, "0%"]
    ];
    for (const [id, text, expected, shown] of cases) {
        await typeInto (id, text);
        await nativeReaches (id, expected);
        await until (async () => await valueBox (p.page, id).inputValue () === shown, id + " box showing " + shown);
        assert.equal (await valueBox (p.page, id).getAttribute ("readonly"), "", "the box is read-only again");
    }
    // A typed value is one move for the host, like a double click.
    const events = harness.hostEvents ("wet_gain");
    assert.deepEqual (events.filter ((e, i) => e !== "value" || events[i - 1] !== "value"), ["begin", "value", "end"]);
    assert.deepEqual (p.problems, []);
});

test ("leaving the box sets its value; Escape puts the shown value back and sends nothing", async () => {
    await typeInto ("p3", "20", "Tab");
    await nativeReaches ("p3", 0.2);
    assert.equal (await p.page.evaluate (() => document.activeElement.getAttribute ("aria-label")), "p4",
                  "Tab goes on to the next knob");

    const before = requestsFor ("p3");
    await typeInto ("p3", "90", "Escape");
    assert.equal (await valueBox (p.page, "p3").inputValue (), "20%");
    await p.page.keyboard.press ("Tab");   // leaving after Escape sets nothing either
    await typeInto ("p4", "10");           // a later request, to know the earlier ones are in
    await nativeReaches ("p4", 0.1);
    assert.equal (requestsFor ("p3"), before);
    assert.ok (Math.abs (harness.value ("p3") - 0.2) < tolerance);
});

test ("text that is not a number in the knob's unit is refused and the box shows the value again", async () => {
    await typeInto ("output_gain", "-3");
    await nativeReaches ("output_gain", -3);
    const before = requestsFor ("output_gain");
    for (const text of ["loud", "5 %", "1e3", ""]) {
        await typeInto ("output_gain", text);
        assert.equal (await valueBox (p.page, "output_gain").inputValue (), "\u22123.0 dB", JSON.stringify (text));
    }
    await typeInto ("p1", "30");
    await nativeReaches ("p1", 0.3);
    assert.equal (requestsFor ("output_gain"), before, "no request for refused text");
    assert.ok (Math.abs (harness.value ("output_gain") + 3) < tolerance);
});

test ("from the keyboard: the box follows its knob in the tab order, Enter or a digit starts typing", async () => {
    await knob (p.page, "dry_gain").focus ();
    await p.page.keyboard.press ("Tab");
    const box = p.page.getByRole ("textbox", { name: "Dry level value" });
    assert.equal (await box.evaluate ((e) => e === document.activeElement), true);

    await p.page.keyboard.press ("Enter");
    await p.page.keyboard.type ("35");
    await p.page.keyboard.press ("Enter");
    await nativeReaches ("dry_gain", 0.35);

    // Typing a number on the focused box replaces its value at once.
    await p.page.keyboard.type ("-12");
    await p.page.keyboard.press ("Enter");   // clamped to 0 %
    await nativeReaches ("dry_gain", 0);
    await p.page.getByRole ("textbox", { name: "Input gain value" }).focus ();
    await p.page.keyboard.type ("7.5");
    await p.page.keyboard.press ("Enter");
    await nativeReaches ("input_gain", 7.5);
    assert.equal (await knob (p.page, "input_gain").getAttribute ("aria-valuenow"), "7.5");
    assert.deepEqual (p.problems, []);
});
