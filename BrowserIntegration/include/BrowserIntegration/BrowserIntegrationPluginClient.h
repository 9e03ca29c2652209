#pragma once

#include "BrowserIntegration/BrowserEventRouter.h"
#include "BrowserIntegration/BrowserValueTreeSynchroniser.h"
#include "BrowserIntegration/ConfinedFolder.h"
#include "state/Identifiers.h"
#include "state/ParameterManager.h"

#include <functional>
#include <memory>

namespace tarnwick::BrowserIntegration
{
// The native side of the page's requests. Registers them on the router under "<name>::<request>",
// answers through emitEvent (also prefixed), and mirrors the parameter state tree into the page
// through its own synchroniser. Every request body runs on the message thread.
class BrowserIntegrationPluginClient : private juce::ValueTree::Listener
{
public:
    // Opens an address that has passed the scheme check; true when the system took it.
    using BrowserLauncher = std::function<bool (const juce::String& address)>;

    // [message thread] Registers nothing by itself: call registerHandlers.
    BrowserIntegrationPluginClient (BrowserEventRouter& router,
                                    ParameterManager& parameters,
                                    const juce::File& appDataFolder = ::appDataFolder,
                                    const juce::String& name = "Plugin");
    // [message thread] Unsent tree changes are dropped; gestures the page left open are ended.
    ~BrowserIntegrationPluginClient() override;

    // The page's requests in the order they are registered.
    static const juce::StringArray requestNames;

    // The largest file that "readFileHandler" reads or "saveFileHandler" writes: the whole of it
    // and its Base64 text are held in memory on the message thread.
    static constexpr juce::int64 maxFileBytes = (juce::int64) 512 * 1024 * 1024;

    // [message thread]
    void registerHandlers();
    void emitEvent (const juce::String& eventName, const juce::var& data);
    void addListener (const juce::String& eventName, BrowserEventRouter::Handler handler);

    //==============================================================================
    // Request bodies. [message thread]
    void init (juce::var data);
    void sendParameterMetadata();
    void setParameter (juce::var data);
    void setHiddenParameter (juce::var data);
    void modelPath (juce::var data);
    void fileListHandler (juce::var data);
    void readFileHandler (juce::var data);
    void saveFileHandler (juce::var data);
    void deleteFileHandler (juce::var data);
    void openBrowser (juce::var data);
    void parameterGesture (juce::var data);
    // A/B compare: make the other slot current, or copy the current one over it. No answer:
    // the page sees the outcome in the tree.
    void compareSwitch (juce::var data);
    void compareCopy (juce::var data);

    //==============================================================================
    // Replaces what opens addresses for "openBrowser" (tests and the page harness observe it).
    // [message thread]
    void setBrowserLauncher (BrowserLauncher launcher);

    // True while tree changes wait for the synchroniser's next batch. [any thread]
    bool hasUnsentChanges() const;

private:
    // [any thread] The state tree was replaced (a restore): mirror the new one, whole.
    void valueTreeRedirected (juce::ValueTree& tree) override;
    // [message thread] A synchroniser on the current tree, with the whole tree queued for the page;
    // what the previous one still held belonged to the replaced tree and is dropped.
    void mirrorCurrentTree();
    // [message thread] Ends every gesture the page began and has not ended.
    void endOpenGestures();

    // True when a resolved file target lies in the library's "models" folder.
    bool isInModelsFolder (const juce::File& resolvedFile) const;

    // The hidden parameter ("PARAMX" child) with this id, or an invalid tree.
    juce::ValueTree findHiddenParameter (const juce::String& id) const;
    // Stores the text and moves the child last, so the page receives it whole again.
    void storeAndMoveLast (juce::ValueTree child, const juce::String& value);

    const juce::String name;
    BrowserEventRouter& router;
    ParameterManager& parameters;
    std::unique_ptr<BrowserValueTreeSynchroniser> synchroniser;
    const ConfinedFolder library;
    BrowserLauncher launchBrowser;
    juce::Array<juce::AudioProcessorParameter*> openGestures; // [message thread]

    JUCE_DECLARE_WEAK_REFERENCEABLE (BrowserIntegrationPluginClient)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserIntegrationPluginClient)
};
} // namespace tarnwick::BrowserIntegration
