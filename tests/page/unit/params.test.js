// What a knob's value box makes of typed text: the unit may be typed or left out, values are
// clamped into the range and put on the step grid, anything else is refused.
"use strict";

const { describe, test } = require ("node:test");
const assert = require ("node:assert/strict");
const path = require ("node:path");

const Params = require (path.join (__dirname, "..", "..", "..", "Resources", "public", "js", "params.js"));

const gain = Params.byId.input_gain;   // -30..30 dB
const level = Params.byId.dry_gain;    // 0..1, shown in percent

describe ("typed values", () => {
    test ("are read in the unit the box shows, with or without the unit", () => {
        const cases = [
            // parameter, text, value
            [gain, "-6", -6],
            [gain, "-6 dB", -6],
            [gain, "-6dB", -6],
            [gain, "\u22126.0 dB", -6],   // the minus sign the box itself shows
            [gain, "- 6 db", -6],
            [gain, "+3.5 DB", 3.5],
            [gain, "3,25", 3.25],
            [gain, ".5", 0.5],
            [gain, "  12.344  ", 12.34],  // onto the 0.01 grid
            [gain, "0", 0],
            [level, "50", 0.5],
            [level, "50 %", 0.5],
            [level, "50%", 0.5],
            [level, "33.3", 0.33],
            [level, "7.", 0.07]
        ];
        for (const [p, text, expected] of cases)
            assert.equal (Params.parse (p, text), expected, p.id + " " + JSON.stringify (text));
    });

    test ("outside the range are clamped to its ends", () => {
        const cases = [[gain, "99 dB", 30], [gain, "-1000", -30], [level, "150%", 1], [level, "-5", 0]];
        for (const [p, text, expected] of cases)
            assert.equal (Params.parse (p, text), expected, p.id + " " + JSON.stringify (text));
    });

    test ("that are not a number in the box's unit are refused", () => {
        const cases = [
            [gain, ""], [gain, "   "], [gain, "loud"], [gain, "dB"], [gain, "6 %"], [gain, "--6"], [gain, "6 6"],
            [gain, "1e3"], [gain, "Infinity"], [gain, "NaN"], [gain, "0x10"], [gain, "6 dBs"], [gain, "6.5.1"],
            [level, "50 dB"], [level, "%"], [level, "fifty"], [level, "5%%"], [level, null]
        ];
        for (const [p, text] of cases)
            assert.equal (Params.parse (p, text), null, p.id + " " + JSON.stringify (text));
    });

    test ("every text the box shows reads back as the value it stands for", () => {
        for (let v = -30; v <= 30; v += 0.37)
            assert.equal (Params.parse (gain, Params.format (gain, v).text), Math.sign (v) * Math.round (Math.abs (v) * 10) / 10 + 0, "gain " + v);   // + 0: no -0
        // Halves round the same way on both sides.
        assert.deepEqual ([12.25, -12.25].map ((v) => Params.format (gain, v).text), ["+12.3 dB", "\u221212.3 dB"]);
        for (let i = 0; i <= 100; ++i)
            assert.equal (Params.parse (level, Params.format (level, i / 100).text), i / 100, "level " + i);
    });
});
