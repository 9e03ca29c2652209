// The page's change-record decoder and tree copy, against records written by the framework's own
// synchroniser (ORMALIN_RECORD_FIXTURES, made at build time) and against hand-made faulty bytes.
"use strict";

const { describe, test, mock } = require ("node:test");
const assert = require ("node:assert/strict");
const fs = require ("node:fs");
const path = require ("node:path");
const vm = require ("node:vm");

const publicDir = path.join (__dirname, "..", "..", "..", "Resources", "public", "js");
const StateTree = require (path.join (publicDir, "state-tree.js"));

function loadFixtures ()
{
    const fixturePath = process.env.ORMALIN_RECORD_FIXTURES;
    assert.ok (fixturePath, "ORMALIN_RECORD_FIXTURES must name the recorded fixtures (the page.unit test sets it)");
    return JSON.parse (fs.readFileSync (fixturePath, "utf8")).cases;
}

const fixtures = loadFixtures();

function fixture (name)
{
    const found = fixtures.find ((candidate) => candidate.name === name);
    assert.ok (found, "no fixture named " + name);
    return found;
}

function base64 (bytes)
{
    return Buffer.from (bytes).toString ("base64");
}

function decode (text)
{
    return StateTree.decodeRecord (StateTree.decodeBase64 (text));
}

// The decoded copy in the fixture's notation, so the two compare as plain data.
function typedToFixture (typed)
{
    switch (typed.type)
    {
        case "void":
        case "undefined":
            return { type: typed.type };

        case "int64":
            assert.equal (typeof typed.value, "bigint");
            return { type: "int64", value: typed.value.toString() };

        case "binary":
            assert.ok (typed.value instanceof Uint8Array);
            return { type: "binary", value: base64 (typed.value) };

        case "double":
            return { type: "double", value: Number.isFinite (typed.value) ? typed.value : String (typed.value) };

        case "array":
            return { type: "array", value: typed.value.map (typedToFixture) };

        default:
            return { type: typed.type, value: typed.value };
    }
}

function treeToFixture (node)
{
    if (node === null)
        return null;

    assert.ok (node.properties instanceof Map);

    return {
        type: node.type,
        properties: [ ...node.properties ].map (([ name, value ]) => ({ name, value: typedToFixture (value) })),
        children: node.children.map (treeToFixture)
    };
}

function mirrorOf (fixtureName)
{
    const mirror = StateTree.createMirror();
    const result = mirror.applyChanges (fixture (fixtureName).changes);
    assert.deepEqual (result.failed, []);
    return mirror;
}

//==================================================================================================
describe ("records written by the native synchroniser", () =>
{
    for (const { name, changes, kinds, expected } of fixtures)
    {
        test (name, () =>
        {
            assert.deepEqual (changes.map ((text) => decode (text).kind), kinds);

            const mirror = StateTree.createMirror();
            const result = mirror.applyChanges (changes);

            assert.deepEqual (result.failed, []);
            assert.equal (result.applied, changes.length);
            assert.deepEqual (treeToFixture (mirror.root), expected);
        });
    }

    test ("the fixtures cover every record kind and every value type", () =>
    {
        const kinds = new Set (fixtures.flatMap ((entry) => entry.kinds));
        assert.deepEqual ([ ...kinds ].sort(), [ "childAdded", "childMoved", "childRemoved", "fullSync", "propertyChanged", "propertyRemoved" ]);

        const types = new Set();
        const collect = (value) =>
        {
            types.add (value.type);

            if (value.type === "array")
                value.value.forEach (collect);
        };

        const walk = (tree) =>
        {
            tree.properties.forEach ((property) => collect (property.value));
            tree.children.forEach (walk);
        };

        fixtures.filter ((entry) => entry.expected !== null).forEach ((entry) => walk (entry.expected));
        assert.deepEqual ([ ...types ].sort(), [ "array", "binary", "bool", "double", "int", "int64", "text", "undefined", "void" ]);
    });

    test ("a record's fields: path, name, indices", () =>
    {
        const changes = fixture ("child indices above 255").changes.slice (1).map (decode);

        assert.deepEqual (changes[0], { kind: "propertyChanged", path: [ 299 ], name: "value", value: { type: "text", value: "last" } });
        assert.deepEqual (changes[1], { kind: "childMoved", path: [], oldIndex: 260, newIndex: 270 });
        assert.deepEqual (changes[2], { kind: "childRemoved", path: [], index: 280 });
        assert.equal (changes[3].kind, "childAdded");
        assert.equal (changes[3].index, 290);
        assert.deepEqual (changes[5], { kind: "propertyChanged", path: [ 256, 0 ], name: "value", value: { type: "int", value: -300 } });

        const missingProperty = decode (fixture ("processor state").changes[5]);
        assert.deepEqual (missingProperty, { kind: "propertyRemoved", path: [], name: "HOST_SETSTATE_REQUEST" });
    });

    test ("every proper prefix of a record is refused, with the byte where it broke", () =>
    {
        const records = fixtures.flatMap ((entry) => entry.changes).map ((text) => StateTree.decodeBase64 (text))
                                .filter ((bytes) => bytes.length < 2000);

        for (const bytes of records)
        {
            for (let length = 0; length < bytes.length; ++length)
            {
                assert.throws (() => StateTree.decodeRecord (bytes.subarray (0, length)), (error) =>
                {
                    assert.match (error.message, /at byte \d+/);
                    assert.ok (error.offset <= length, error.message);
                    return true;
                }, "prefix of " + length + " of " + bytes.length + " bytes");
            }
        }
    });
});

