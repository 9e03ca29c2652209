/*
 * One table-driven test of Utf8Text: each case gives raw bytes, whether isValid should accept
 * them, and the exact bytes decode should give. For every case the decoded text must also pass
 * isValid, so decode never hands on ill-formed text.
 */
#include "common/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

// Each ill-formed kind the framework's text would step through wrongly, and what a browser shows
// for it.
TEST (Utf8Text, ValidTextPassesAndEachIllFormedSequenceBecomesOneReplacementCharacter)
{
    struct Case
    {
        const char* name;
        // A std::string, so a case can carry an embedded zero byte by giving its length, as the
        // first case does.
        std::string bytes;
        bool valid;
        std::string decoded;
    };

    // The replacement character as UTF-8 bytes, spliced into the expected text of the ill-formed
    // cases.
    const std::string replacement ("\xef\xbf\xbd");
    const Case cases[] = {
        { "ASCII with a zero byte", std::string ("a\0b", 3), true, "a" },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80", true, "\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80" },
        { "the last code point", "\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf" },
        { "a stray continuation byte", "a\x80z", false, "a" + replacement + "z" },
        { "0xff", "a\xff", false, "a" + replacement },
        { "a sequence cut short by the end", "a\xf0\x9f\x98", false, "a" + replacement },
        { "a sequence cut short by ASCII", "\xe2\x80z", false, replacement + "z" },
        { "an overlong slash", "\xc0\xaf", false, replacement },
        { "an overlong three-byte form", "\xe0\x80\xaf", false, replacement },
        { "an encoded surrogate", "\xed\xa0\x80", false, replacement },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false, replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Utf8Text::isValid (c.bytes.data(), c.bytes.size()), c.valid);

        const auto decoded = Utf8Text::decode (c.bytes.data(), c.bytes.size());
        // The comparison goes through toRawUTF8, which stops at the first zero byte, so "ASCII
        // with a zero byte" is expected to read back as just "a".
        EXPECT_EQ (std::string (decoded.toRawUTF8()), c.decoded);
        EXPECT_TRUE (Utf8Text::isValid (decoded.toRawUTF8(), decoded.getNumBytesAsUTF8()));
    }
}
