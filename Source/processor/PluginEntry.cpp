#include "processor/PluginProcessor.h"

// The plug-in entry point that the Standalone, VST3 and LV2 wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrmalinAudioProcessor();
}
