/*
 * OrmalinStateTree: the page's copy of the native state tree, rebuilt from the change records that
 * arrive in "valueTreeStateChange" events (each record is Base64 text of the bytes the native
 * tree synchroniser writes).
 *
 * Classic script: in a browser it defines the global OrmalinStateTree; under node require()
 * returns the same object.
 *
 *   decodeBase64 (text) -> Uint8Array
 *       Standard alphabet, "=" padding, length a multiple of 4; anything else throws an Error.
 *   decodeRecord (bytes) -> one of
 *       { kind: "propertyChanged", path, name, value }
 *       { kind: "fullSync", tree }                     (tree is null for an empty native tree)
 *       { kind: "childAdded", path, index, child }
 *       { kind: "childRemoved", path, index }
 *       { kind: "childMoved", path, oldIndex, newIndex }
 *       { kind: "propertyRemoved", path, name }
 *       path: child indices from the root, root side first. Truncated or malformed bytes throw an
 *       Error whose message says what was wrong and at which byte; error.offset holds that byte.
 *   readCompressedInt (bytes, offset) -> { value, next }
 *       One compressed integer of the record format (count byte with sign bit, then the
 *       magnitude least significant byte first).
 *   Typed values: { type, value } with type "void" (value null), "int", "bool", "double", "text",
 *       "int64" (value a BigInt), "array" (value: array of typed values), "binary" (value:
 *       Uint8Array) or "undefined" (value undefined).
 *   plainValue (typed) -> the JS value for display (int64 as a Number while it is a safe integer,
 *       else the BigInt; arrays element by element).
 *   Tree nodes: { type, properties: Map<name, typed value> in the tree's order, children: [] }.
 *   get (node, name) -> plain value of the property, or undefined when the node lacks it.
 *   createMirror () -> mirror
 *       mirror.root                      null until the first full sync
 *       mirror.applyChanges (texts)      applies Base64 records in order; a record that cannot be
 *                                        decoded or does not fit the copy is skipped and listed:
 *                                        returns { applied, failed: [{ index, error }] }
 *       mirror.onChange (fn) -> unsubscribe
 *                                        fn (mirror, result) once per applyChanges that applied
 *                                        at least one record
 *       mirror.findById (id)             first child of the root whose "id" property is id, or null
 *       mirror.valueOf (id)              plain "value" of that child, or undefined
 */