//==================================================================================================
describe ("decoding faulty bytes", () =>
{
    const deepTree = [ 2 ];

    for (let i = 0; i < 2000; ++i)
        deepTree.push (0x61, 0, 0, 1, 1);

    deepTree.push (0x61, 0, 0, 0);

    const n = 0x6e; // property name "n"

    const cases = [
        { name: "empty record", bytes: [], message: /Truncated change type/, offset: 0 },
        { name: "change type 0", bytes: [ 0 ], message: /unknown change type 0/, offset: 0 },
        { name: "change type 7", bytes: [ 7, 0 ], message: /unknown change type 7/, offset: 0 },
        { name: "unknown value marker", bytes: [ 1, 0, n, 0, 1, 1, 10 ], message: /unknown type marker 10/, offset: 6 },
        { name: "int of the wrong size", bytes: [ 1, 0, n, 0, 1, 2, 1, 0 ], message: /int value: payload of 1/, offset: 4 },
        { name: "double of the wrong size", bytes: [ 1, 0, n, 0, 1, 5, 4, 0, 0, 0, 0 ], message: /double value/, offset: 4 },
        { name: "compressed integer of 5 bytes", bytes: [ 4, 5, 1, 1, 1, 1, 1 ], message: /5 magnitude bytes/, offset: 1 },
        { name: "negative path index", bytes: [ 1, 1, 1, 129, 1, n, 0, 0 ], message: /negative/, offset: 3 },
        { name: "empty property name", bytes: [ 1, 0, 0, 0 ], message: /empty property name/, offset: 2 },
        { name: "name without its zero byte", bytes: [ 6, 0, n, n ], message: /no terminating zero/, offset: 2 },
        { name: "count beyond the record", bytes: [ 2, n, 0, 4, 255, 255, 255, 127, 0 ], message: /property count is 2147483647/, offset: 3 },
        { name: "array element past the array's size", bytes: [ 1, 0, n, 0, 1, 4, 7, 1, 1, 1, 5, 1, 0, 0, 0, 0 ], message: /array value starting at byte 4 ends at byte 10/, offset: 10 },
        { name: "array with bytes left over", bytes: [ 1, 0, n, 0, 1, 3, 7, 0, 0 ], message: /1 byte\(s\) left over/, offset: 8 },
        { name: "bytes after the record", bytes: [ 4, 0, 1, 1, 0 ], message: /1 unexpected byte/, offset: 4 },
        { name: "added child without a type", bytes: [ 3, 0, 0, 0, 0, 0 ], message: /child without a type/, offset: 3 },
        { name: "trees nested absurdly deep", bytes: deepTree, message: /nested more than 512 deep/ },
    ];

    for (const { name, bytes, message, offset } of cases)
    {
        test (name, () =>
        {
            assert.throws (() => StateTree.decodeRecord (Uint8Array.from (bytes)), (error) =>
            {
                assert.ok (error instanceof Error);
                assert.match (error.message, message);

                if (offset !== undefined)
                    assert.equal (error.offset, offset, error.message);

                return true;
            });
        });
    }

    test ("only a Uint8Array is a record", () =>
    {
        assert.throws (() => StateTree.decodeRecord ([ 4, 0, 0 ]), TypeError);
    });

    test ("an empty native tree decodes as a null tree", () =>
    {
        assert.deepEqual (StateTree.decodeRecord (Uint8Array.from ([ 2, 0, 0, 0 ])), { kind: "fullSync", tree: null });
    });
});

