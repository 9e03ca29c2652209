// The page in headless Chromium against the real native bridge harness: each harness runs in a
// HOME of its own, with fixture models in its library; page messages go to its standard input and
// every line it writes is delivered to the page's receiveMessageFromJuce.
"use strict";

const assert = require ("node:assert/strict");
const { spawn } = require ("node:child_process");
const fs = require ("node:fs");
const os = require ("node:os");
const path = require ("node:path");
const readline = require ("node:readline");

const repo = path.resolve (__dirname, "..", "..", "..");

function loadPlaywright () {
    try {
        return require ("playwright-core");
    } catch (error) {
        // Say what to do, not where node looked.
        process.stderr.write ("The page tests need the npm package playwright-core in tests/page/node_modules.\n"
                              + "Install it with scripts/setup.sh (or: npm ci --prefix tests/page).\n");
        process.exit (1);
    }
}

const { chromium } = loadPlaywright ();
const StateTree = require (path.join (repo, "Resources", "public", "js", "state-tree.js"));

const paths = {
    harness: process.env.ORMALIN_BRIDGE_HARNESS
             || path.join (repo, "build", "tools", "bridge-harness", "ormalin-bridge-harness"),
    page: path.join (process.env.ORMALIN_PAGE_DIR || path.join (repo, "Resources", "public"), "index.html"),
    exampleModels: process.env.ORMALIN_EXAMPLE_MODELS_DIR || path.join (repo, "build", "example-models"),
    testModels: process.env.ORMALIN_TEST_MODELS_DIR || path.join (repo, "build", "test-models"),
    artefacts: process.env.ORMALIN_PAGE_ARTEFACTS || path.join (repo, "build", "tests", "page", "screenshots")
};

const parameterIds = ["dry_gain", "input_gain", "output_gain", "p1", "p2", "p3", "p4", "wet_gain"];

// Waits are generous: they bound a hang, they do not measure speed.
const patience = 30000;

async function until (condition, what, timeoutMs = patience) {
    const end = Date.now () + timeoutMs;
    let last;
    for (;;) {
        last = await condition ();
        if (last)
            return last;
        if (Date.now () > end)
            throw new Error ("Timed out waiting for " + what);
        await new Promise ((resolve) => setTimeout (resolve, 25));
    }
}

function fixture (name) {
    for (const dir of [paths.exampleModels, paths.testModels]) {
        const file = path.join (dir, name);
        if (fs.existsSync (file))
            return file;
    }
    throw new Error ("No fixture model " + name + " in " + paths.exampleModels + " or " + paths.testModels);
}

function valuesOf (mirror) {
    const values = {};
    for (const id of parameterIds)
        values[id] = mirror.valueOf (id);
    return values;
}

//==================================================================================================
class Harness {
    // files: names of fixture models (and sidecars) to put into the library first.
    static start (files = []) {
        const base = process.env.ORMALIN_ISOLATED_HOME || os.tmpdir ();
        const home = fs.mkdtempSync (path.join (base, "harness-"));
        const library = path.join (home, ".config", "Halvo", "Ormalin");
        fs.mkdirSync (path.join (library, "models"), { recursive: true });
        for (const name of files)
            fs.copyFileSync (fixture (name), path.join (library, "models", name));
        return new Harness (home, library);
    }

    constructor (home, library) {
        this.home = home;
        this.library = library;
        this.models = path.join (library, "models");
        this.presets = path.join (library, "presets");
        this.messages = [];
        this.sent = [];
        this.stderr = "";
        this.listeners = new Set ();
        this.mirror = StateTree.createMirror ();

        this.process = spawn (paths.harness, [], {
            env: Object.assign ({}, process.env, { HOME: home, XDG_CONFIG_HOME: path.join (home, ".config") }),
            stdio: ["pipe", "pipe", "pipe"]
        });
        this.exited = new Promise ((resolve) => this.process.on ("exit", (code, signal) => resolve ({ code, signal })));
        this.process.stdin.on ("error", () => {});
        this.process.stderr.on ("data", (chunk) => { this.stderr += chunk; });
        readline.createInterface ({ input: this.process.stdout }).on ("line", (line) => {
            if (line.trim () === "")
                return;
            const message = JSON.parse (line);
            this.messages.push (message);
            if (message.eventType === "valueTreeStateChange")
                this.mirror.applyChanges (message.data.changes);
            for (const listener of this.listeners)
                listener (message);
        });
    }

    send (message) {
        this.sent.push (message);
        this.process.stdin.write (JSON.stringify (message) + "\n");
    }

    onMessage (listener) {
        this.listeners.add (listener);
        return () => this.listeners.delete (listener);
    }

    // The parameter values as the processor's tree holds them, from everything it has sent so far.
    values () { return valuesOf (this.mirror); }
    value (id) { return this.mirror.valueOf (id); }

