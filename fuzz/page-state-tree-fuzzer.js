#!/usr/bin/env node
// The page's state-tree decoder under a small mutation loop:
//
//   node page-state-tree-fuzzer.js SEED_FOLDER [--seconds N | --runs N] [--seed S] [--crashes FOLDER]
//
// Each seed is {"changes": [Base64 record, ...]} as the native synchroniser wrote them. An input
// is a seed's records with a few of them mutated (bytes, the Base64 text, the record order, or
// the value's nesting), applied to a fresh mirror one batch at a time. The decoder may refuse a
// record, but only as the Error it documents, leaving the copy as it was; anything else (another
// kind of exception, a copy changed by a refused record, a malformed tree, a slow input) is a
// crash, kept as JSON in the crashes folder. Prints the inputs tried and the crashes found.
"use strict";

const fs = require ("node:fs");
const path = require ("node:path");
const crypto = require ("node:crypto");

const StateTree = require (path.join (__dirname, "..", "Resources", "public", "js", "state-tree.js"));

//==================================================================================================
function parseArguments (argv)
{
    const options = { seeds: null, seconds: 60, runs: 0, seed: 1, crashes: null };

    for (let i = 0; i < argv.length; ++i)
    {
        const argument = argv[i];

        if (argument === "--seconds")
            options.seconds = Number (argv[++i]);
        else if (argument === "--runs")
            options.runs = Number (argv[++i]);
        else if (argument === "--seed")
            options.seed = Number (argv[++i]);
        else if (argument === "--crashes")
            options.crashes = argv[++i];
        else if (options.seeds === null)
            options.seeds = argument;
        else
            throw new Error ("unexpected argument " + argument);
    }

    if (options.seeds === null || ! (options.seconds > 0) || ! Number.isInteger (options.runs) || options.runs < 0
        || ! Number.isInteger (options.seed))
        throw new Error ("usage: page-state-tree-fuzzer.js SEED_FOLDER [--seconds N | --runs N] [--seed S] [--crashes FOLDER]");

    return options;
}

