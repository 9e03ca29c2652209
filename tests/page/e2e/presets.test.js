// Presets: the controls and the model saved as a file in the "presets" folder, listed, loaded
// (model first, then the values, which must win over the model's defaults) and deleted.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const fs = require ("node:fs");
const path = require ("node:path");
const { Harness, launchBrowser, openPage, knob, dismissErrors, until, approx, tolerance, parameterIds } = require ("./support.js");

let browser;
let harness;
let p;
let saved;   // the values stored by the first test

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start (["saturator.pt", "saturator.json", "tremolo.pt", "tremolo.json"]);
    p = await openPage (browser, harness);
});

after (async () => {
    await p.close ();
    await browser.close ();
    await harness.stop ();
});

function presetFile (name) { return path.join (harness.presets, name + ".json"); }
function presetRow (name) { return p.page.locator ('#presets-list [role="option"][data-key="' + name + '.json"]'); }

async function chooseModel (name) {
    await p.page.locator ('#models-list [role="option"][data-key="' + name + '"]').click ();
    await p.waitForState ((s) => s.modelPath === name && ! s.loading, name + " loaded");
}

async function press (id, key, expected) {
    await knob (p.page, id).focus ();
    await p.page.keyboard.press (key);
    await until (() => Math.abs (harness.value (id) - expected) < tolerance, id + " at " + expected);
}

test ("saving stores the controls and the model, lists the preset and marks it as the current one", async () => {
    await chooseModel ("saturator.pt");
    await press ("p2", "End", 1);
    await press ("input_gain", "PageDown", -6);

    await p.page.getByRole ("textbox", { name: "Name of the preset to save" }).fill ("Warm Drive");
    await p.page.keyboard.press ("Enter");
    await until (() => fs.existsSync (presetFile ("Warm Drive")), "the preset file");

    const stored = JSON.parse (fs.readFileSync (presetFile ("Warm Drive"), "utf8"));
    assert.equal (stored.name, "Warm Drive");
    assert.equal (stored.model, "saturator.pt");
    assert.equal (stored.format, 1);
    const native = harness.values ();
    assert.deepEqual (Object.keys (stored.parameters).sort (), [...parameterIds].sort ());
    for (const id of parameterIds)
        approx (stored.parameters[id], native[id], "stored " + id);
    saved = stored.parameters;

    await p.waitForState ((s) => s.presets.includes ("Warm Drive"), "the preset in the list");
    await until (() => harness.mirror.valueOf ("preset_id") === "Warm Drive", "preset_id written");
    await until (async () => await presetRow ("Warm Drive").getAttribute ("aria-selected") === "true", "the row marked current");
});

test ("loading a preset loads its model, then sets its values over the model's defaults", async () => {
    await chooseModel ("tremolo.pt");
    await press ("p2", "Home", 0);
    harness.send ({ eventType: "Plugin::setHiddenParameter", data: { id: "preset_id", value: "other" } });

    await presetRow ("Warm Drive").click ();
    await until (() => harness.mirror.valueOf ("preset_id") === "Warm Drive", "preset_id written on load");
    const fresh = await harness.freshValues ();
    assert.equal (fresh.model_path, "saturator.pt");
    for (const id of parameterIds)
        approx (fresh[id], saved[id], "loaded " + id);   // p2 = 1 and input gain -6, not the model's 0.5 and 0
    await p.waitForState ((s) => ! s.loading && Math.abs (s.values.p2 - 1) < tolerance, "the page showing the preset");
});

test ("loading a preset of the model in use sets its values without loading the model again", async () => {
    await press ("p2", "Home", 0);
    const loadsBefore = harness.messages.filter ((m) => m.eventType === "is_model_loading").length;
    const requestsBefore = harness.sent.filter ((m) => m.eventType === "Plugin::model_path").length;

    await presetRow ("Warm Drive").click ();
    await until (() => Math.abs (harness.value ("p2") - 1) < tolerance, "the preset's p2");
    const fresh = await harness.freshValues ();
    for (const id of parameterIds)
        approx (fresh[id], saved[id], "loaded " + id);
    assert.equal (harness.sent.filter ((m) => m.eventType === "Plugin::model_path").length, requestsBefore, "no model request");
    assert.equal (harness.messages.filter ((m) => m.eventType === "is_model_loading").length, loadsBefore, "no load");
});

