// The model library: listing, choosing (the processor loads the model and applies its defaults),
// description files, importing, deleting, and what a failed request looks like.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const fs = require ("node:fs");
const path = require ("node:path");
const { Harness, launchBrowser, openPage, knob, dismissErrors, until, approx, fixture } = require ("./support.js");

let browser;
let harness;
let p;

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start (["saturator.pt", "saturator.json", "tremolo.pt", "tremolo.json", "identity.pt"]);
    for (const name of ["Zeta.ts", "alpha.torchscript", "objects.pt", "broken.pt"])
        fs.copyFileSync (fixture ("identity.pt"), path.join (harness.models, name));
    fs.writeFileSync (path.join (harness.models, "notes.txt"), "not a model");
    fs.writeFileSync (path.join (harness.models, "objects.json"), JSON.stringify ({
        name: "Objects", description: "Labels as objects.",
        controls: { p1: { label: "Blend", description: "Mix of the two paths" }, p2: "Colour" },
        defaults: { p1: 0.25 }
    }));
    fs.writeFileSync (path.join (harness.models, "broken.json"), "{ \"name\": ");
    p = await openPage (browser, harness);
});

after (async () => {
    await p.close ();
    await browser.close ();
    await harness.stop ();
});

function row (name) { return p.page.locator ('#models-list [role="option"][data-key="' + name + '"]'); }

async function listed () {
    return p.page.locator ("#models-list [role=option]").evaluateAll ((rows) => rows.map ((r) => r.dataset.key));
}

async function choose (name, labels) {
    await row (name).click ();
    return p.waitForState ((s) => s.modelPath === name && ! s.loading
                                   && ["p1", "p2", "p3", "p4"].every ((id, i) => s.labels[id] === labels[i]),
                           name + " loaded with its control names");
}

test ("lists only the model files, sorted, without their description files", async () => {
    await p.waitForState ((s) => s.models.length > 0, "the model list");
    const expected = ["alpha.torchscript", "broken.pt", "identity.pt", "objects.pt", "saturator.pt", "tremolo.pt", "Zeta.ts"];
    assert.deepEqual ((await p.state ()).models, expected);
    assert.deepEqual (await listed (), expected);
});

test ("choosing a model loads it with the loading indicator shown, then shows its defaults and control names", async () => {
    await p.page.evaluate (() => {
        window.loadingSeen = [];
        const indicator = document.getElementById ("loading");
        // One entry per change: shown when "hidden" was there before the change.
        new MutationObserver ((records) => records.forEach ((r) => window.loadingSeen.push (r.oldValue !== null)))
            .observe (indicator, { attributes: true, attributeFilter: ["hidden"], attributeOldValue: true });
    });
    const from = harness.messages.length;
    await choose ("saturator.pt", ["Drive", "Tone", "Level", "unused"]);

    // A changed path can start a second load right after the first: on, off, and maybe on, off again.
    const onOff = (seen) => seen.length >= 2 && seen.length % 2 === 0 && seen.every ((v, i) => v === (i % 2 === 0));
    const loadingEvents = harness.messages.slice (from).filter ((m) => m.eventType === "is_model_loading").map ((m) => m.data);
    assert.ok (onOff (loadingEvents), "the processor reports the load: " + loadingEvents);
    const shown = await p.page.evaluate (() => window.loadingSeen);
    assert.ok (onOff (shown), "the indicator is shown, then hidden: " + shown);

    const fresh = await harness.freshValues ();
    assert.equal (fresh.model_path, "saturator.pt");
    assert.equal (harness.mirror.valueOf ("model_id"), "saturator.pt");
    approx (fresh.p1, 0.4, "p1 default");
    approx (fresh.p3, 0.7, "p3 default");
    approx (fresh.dry_gain, 0, "dry default");

    const drive = knob (p.page, "p1");
    assert.equal (await drive.getAttribute ("aria-valuetext"), "40%");
    assert.equal (await drive.getAttribute ("aria-label"), "Drive");
    assert.equal (await drive.getAttribute ("aria-description"), "How hard the signal hits the curve");
    assert.equal (await p.page.locator ("#model-name").innerText (), "saturator");
    assert.equal (await p.page.locator ("#model-description").innerText (), "Soft clipping with drive and tone.");
    assert.equal (await row ("saturator.pt").getAttribute ("aria-selected"), "true");
    assert.equal (await row ("tremolo.pt").getAttribute ("aria-selected"), "false");

    // Back to the model's default, not the layout's 0.5.
    await drive.focus ();
    await p.page.keyboard.press ("PageUp");
    await until (() => Math.abs (harness.value ("p1") - 0.5) < 1e-4, "p1 moved");
    await drive.locator ("svg").dblclick ();
    await until (() => Math.abs (harness.value ("p1") - 0.4) < 1e-4, "p1 back at the model's default");
});

