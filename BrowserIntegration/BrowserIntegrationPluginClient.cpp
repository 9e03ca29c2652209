/*
 * Connects the page's requests to the plug-in's parameter state. Each request name is registered
 * on the router against one member function, under the client's name and "::"; replies and events
 * go back with the same prefix. A BrowserValueTreeSynchroniser mirrors the parameter tree to the
 * page and is rebuilt whenever the tree is replaced. Work on the tree happens under the manager's
 * tree lock. A starting page sends "init" and receives parameter metadata, followed by a full
 * snapshot.
 */
#include "BrowserIntegration/BrowserIntegrationPluginClient.h"

#include "BrowserIntegration/RequestFields.h"
#include "BrowserIntegration/SystemBrowser.h"

namespace tarnwick::BrowserIntegration
{
// The order must match the member-function table in registerHandlers: the name at index i is bound
// to the body at index i.
const juce::StringArray BrowserIntegrationPluginClient::requestNames {
    "init",
    "readFileHandler",
    "saveFileHandler",
    "deleteFileHandler",
    "fileListHandler",
    "openBrowser",
    "model_path",
    "setParameter",
    "setHiddenParameter",
    "parameterGesture",
    "compareSwitch",
    "compareCopy"
};

BrowserIntegrationPluginClient::BrowserIntegrationPluginClient (BrowserEventRouter& routerToUse,
                                                                ParameterManager& parametersToUse,
                                                                const juce::File& appDataFolderToUse,
                                                                const juce::String& nameToUse)
    : name (nameToUse), router (routerToUse), parameters (parametersToUse), library (appDataFolderToUse), launchBrowser (&SystemBrowser::launch)
{
    // The lock spans the check, the synchroniser's creation and the listener's registration, so
    // all three see the same tree.
    const juce::ScopedLock lock (parameters.getTreeLock());

    // Built after a restore (an editor rebuilding its bridge, or opened later): the page still
    // holds the tree from before it, so it gets the whole tree. A first page asks with "init".
    if (parameters.holdsReplacedState())
        mirrorCurrentTree();
    else
        synchroniser = std::make_unique<BrowserValueTreeSynchroniser> (parameters.state, "PARAMETERS", router);

    // On the manager's own tree: only that one hears of its replacement.
    parameters.state.addListener (this);
}

BrowserIntegrationPluginClient::~BrowserIntegrationPluginClient()
{
    const juce::ScopedLock lock (parameters.getTreeLock());
    parameters.state.removeListener (this);
    synchroniser.reset(); // its listener leaves the tree under the lock too
    // Gestures still open are ended here, since no page can end them once the client is gone.
    endOpenGestures();
}

void BrowserIntegrationPluginClient::registerHandlers()
{
    using Body = void (BrowserIntegrationPluginClient::*) (juce::var);
    const Body bodies[] = { &BrowserIntegrationPluginClient::init,
                            &BrowserIntegrationPluginClient::readFileHandler,
                            &BrowserIntegrationPluginClient::saveFileHandler,
                            &BrowserIntegrationPluginClient::deleteFileHandler,
                            &BrowserIntegrationPluginClient::fileListHandler,
                            &BrowserIntegrationPluginClient::openBrowser,
                            &BrowserIntegrationPluginClient::modelPath,
                            &BrowserIntegrationPluginClient::setParameter,
                            &BrowserIntegrationPluginClient::setHiddenParameter,
                            &BrowserIntegrationPluginClient::parameterGesture,
                            &BrowserIntegrationPluginClient::compareSwitch,
                            &BrowserIntegrationPluginClient::compareCopy };
    // The static_assert pins the table at twelve entries and the jassert ties it to requestNames,
    // so a new request must be added to both, in the same order.
    static_assert (std::size (bodies) == 12);
    jassert (requestNames.size() == (int) std::size (bodies));

    // Each lambda holds the client and a member pointer; (client->*body) calls that member with
    // the request's data.
    for (size_t i = 0; i < std::size (bodies); ++i)
        addListener (requestNames[(int) i], [client = this, body = bodies[i]] (juce::var data)
                     { (client->*body) (std::move (data)); });
}

void BrowserIntegrationPluginClient::emitEvent (const juce::String& eventName, const juce::var& data)
{
    // For a client named "Synth", the event "parameterMetadata" goes out as
    // "Synth::parameterMetadata"; addListener prefixes incoming names the same way.
    router.emitEvent (name + "::" + eventName, data);
}

void BrowserIntegrationPluginClient::addListener (const juce::String& eventName, BrowserEventRouter::Handler handler)
{
    router.addListener (name + "::" + eventName, std::move (handler));
}

void BrowserIntegrationPluginClient::setBrowserLauncher (BrowserLauncher launcher)
{
    launchBrowser = std::move (launcher);
}

bool BrowserIntegrationPluginClient::hasUnsentChanges() const
{
    // No null check is made, because the constructor and mirrorCurrentTree both leave a
    // synchroniser in place.
    return synchroniser->hasPendingChanges();
}

//==============================================================================
void BrowserIntegrationPluginClient::valueTreeRedirected (juce::ValueTree&)
{
    // On the message thread the mirror is rebuilt at once.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        mirrorCurrentTree();
        return;
    }

