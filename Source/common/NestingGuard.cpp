#include "common/NestingGuard.h"

#include <cstring>

namespace
{
bool startsWith (const char* text, size_t numBytes, size_t position, const char* prefix) noexcept
{
    const auto length = std::strlen (prefix);
    return numBytes - position >= length && std::memcmp (text + position, prefix, length) == 0;
}

// Where the text after position first holds the terminator; numBytes when it never does.
size_t skipPast (const char* text, size_t numBytes, size_t position, const char* terminator) noexcept
{
    for (; position < numBytes; ++position)
        if (startsWith (text, numBytes, position, terminator))
            return position + std::strlen (terminator);

    return numBytes;
}

// This scan and the framework's parser may disagree on where a malformed tag ends (quotes in odd
// places), so the depth counted below is not all: past the prolog the parser can nest no deeper
// than the markup there is, and must meet no processing instruction (it loops for ever on one
// before text inside an element). Counted on the raw text, whatever either makes of it.
bool documentMarkupIsBoundedAndPlain (const char* text, size_t numBytes) noexcept
{
    size_t i = 0;

    while (i < numBytes && (text[i] != '<' || startsWith (text, numBytes, i, "<?") || startsWith (text, numBytes, i, "<!")))
        i = text[i] == '<' ? skipPast (text, numBytes, i + 2, ">") : i + 1;

    auto markup = 0;

    for (; i < numBytes; ++i)
    {
        if (text[i] != '<')
            continue;

        if (startsWith (text, numBytes, i, "<?") || ++markup > NestingGuard::maxXmlMarkup)
            return false;
    }

    return true;
}
} // namespace

bool NestingGuard::isJsonShallow (const char* text, size_t numBytes) noexcept
{
    auto depth = 0;
    char quote = 0; // the framework's parser takes '...' for a string too

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i; // the escaped character never ends the string
            else if (c == quote)
                quote = 0;

            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }

    return true;
}

bool NestingGuard::isXmlShallowAndPlain (const char* text, size_t numBytes) noexcept
{
    if (! documentMarkupIsBoundedAndPlain (text, numBytes))
        return false;

    auto depth = 0;

    for (size_t i = 0; i < numBytes;)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWith (text, numBytes, i, "<!--"))
            i = skipPast (text, numBytes, i + 4, "-->");
        else if (startsWith (text, numBytes, i, "<![CDATA["))
            i = skipPast (text, numBytes, i + 9, "]]>");
        else if (startsWith (text, numBytes, i, "<?"))
            i = skipPast (text, numBytes, i + 2, "?>");
        else if (startsWith (text, numBytes, i, "<!"))
            return false; // "<!DOCTYPE", or markup that only belongs in one
        else if (startsWith (text, numBytes, i, "</"))
        {
            depth = depth > 0 ? depth - 1 : 0;
            i = skipPast (text, numBytes, i + 2, ">");
        }
        else
        {
            // An opening tag: its attribute values may hold ">" and "/", so skip them whole.
            char quote = 0;
            auto j = i + 1;

            for (; j < numBytes; ++j)
            {
                if (quote != 0)
                    quote = text[j] == quote ? 0 : quote;
                else if (text[j] == '"' || text[j] == '\'')
                    quote = text[j];
                else if (text[j] == '>')
                    break;
            }

            const auto selfClosing = j < numBytes && j > i + 1 && text[j - 1] == '/';

            if (! selfClosing && ++depth > maxDepth)
                return false;

            i = j + 1;
        }
    }

    return true;
}
