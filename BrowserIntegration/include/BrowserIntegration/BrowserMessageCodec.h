#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::BrowserIntegration
{
// The text forms of page messages on the web view's two routes. Pure functions, any thread.
struct BrowserMessageCodec
{
    // The text of a "juce://" message URL after its prefix: "+" becomes a space, "%" and two hex
    // digits become that byte, any other "%" stays; the bytes are read as UTF-8 (an ill-formed
    // sequence as U+FFFD).
    static juce::String decodeUrlMessageText (const juce::String& encoded);

    // Percent escapes only ("+" stays): how two file URLs of one page are compared.
    static juce::String decodePercentEscapes (const juce::String& encoded);

    // JSON text to a value; text that is not JSON, or nested deeper than NestingGuard allows,
    // gives a void var. Escaped surrogate pairs ("\uD83D\uDE00") become the one character
    // they stand for.
    static juce::var parseMessage (const juce::String& json);

    // "javascript:" + functionName + "(" + message as JSON + ")", safe for a web view that
    // percent-decodes the URL before running it: printable ASCII, every "%" written as "%25".
    static juce::String makeScriptUrl (const juce::String& functionName, const juce::var& message);
};
} // namespace tarnwick::BrowserIntegration
