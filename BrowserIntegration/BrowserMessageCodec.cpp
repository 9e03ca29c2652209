#include "BrowserIntegration/BrowserMessageCodec.h"

#include "common/NestingGuard.h"
#include "common/Utf8Text.h"

namespace tarnwick::BrowserIntegration
{
namespace
{
    int hexValue (char c)
    {
        return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) c);
    }

    juce::String decodeEscapes (const juce::String& encoded, bool plusIsSpace)
    {
        const auto* in = encoded.toRawUTF8();
        const auto length = encoded.getNumBytesAsUTF8();
        juce::MemoryOutputStream bytes (length);

        for (size_t i = 0; i < length; ++i)
        {
            if (in[i] == '%' && i + 2 < length && hexValue (in[i + 1]) >= 0 && hexValue (in[i + 2]) >= 0)
            {
                bytes.writeByte ((char) (hexValue (in[i + 1]) * 16 + hexValue (in[i + 2])));
                i += 2;
            }
            else
            {
                bytes.writeByte (plusIsSpace && in[i] == '+' ? ' ' : in[i]);
            }
        }

        // The escapes may spell any bytes: broken UTF-8 becomes U+FFFD, never the framework's text.
        return Utf8Text::decode (static_cast<const char*> (bytes.getData()), bytes.getDataSize());
    }

    int readHex4 (const char* text)
    {
        auto value = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = hexValue (text[i]);

            if (digit < 0)
                return -1;

            value = value * 16 + digit;
        }

        return value;
    }

    // The framework's JSON parser turns each half of an escaped surrogate pair into a character of
    // its own, which mangles any character beyond U+FFFF written that way. Write such pairs as the
    // character itself before parsing; everything else is copied unchanged.
    juce::String joinEscapedSurrogatePairs (const juce::String& json)
    {
        if (! json.contains ("\\u"))
            return json;

        const auto* in = json.toRawUTF8();
        const auto length = json.getNumBytesAsUTF8();
        juce::MemoryOutputStream out (length);

        for (size_t i = 0; i < length; ++i)
        {
            if (in[i] != '\\' || i + 1 >= length)
            {
                out.writeByte (in[i]);
                continue;
            }

            if (in[i + 1] == 'u' && i + 12 <= length)
            {
                const auto high = readHex4 (in + i + 2);
                const auto low = in[i + 6] == '\\' && in[i + 7] == 'u' ? readHex4 (in + i + 8) : -1;

                if (high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff)
                {
                    const auto codePoint = (juce::juce_wchar) (0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00));
                    char utf8[8] = {};
                    juce::CharPointer_UTF8 writer (utf8);
                    writer.write (codePoint);
                    out.write (utf8, juce::CharPointer_UTF8::getBytesRequiredFor (codePoint));
                    i += 11;
                    continue;
                }
            }

            // Any other escape is copied whole, so that "\\" never starts a new one.
            out.writeByte (in[i]);
            out.writeByte (in[i + 1]);
            ++i;
        }

        return out.toUTF8();
    }

    // One pass over the JSON text. "%" becomes "%25" (the web view percent-decodes the URL). The
    // framework writes BEL as "\a", which JavaScript reads as "a": write "\u0007". Anything outside
    // printable ASCII (the framework's writer escapes it already) is percent-encoded UTF-8.
    void appendEscapedForScriptUrl (juce::MemoryOutputStream& out, const char* in, size_t length)
    {
        static constexpr char hexDigits[] = "0123456789ABCDEF";

        for (size_t i = 0; i < length; ++i)
        {
            const auto c = (juce::uint8) in[i];

            if (c == '\\' && i + 1 < length)
            {
                if (in[i + 1] == 'a')
                    out << "\\u0007";
                else
                    out.write (in + i, 2);

                ++i;
            }
            else if (c == '%')
            {
                out << "%25";
            }
            else if (c < 32 || c >= 127)
            {
                out.writeByte ('%');
                out.writeByte (hexDigits[c >> 4]);
                out.writeByte (hexDigits[c & 15]);
            }
            else
            {
                out.writeByte ((char) c);
            }
        }
    }
} // namespace

juce::String BrowserMessageCodec::decodeUrlMessageText (const juce::String& encoded)
{
    return decodeEscapes (encoded, true);
}

juce::String BrowserMessageCodec::decodePercentEscapes (const juce::String& encoded)
{
    return decodeEscapes (encoded, false);
}

juce::var BrowserMessageCodec::parseMessage (const juce::String& json)
{
    // The framework's parser recurses per level: deep enough input overflows the stack.
    if (! NestingGuard::isJsonShallow (json.toRawUTF8(), json.getNumBytesAsUTF8()))
        return {};

    return juce::JSON::fromString (joinEscapedSurrogatePairs (json));
}

juce::String BrowserMessageCodec::makeScriptUrl (const juce::String& functionName, const juce::var& message)
{
    // Written to a stream and escaped from there: a file's Base64 text may be hundreds of
    // megabytes, and every whole copy of it counts.
    juce::MemoryOutputStream json;
    juce::JSON::writeToStream (json, message, true, 15);

    juce::MemoryOutputStream url (json.getDataSize() + 64);
    url << "javascript:" << functionName << "(";
    appendEscapedForScriptUrl (url, static_cast<const char*> (json.getData()), json.getDataSize());
    url << ")";
    return url.toString();
}
} // namespace tarnwick::BrowserIntegration
