/*
 * Wraps the framework's VST3 or LV2 hosting code around one bundle of the plug-in, found either at
 * build-time paths or in a host's default folders under HOME. scan finds the plug-in as that
 * format's host would, createInstance loads it, and readPluginState and withPluginState unpack and
 * repack the plug-in's own XML state inside the blob the host keeps. The format object is chosen
 * once in the constructor and used by every method. For home, the bundle is looked up again on
 * each call.
 */
#include "PluginFormatUnderTest.h"

namespace
{
juce::File lv2Bundle()
{
    return juce::File (ORMALIN_LV2_FOLDER).getChildFile ("ormalin.lv2");
}

// The plug-in's blob is "VC2!", a length, the XML text and a zero byte; a format may append
// its own data after it.
size_t lengthOfPluginBlob (const juce::MemoryBlock& blob)
{
    // Too short for the 4-byte tag and the 4-byte length: 0, so withPluginState keeps the whole
    // old component state after the new blob.
    if (blob.getSize() < 8)
        return 0;

    // Example: a length field of 100 gives 8 + 100 + 1 = 109 bytes; jmin keeps a truncated blob
    // from reaching past its end.
    return juce::jmin (blob.getSize(), 8 + (size_t) juce::ByteOrder::littleEndianInt (blob.begin() + 4) + 1);
}

// The VST3 host keeps the component's stream, base64-encoded, in an XML document.
struct Vst3HostBlob
{
    explicit Vst3HostBlob (const juce::MemoryBlock& hostBlob)
        : document (juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize()))
    {
        // component stays null unless an IComponent child exists and its text decodes; callers
        // then return nullptr or the blob unchanged.
        if (auto* element = document != nullptr ? document->getChildByName ("IComponent") : nullptr)
            if (componentState.fromBase64Encoding (element->getAllSubText()))
                component = element;
    }

    std::unique_ptr<juce::XmlElement> document;
    juce::XmlElement* component = nullptr;
    juce::MemoryBlock componentState;
};

// The LV2 host keeps a Turtle document; the plug-in's blob is one string property in it, in the
// framework's base64 text (which has no quote characters).
struct Lv2HostBlob
{
    explicit Lv2HostBlob (const juce::MemoryBlock& hostBlob)
        : text (hostBlob.toString())
    {
        const auto property = text.indexOf (juce::String (ORMALIN_LV2_URI) + ":StateString>");
        // Both a missing property (-1) and a missing quote (-1 + 1 = 0) leave start <= 0, which
        // marks the property as not found.
        start = property < 0 ? -1 : text.indexOfChar (property, '"') + 1;
        end = start <= 0 ? -1 : text.indexOfChar (start, '"');

        // Requires at least one character between the quotes.
        if (end > start)
            found = pluginBlob.fromBase64Encoding (text.substring (start, end));
    }

    juce::String text;
    int start = -1, end = -1;
    bool found = false;
    juce::MemoryBlock pluginBlob;
};
} // namespace

PluginFormatUnderTest::Location PluginFormatUnderTest::locationFromEnvironment()
{
    // Unset or any other value gives build.
    return juce::SystemStats::getEnvironmentVariable ("ORMALIN_PLUGIN_LOCATION", {}) == "home" ? Location::home : Location::build;
}

PluginFormatUnderTest::PluginFormatUnderTest (Kind kindToTest, Location locationToTest)
    : kind (kindToTest), location (locationToTest)
{
    // Every kind other than vst3 gets the LV2 hosting code.
    if (kind == Kind::vst3)
        format = std::make_unique<juce::VST3PluginFormat>();
    else
        format = std::make_unique<juce::LV2PluginFormat>();
}

PluginFormatUnderTest::~PluginFormatUnderTest() = default;

juce::String PluginFormatUnderTest::nameOf (Kind kind)
{
    return kind == Kind::vst3 ? "VST3" : "LV2";
}

juce::File PluginFormatUnderTest::getBundle() const
{
    // Looked up on each call, so the result follows an install or uninstall made between calls.
    if (location == Location::home)
        return findBundleInHome();

    return kind == Kind::vst3 ? juce::File (ORMALIN_VST3_BUNDLE) : lv2Bundle();
}

juce::File PluginFormatUnderTest::findBundleInHome() const
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto name = kind == Kind::vst3 ? "ormalin.vst3" : "ormalin.lv2";
    const auto folders = format->getDefaultLocationsToSearch();

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        // The first default folder that holds the bundle and lies under HOME wins; folders outside
        // HOME are passed over.
        const auto bundle = folders[i].getChildFile (name);

        if (bundle.isDirectory() && bundle.isAChildOf (home))
            return bundle;
    }

    // A path under HOME that does not exist, so exists() and isDirectory() are false while the
    // bundle name is kept.
    return home.getChildFile ("no-installed-bundle").getChildFile (name);
}

