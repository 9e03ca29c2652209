#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The framework's UTF-8 text assumes valid UTF-8: stepping over a broken sequence can step past
// the text's end. Outside bytes are checked or repaired before they become its text. Pure
// functions, any thread.
namespace Utf8Text
{
// True when the bytes are well-formed UTF-8: no stray continuation byte, no truncated or
// overlong sequence, no surrogate, nothing past U+10FFFF. A zero byte counts as a character.
bool isValid (const char* bytes, size_t numBytes) noexcept;

// The bytes as text, every ill-formed sequence replaced by U+FFFD, as a browser decodes them.
juce::String decode (const char* bytes, size_t numBytes);
} // namespace Utf8Text