(function (root, factory)
{
    "use strict";
    const api = factory();

    if (typeof module === "object" && module.exports)
        module.exports = api;
    else
        root.OrmalinStateTree = api;
}) (typeof globalThis !== "undefined" ? globalThis : this, function ()
{
    "use strict";

    //==============================================================================================
    const base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const base64Lookup = new Int16Array (128).fill (-1);

    for (let i = 0; i < base64Alphabet.length; ++i)
        base64Lookup[base64Alphabet.charCodeAt (i)] = i;

    function decodeBase64 (text)
    {
        if (typeof text !== "string")
            throw new TypeError ("Base64 input must be a string, not " + describeType (text));

        if (text.length % 4 !== 0)
            throw new Error ("Base64 text has " + text.length + " characters, not a multiple of 4");

        let padding = 0;

        if (text.endsWith ("=="))
            padding = 2;
        else if (text.endsWith ("="))
            padding = 1;

        const dataLength = text.length - padding;
        const bytes = new Uint8Array ((text.length / 4) * 3 - padding);
        let byteIndex = 0;
        let buffer = 0;
        let bits = 0;

        for (let i = 0; i < dataLength; ++i)
        {
            const code = text.charCodeAt (i);
            const sextet = code < 128 ? base64Lookup[code] : -1;

            if (sextet < 0)
            {
                const shown = text[i] === "=" ? "\"=\" before the end" : JSON.stringify (text[i]);
                throw new Error ("Base64 text has " + shown + " at character " + i);
            }

            buffer = (buffer << 6) | sextet;
            bits += 6;

            if (bits >= 8)
            {
                bits -= 8;
                bytes[byteIndex++] = (buffer >> bits) & 0xff;
            }
        }

        return bytes;
    }

    //==============================================================================================
    const changeKinds = [ null, "propertyChanged", "fullSync", "childAdded", "childRemoved", "childMoved", "propertyRemoved" ];

    // Deeper than any real tree; stops a hostile record from exhausting the stack.
    const maxNesting = 512;

    const utf8 = new TextDecoder ("utf-8");

    function recordError (message, offset)
    {
        const error = new Error (message + " (at byte " + offset + ")");
        error.offset = offset;
        return error;
    }

    // Reads one record; `end` narrows while an array value is read, so its elements cannot run
    // past the size the value declares.
    class Reader
    {
        constructor (bytes)
        {
            this.bytes = bytes;
            this.view = new DataView (bytes.buffer, bytes.byteOffset, bytes.byteLength);
            this.offset = 0;
            this.end = bytes.length;
            this.scope = "the record";
        }

        need (count, what)
        {
            if (count > this.end - this.offset)
                throw recordError ("Truncated " + what + ": needs " + count + " byte(s) but " + this.scope
                                       + " ends at byte " + this.end, this.offset);
        }

        byte (what)
        {
            this.need (1, what);
            return this.bytes[this.offset++];
        }

        compressedInt (what)
        {
            const start = this.offset;
            const countByte = this.byte (what);
            const count = countByte & 0x7f;

            if (count > 4)
                throw recordError ("Malformed " + what + ": a compressed integer with " + count + " magnitude bytes (at most 4)", start);

            this.need (count, what);
            let magnitude = 0;

            for (let i = count; --i >= 0;)
                magnitude = magnitude * 256 + this.bytes[this.offset + i];

            this.offset += count;
            return (countByte & 0x80) !== 0 && magnitude !== 0 ? -magnitude : magnitude;
        }

        // A count of items that each take at least one byte: more than the bytes left is corrupt.
        count (what)
        {
            const start = this.offset;
            const value = this.compressedInt (what);

            if (value < 0)
                throw recordError ("Malformed " + what + ": " + value + " is negative", start);

            if (value > this.end - this.offset)
                throw recordError ("Truncated record: " + what + " is " + value + " but only " + (this.end - this.offset)
                                       + " byte(s) follow in " + this.scope, start);

            return value;
        }

        text (what)
        {
            const start = this.offset;
            const zero = this.bytes.indexOf (0, start);

            if (zero < 0 || zero >= this.end)
                throw recordError ("Truncated " + what + ": no terminating zero byte before byte " + this.end, start);

            this.offset = zero + 1;
            return utf8.decode (this.bytes.subarray (start, zero));
        }

        name (what)
        {
            const start = this.offset;
            const name = this.text (what);

            if (name === "")
                throw recordError ("Malformed record: empty " + what, start);

            return name;
        }

        value (depth)
        {
            const start = this.offset;
            const size = this.compressedInt ("value size");

            if (size < 0)
                throw recordError ("Malformed value: size " + size + " is negative", start);

            if (size === 0)
                return { type: "void", value: null };

            this.need (size, "value");
            const markerOffset = this.offset;
            const marker = this.bytes[this.offset++];
            const payloadStart = this.offset;
            const payloadSize = size - 1;
            const valueEnd = payloadStart + payloadSize;

            const expectSize = (typeName, expected) =>
            {
                if (payloadSize !== expected)
                    throw recordError ("Malformed " + typeName + " value: payload of " + payloadSize + " byte(s), expected " + expected, start);
            };

            let typed;

            switch (marker)
            {
                case 1:
                    expectSize ("int", 4);
                    typed = { type: "int", value: this.view.getInt32 (payloadStart, true) };
                    break;

                case 2:
                case 3:
                    expectSize ("bool", 0);
                    typed = { type: "bool", value: marker === 2 };
                    break;

                case 4:
                    expectSize ("double", 8);
                    typed = { type: "double", value: this.view.getFloat64 (payloadStart, true) };
                    break;

                case 5:
                {
                    // UTF-8 bytes ended by a zero byte; a missing zero is tolerated, as the native reader does.
                    const payload = this.bytes.subarray (payloadStart, valueEnd);
                    const zero = payload.indexOf (0);
                    typed = { type: "text", value: utf8.decode (zero < 0 ? payload : payload.subarray (0, zero)) };
                    break;
                }

                case 6:
                    expectSize ("int64", 8);
                    typed = { type: "int64", value: this.view.getBigInt64 (payloadStart, true) };
                    break;

                case 7:
                    typed = { type: "array", value: this.arrayElements (start, valueEnd, depth) };
                    break;

                case 8:
                    typed = { type: "binary", value: this.bytes.slice (payloadStart, valueEnd) };
                    break;

                case 9:
                    expectSize ("undefined", 0);
                    typed = { type: "undefined", value: undefined };
                    break;

                default:
                    throw recordError ("Malformed value: unknown type marker " + marker, markerOffset);
            }

            this.offset = valueEnd;
            return typed;
        }

        arrayElements (start, valueEnd, depth)
        {
            if (depth >= maxNesting)
                throw recordError ("Malformed value: arrays nested more than " + maxNesting + " deep", start);

            const outerEnd = this.end;
            const outerScope = this.scope;
            this.end = valueEnd;
            this.scope = "the array value starting at byte " + start;

            const elementCount = this.count ("array element count");
            const elements = [];

            for (let i = 0; i < elementCount; ++i)
                elements.push (this.value (depth + 1));

            if (this.offset !== valueEnd)
                throw recordError ("Malformed array value: " + (valueEnd - this.offset) + " byte(s) left over after its "
                                       + elementCount + " element(s) in " + this.scope, this.offset);

            this.end = outerEnd;
            this.scope = outerScope;
            return elements;
        }

        // An empty type name stands for an empty (invalid) native tree; it carries no content.
        tree (depth, allowEmpty)
        {
            const start = this.offset;

            if (depth >= maxNesting)
                throw recordError ("Malformed tree: nested more than " + maxNesting + " deep", start);

            const type = this.text ("tree type");

            if (type === "")
            {
                const propertyCount = this.count ("property count");
                const childCount = this.count ("child count");

                if (! allowEmpty)
                    throw recordError ("Malformed tree: a child without a type", start);

                if (propertyCount !== 0 || childCount !== 0)
                    throw recordError ("Malformed tree: a tree without a type has " + propertyCount
                                           + " properties and " + childCount + " children", start);

                return null;
            }

            const properties = new Map();

            for (let i = this.count ("property count"); --i >= 0;)
            {
                const name = this.name ("property name");
                properties.set (name, this.value (0));
            }

            const children = [];

            for (let i = this.count ("child count"); --i >= 0;)
                children.push (this.tree (depth + 1, false));

            return { type, properties, children };
        }

        path ()
        {
            const path = [];

            for (let i = this.count ("path length"); --i >= 0;)
            {
                const start = this.offset;
                const index = this.compressedInt ("path index");

                if (index < 0)
                    throw recordError ("Malformed path: child index " + index + " is negative", start);

                path.push (index);
            }

            return path;
        }
    }

    function decodeRecord (bytes)
    {
        if (! (bytes instanceof Uint8Array))
            throw new TypeError ("A change record must be a Uint8Array, not " + describeType (bytes));

        const reader = new Reader (bytes);
        const typeByte = reader.byte ("change type");
        const kind = changeKinds[typeByte];

        if (kind === undefined || kind === null)
            throw recordError ("Malformed record: unknown change type " + typeByte, 0);

        let record;

        if (kind === "fullSync")
        {
            record = { kind, tree: reader.tree (0, true) };
        }
        else
        {
            const path = reader.path();

            switch (kind)
            {
                case "propertyChanged":
                {
                    const name = reader.name ("property name");
                    record = { kind, path, name, value: reader.value (0) };
                    break;
                }

                case "propertyRemoved":
                    record = { kind, path, name: reader.name ("property name") };
                    break;

                case "childAdded":
                {
                    const index = reader.compressedInt ("child index");
                    record = { kind, path, index, child: reader.tree (0, false) };
                    break;
                }

                case "childRemoved":
                    record = { kind, path, index: reader.compressedInt ("child index") };
                    break;

                default:
                {
                    const oldIndex = reader.compressedInt ("old child index");
                    record = { kind, path, oldIndex, newIndex: reader.compressedInt ("new child index") };
                    break;
                }
            }
        }

        if (reader.offset !== bytes.length)
            throw recordError ("Malformed record: " + (bytes.length - reader.offset) + " unexpected byte(s) after the "
                                   + kind + " record", reader.offset);

        return record;
    }

    function readCompressedInt (bytes, offset)
    {
        const reader = new Reader (bytes);
        reader.offset = offset || 0;
        const value = reader.compressedInt ("compressed integer");
        return { value, next: reader.offset };
    }

    //==============================================================================================
    function plainValue (typed)
    {
        if (typed === null || typeof typed !== "object")
            return undefined;

        switch (typed.type)
        {
            case "void":      return null;
            case "int64":     return isSafeBigInt (typed.value) ? Number (typed.value) : typed.value;
            case "array":     return typed.value.map (plainValue);
            default:          return typed.value;
        }
    }

    function isSafeBigInt (value)
    {
        return value >= BigInt (Number.MIN_SAFE_INTEGER) && value <= BigInt (Number.MAX_SAFE_INTEGER);
    }

    function get (node, name)
    {
        if (node === null || typeof node !== "object" || ! (node.properties instanceof Map))
            return undefined;

        const typed = node.properties.get (name);
        return typed === undefined ? undefined : plainValue (typed);
    }

    //==============================================================================================
    function describeNode (node)
    {
        return "\"" + node.type + "\" (" + node.children.length + " children)";
    }

    function followPath (root, path)
    {
        let node = root;

        for (let step = 0; step < path.length; ++step)
        {
            const index = path[step];

            if (index >= node.children.length)
                throw new Error ("Path step " + step + ": child index " + index + " is out of range in " + describeNode (node));

            node = node.children[index];
        }

        return node;
    }

    function checkIndex (node, index, what)
    {
        if (! (index >= 0 && index < node.children.length))
            throw new Error (what + " " + index + " is out of range in " + describeNode (node));
    }

    // Each change either applies whole or leaves the copy untouched.
    function applyRecord (mirror, record)
    {
        if (record.kind === "fullSync")
        {
            mirror.root = record.tree;
            return;
        }

        if (mirror.root === null)
            throw new Error ("No tree to apply a " + record.kind + " record to: a full sync must come first");

        const node = followPath (mirror.root, record.path);

        switch (record.kind)
        {
            case "propertyChanged":
                node.properties.set (record.name, record.value);
                break;

            case "propertyRemoved":
                // The native side also sends this for a notification of a property it does not store.
                node.properties.delete (record.name);
                break;

            case "childAdded":
                if (record.index < 0 || record.index > node.children.length)
                    node.children.push (record.child);
                else
                    node.children.splice (record.index, 0, record.child);
                break;

            case "childRemoved":
                checkIndex (node, record.index, "Removed child index");
                node.children.splice (record.index, 1);
                break;

            case "childMoved":
            {
                checkIndex (node, record.oldIndex, "Moved child's old index");
                checkIndex (node, record.newIndex, "Moved child's new index");
                const [ child ] = node.children.splice (record.oldIndex, 1);
                node.children.splice (record.newIndex, 0, child);
                break;
            }

            default:
                throw new Error ("Unknown change kind " + record.kind);
        }
    }

    function createMirror ()
    {
        const listeners = [];

        const mirror =
        {
            root: null,

            applyChanges (texts)
            {
                const result = { applied: 0, failed: [] };

                if (! Array.isArray (texts))
                {
                    result.failed.push ({ index: -1, error: new TypeError ("Changes must be an array of Base64 texts, not " + describeType (texts)) });
                    return result;
                }

                texts.forEach ((text, index) =>
                {
                    try
                    {
                        applyRecord (mirror, decodeRecord (decodeBase64 (text)));
                        ++result.applied;
                    }
                    catch (error)
                    {
                        result.failed.push ({ index, error });
                    }
                });

                if (result.applied > 0)
                {
                    for (const listener of listeners.slice())
                    {
                        try
                        {
                            listener (mirror, result);
                        }
                        catch (error)
                        {
                            console.error ("State tree listener failed:", error);
                        }
                    }
                }

                return result;
            },

            onChange (listener)
            {
                listeners.push (listener);

                return () =>
                {
                    const index = listeners.indexOf (listener);

                    if (index >= 0)
                        listeners.splice (index, 1);
                };
            },

            findById (id)
            {
                if (mirror.root === null)
                    return null;

                return mirror.root.children.find ((child) => get (child, "id") === id) || null;
            },

            valueOf (id)
            {
                const child = mirror.findById (id);
                return child === null ? undefined : get (child, "value");
            }
        };

        return mirror;
    }

    function describeType (value)
    {
        if (value === null)
            return "null";

        if (Array.isArray (value))
            return "an array";

        return typeof value === "object" ? "an object" : "a " + typeof value;
    }

    return { decodeBase64, decodeRecord, readCompressedInt, plainValue, get, createMirror };
});
