#include "common/Utf8Text.h"

namespace
{
// The length of the well-formed sequence at `at`, or 0 when it is ill-formed (Unicode's table
// of well-formed byte sequences).
size_t sequenceLength (const unsigned char* bytes, size_t numBytes, size_t at) noexcept
{
    const auto lead = bytes[at];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // overlong
        high = lead == 0xed ? 0x9f : 0xbf; // surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;  // overlong
        high = lead == 0xf4 ? 0x8f : 0xbf; // past U+10FFFF
    }
    else
        return 0;

    if (numBytes - at < length || bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if ((bytes[at + i] & 0xc0) != 0x80)
            return 0;

    return length;
}
} // namespace

namespace Utf8Text
{
bool isValid (const char* bytes, size_t numBytes) noexcept
{
    const auto* in = reinterpret_cast<const unsigned char*> (bytes);

    for (size_t at = 0; at < numBytes;)
    {
        const auto length = sequenceLength (in, numBytes, at);

        if (length == 0)
            return false;

        at += length;
    }

    return true;
}

juce::String decode (const char* bytes, size_t numBytes)
{
    if (isValid (bytes, numBytes))
        return juce::String::fromUTF8 (bytes, (int) numBytes);

    const auto* in = reinterpret_cast<const unsigned char*> (bytes);
    juce::MemoryOutputStream out (numBytes + 16);

    for (size_t at = 0; at < numBytes;)
    {
        if (const auto length = sequenceLength (in, numBytes, at); length > 0)
        {
            out.write (bytes + at, length);
            at += length;
            continue;
        }

        out.write ("\xef\xbf\xbd", 3); // U+FFFD for the lead byte, then go on
        ++at;

        while (at < numBytes && (in[at] & 0xc0) == 0x80)
            ++at; // the continuation bytes of the broken sequence
    }

    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}
} // namespace Utf8Text
