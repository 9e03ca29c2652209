// The layout at the window's initial and smallest sizes and one between (same aspect
// ratio): everything inside the window, nothing overlapping, no scroll bars, readable text.
// Screenshots go to the artefacts folder for a person to look at.
"use strict";

const { test, before, after } = require ("node:test");
const assert = require ("node:assert/strict");
const fs = require ("node:fs");
const path = require ("node:path");
const { Harness, launchBrowser, openPage, paths } = require ("./support.js");

let browser;
let harness;

before (async () => {
    browser = await launchBrowser ();
    harness = Harness.start (["saturator.pt", "saturator.json", "tremolo.pt", "tremolo.json",
                              "passthrough.pt", "passthrough.json", "neural_drive.pt", "neural_drive.json"]);
    fs.mkdirSync (harness.presets, { recursive: true });
    for (const name of ["Crunch", "Gentle Warmth"])
        fs.writeFileSync (path.join (harness.presets, name + ".json"),
                          JSON.stringify ({ name, model: "saturator.pt", parameters: { p1: 0.6 }, format: 1 }));
    harness.send ({ eventType: "Plugin::model_path", data: { path: "saturator.pt", uid: "layout" } });
    fs.mkdirSync (paths.artefacts, { recursive: true });
});

after (async () => {
    await browser.close ();
    await harness.stop ();
});

// What the page lays out: every visible control and the texts around them.
function measure () {
    const visible = (e) => {
        const style = getComputedStyle (e);
        return e.getClientRects ().length > 0 && style.visibility !== "hidden" && style.display !== "none";
    };
    const selector = '[role="slider"], button, input:not([type="file"]), [role="listbox"], .brand, .model-info, '
                     + ".version, .panel__title, .list-empty";
    const items = [...document.querySelectorAll (selector)]
        .filter ((e) => visible (e) && ! e.closest ('[role="listbox"] [role="option"]'))
        .map ((e) => {
            const r = e.getBoundingClientRect ();
            return { name: e.getAttribute ("aria-label") || e.id || e.className || e.textContent.trim (),
                     left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        });

    let smallestText = Infinity;
    for (const e of document.querySelectorAll ("body *")) {
        const ownText = [...e.childNodes].some ((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim () !== "");
        if (ownText && visible (e) && ! e.closest (".connecting"))
            smallestText = Math.min (smallestText, parseFloat (getComputedStyle (e).fontSize));
    }

    const clippedValues = [...document.querySelectorAll (".knob__value, .knob__name")]
        .filter ((e) => e.scrollWidth > e.clientWidth + 1).map ((e) => e.textContent);

    const firstRows = [...document.querySelectorAll ('[role="listbox"]')].map ((list) => {
        const row = list.querySelector ('[role="option"]');
        const l = list.getBoundingClientRect (), r = row.getBoundingClientRect ();
        return { list: list.id, whole: r.top >= l.top - 0.5 && r.bottom <= l.bottom + 0.5 };
    });

    const root = document.documentElement;
    return { width: innerWidth, height: innerHeight, scrollWidth: Math.max (root.scrollWidth, document.body.scrollWidth),
             scrollHeight: Math.max (root.scrollHeight, document.body.scrollHeight), items, smallestText, clippedValues,
             firstRows };
}

const sizes = [
    // width, height, smallest text allowed (px), screenshot
    [690, 750, 11, "page-690x750.png"],
    [518, 563, 10, null],
    [345, 375, 10, "page-345x375.png"]
];

for (const [width, height, minText, screenshot] of sizes) {
    test ("at " + width + " x " + height + " everything fits, without overlap or scroll bars", async () => {
        const p = await openPage (browser, harness, { viewport: { width, height } });
        try {
            await p.waitForState ((s) => s.models.length === 4 && s.presets.length === 2 && s.labels.p1 === "Drive",
                                  "the library, the presets and the model's names");
            await p.page.evaluate (() => document.fonts.ready);
            const m = await p.page.evaluate (measure);

            assert.ok (m.scrollWidth <= width && m.scrollHeight <= height,
                       "no scrolling: content " + m.scrollWidth + " x " + m.scrollHeight);
            assert.ok (m.items.length >= 16, "controls found: " + m.items.length);
            for (const box of m.items)
                assert.ok (box.left >= -0.5 && box.top >= -0.5 && box.right <= width + 0.5 && box.bottom <= height + 0.5,
                           box.name + " inside the window: " + JSON.stringify (box));
            for (let i = 0; i < m.items.length; ++i) {
                for (let j = i + 1; j < m.items.length; ++j) {
                    const a = m.items[i], b = m.items[j];
                    const overlap = Math.min (a.right, b.right) - Math.max (a.left, b.left) > 0.5
                                    && Math.min (a.bottom, b.bottom) - Math.max (a.top, b.top) > 0.5;
                    assert.ok (! overlap, a.name + " overlaps " + b.name);
                }
            }
            assert.ok (m.smallestText >= minText, "smallest text " + m.smallestText + " px");
            assert.deepEqual (m.clippedValues, [], "knob names and values are not cut");
            assert.deepEqual (m.firstRows.filter ((r) => ! r.whole), [], "each list shows its first row whole");

            if (screenshot)
                await p.page.screenshot ({ path: path.join (paths.artefacts, screenshot) });
            assert.deepEqual (p.problems, []);
        } finally {
            await p.close ();
        }
    });
}