test ("control names and defaults come from the description file beside the model", async () => {
    const cases = [
        // model, control names, description of p1, value a double click on p1 gives
        ["objects.pt", ["Blend", "Colour", "p3", "p4"], "Mix of the two paths", 0.25],
        ["broken.pt", ["p1", "p2", "p3", "p4"], null, 0.5],
        ["identity.pt", ["p1", "p2", "p3", "p4"], null, 0.5]
    ];
    for (const [model, labels, description, defaultP1] of cases) {
        await choose (model, labels);
        assert.equal (await knob (p.page, "p1").getAttribute ("aria-description"), description, model);
        await knob (p.page, "p1").focus ();
        await p.page.keyboard.press ("End");
        await until (() => Math.abs (harness.value ("p1") - 1) < 1e-4, "p1 at its end");
        await knob (p.page, "p1").locator ("svg").dblclick ();
        await until (() => Math.abs (harness.value ("p1") - defaultP1) < 1e-4, model + ": p1 back at " + defaultP1);
    }
    assert.deepEqual ((await p.state ()).errors, []);
});

test ("importing picked files saves them into the library and lists them; other files are refused", async () => {
    const model = fs.readFileSync (fixture ("tremolo.pt"));
    const sidecar = Buffer.from (JSON.stringify ({ name: "Imported", controls: { p1: "Rate" } }));
    await p.page.locator ("#models-file").setInputFiles ([
        { name: "imported.pt", mimeType: "application/octet-stream", buffer: model },
        { name: "imported.json", mimeType: "application/json", buffer: sidecar }
    ]);
    await p.waitForState ((s) => s.models.includes ("imported.pt"), "the imported model in the list");
    assert.ok (fs.readFileSync (path.join (harness.models, "imported.pt")).equals (model));
    assert.ok (fs.readFileSync (path.join (harness.models, "imported.json")).equals (sidecar));

    const refused = [
        ["notes.md", "# notes", /not a model/],
        [".hidden.pt", "x", /may not start with a dot/],
        ["bad.json", "{", /not a valid JSON/]
    ];
    for (const [name, content, why] of refused) {
        await p.page.locator ("#models-file").setInputFiles ({ name, mimeType: "application/octet-stream", buffer: Buffer.from (content) });
        const s = await p.waitForState ((s) => s.errors.some ((e) => e.includes (name)), "a refusal of " + name);
        assert.match (s.errors.find ((e) => e.includes (name)), why);
        assert.equal (fs.existsSync (path.join (harness.models, name)), false, name + " is not written");
    }
    assert.ok (await p.page.getByRole ("alert").first ().isVisible ());
    await dismissErrors (p.page);
    assert.deepEqual ((await p.state ()).errors, []);
});

