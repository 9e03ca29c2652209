#include "state/ParameterTable.h"

#include "state/Identifiers.h"

#include <algorithm>

namespace
{
// A two-state switch that does not call itself discrete: the LV2 description would otherwise mark
// it "toggled" and "enumeration", properties the LV2 schema allows on ports only. Hosts take
// the bypass from the wrappers' own flag and port, never from these.
class BypassParameter final : public juce::AudioParameterBool
{
public:
    using AudioParameterBool::AudioParameterBool;

private:
    bool isDiscrete() const override { return false; }
};
} // namespace

const std::array<ParameterDefinition, numParameters>& parameterTable()
{
    static const std::array<ParameterDefinition, numParameters> table { {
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

const ParameterDefinition& macroParameter (int index)
{
    jassert (index >= 0 && index < numMacros && parameterTable()[(size_t) index].group == ParameterGroup::macro);
    return parameterTable()[(size_t) index];
}

const ParameterDefinition* findParameter (const juce::String& id)
{
    const auto& table = parameterTable();
    const auto found = std::find_if (table.begin(), table.end(), [&id] (const ParameterDefinition& parameter) { return parameter.id == id; });
    return found != table.end() ? &*found : nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& parameter : parameterTable())
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameter.id, 1 },
                                                                 parameter.id,
                                                                 juce::NormalisableRange<float> (parameter.minimum, parameter.maximum, 0.01f, 1.0f),
                                                                 parameter.defaultValue,
                                                                 juce::AudioParameterFloatAttributes().withLabel ("")));

    // Last, so the eight keep their places (and their host indices) from before it.
    layout.add (std::make_unique<BypassParameter> (juce::ParameterID { ParameterIds::bypass, 1 }, "Bypass", false));
    return layout;
}