    // A fresh full image of the processor's tree, asked for by the test itself.
    async freshValues () {
        const from = this.messages.length;
        this.send ({ eventType: "Plugin::init" });
        const sync = await until (() => this.messages.slice (from).find ((m) =>
            m.eventType === "valueTreeStateChange" && m.data.changes.some ((c) => StateTree.decodeBase64 (c)[0] === 2)),
            "a full sync from the harness");
        const mirror = StateTree.createMirror ();
        const full = sync.data.changes.findIndex ((c) => StateTree.decodeBase64 (c)[0] === 2);
        mirror.applyChanges (sync.data.changes.slice (full));
        return Object.assign (valuesOf (mirror), { model_path: mirror.valueOf ("model_path"),
                                                   preset_id: mirror.valueOf ("preset_id") });
    }

    // What a host's automation saw of one parameter, from the harness's "host:" lines:
    // "begin", "end" and "value" (one for every value), in order.
    hostEvents (id) {
        const prefix = "host: " + id + " ";
        return this.stderr.split ("\n").filter ((line) => line.startsWith (prefix))
                   .map ((line) => line.slice (prefix.length).split (" ")[0]);
    }

    // The host saves the processor's state, as when a session is saved: the state's text.
    async saveState () {
        const from = this.messages.length;
        this.send ({ eventType: "Harness::saveState" });
        const answer = await until (() => this.messages.slice (from).find ((m) => m.eventType === "Harness::state"),
                                    "the saved state");
        return answer.data;
    }

    // The host restores a state that saveState gave, as when a session is opened.
    restoreState (state) { this.send ({ eventType: "Harness::restoreState", data: state }); }

    file (...parts) { return path.join (this.library, ...parts); }

    async stop () {
        this.process.stdin.end ();
        const timer = setTimeout (() => this.process.kill ("SIGKILL"), 20000);
        await this.exited;
        clearTimeout (timer);
        fs.rmSync (this.home, { recursive: true, force: true });
    }
}

//==================================================================================================
function launchBrowser () {
    return chromium.launch ({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
}

// Opens the page wired to the harness. options.drop(message) -> true keeps a page message from
// reaching the harness (a native side that never answers it).
async function openPage (browser, harness, options = {}) {
    const context = await browser.newContext ({ viewport: options.viewport || { width: 690, height: 750 } });
    const page = await context.newPage ();
    const problems = [];
    page.on ("pageerror", (error) => problems.push (String (error)));
    page.on ("console", (message) => {
        if (message.type () === "error")
            problems.push (message.text ());
    });

    await page.exposeBinding ("__toHarness", (source, message) => {
        if (! (options.drop && options.drop (message)))
            harness.send (message);
    });
    await page.addInitScript (() => {
        window.webkit = { messageHandlers: { juce: { postMessage: (m) => window.__toHarness (m) } } };
    });

    // One delivery at a time, in the harness's order.
    let delivery = Promise.resolve ();
    const stopListening = harness.onMessage ((message) => {
        delivery = delivery.then (() => page.evaluate ((m) => window.receiveMessageFromJuce (m), message))
                           .catch (() => {});
    });

    await page.goto ("file://" + paths.page);
    if (options.connect !== false)
        await page.waitForFunction (() => window.ormalinPage && window.ormalinPage.state ().connected, null,
                                    { timeout: patience });

    return {
        page,
        problems,
        state: () => page.evaluate (() => window.ormalinPage.state ()),
        async waitForState (predicate, what) {
            return until (async () => {
                const s = await page.evaluate (() => window.ormalinPage.state ());
                return predicate (s) ? s : null;
            }, what);
        },
        async close () {
            stopListening ();
            await context.close ();
        }
    };
}

async function dismissErrors (page) {
    const alerts = page.getByRole ("alert");
    for (let n = await alerts.count (); n > 0; --n)
        await alerts.first ().getByRole ("button", { name: "Dismiss" }).click ();
}

function knob (page, id) { return page.locator ('[role="slider"][data-param="' + id + '"]'); }

// The box under a knob that shows its value and takes a typed one.
function valueBox (page, id) { return page.locator ('.knob[data-param="' + id + '"] .knob__value'); }

// The processor stores single-precision values: 0.1 comes back as 0.0999985.
const tolerance = 1e-4;

function approx (actual, expected, what) {
    assert.ok (typeof actual === "number" && Math.abs (actual - expected) < tolerance,
               what + ": expected " + expected + ", got " + actual);
}

// Waits until the processor's own value of a parameter is the expected one.
async function untilNativeValue (harness, id, expected) {
    await until (() => Math.abs (harness.value (id) - expected) < tolerance,
                 id + " to reach " + expected + " natively (now " + harness.value (id) + ")");
}

module.exports = { Harness, launchBrowser, openPage, knob, valueBox, dismissErrors, until, untilNativeValue, approx, tolerance, paths, parameterIds, patience, fixture };
