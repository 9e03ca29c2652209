/*
 * Reads a property change of the hidden is_model_loading child, giving its new bool, or nothing
 * for any other tree, an empty property name or a non-bool value.
 */
#include "state/ModelLoadingFlag.h"

#include "state/Identifiers.h"

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
} // namespace

std::optional<bool> readModelLoadingFlagChange (const juce::ValueTree& changedTree,
                                                const juce::Identifier& property)
{
    if (property.toString().isEmpty())
        return std::nullopt;

    // The "invalid" default makes a tree with no id fail the match.
    if (changedTree.getProperty (idProperty, "invalid").toString() != HiddenParameterIds::isModelLoading)
        return std::nullopt;

    const auto value = changedTree.getProperty (valueProperty, "invalid");

    if (! value.isBool())
        return std::nullopt;

    return static_cast<bool> (value);
}
