// Writes the Standalone's settings file for the app tests: JACK as the device, the input
// unmuted, and a saved processor state that plays a given model from the library fully wet,
// with any further parameter values given as id=value.
// Usage: make-standalone-settings SETTINGS_FILE MODEL_PATH_IN_LIBRARY [ID=VALUE ...]
#include "state/Identifiers.h"
#include "processor/PluginProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: make-standalone-settings SETTINGS_FILE MODEL_PATH_IN_LIBRARY [ID=VALUE ...]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MemoryBlock state;
    {
        OrmalinAudioProcessor processor;
        processor.getParameterManager().setStateValue (ParameterIds::wetGain, 1.0);
        processor.getParameterManager().setStateValue (ParameterIds::dryGain, 0.0);
        processor.getParameterManager().setStateValue (HiddenParameterIds::modelPath, juce::String::fromUTF8 (argv[2]));

        for (int i = 3; i < argc; ++i)
        {
            const auto setting = juce::String::fromUTF8 (argv[i]);
            processor.getParameterManager().setStateValue (setting.upToFirstOccurrenceOf ("=", false, false),
                                                setting.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
        }

        processor.getStateInformation (state);
    }

    juce::XmlElement properties ("PROPERTIES");
    auto* audioSetup = properties.createNewChildElement ("VALUE");
    audioSetup->setAttribute ("name", "audioSetup");
    auto* device = audioSetup->createNewChildElement ("DEVICESETUP");
    device->setAttribute ("deviceType", "JACK");
    device->setAttribute ("audioOutputDeviceName", "system");
    device->setAttribute ("audioInputDeviceName", "system");
    device->setAttribute ("audioDeviceRate", 48000.0);

    const auto addValue = [&properties] (const juce::String& name, const juce::String& value)
    {
        auto* element = properties.createNewChildElement ("VALUE");
        element->setAttribute ("name", name);
        element->setAttribute ("val", value);
    };
    addValue ("shouldMuteInput", "0");
    addValue ("filterState", state.toBase64Encoding());

    const juce::File settingsFile (juce::String::fromUTF8 (argv[1]));
    settingsFile.getParentDirectory().createDirectory();
    return properties.writeTo (settingsFile) ? 0 : 1;
}