test ("a file dropped anywhere onto the window is imported", async () => {
    const bytes = fs.readFileSync (fixture ("identity.pt"));
    await p.page.evaluate (({ name, base64 }) => {
        const data = Uint8Array.from (atob (base64), (c) => c.charCodeAt (0));
        const transfer = new DataTransfer ();
        transfer.items.add (new File ([data], name));
        const target = document.querySelector (".panel--macros");
        for (const type of ["dragenter", "dragover", "drop"])
            target.dispatchEvent (new DragEvent (type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, { name: "dropped.pt", base64: bytes.toString ("base64") });
    await p.waitForState ((s) => s.models.includes ("dropped.pt"), "the dropped model in the list");
    assert.ok (fs.readFileSync (path.join (harness.models, "dropped.pt")).equals (bytes));
    assert.equal (p.page.url ().startsWith ("file://"), true, "the page stays");
});

test ("deleting a model asks first, then removes it and its description file", async () => {
    const dialog = p.page.getByRole ("alertdialog");

    await row ("tremolo.pt").focus ();
    await p.page.keyboard.press ("Delete");
    assert.match (await dialog.innerText (), /tremolo\.pt.*tremolo\.json/s);
    await dialog.getByRole ("button", { name: "Cancel" }).click ();
    assert.equal (await dialog.count (), 0);
    assert.ok (fs.existsSync (path.join (harness.models, "tremolo.pt")), "cancel keeps the file");

    await row ("tremolo.pt").hover ();
    await row ("tremolo.pt").getByRole ("button", { name: "Delete tremolo" }).click ();
    await dialog.getByRole ("button", { name: "Delete" }).click ();
    await p.waitForState ((s) => ! s.models.includes ("tremolo.pt"), "tremolo gone from the list");
    assert.equal (fs.existsSync (path.join (harness.models, "tremolo.pt")), false);
    assert.equal (fs.existsSync (path.join (harness.models, "tremolo.json")), false);
});

test ("a failed request shows an error that names it and can be dismissed; the page stays usable", async () => {
    // Removed behind the page's back: the processor answers "failed".
    fs.rmSync (path.join (harness.models, "Zeta.ts"));
    await row ("Zeta.ts").hover ();
    await row ("Zeta.ts").getByRole ("button", { name: "Delete Zeta" }).click ();
    await p.page.getByRole ("alertdialog").getByRole ("button", { name: "Delete" }).click ();
    const alert = p.page.getByRole ("alert").filter ({ hasText: "Zeta.ts" });
    await alert.waitFor ();
    assert.match (await alert.innerText (), /Could not delete model .Zeta\.ts./);
    await p.waitForState ((s) => ! s.models.includes ("Zeta.ts"), "the list read again");
    await alert.getByRole ("button", { name: "Dismiss" }).click ();
    assert.equal (await alert.count (), 0);

    // The whole folder gone: the list says so.
    fs.renameSync (harness.models, harness.models + ".away");
    try {
        await p.page.getByRole ("button", { name: "Refresh the model list" }).click ();
        const s = await p.waitForState ((s) => s.errors.length > 0, "an error for the missing folder");
        assert.match (s.errors[0], /model library.*\u201cmodels\u201d folder is missing/);
        assert.match (await p.page.locator ("#models-empty").innerText (), /folder is missing/);
    } finally {
        fs.renameSync (harness.models + ".away", harness.models);
    }

    await knob (p.page, "wet_gain").focus ();
    await p.page.keyboard.press ("Home");
    await until (() => harness.value ("wet_gain") === 0, "wet gain still reaches the processor");
});

test ("a request the processor never answers ends in a time-out error, and the page stays usable", async () => {
    let silent = false;
    const q = await openPage (browser, harness, {
        drop: (m) => silent && m.eventType === "Plugin::fileListHandler"
    });
    try {
        await q.waitForState ((s) => s.models.length > 0, "the first listing");
        silent = true;
        await q.page.evaluate (() => window.ormalinPage.setRequestTimeout (300));
        await q.page.getByRole ("button", { name: "Refresh the preset list" }).click ();
        const s = await q.waitForState ((s) => s.errors.length > 0, "a time-out error");
        assert.match (s.errors[0], /Could not list the presets: the audio engine did not answer in time/);

        await knob (q.page, "p4").focus ();
        await q.page.keyboard.press ("End");
        await until (() => Math.abs (harness.value ("p4") - 1) < 1e-4, "p4 still reaches the processor");
    } finally {
        await q.close ();
    }
});
