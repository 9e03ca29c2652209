#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <optional>

// The whole text (spaces around it aside) as a finite number, whatever the locale: nothing for
// text that is not a number, or is NaN or infinite. [any thread]
inline std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    const auto* begin = utf8.data() + (utf8.size() > 1 && utf8[0] == '+' ? 1 : 0);
    const auto* end = utf8.data() + utf8.size();
    double value = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, value);

    if (utf8.empty() || error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