juce::File PluginFormatUnderTest::getHelperProgram() const
{
    // A VST3 bundle keeps its resources under Contents; an LV2 bundle keeps them at its top level.
    const auto resources = kind == Kind::vst3 ? getBundle().getChildFile ("Contents/Resources")
                                              : getBundle().getChildFile ("Resources");
    return resources.getChildFile ("webview/ormalin-webview");
}

juce::OwnedArray<juce::PluginDescription> PluginFormatUnderTest::scan()
{
    juce::OwnedArray<juce::PluginDescription> found;

    // A copy elsewhere on the machine (a system-wide install) is not the one under test.
    if (location == Location::home && ! getBundle().isDirectory())
        return found;

    // For build, VST3 never uses this path: it goes to its bundle file directly below.
    const auto folders = location == Location::home ? format->getDefaultLocationsToSearch()
                                                    : juce::FileSearchPath (juce::String (ORMALIN_LV2_FOLDER));

    if (kind == Kind::vst3)
    {
        if (location == Location::build)
        {
            format->findAllTypesForFile (found, getBundle().getFullPathName());
            return found;
        }

        // A host lists the bundles in its folders first; only ours in HOME count here.
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

        // Searched recursively through every default folder; each result is a bundle path, kept
        // only when it is ours and lies under HOME.
        for (const auto& path : format->searchPathsForPlugins (folders, true, false))
            if (juce::File (path).getFileName() == "ormalin.vst3" && juce::File (path).isAChildOf (home))
                format->findAllTypesForFile (found, path);

        return found;
    }

    // An LV2 host scans folders of bundles and then names the plug-in by its URI.
    const auto uris = format->searchPathsForPlugins (folders, true, false);

    // For LV2 the results are plug-in URIs, and findAllTypesForFile takes the URI in place of a
    // file.
    if (uris.contains (ORMALIN_LV2_URI))
        format->findAllTypesForFile (found, ORMALIN_LV2_URI);

    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginFormatUnderTest::createInstance (const juce::PluginDescription& description, juce::String& errorMessage)
{
    // The same rate and block size that LivePlayer plays by default.
    return format->createInstanceFromDescription (description, 48000.0, 512, errorMessage);
}

std::unique_ptr<juce::XmlElement> PluginFormatUnderTest::readPluginState (const juce::MemoryBlock& hostBlob) const
{
    if (kind == Kind::vst3)
    {
        const Vst3HostBlob blob (hostBlob);
        // nullptr when the document has no decodable IComponent, or when its state holds no XML.
        return blob.component == nullptr ? nullptr
                                         : juce::AudioProcessor::getXmlFromBinary (blob.componentState.getData(), (int) blob.componentState.getSize());
    }

    const Lv2HostBlob blob (hostBlob);
    return blob.found ? juce::AudioProcessor::getXmlFromBinary (blob.pluginBlob.getData(), (int) blob.pluginBlob.getSize())
                      : nullptr;
}

juce::MemoryBlock PluginFormatUnderTest::withPluginState (const juce::MemoryBlock& hostBlob, const juce::XmlElement& pluginState) const
{
    juce::MemoryBlock replacement;
    // The new blob starts as the given document in the framework's binary form.
    juce::AudioProcessor::copyXmlToBinary (pluginState, replacement);

    if (kind == Kind::vst3)
    {
        Vst3HostBlob blob (hostBlob);

        if (blob.component == nullptr)
            return hostBlob;

        // Keep what the format appended after the plug-in's own blob.
        const auto ownLength = lengthOfPluginBlob (blob.componentState);
        // Example: a 150-byte component state whose own blob is 109 bytes carries its last 41
        // bytes over, after the new blob.
        replacement.append (blob.componentState.begin() + ownLength, blob.componentState.getSize() - ownLength);
        // The text is replaced in place, so the rest of the host's document is kept as it was.
        blob.component->deleteAllTextElements();
        blob.component->addTextElement (replacement.toBase64Encoding());

        juce::MemoryBlock result;
        // Re-encoded in the same binary form that Vst3HostBlob reads back through
        // getXmlFromBinary.
        juce::AudioProcessor::copyXmlToBinary (*blob.document, result);
        return result;
    }

    const Lv2HostBlob blob (hostBlob);

    if (! blob.found)
        return hostBlob;

    // Only the text between the quotes changes; the rest of the Turtle document stays as the host
    // wrote it.
    const auto text = blob.text.replaceSection (blob.start, blob.end - blob.start, replacement.toBase64Encoding());
    // getNumBytesAsUTF8 leaves out the terminating zero, so the blob holds just the text.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
