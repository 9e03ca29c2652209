// Round trip of the bridge's URL forms through a real JavaScript engine.
//   node url-roundtrip.js input.json output.json
// input:  { "texts": [Base64 of UTF-8, ...], "scriptUrls": [...] }
// output: { "pageUrls": [...], "received": [[...], ...] }
//   pageUrls: for each text, the "juce://" URL a page sends for {"eventType": "echo", "data": text},
//             as the URL parser leaves it.
//   received: for each script URL, the arguments of every receiveMessageFromJuce call that running
//             it made, decoded first the way the web view decodes a javascript: URL.
"use strict";
const fs = require ("fs");
const vm = require ("vm");

const input = JSON.parse (fs.readFileSync (process.argv[2], "utf8"));

const texts = input.texts.map ((encoded) => Buffer.from (encoded, "base64").toString ("utf8"));
const pageUrls = texts.map ((text) =>
    new URL ("juce://" + encodeURIComponent (JSON.stringify ({ eventType: "echo", data: text }))).href);

// The URL parser's normalisation, then every "%" and two hex digits as a byte, read as UTF-8.
function decodeJavascriptUrl (url)
{
    const body = new URL (url).href.slice ("javascript:".length);
    const bytes = [];

    for (let i = 0; i < body.length; ++i)
    {
        const pair = body.substr (i + 1, 2);

        if (body[i] === "%" && /^[0-9a-fA-F]{2}$/.test (pair))
        {
            bytes.push (parseInt (pair, 16));
            i += 2;
        }
        else
        {
            bytes.push (...Buffer.from (body[i], "utf8"));
        }
    }

    return new TextDecoder ("utf-8").decode (Uint8Array.from (bytes));
}

const received = input.scriptUrls.map ((url) =>
{
    const calls = [];
    vm.runInNewContext (decodeJavascriptUrl (url), { receiveMessageFromJuce: (message) => calls.push (message) });
    return calls;
});

fs.writeFileSync (process.argv[3], JSON.stringify ({ pageUrls, received }));
