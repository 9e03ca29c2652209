// Files that are not models: refused on import with the reason, and a model that fails to load
// shown as failed (not in use) in the header and the library, with the alert's text short.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const fs = require ("node:fs");
const path = require ("node:path");
const { Harness, launchBrowser, openPage, dismissErrors, until, fixture } = require ("./support.js");

let browser;
let harness;
let p;

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start (["identity.pt", "damaged_pickle.pt"]);
    p = await openPage (browser, harness);
    await p.waitForState ((s) => s.models.length === 2, "the model list");
});

after (async () => {
    await p.close ();
    await browser.close ();
    await harness.stop ();
});

function row (name) { return p.page.locator ('#models-list [role="option"][data-key="' + name + '"]'); }

function alerts () {
    return harness.stderr.split ("\n").filter ((line) => line.startsWith ("alert: "))
                  .map ((line) => JSON.parse (line.slice ("alert: ".length)));
}

test ("importing a file that is not a model is refused with the reason, and nothing is saved", async () => {
    const refused = [
        ["notes.pt", Buffer.from ("my notes, not a model")],
        ["checkpoint.pt", fs.readFileSync (fixture ("checkpoint.pt"))]
    ];
    for (const [name, buffer] of refused) {
        await p.page.locator ("#models-file").setInputFiles ({ name, mimeType: "application/octet-stream", buffer });
        const s = await p.waitForState ((s) => s.errors.some ((e) => e.includes (name)), "a refusal of " + name);
        assert.equal (s.errors.find ((e) => e.includes (name)),
                      "\u201c" + name + "\u201d is not a model file (TorchScript archive), so it was not imported.");
        assert.equal (fs.existsSync (path.join (harness.models, name)), false, name + " is not written");
    }
    assert.deepEqual ((await p.state ()).models, ["damaged_pickle.pt", "identity.pt"]);
    await dismissErrors (p.page);
});

test ("a model that fails to load is shown as failed, not in use, until another one loads", async () => {
    await row ("damaged_pickle.pt").click ();
    const s = await p.waitForState ((s) => s.modelFailed && ! s.loading, "the failed load");
    assert.equal (s.modelPath, "damaged_pickle.pt");
    assert.equal (s.failedModel, "damaged_pickle.pt");

    // One alert: the path and LibTorch's words, no C++ stack trace.
    await until (() => alerts ().length === 1, "the alert");
    const [alert] = alerts ();
    assert.equal (alert.title, "Error: Model Loading Failed");
    assert.ok (alert.message.startsWith ("error loading the model\n" + path.join (harness.models, "damaged_pickle.pt") + "\n"), alert.message);
    assert.doesNotMatch (alert.message, /Exception raised from|frame #/);

    // The header says so, with the same reason, and the library marks the row instead of the
    // current-model mark.
    const reason = alert.message.split ("\n").slice (2).join ("\n");
    assert.equal (await p.page.locator ("#model-status").isVisible (), true);
    assert.equal (await p.page.locator ("#model-status").innerText (), "Failed to load");
    assert.equal (await p.page.locator ("#model-description").textContent (), "Nothing is playing: " + reason);
    assert.equal (await row ("damaged_pickle.pt").getAttribute ("aria-selected"), "false");
    assert.equal (await row ("damaged_pickle.pt").locator (".row__mark").innerText (), "failed to load");
    assert.match (await row ("damaged_pickle.pt").getAttribute ("title"), /Failed to load: /);

    // A page opened later learns it from the full state.
    const q = await openPage (browser, harness);
    try {
        const later = await q.waitForState ((s) => s.models.length === 2, "the second page's list");
        assert.equal (later.modelFailed, true);
        assert.equal (await q.page.locator ('#models-list [data-key="damaged_pickle.pt"] .row__mark').count (), 1);
    } finally {
        await q.close ();
    }

    await row ("identity.pt").click ();
    const good = await p.waitForState ((s) => s.modelPath === "identity.pt" && ! s.loading && ! s.modelFailed && s.failedModel === "",
                                       "a model that loads");
    assert.equal (good.errors.length, 0);
    assert.equal (await p.page.locator ("#model-status").isVisible (), false);
    assert.equal (await row ("identity.pt").getAttribute ("aria-selected"), "true");
    assert.equal (await p.page.locator ("#models-list .row__mark").count (), 0);
    assert.equal (alerts ().length, 1);
});
