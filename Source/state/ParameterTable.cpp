#include "state/ParameterTable.h"

#include "state/Identifiers.h"

#include <algorithm>

const std::array<ParameterSpec, numParameters>& parameterTable()
{
    static const std::array<ParameterSpec, numParameters> table { {
        { ParameterIds::p1, 0.0f, 1.0f, 0.5f, "", ParameterGroup::macro, "--p1", 0, false },
        { ParameterIds::p2, 0.0f, 1.0f, 0.5f, "", ParameterGroup::macro, "--p2", 1, false },
        { ParameterIds::p3, 0.0f, 1.0f, 0.5f, "", ParameterGroup::macro, "--p3", 2, false },
        { ParameterIds::p4, 0.0f, 1.0f, 0.5f, "", ParameterGroup::macro, "--p4", 3, false },
        { ParameterIds::wetGain, 0.0f, 1.0f, 1.0f, "", ParameterGroup::level, "--wet", numMacros + 1, false },
        { ParameterIds::dryGain, 0.0f, 1.0f, 0.5f, "", ParameterGroup::level, "--dry", numMacros, false },
        { ParameterIds::outputGain, -30.0f, 30.0f, 0.0f, "dB", ParameterGroup::level, "--output-gain", numMacros + 3, true },
        { ParameterIds::inputGain, -30.0f, 30.0f, 0.0f, "dB", ParameterGroup::level, "--input-gain", numMacros + 2, true },
    } };
    return table;
}

const ParameterSpec& macroSpec (int index)
{
    jassert (index >= 0 && index < numMacros && parameterTable()[(size_t) index].group == ParameterGroup::macro);
    return parameterTable()[(size_t) index];
}

const ParameterSpec* findParameterSpec (const juce::String& id)
{
    const auto& table = parameterTable();
    const auto found = std::find_if (table.begin(), table.end(), [&id] (const ParameterSpec& spec) { return spec.id == id; });
    return found != table.end() ? &*found : nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable())
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { spec.id, 1 },
                                                                 spec.id,
                                                                 juce::NormalisableRange<float> (spec.minimum, spec.maximum, 0.01f, 1.0f),
                                                                 spec.defaultValue,
                                                                 juce::AudioParameterFloatAttributes().withLabel ("")));
    return layout;
}
