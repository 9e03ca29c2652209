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

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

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
void layOutLibrary()
{
    appDataFolder.deleteRecursively();
    appDataFolder.getChildFile ("models").createDirectory();
    appDataFolder.getChildFile ("presets").createDirectory();
    appDataFolder.getChildFile ("models/readme.txt").replaceWithText ("not a model");
    appDataFolder.getChildFile ("presets/a.json").replaceWithText ("{\"p1\": 0.5}");
    outside.getChildFile ("sentinel.txt").createSymbolicLink (appDataFolder.getChildFile ("models/link.pt"), true);
    outside.createSymbolicLink (appDataFolder.getChildFile ("presets/escape"), true);
}

// Tells whether anything was created, written, removed, moved or had its attributes changed in
// the library's folders since they were last watched, so that an input that left the library
// alone does not pay for laying it out again. The log beside the folders is no part of it.
class LibraryWatch
{
public:
    LibraryWatch()
        : descriptor (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor < 0)
            FuzzSupport::fail ("cannot watch the library: " + juce::String (std::strerror (errno)));
    }

    ~LibraryWatch() { close (descriptor); }

    // Watches the folders as they are now, and forgets what happened before.
    void watch()
    {
        constexpr auto changes = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM
                                 | IN_MOVED_TO | IN_MOVE_SELF | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DONT_FOLLOW;
        top = -1;

        for (const auto& folder : { appDataFolder, appDataFolder.getChildFile ("models"), appDataFolder.getChildFile ("presets") })
        {
            const auto watched = inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), changes);
            if (watched < 0)
                FuzzSupport::fail ("cannot watch " + folder.getFullPathName() + ": " + juce::String (std::strerror (errno)));
            if (top < 0)
                top = watched;
        }

        changed();
    }

    // Reads every event waiting; true when one of them is a change to the library.
    bool changed()
    {
        auto sawChange = false;
        alignas (inotify_event) char buffer[8192];

        for (;;)
        {
            const auto got = read (descriptor, buffer, sizeof (buffer));
            if (got <= 0)
                return sawChange;

            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                const auto isLog = event->wd == top && event->len > 0 && std::strcmp (event->name, "ormalin.log") == 0;
                sawChange = sawChange || (! isLog && (event->mask & IN_IGNORED) == 0);
                at += (ssize_t) sizeof (inotify_event) + event->len;
            }
        }
    }

private:
    int descriptor;
    int top = -1; // the watch on appDataFolder
};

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
// A restore normalises once (the model-loading flag, which a page may set, starts false); from
// then on the state must restore to itself.
void checkRoundTrip (OrmalinAudioProcessor& processor)
{
    for (const auto comparing : { false, true })
    {
        const auto first = saved (processor);
        processor.setStateInformation (first.getData(), (int) first.getSize());
        FuzzSupport::waitForLoads (processor);

        if (const auto second = saved (processor); comparing && second != first)
            FuzzSupport::fail ("the state the page left does not restore to itself:\n" + first.toString() + "\n---\n" + second.toString());
    }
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
    // The tree a restore of the initial state leaves, whose round trip is checked once, here.
    static const auto initialTree = []
    {
        const auto initial = saved (*processor);
        processor->setStateInformation (initial.getData(), (int) initial.getSize());
        FuzzSupport::waitForLoads (*processor);
        auto tree = processor->getParameterManager().state.createCopy();
        checkRoundTrip (*processor);
        return tree;
    }();
    static auto* stateWatch = new FuzzSupport::TreeWatch (*processor);
    static auto* libraryWatch = new LibraryWatch();
    static auto libraryLaidOut = false;

    // Every input starts from the same state and library: each laid out again when the input
    // before changed it (the tree copied in).
    static auto stateLaidOut = false;

    if (! stateLaidOut || stateWatch->changed())
    {
        FuzzSupport::restoreTree (*processor, initialTree);
        stateLaidOut = true;
    }

    stateWatch->clear();

    if (! libraryLaidOut || libraryWatch->changed())
    {
        layOutLibrary();
        libraryWatch->watch();
        libraryLaidOut = true;
    }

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

    // Parameter values the page set reach the tree when it is next copied; copied now, they show
    // as changes. A tree the messages left as it was is the initial one, whose round trip is known.
    processor->getParameterManager().copyState();

    if (stateWatch->changed())
        checkRoundTrip (*processor);

    return 0;
}