test ("a preset whose model is missing loads its values and says the model is missing", async () => {
    fs.writeFileSync (presetFile ("Orphan"), JSON.stringify ({
        name: "Orphan", model: "gone.pt", parameters: { p1: 0.11, wet_gain: 0.66, unknown: 3 }, format: 1 }));
    await p.page.getByRole ("button", { name: "Refresh the preset list" }).click ();
    await presetRow ("Orphan").click ();

    const s = await p.waitForState ((s) => s.errors.some ((e) => e.includes ("gone.pt")), "the missing-model message");
    assert.match (s.errors.find ((e) => e.includes ("gone.pt")), /Orphan.*gone\.pt.*missing/);
    await until (() => Math.abs (harness.value ("p1") - 0.11) < tolerance && Math.abs (harness.value ("wet_gain") - 0.66) < tolerance,
                 "the preset's values");
    assert.equal (harness.mirror.valueOf ("model_path"), "saturator.pt", "the model in use stays");
    await dismissErrors (p.page);
});

test ("an unreadable preset shows an error and changes nothing", async () => {
    const cases = [
        ["Empty", "", /empty or missing/],
        ["Garbage", "this is not JSON", /not a valid preset file/],
        ["NoValues", "{\"name\": \"NoValues\", \"model\": \"\"}", /not a valid preset file/]
    ];
    for (const [name, content] of cases)
        fs.writeFileSync (presetFile (name), content);
    await p.page.getByRole ("button", { name: "Refresh the preset list" }).click ();
    await p.waitForState ((s) => s.presets.includes ("NoValues"), "the new presets listed");

    const before = harness.values ();
    for (const [name, , why] of cases) {
        await presetRow (name).click ();
        const s = await p.waitForState ((s) => s.errors.some ((e) => e.includes ("\u201c" + name + "\u201d")), "an error for " + name);
        assert.match (s.errors.find ((e) => e.includes (name)), why);
    }
    assert.deepEqual (harness.values (), before);
    assert.equal (harness.mirror.valueOf ("preset_id"), "Orphan");
});

test ("preset names that would leave the folder or hide the file are refused", async () => {
    const field = p.page.getByRole ("textbox", { name: "Name of the preset to save" });
    const files = fs.readdirSync (harness.presets).sort ();
    await dismissErrors (p.page);
    for (const name of ["../escape", ".hidden", "a/b", "a\\b", "one,two", "   "]) {
        await field.fill (name);
        await p.page.getByRole ("button", { name: "Save", exact: true }).click ();
        const s = await p.waitForState ((s) => s.errors.length > 0, "a refusal of " + JSON.stringify (name));
        assert.match (s.errors[0], /preset name|name for the preset/i);
        await dismissErrors (p.page);
    }
    assert.equal (fs.existsSync (path.join (harness.library, "escape.json")), false);
    assert.deepEqual (fs.readdirSync (harness.presets).sort (), files);
});

test ("deleting a preset asks first, then removes its file", async () => {
    await presetRow ("Garbage").focus ();
    await p.page.keyboard.press ("Delete");
    const dialog = p.page.getByRole ("alertdialog");
    assert.match (await dialog.innerText (), /Garbage/);
    await dialog.getByRole ("button", { name: "Delete" }).click ();
    await p.waitForState ((s) => ! s.presets.includes ("Garbage"), "the preset gone from the list");
    assert.equal (fs.existsSync (presetFile ("Garbage")), false);
    assert.ok (fs.existsSync (presetFile ("Warm Drive")));
});

async function focusRow (name) {
    await presetRow (name).focus ();
    assert.equal (await presetRow (name).evaluate ((e) => e === document.activeElement), true, name + " row focused");
}

async function markShown (name, shown) {
    await p.waitForState ((s) => s.presetModified === shown, "the preset " + (shown ? "" : "not ") + "marked modified");
    await until (async () => (await presetRow (name).locator (".row__modified").count ()) === (shown ? 1 : 0),
                 "the mark " + (shown ? "beside " : "gone from ") + name);
}

test ("the current preset is marked modified while the controls differ from it, also after the page reloads", async () => {
    await focusRow ("Warm Drive");
    await p.page.keyboard.press ("Enter");   // load from the keyboard
    await until (() => harness.mirror.valueOf ("preset_id") === "Warm Drive", "Warm Drive loaded");
    await markShown ("Warm Drive", false);

    await press ("p2", "Home", 0);
    await markShown ("Warm Drive", true);
    assert.match (await presetRow ("Warm Drive").innerText (), /Warm Drive\s*modified/);
    await press ("p2", "End", 1);            // back to the preset's value
    await markShown ("Warm Drive", false);

    // A page that opens on a session sees the preset's file, not what it last loaded itself.
    await press ("input_gain", "PageUp", 0);
    await p.page.reload ();
    await p.page.waitForFunction (() => window.ormalinPage && window.ormalinPage.state ().connected);
    await markShown ("Warm Drive", true);

    await focusRow ("Warm Drive");
    await p.page.keyboard.press ("Enter");
    await until (() => Math.abs (harness.value ("input_gain") + 6) < tolerance, "the preset's input gain again");
    await markShown ("Warm Drive", false);
    assert.deepEqual (p.problems, []);
});

