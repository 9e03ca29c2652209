// The page's messages: each line of the input is one message's JSON text, parsed as the web view's
// messages are and handed to the router, which runs the plug-in client's requests on the real
// processor and the user's library (in the isolated HOME). Nothing may crash; parameters stay
// finite; nothing outside the library changes (a folder beside it is watched, and links lead
// there); every reply can be written as a script URL; and the state the messages leave, once
// restored, saves and restores to the same blob.
#include "FuzzSupport.h"

#include "BrowserIntegration/BrowserEventRouter.h"
#include "BrowserIntegration/BrowserIntegrationPluginClient.h"
#include "BrowserIntegration/BrowserMessageCodec.h"
#include "processor/PluginProcessor.h"
#include "state/Identifiers.h"

namespace
{
using namespace tarnwick::BrowserIntegration;

// Writes every message as the web view would receive it.
struct ScriptUrlPage : PageConnection
{
    void sendMessage (const juce::var& message) override
    {
        if (! message.getProperty ("eventType", {}).isString())
            FuzzSupport::fail ("a reply without an event type: " + juce::JSON::toString (message, true));

        BrowserMessageCodec::makeScriptUrl ("receive", message);
    }
};

const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
const auto outside = home.getChildFile ("outside");
const juce::String sentinelText ("not the library's");

// The library as each input finds it: a model, a preset, and links that lead outside it.
void resetLibrary()
{
    appDataFolder.deleteRecursively();
    appDataFolder.getChildFile ("models").createDirectory();
    appDataFolder.getChildFile ("presets").createDirectory();
    appDataFolder.getChildFile ("models/readme.txt").replaceWithText ("not a model");
    appDataFolder.getChildFile ("presets/a.json").replaceWithText ("{\"p1\": 0.5}");
    outside.getChildFile ("sentinel.txt").createSymbolicLink (appDataFolder.getChildFile ("models/link.pt"), true);
    outside.createSymbolicLink (appDataFolder.getChildFile ("presets/escape"), true);
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

juce::StringArray homeNames; // as the run found HOME

void checkOutsideUntouched()
{
    if (namesIn (outside) != juce::StringArray ("sentinel.txt") || outside.getChildFile ("sentinel.txt").loadFileAsString() != sentinelText)
        FuzzSupport::fail ("the folder beside the library changed: " + namesIn (outside).joinIntoString (", "));
    if (namesIn (home) != homeNames)
        FuzzSupport::fail ("HOME now holds " + namesIn (home).joinIntoString (", "));
}

juce::MemoryBlock saved (OrmalinAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    outside.createDirectory();
    outside.getChildFile ("sentinel.txt").replaceWithText (sentinelText);
    home.getChildFile (".config").createDirectory();
    homeNames = namesIn (home);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* processor = new OrmalinAudioProcessor();
    static const auto initial = saved (*processor);

    // Every input starts from the same state and library.
    processor->setStateInformation (initial.getData(), (int) initial.getSize());
    FuzzSupport::waitForLoads (*processor);
    resetLibrary();

    {
        ScriptUrlPage page;
        BrowserEventRouter router (page);
        BrowserIntegrationPluginClient client (router, processor->getParameterManager());
        client.registerHandlers();
        client.setBrowserLauncher ([] (const juce::String& address)
                                   { return address.isNotEmpty(); });

        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

        for (const auto& line : juce::StringArray::fromLines (text))
        {
            page.onMessage (BrowserMessageCodec::parseMessage (line));
            FuzzSupport::waitForLoads (*processor);
            FuzzSupport::checkParameters (*processor, "a page message");
        }
    }

    checkOutsideUntouched();

    // A restore normalises once (the model-loading flag, which a page may set, starts false);
    // from then on the state must restore to itself.
    for (const auto comparing : { false, true })
    {
        const auto first = saved (*processor);
        processor->setStateInformation (first.getData(), (int) first.getSize());
        FuzzSupport::waitForLoads (*processor);

        if (const auto second = saved (*processor); comparing && second != first)
            FuzzSupport::fail ("the state the page left does not restore to itself:\n" + first.toString() + "\n---\n" + second.toString());
    }

    return 0;
}