describe ("compressed integers", () =>
{
    const cases = [
        { bytes: [ 0 ], value: 0 },
        { bytes: [ 1, 1 ], value: 1 },
        { bytes: [ 2, 44, 1 ], value: 300 },
        { bytes: [ 129, 1 ], value: -1 },
        { bytes: [ 4, 255, 255, 255, 127 ], value: 2147483647 },
        { bytes: [ 132, 0, 0, 0, 128 ], value: -2147483648 },
    ];

    for (const { bytes, value } of cases)
    {
        test (JSON.stringify (bytes) + " is " + value, () =>
        {
            // Surrounded by other bytes, so the reader must start and stop in the right place.
            const padded = Uint8Array.from ([ 99, ...bytes, 99 ]);
            assert.deepEqual (StateTree.readCompressedInt (padded, 1), { value, next: 1 + bytes.length });
        });
    }
});

describe ("Base64", () =>
{
    test ("decodes the standard alphabet with and without padding", () =>
    {
        const everyByte = Uint8Array.from ({ length: 256 }, (_, i) => i);

        for (let length = 0; length <= 6; ++length)
            assert.deepEqual (StateTree.decodeBase64 (base64 (everyByte.subarray (250, 250 + length))), everyByte.subarray (250, 250 + length));

        assert.deepEqual (StateTree.decodeBase64 (base64 (everyByte)), everyByte);
    });

    for (const text of [ "abc", "Zg=", "Zg===", "Z===", "Zg=a", "=Zga", "Zm9v\n", "Zm 9", "Zm9-", "Zm9_", "Zm9é" ])
    {
        test ("refuses " + JSON.stringify (text), () =>
        {
            assert.throws (() => StateTree.decodeBase64 (text), /Base64/);
        });
    }

    test ("refuses what is not text", () =>
    {
        assert.throws (() => StateTree.decodeBase64 (null), TypeError);
    });
});

//==================================================================================================
describe ("the tree copy", () =>
{
    const processorSync = fixture ("processor state").changes[0];

    test ("a record that does not fit is skipped and reported; the rest still apply", () =>
    {
        const mirror = StateTree.createMirror();
        const notes = [];
        mirror.onChange ((changed, result) => notes.push ({ changed, applied: result.applied }));

        const setFirstChildName = base64 ([ 1, 1, 1, 0, 0x6e, 0, 1, 3, 5, 0x78, 0 ]); // path [0], n = "x"
        const result = mirror.applyChanges ([
            setFirstChildName,                           // no root yet
            processorSync,
            base64 ([ 1, 1, 1, 1, 15, 0x6e, 0, 0 ]),     // path [15]: only 15 children
            base64 ([ 4, 0, 1, 15 ]),                    // remove child 15
            base64 ([ 5, 0, 1, 3, 1, 15 ]),              // move child 3 to 15
            "not Base64!",
            base64 ([ 9 ]),
            setFirstChildName,
        ]);

        assert.equal (result.applied, 2);
        assert.deepEqual (result.failed.map ((failure) => failure.index), [ 0, 2, 3, 4, 5, 6 ]);
        assert.match (result.failed[0].error.message, /full sync must come first/);
        assert.match (result.failed[1].error.message, /child index 15 is out of range/);
        assert.ok (result.failed.every ((failure) => failure.error instanceof Error));

        assert.equal (mirror.root.children.length, 15);
        assert.equal (StateTree.get (mirror.root.children[0], "n"), "x");
        assert.equal (StateTree.get (mirror.root.children[3], "id"), "p1");
        assert.deepEqual (notes, [ { changed: mirror, applied: 2 } ]);
    });

    test ("onChange: once per batch that applied something, until unsubscribed", () =>
    {
        const mirror = StateTree.createMirror();
        let calls = 0;
        const unsubscribe = mirror.onChange (() => { ++calls; });
        const failing = mirror.onChange (() => { throw new Error ("listener fault"); });
        const logged = mock.method (console, "error", () => {});

        mirror.applyChanges ([ processorSync, processorSync ]);
        mirror.applyChanges ([ base64 ([ 4, 0, 1, 99 ]) ]);
        mirror.applyChanges ([]);
        assert.equal (calls, 1);
        assert.equal (logged.mock.callCount(), 1);

        failing();
        unsubscribe();
        mirror.applyChanges ([ processorSync ]);
        assert.equal (calls, 1);
        logged.mock.restore();
    });

    test ("an added child at an index below zero or past the end is appended", () =>
    {
        const mirror = mirrorOf ("child order");
        const before = mirror.root.children.map ((child) => child.type);
        const addChild = (indexBytes, type) => base64 ([ 3, 0, ...indexBytes, type.charCodeAt (0), 0, 0, 0 ]);

        const result = mirror.applyChanges ([ addChild ([ 129, 1 ], "A"), addChild ([ 1, 50 ], "B"), addChild ([ 0 ], "C") ]);

        assert.equal (result.applied, 3);
        assert.deepEqual (mirror.root.children.map ((child) => child.type), [ "C", ...before, "A", "B" ]);
    });

    test ("a full sync of an empty tree leaves no root, and later records fail", () =>
    {
        const mirror = mirrorOf ("processor state");
        const result = mirror.applyChanges ([ fixture ("an empty tree").changes[0], base64 ([ 6, 0, 0x6e, 0 ]) ]);

        assert.equal (mirror.root, null);
        assert.equal (result.applied, 1);
        assert.equal (result.failed.length, 1);
        assert.equal (mirror.findById ("p1"), null);
    });

    test ("junk instead of a list of changes is reported, not thrown", () =>
    {
        const mirror = StateTree.createMirror();

        for (const junk of [ undefined, null, "AgAAAA==", { 0: "AgAAAA==" } ])
        {
            const result = mirror.applyChanges (junk);
            assert.equal (result.applied, 0);
            assert.equal (result.failed.length, 1);
        }

        assert.equal (mirror.applyChanges ([ 42, null ]).failed.length, 2);
    });

    test ("findById and valueOf read the children of the root", () =>
    {
        const mirror = mirrorOf ("processor state");

        assert.equal (mirror.valueOf ("p2"), 0.75);
        assert.equal (mirror.valueOf ("preset_id"), "2");
        assert.equal (mirror.valueOf ("is_model_loading"), "1");
        assert.equal (mirror.findById ("preset_id"), mirror.root.children[14]);
        assert.equal (mirror.findById ("absent"), null);
        assert.equal (mirror.valueOf ("absent"), undefined);
        assert.equal (StateTree.createMirror().valueOf ("p2"), undefined);
    });
});

