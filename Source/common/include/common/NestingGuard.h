#pragma once

#include <cstddef>

// A cheap linear look at outside text before the framework's parsers see it. Both of them
// recurse once per nesting level, so input nested a few hundred thousand levels deep overflows
// the stack; the XML parser also expands the entities of a document type declaration, which a
// few lines can turn into gigabytes. Pure functions, any thread.
class NestingGuard
{
public:
    // Deeper than any message or state this program writes, far below what overflows a stack.
    static constexpr int maxDepth = 64;

    // True when no array or object of the JSON text opens more than maxDepth levels deep.
    // Brackets inside strings (in double or single quotes, as the framework reads them) do not
    // count. Says nothing about whether the text is valid JSON.
    static bool isJsonShallow (const char* text, size_t numBytes) noexcept;

    // Tags, comments and sections past the prolog: a state holds about twenty.
    static constexpr int maxXmlMarkup = 256;

    // True when the XML text has no document type declaration, no element more than maxDepth
    // levels deep, no more than maxXmlMarkup "<" after its prolog and no processing instruction
    // there (the framework's parser can loop on one for ever). Says nothing about whether the
    // text is valid XML.
    static bool isXmlShallowAndPlain (const char* text, size_t numBytes) noexcept;
};
