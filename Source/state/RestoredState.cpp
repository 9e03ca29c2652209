#include "state/RestoredState.h"

#include "common/FiniteNumber.h"
#include "state/Identifiers.h"

namespace
{
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };

// The saved value of a parameter, or its default when the text is no finite number (the
// framework would read "nan" as NaN, which no range clamps, and other text as 0).
juce::String parameterValueText (const juce::XmlElement& saved, juce::RangedAudioParameter& parameter)
{
    const auto text = saved.getStringAttribute (valueAttribute);

    if (parseFiniteNumber (text).has_value())
        return text.trim();

    return juce::String (parameter.convertFrom0to1 (parameter.getDefaultValue()));
}
} // namespace

std::unique_ptr<juce::XmlElement> normaliseRestoredState (const juce::XmlElement& saved,
                                                          const juce::AudioProcessorValueTreeState& parameters)
{
    const auto& current = parameters.state;
    auto normalised = std::make_unique<juce::XmlElement> (current.getType().toString());

    // Root attributes carry no child, so a blob from a later version keeps them. A failed load's
    // mark is not kept: the restore's own load decides it again.
    for (int i = 0; i < saved.getNumAttributes(); ++i)
        if (const auto name = saved.getAttributeName (i); name != StateIds::failedModelPath.toString() && name != StateIds::failedModelReason.toString())
            normalised->setAttribute (name, saved.getAttributeValue (i));

    for (const auto* child : saved.getChildIterator())
    {
        const auto id = child->getStringAttribute (idAttribute);
        const auto expected = current.getChildWithProperty (idAttribute, id);

        if (! expected.isValid() || ! child->hasTagName (expected.getType().toString())
            || normalised->getChildByAttribute (idAttribute, id) != nullptr)
            continue;

        auto* kept = normalised->createNewChildElement (expected.getType().toString());
        kept->setAttribute (idAttribute, id);

        if (auto* parameter = parameters.getParameter (id))
            kept->setAttribute (valueAttribute, parameterValueText (*child, *parameter));
        else if (id == HiddenParameterIds::isModelLoading)
            kept->setAttribute (valueAttribute, "0");
        else if (child->hasAttribute (valueAttribute))
            kept->setAttribute (valueAttribute, child->getStringAttribute (valueAttribute));
    }

    // Sessions saved before the plug-in had a bypass of its own play unbypassed.
    if (normalised->getChildByAttribute (idAttribute, ParameterIds::bypass) == nullptr)
        if (const auto expected = current.getChildWithProperty (idAttribute, ParameterIds::bypass); expected.isValid())
            if (auto* parameter = parameters.getParameter (ParameterIds::bypass))
            {
                auto* kept = normalised->createNewChildElement (expected.getType().toString());
                kept->setAttribute (idAttribute, ParameterIds::bypass);
                kept->setAttribute (valueAttribute, juce::String (parameter->convertFrom0to1 (parameter->getDefaultValue())));
            }

    if (normalised->getNumChildElements() != current.getNumChildren())
        return nullptr;

    return normalised;
}
