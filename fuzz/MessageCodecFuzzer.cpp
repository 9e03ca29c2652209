// The message codec: any text as a "juce://" message URL and as the JSON of a message. A message
// that parses goes back to the page as a script URL, which must be printable ASCII and, once the
// web view has percent-decoded it, parse to the same message (every text character for character,
// numbers as the 15 decimal places the writer keeps).
#include "FuzzSupport.h"

#include "BrowserIntegration/BrowserMessageCodec.h"

#include <cmath>

namespace
{
using Codec = tarnwick::BrowserIntegration::BrowserMessageCodec;

bool sameNumber (double a, double b)
{
    return a == b || std::abs (a - b) <= 1.0e-12 * juce::jmax (1.0, std::abs (a), std::abs (b));
}

// What the page receives may differ from what was sent only where JSON cannot say it: numbers
// keep 15 decimal places; NaN and infinity become null.
bool sameMessage (const juce::var& sent, const juce::var& received)
{
    if (sent.isString())
        return received.isString() && sent.toString() == received.toString();

    if (sent.isDouble() && ! std::isfinite ((double) sent))
        return received.isVoid();

    if (sent.isDouble() || sent.isInt() || sent.isInt64())
        return (received.isDouble() || received.isInt() || received.isInt64()) && sameNumber (sent, received);

    if (auto* array = sent.getArray())
    {
        auto* other = received.getArray();

        if (other == nullptr || other->size() != array->size())
            return false;

        for (int i = 0; i < array->size(); ++i)
            if (! sameMessage (array->getReference (i), other->getReference (i)))
                return false;

        return true;
    }

    if (auto* object = sent.getDynamicObject())
    {
        auto* other = received.getDynamicObject();

        if (other == nullptr || other->getProperties().size() != object->getProperties().size())
            return false;

        for (const auto& property : object->getProperties())
            if (! other->hasProperty (property.name) || ! sameMessage (property.value, other->getProperty (property.name)))
                return false;

        return true;
    }

    return sent.isVoid() == received.isVoid() && sent.isBool() == received.isBool() && sent.equals (received);
}

void sendBack (const juce::var& message)
{
    const juce::String prefix ("javascript:receive("), suffix (")");
    const auto url = Codec::makeScriptUrl ("receive", message);

    for (auto* c = url.toRawUTF8(); *c != 0; ++c)
        if (*c < 32 || *c > 126)
            FuzzSupport::fail ("the script URL holds byte " + juce::String ((int) (juce::uint8) *c) + ": " + url);

    if (! url.startsWith (prefix) || ! url.endsWith (suffix))
        FuzzSupport::fail ("the script URL is not a call: " + url);

    const auto json = Codec::decodePercentEscapes (url.substring (prefix.length(), url.length() - suffix.length()));
    const auto received = Codec::parseMessage (json);

    if (! sameMessage (message, received))
        FuzzSupport::fail ("sent " + juce::JSON::toString (message, true) + "\nreceived " + juce::JSON::toString (received, true)
                           + "\nthrough " + url);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The web view hands over text, never broken UTF-8.
    const auto* bytes = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return -1;

    const auto text = juce::String::fromUTF8 (bytes, (int) size);

    for (const auto& json : { text, Codec::decodeUrlMessageText (text) })
        if (const auto message = Codec::parseMessage (json); ! message.isVoid())
            sendBack (message);

    return 0;
}
