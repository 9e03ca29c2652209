#include "BrowserIntegration/RequestFields.h"

#include <cmath>

namespace tarnwick::BrowserIntegration::RequestFields
{
juce::String text (const juce::var& data, const juce::Identifier& key, Accepts accepts)
{
    // getProperty of a var that is no object gives the default: the request had no such field.
    const auto value = data.getProperty (key, {});

    if (value.isString())
        return value.toString();

    if (accepts == Accepts::textOnly)
        return {};

    if (value.isInt() || value.isInt64())
        return value.toString();

    if (value.isDouble())
        return std::isfinite ((double) value) ? value.toString() : juce::String();

    if (value.isBool() && accepts == Accepts::textNumberOrBool)
        return value.toString();

    return {};
}
} // namespace tarnwick::BrowserIntegration::RequestFields