    // A host restoring from another thread: the synchroniser's timer belongs to the message thread.
    juce::MessageManager::callAsync ([client = juce::WeakReference<BrowserIntegrationPluginClient> (this)]
                                     {
                                         // The weak reference makes the callback a no-op when the
                                         // client was destroyed before it ran.
                                         if (client != nullptr)
                                             client->mirrorCurrentTree(); });
}

void BrowserIntegrationPluginClient::mirrorCurrentTree()
{
    // Records of the old tree address children by their old places: none may follow the new
    // tree, so the old synchroniser goes with everything it still held.
    const juce::ScopedLock lock (parameters.getTreeLock());
    // Resetting first makes the old synchroniser leave the tree before the new one joins it.
    synchroniser.reset();
    synchroniser = std::make_unique<BrowserValueTreeSynchroniser> (parameters.state, "PARAMETERS", router);
    // The new tree is sent whole, because the page still holds the old one.
    synchroniser->sendFullSyncCallback();
}

//==============================================================================
void BrowserIntegrationPluginClient::init (juce::var)
{
    // The lock keeps the tree from being replaced between the metadata and the snapshot.
    const juce::ScopedLock lock (parameters.getTreeLock());

    // A page that (re)starts cannot end what an earlier page began.
    endOpenGestures();
    // The metadata goes first, so the page knows each parameter's type and range before any values
    // arrive.
    sendParameterMetadata();
    // The snapshot joins the synchroniser's next batch, so it always follows the metadata.
    synchroniser->sendFullSyncCallback();
}

void BrowserIntegrationPluginClient::sendParameterMetadata()
{
    juce::Array<juce::var> entries;
    const auto& tree = parameters.state;

    // An invalid tree yields an empty list, which is still sent so the page gets a reply.
    if (tree.isValid())
    {
        for (const auto& child : tree)
        {
            const auto id = child.getProperty ("id").toString();
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("id", id);

            // A child whose id names no parameter, or a parameter of none of the four types below,
            // is sent with its id alone.
            auto* parameter = parameters.getParameter (id);

            if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
            {
                const auto& range = floatParameter->range;
                entry->setProperty ("type", "float");
                entry->setProperty ("label", floatParameter->getLabel());
                entry->setProperty ("min", (double) range.start);
                entry->setProperty ("max", (double) range.end);
                // The step is the range's interval; in the framework's ranges, 0 means continuous.
                entry->setProperty ("step", (double) range.interval);
            }
            else if (auto* intParameter = dynamic_cast<juce::AudioParameterInt*> (parameter))
            {
                const auto range = intParameter->getNormalisableRange();
                const auto minimum = (int) range.start;
                entry->setProperty ("type", "int");
                entry->setProperty ("label", intParameter->getLabel());
                entry->setProperty ("min", minimum);
                // The maximum is raised to at least the minimum: a range stored as 5..3 is
                // reported as 5..5.
                entry->setProperty ("max", juce::jmax (minimum, (int) range.end));
                entry->setProperty ("step", 1);
            }
            else if (auto* boolParameter = dynamic_cast<juce::AudioParameterBool*> (parameter))
            {
                entry->setProperty ("type", "bool");
                entry->setProperty ("label", boolParameter->getLabel());
            }
            else if (auto* choiceParameter = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            {
                juce::Array<juce::var> choices;
                // The choices keep the parameter's own order, so position i in the list is choice
                // i.
                for (const auto& choice : choiceParameter->choices)
                    choices.add (choice);

                entry->setProperty ("type", "choice");
                entry->setProperty ("choices", choices);
                entry->setProperty ("label", choiceParameter->getLabel());
            }

            entries.add (juce::var (entry));
        }
    }

    // The metadata is sent as one array, in the tree's child order.
    emitEvent ("parameterMetadata", entries);
}
} // namespace tarnwick::BrowserIntegration