test ("saving over a preset from the keyboard asks first; Escape keeps the old file, Replace writes it", async () => {
    await press ("p1", "Home", 0);
    await markShown ("Warm Drive", true);
    const field = p.page.getByRole ("textbox", { name: "Name of the preset to save" });
    const before = fs.readFileSync (presetFile ("Warm Drive"), "utf8");

    await field.focus ();
    await p.page.keyboard.type ("Warm Drive");
    await p.page.keyboard.press ("Enter");
    const dialog = p.page.getByRole ("alertdialog");
    assert.match (await dialog.innerText (), /Replace preset\?[\s\S]*Warm Drive/);
    await p.page.keyboard.press ("Escape");
    await until (async () => (await dialog.count ()) === 0, "the dialog closed");
    assert.equal (fs.readFileSync (presetFile ("Warm Drive"), "utf8"), before, "nothing written");
    assert.equal (await field.evaluate ((e) => e === document.activeElement), true, "the focus back on the name");

    await p.page.keyboard.press ("Enter");
    await dialog.waitFor ();
    await p.page.keyboard.press ("Tab");     // from Cancel to Replace
    await p.page.keyboard.press ("Enter");
    await until (() => JSON.parse (fs.readFileSync (presetFile ("Warm Drive"), "utf8")).parameters.p1 === 0, "the preset replaced");
    await markShown ("Warm Drive", false);
});

test ("renaming from the keyboard: F2 opens the field, Escape cancels, Enter renames the file and the current preset", async () => {
    await focusRow ("Warm Drive");
    await p.page.keyboard.press ("F2");
    const field = p.page.getByRole ("textbox", { name: "New name for Warm Drive" });
    assert.equal (await field.evaluate ((e) => e === document.activeElement && e.selectionEnd - e.selectionStart), 10,
                  "the field focused with the name selected");
    await p.page.keyboard.type ("Cold Drive");
    await p.page.keyboard.press ("Escape");
    assert.equal (await field.count (), 0);
    assert.equal (await presetRow ("Warm Drive").evaluate ((e) => e === document.activeElement), true, "the row focused again");

    // A refused name keeps the field open for another try.
    await p.page.keyboard.press ("F2");
    await p.page.keyboard.type ("a/b");
    await p.page.keyboard.press ("Enter");
    const s = await p.waitForState ((s) => s.errors.length > 0, "the refusal");
    assert.match (s.errors[0], /preset name/);
    assert.equal (await field.evaluate ((e) => e === document.activeElement && e.value), "a/b");
    // Renaming onto another preset asks first; keeping it leaves the field open too.
    await field.fill ("Orphan");
    await p.page.keyboard.press ("Enter");
    await p.page.getByRole ("alertdialog").getByRole ("button", { name: "Cancel" }).click ();
    await until (async () => await field.evaluate ((e) => e === document.activeElement), "the focus back in the field");
    assert.ok (fs.existsSync (presetFile ("Warm Drive")) && fs.existsSync (presetFile ("Orphan")));

    await field.fill ("Hot Drive");
    await p.page.keyboard.press ("Enter");
    await until (async () => await presetRow ("Hot Drive").evaluate ((e) => e === document.activeElement).catch (() => false),
                 "the renamed row focused");
    assert.equal (fs.existsSync (presetFile ("Warm Drive")), false);
    const stored = JSON.parse (fs.readFileSync (presetFile ("Hot Drive"), "utf8"));
    assert.equal (stored.name, "Hot Drive");
    assert.equal (stored.parameters.p1, 0);
    await until (() => harness.mirror.valueOf ("preset_id") === "Hot Drive", "the current preset renamed");
    await until (async () => await presetRow ("Hot Drive").getAttribute ("aria-selected") === "true", "the row marked current");
    await markShown ("Hot Drive", false);
    await dismissErrors (p.page);
    assert.deepEqual (p.problems, []);
});
