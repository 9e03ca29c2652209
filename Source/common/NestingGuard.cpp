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
} // namespace

bool NestingGuard::isJsonShallow (const char* text, size_t numBytes) noexcept
{
    auto depth = 0;
    auto inString = false;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i; // the escaped character never ends the string
            else if (c == '"')
                inString = false;

            continue;
        }

        if (c == '"')
            inString = true;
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
    auto depth = 0;
    auto insideDocument = false;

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
        {
            // The parser loops for ever on one inside an element before text; only the
            // declaration ahead of the document belongs in a state.
            if (insideDocument)
                return false;
            i = skipPast (text, numBytes, i + 2, "?>");
        }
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
            insideDocument = true;

            if (! selfClosing && ++depth > maxDepth)
                return false;

            i = j + 1;
        }
    }

    return true;
}
