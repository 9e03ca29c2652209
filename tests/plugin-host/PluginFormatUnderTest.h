#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One of the plug-in's formats as a host sees it: the framework's hosting code for the format,
// the bundle, and the plug-in's own saved state inside the blob that the format's host keeps.
// [message thread]
class PluginFormatUnderTest
{
public:
    enum class Kind
    {
        vst3,
        lv2
    };

    enum class Location
    {
        build, // the bundle in the build's artefacts
        home // the bundle a host finds in its default folders, kept only when it lies in HOME
    };

    // The location is home when ORMALIN_PLUGIN_LOCATION is "home" (the install test runs the
    // host's tests on the installed bundles so), else build.
    static Location locationFromEnvironment();

    explicit PluginFormatUnderTest (Kind kind, Location location = locationFromEnvironment());
    ~PluginFormatUnderTest();

    static juce::String nameOf (Kind kind);

    Kind getKind() const noexcept { return kind; }
    // The bundle folder (ormalin.vst3 or ormalin.lv2); for home, a nonexistent file when no
    // default folder in HOME holds one.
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
    juce::File findBundleInHome() const;

    Kind kind;
    Location location;
    std::unique_ptr<juce::AudioPluginFormat> format;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginFormatUnderTest)
};
