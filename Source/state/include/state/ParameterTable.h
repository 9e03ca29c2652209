#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The host-visible parameters, listed once: the processor's layout, its listeners and raw
// values, the mapping of a model's defaults and the command line's options are all built from
// this table. A fifth macro is a row here and a larger numMacros.
inline constexpr int numMacros = 4;

enum class ParameterGroup
{
    macro,
    level
};

struct ParameterDefinition
{
    const juce::String& id;        // also the name the host shows
    float minimum, maximum, defaultValue;
    const char* unit;              // shown after the value; "" for a plain fraction
    ParameterGroup group;
    const char* commandLineFlag;   // ormalin-cli render's option
    // Where the model's default for it sits among the defaults a model gives (p1..p4, dry, wet,
    // input gain, output gain), and whether it arrives as the value itself or as a position
    // from 0 to 1 on the parameter's range (the gains in decibels).
    int modelDefaultIndex;
    bool modelDefaultIsPosition;
};

inline constexpr int numParameters = numMacros + 4;

// In the order the host and the saved state list them: the macros first, in control-row order.
const std::array<ParameterDefinition, numParameters>& parameterTable();

// Macro i, the model's control row i.
const ParameterDefinition& macroParameter (int index);

// The row for an id; nullptr when the id is not a host-visible parameter.
const ParameterDefinition* findParameter (const juce::String& id);

// The eight of the table, then the bypass.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
