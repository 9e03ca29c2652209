#pragma once

#include <juce_core/juce_core.h>

namespace TestSupport
{
// Texts that break naive escaping on the page routes: quotes, percent escapes, backslashes,
// line breaks, markup, non-ASCII, characters beyond U+FFFF, and one large text.
inline juce::StringArray hostileTexts()
{
    const auto utf8 = [] (const char* text)
    { return juce::String (juce::CharPointer_UTF8 (text)); };

    juce::StringArray texts {
        "say \"hi\" and 'bye'",
        "%22 breaks out of a string",
        "%25 and %%25 and 100%",
        "lone % and %zz and %4",
        "back\\slash \\\" \\n \\u0041",
        "line\nbreak, carriage\rreturn, tab\t.",
        "</script><script>alert(1)</script><!-- -->",
        "')}); alert(1); //",
        "`${template}` and #hash?query&x=y",
        "a+b %2B c",
        "",
        utf8 ("caf\xc3\xa9 \xc3\xbc\xc3\x9f \xe4\xb8\xad\xe6\x96\x87"),
        utf8 ("emoji \xf0\x9f\x98\x80 \xf0\x9f\x8e\x9b\xef\xb8\x8f"),
        utf8 ("separators \xe2\x80\xa8 \xe2\x80\xa9"),
        utf8 ("bell \x07 and delete \x7f"),
    };

    juce::String large;
    const auto chunk = texts.joinIntoString ("|");

    while (large.length() < 200 * 1024)
        large << chunk;

    texts.add (large);
    return texts;
}
} // namespace TestSupport