describe ("plain values", () =>
{
    const cases = [
        { typed: { type: "void", value: null }, plain: null },
        { typed: { type: "undefined", value: undefined }, plain: undefined },
        { typed: { type: "int", value: -3 }, plain: -3 },
        { typed: { type: "double", value: 0.5 }, plain: 0.5 },
        { typed: { type: "bool", value: false }, plain: false },
        { typed: { type: "text", value: "x" }, plain: "x" },
        { typed: { type: "int64", value: 9007199254740991n }, plain: 9007199254740991 },
        { typed: { type: "int64", value: -9007199254740991n }, plain: -9007199254740991 },
        { typed: { type: "int64", value: 9007199254740993n }, plain: 9007199254740993n },
        { typed: { type: "binary", value: Uint8Array.of (1, 2) }, plain: Uint8Array.of (1, 2) },
        { typed: { type: "array", value: [ { type: "void", value: null }, { type: "array", value: [ { type: "int64", value: 5n } ] } ] }, plain: [ null, [ 5 ] ] },
    ];

    for (const { typed, plain } of cases)
    {
        test (typed.type + " " + String (typed.value), () =>
        {
            assert.deepEqual (StateTree.plainValue (typed), plain);
        });
    }

    test ("get: a missing property is undefined, a void one null", () =>
    {
        const node = { type: "T", properties: new Map ([ [ "empty", { type: "void", value: null } ] ]), children: [] };
        assert.equal (StateTree.get (node, "empty"), null);
        assert.equal (StateTree.get (node, "absent"), undefined);
        assert.equal (StateTree.get (null, "absent"), undefined);
    });
});

//==================================================================================================
describe ("loaded as classic scripts", () =>
{
    for (const [ file, globalName, member ] of [ [ "state-tree.js", "OrmalinStateTree", "createMirror" ], [ "protocol.js", "OrmalinProtocol", "createBridge" ] ])
    {
        test (file + " defines " + globalName, () =>
        {
            const page = vm.createContext ({ TextDecoder, console });
            vm.runInContext (fs.readFileSync (path.join (publicDir, file), "utf8"), page, { filename: file });
            assert.equal (typeof page[globalName][member], "function");
        });
    }
});