// mulberry32: a run is reproducible from its seed.
function makeRandom (seed)
{
    let state = seed >>> 0;

    const next = () =>
    {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul (t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul (t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };

    next.below = (n) => Math.floor (next() * n);
    next.pick = (items) => items[next.below (items.length)];
    return next;
}

//==================================================================================================
// Mutations. Each changes the record list in place and returns the highest index it touched.
const interestingBytes = [ 0x00, 0x01, 0x02, 0x04, 0x05, 0x07, 0x08, 0x09, 0x0a, 0x7f, 0x80, 0x81, 0x84, 0x85, 0xfe, 0xff ];

function toBytes (text)
{
    return typeof text === "string" ? Buffer.from (text, "base64") : Buffer.alloc (0);
}

function mutateBytes (bytes, random)
{
    const out = Array.from (bytes);
    const steps = 1 + random.below (4);

    for (let step = 0; step < steps; ++step)
    {
        const at = random.below (out.length + 1);

        switch (random.below (8))
        {
            case 7: if (at < out.length) out[at] = (out[at] + random.pick ([ -8, -4, -2, -1, 1, 2, 4, 8 ])) & 0xff; break;
            case 0: if (at < out.length) out[at] ^= 1 << random.below (8); break;
            case 1: if (at < out.length) out[at] = random.below (256); break;
            case 2: if (at < out.length) out[at] = random.pick (interestingBytes); break;
            case 3: out.splice (at, 0, random.pick (interestingBytes)); break;
            case 4: out.splice (at, 1 + random.below (4)); break;
            case 5: out.length = Math.min (out.length, at); break;
            default:
            {
                const from = random.below (out.length + 1);
                out.splice (at, 0, ...out.slice (from, from + 1 + random.below (8)));
                break;
            }
        }
    }

    return Buffer.from (out);
}

// The record's bytes with its trailing value wrapped in arrays, `depth` deep: a value is its
// size (a compressed integer), a type marker and the payload; an array's payload is the element
// count and the elements.
function compressedInt (value)
{
    const magnitude = [];
    for (let v = Math.abs (value); v > 0; v = Math.floor (v / 256))
        magnitude.push (v & 0xff);
    return [ magnitude.length | (value < 0 ? 0x80 : 0), ...magnitude ];
}

function wrapInArrays (value, depth)
{
    // Each level only adds a header in front: work out the headers from the inside out.
    const headers = [];
    let length = value.length;

    for (let i = 0; i < depth; ++i)
    {
        const header = [ ...compressedInt (length + 1 + compressedInt (1).length), 7, ...compressedInt (1) ];
        headers.push (header);
        length += header.length;
    }

    const out = new Uint8Array (length);
    let at = 0;

    for (let i = headers.length; --i >= 0;)
    {
        out.set (headers[i], at);
        at += headers[i].length;
    }

    out.set (value, at);
    return out;
}

function nestValue (bytes, random)
{
    // An int value at the end of a property change: 05 01 <4 bytes>.
    const depth = random.pick ([ 2, 100, 511, 512, 513, 2000 ]);
    const start = Math.max (0, bytes.length - 6);
    return Buffer.concat ([ bytes.subarray (0, start), wrapInArrays ([ 5, 1, 1, 0, 0, 0 ], depth) ]);
}

const base64Noise = [ "=", "==", "A", "-", "_", " ", "\n", "é", "\u{1F600}", "%", "\u0000" ];

const mutations =
[
    function byteMutation (records, random)
    {
        const index = random.below (records.length);
        records[index] = mutateBytes (toBytes (records[index]), random).toString ("base64");
        return index;
    },

    function spliceOtherRecord (records, random, pool)
    {
        const index = random.below (records.length);
        const other = toBytes (random.pick (pool));
        const mine = toBytes (records[index]);
        const cut = random.below (mine.length + 1);
        records[index] = Buffer.concat ([ mine.subarray (0, cut), other.subarray (random.below (other.length + 1)) ]).toString ("base64");
        return index;
    },

    function textMutation (records, random)
    {
        const index = random.below (records.length);
        const text = typeof records[index] === "string" ? records[index] : "";
        const at = random.below (text.length + 1);
        records[index] = text.slice (0, at) + random.pick (base64Noise) + text.slice (at + random.below (2));
        return index;
    },

    function orderMutation (records, random)
    {
        const from = random.below (records.length);
        const [ record ] = records.splice (from, 1);
        const to = random.below (records.length + 1);

        if (random.below (2) === 0)
            records.splice (to, 0, record, record);
        else if (random.below (2) === 0)
            records.splice (to, 0, record);

        return Math.max (from, to + 1);
    },

    function wrongKind (records, random)
    {
        const index = random.below (records.length);
        records[index] = random.pick ([ null, undefined, 42, {}, [], true, new Uint8Array (3) ]);
        return index;
    },

    function deepValue (records, random)
    {
        const index = random.below (records.length);
        records[index] = nestValue (toBytes (records[index]), random).toString ("base64");
        return index;
    },
];

function mutate (seed, random, pool)
{
    const records = seed.slice();
    let last = 0;

    if (records.length === 0)
        records.push ("");

    for (let rounds = 1 + random.below (2); --rounds >= 0;)
        last = Math.max (last, random.pick (mutations) (records, random, pool));

    // What follows the last mutated record and the one after it adds nothing but time.
    return records.slice (0, last + 2);
}

//==================================================================================================
// The oracle.
class Crash extends Error {}

// The copy as plain text, to tell whether a refused record changed it.
function snapshot (node)
{
    return JSON.stringify (node, (key, value) =>
    {
        if (value instanceof Map)
            return [ "Map", [ ...value ] ];
        if (value instanceof Uint8Array)
            return [ "Bytes", Buffer.from (value).toString ("base64") ];
        if (typeof value === "bigint")
            return [ "BigInt", value.toString() ];
        if (value === undefined)
            return [ "undefined" ];
        if (typeof value === "number" && ! Number.isFinite (value))
            return [ "Number", String (value) ];
        return value;
    });
}

const typedKinds = new Set ([ "void", "int", "bool", "double", "text", "int64", "array", "binary", "undefined" ]);

function checkTyped (typed, where)
{
    if (typed === null || typeof typed !== "object" || ! typedKinds.has (typed.type))
        throw new Crash (where + ": not a typed value: " + snapshot (typed));

    if (typed.type === "array")
    {
        if (! Array.isArray (typed.value))
            throw new Crash (where + ": an array value without elements");
        typed.value.forEach ((element, i) => checkTyped (element, where + "[" + i + "]"));
    }

    StateTree.plainValue (typed);
}

function checkTree (node, where)
{
    if (node === null || typeof node !== "object" || typeof node.type !== "string" || node.type === ""
        || ! (node.properties instanceof Map) || ! Array.isArray (node.children))
        throw new Crash (where + ": not a tree node: " + snapshot (node));

    for (const [ name, typed ] of node.properties)
    {
        if (typeof name !== "string" || name === "")
            throw new Crash (where + ": a property without a name");
        checkTyped (typed, where + "." + name);
        StateTree.get (node, name);
    }

    node.children.forEach ((child, i) => checkTree (child, where + "/" + i));
}

function checkRefusal (error, text)
{
    if (typeof text !== "string")
    {
        if (! (error instanceof TypeError))
            throw new Crash ("a record of the wrong kind threw " + error);
        return;
    }

    if (! (error instanceof Error) || error.constructor !== Error)
        throw new Crash ("refused with " + (error && error.constructor ? error.constructor.name : typeof error) + ": " + error);

    if ("offset" in error && ! (Number.isInteger (error.offset) && error.offset >= 0 && error.offset <= toBytes (text).length))
        throw new Crash ("an error at byte " + error.offset + " of a record of " + toBytes (text).length + " bytes: " + error.message);
}

function decodes (text)
{
    try
    {
        StateTree.decodeRecord (StateTree.decodeBase64 (text));
        return true;
    }
    catch (error)
    {
        return false;
    }
}

// The copies a seed's unmutated records build, after each of them: an input starts from the
// copy its first mutated record meets instead of applying the records before it again.
function prefixCopies (seed)
{
    const mirror = StateTree.createMirror();
    const copies = [ { root: null, text: snapshot (null) } ];

    for (const text of seed)
    {
        const result = mirror.applyChanges ([ text ]);

        if (result.failed.length !== 0)
            throw new Error ("a seed record is refused: " + result.failed[0].error.message);

        copies.push ({ root: structuredClone (mirror.root), text: snapshot (mirror.root) });
    }

    return copies;
}

function run (records, seed, copies)
{
    let first = 0;
    while (first < records.length && first < seed.length && records[first] === seed[first])
        ++first;

    const mirror = StateTree.createMirror();
    mirror.root = structuredClone (copies[first].root);
    let copyText = copies[first].text; // null once the copy has changed since it was taken
    const started = process.hrtime.bigint();

    for (const text of records.slice (first))
    {
        // A record that does not decode never reaches the copy; only one that does can change it.
        const before = decodes (text) ? (copyText ?? snapshot (mirror.root)) : null;
        const rootBefore = mirror.root;
        let result;

        try
        {
            result = mirror.applyChanges ([ text ]);
        }
        catch (error)
        {
            throw new Crash ("applyChanges threw " + error);
        }

        if (result.applied + result.failed.length !== 1)
            throw new Crash ("one record gave " + result.applied + " applied and " + result.failed.length + " failed");

        if (result.failed.length === 1)
        {
            checkRefusal (result.failed[0].error, text);

            if (mirror.root !== rootBefore || (before !== null && snapshot (mirror.root) !== before))
                throw new Crash ("a refused record changed the copy: " + result.failed[0].error.message);

            copyText = before;
        }
        else
        {
            copyText = null;
        }

        if (mirror.root !== null)
            checkTree (mirror.root, "root");

        mirror.findById ("p1");
        mirror.valueOf ("p1");
    }

    // Far above what the seeds take, far below a hang.
    const milliseconds = Number (process.hrtime.bigint() - started) / 1e6;
    if (milliseconds > 2000)
        throw new Crash ("an input took " + milliseconds.toFixed (0) + " ms");
}

//==================================================================================================
function main()
{
    const options = parseArguments (process.argv.slice (2));
    const seeds = fs.readdirSync (options.seeds)
                      .filter ((name) => name.endsWith (".json"))
                      .sort()
                      .map ((name) => JSON.parse (fs.readFileSync (path.join (options.seeds, name), "utf8")).changes);

    if (seeds.length === 0)
        throw new Error ("no seeds in " + options.seeds);

    const pool = seeds.flat();
    const copies = new Map (seeds.map ((seed) => [ seed, prefixCopies (seed) ]));
    const byRecord = seeds.flatMap ((seed) => seed.map (() => seed));
    const random = makeRandom (options.seed);
    const deadline = Date.now() + options.seconds * 1000;
    const found = new Map(); // first line of the crash -> file
    let tried = 0;

    const started = Date.now();

    // A number of inputs, when given, else a time.
    while (options.runs > 0 ? tried < options.runs : Date.now() < deadline)
    {
        // Seeds of many records are picked more often: each record is as likely to be mutated.
        const seed = random.pick (byRecord);
        const records = mutate (seed, random, pool);
        ++tried;

        try
        {
            run (records, seed, copies.get (seed));
        }
        catch (error)
        {
            const what = error instanceof Crash ? error.message : "uncaught " + (error && error.stack ? error.stack : error);
            const key = what.split ("\n")[0].replace (/\d+/g, "N");

            if (found.has (key))
                continue;

            let file = "";

            if (options.crashes !== null)
            {
                fs.mkdirSync (options.crashes, { recursive: true });
                const kept = records.map ((record) => typeof record === "string" ? record : { wrongKind: snapshot (record) });
                const text = JSON.stringify ({ changes: kept, crash: what }, null, 1) + "\n";
                file = path.join (options.crashes, "crash-" + crypto.createHash ("sha1").update (text).digest ("hex") + ".json");
                fs.writeFileSync (file, text);
            }

            found.set (key, file);
            console.log ("crash: " + what + (file ? "\n  kept in " + file : ""));
        }
    }

    const seconds = (Date.now() - started) / 1000;
    console.log ("page-state-tree: " + tried + " inputs tried (seed " + options.seed + ") in " + seconds.toFixed (0) + " s, "
                 + found.size + " crash(es)");
    process.exitCode = found.size === 0 ? 0 : 1;
}

main();
