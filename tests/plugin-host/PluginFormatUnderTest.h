#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One of the plug-in's formats as a host sees it: the framework's hosting code for the format,
// the built bundle, and the plug-in's own saved state inside the blob that the format's host
// keeps. [message thread]
class PluginFormatUnderTest
{
public:
    enum class Kind
    {
        vst3,
        lv2
    };

    explicit PluginFormatUnderTest (Kind kind);
    ~PluginFormatUnderTest();

    static juce::String nameOf (Kind kind);

    Kind getKind() const noexcept { return kind; }
    // The bundle folder (ormalin.vst3 or ormalin.lv2).
    juce::File getBundle() const;
    // The web-view helper program the bundle carries.
    juce::File getHelperProgram() const;

    // What a host's scan finds for the bundle; empty when it finds nothing.
    juce::OwnedArray<juce::PluginDescription> scan();
    // A new instance, or nullptr with the host's reason in errorMessage.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description, juce::String& errorMessage);

    // The plug-in's own state document inside a blob from the hosted instance's
    // getStateInformation; nullptr when the blob holds none.
    std::unique_ptr<juce::XmlElement> readPluginState (const juce::MemoryBlock& hostBlob) const;
    // The same host blob with the plug-in's own state replaced by the given document.
    juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostBlob, const juce::XmlElement& pluginState) const;

private:
    Kind kind;
    std::unique_ptr<juce::AudioPluginFormat> format;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginFormatUnderTest)
};
