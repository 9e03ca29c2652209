/*
 * Shows the web page as the whole window. It builds a chain of three parts: a browser component,
 * an event router on that browser and a plugin client on that router. It rebuilds this chain when
 * the state tree is replaced or when the page's helper process ends. It watches the parameter
 * state for the model-loading flag and passes each change to the page on the message thread, and
 * telemetry frames go out through whichever router exists at the moment. The window size is stored
 * in the state tree and restored, within limits, the next time the editor opens.
 */
#include "editor/PluginEditor.h"

#include "state/Identifiers.h"
#include "state/ModelLoadingFlag.h"
#include "processor/PluginProcessor.h"

using namespace tarnwick::BrowserIntegration;

namespace
{
const juce::String pluginClientName { "Plugin" };
const juce::String modelLoadingEvent { "is_model_loading" };
const juce::String telemetryEvent { "telemetry" };
const juce::String pageStartEvent { "Plugin::init" };
} // namespace

OrmalinAudioProcessorEditor::OrmalinAudioProcessorEditor (OrmalinAudioProcessor& processorToEdit, ParameterManager& parameters)
    : AudioProcessorEditor (processorToEdit),
      valueTreeState (parameters),
      audioProcessor (processorToEdit),
      webViewPreferences (WebViewPreferences::forThisProgram()),
      telemetry (processorToEdit.getEngine(), processorToEdit.getInputLevels(), processorToEdit.getOutputLevels(), [this] (const juce::var& frame)
                 {
                     // The router is briefly absent while the page is reopened, and frames that
                     // arrive then are dropped.
                     if (eventRouter != nullptr)
                         eventRouter->emitEvent (telemetryEvent, frame); })
{
    // It is added hidden and is shown only after the helper process ends.
    addChildComponent (pageStoppedView);
    pageStoppedView.onReopen = [this]
    { reopenPage(); };
    // This comes before setSize because resized dereferences browser, so the page must exist
    // first.
    openPage();

    {
        const juce::ScopedLock lock (valueTreeState.getTreeLock());
        valueTreeState.state.addListener (this);
    }

    // The constraints are set before the restored size so that size is held to them.
    getConstrainer()->setMinimumSize (minimumWidth, minimumHeight);
    getConstrainer()->setFixedAspectRatio (aspectRatio);
    const auto saved = savedSize();
    setSize (saved.getWidth(), saved.getHeight());
    setResizable (true, true);
}

juce::Rectangle<int> OrmalinAudioProcessorEditor::savedSize() const
{
    const juce::ScopedLock lock (valueTreeState.getTreeLock());
    const auto& root = valueTreeState.state;
    const auto width = (int) root.getProperty (StateIds::windowWidth, defaultWidth);

    // The height follows from the width, so a hand-edited pair cannot break the aspect ratio.
    if (width < minimumWidth || width > maximumRestoredWidth)
        return { defaultWidth, defaultHeight };

    // A stored width of 1000 gives a height of round(1000 / 0.92) = 1087.
    return { width, juce::roundToInt (width / aspectRatio) };
}

void OrmalinAudioProcessorEditor::rememberSize()
{
    const juce::ScopedLock lock (valueTreeState.getTreeLock());
    auto root = valueTreeState.state;
    // A missing property compares as its default, so a first open at the default size writes
    // nothing.
    const auto unchanged = (int) root.getProperty (StateIds::windowWidth, defaultWidth) == getWidth()
                           && (int) root.getProperty (StateIds::windowHeight, defaultHeight) == getHeight();

    if (! unchanged)
    {
        // Both values are written together, so the stored pair always comes from one size.
        root.setProperty (StateIds::windowWidth, getWidth(), nullptr);
        root.setProperty (StateIds::windowHeight, getHeight(), nullptr);
    }
}

OrmalinAudioProcessorEditor::~OrmalinAudioProcessorEditor()
{
    {
        // The listener is removed first, so no flag change reaches an editor that is halfway
        // destroyed.
        const juce::ScopedLock lock (valueTreeState.getTreeLock());
        valueTreeState.state.removeListener (this);
    }

    eventRouter.reset();
    browser.reset();
    pluginClient.reset();
}

void OrmalinAudioProcessorEditor::openPage()
{
    browser = std::make_unique<BrowserComponent> (webViewPreferences);
    eventRouter = std::make_unique<BrowserEventRouter> (*browser);
    pluginClient = std::make_unique<BrowserIntegrationPluginClient> (*eventRouter, valueTreeState, appDataFolder, pluginClientName);
    pluginClient->registerHandlers();
    listenForPageStart();

    // Runs inside the web view's own call: the component only hides here; it goes on reopening.
    browser->onHelperEnded = [this]
    { showPageStopped(); };
    browser->setBounds (getLocalBounds());
    addAndMakeVisible (*browser);
}

void OrmalinAudioProcessorEditor::showPageStopped()
{
    // The old web view stays alive but hidden until reopenPage replaces it.
    browser->setVisible (false);
    pageStoppedView.setVisible (true);
    pageStoppedView.toFront (false);
}

void OrmalinAudioProcessorEditor::reopenPage()
{
    // This uses the same teardown order as the destructor, then opens a fresh web view and with it
    // a fresh helper process.
    eventRouter.reset();
    browser.reset();
    pluginClient.reset();

    pageStoppedView.setVisible (false);
    openPage();
}

void OrmalinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void OrmalinAudioProcessorEditor::resized()
{
    browser->setBounds (getLocalBounds());
    pageStoppedView.setBounds (getLocalBounds());
    // Every resize stores the new size in the state, including the one caused by the constructor's
    // setSize.
    rememberSize();
}

void OrmalinAudioProcessorEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto isLoading = readModelLoadingFlagChange (tree, property);

    // Any other property change is ignored.
    if (! isLoading.has_value())
        return;

    // The loader may change the flag from its own thread, and the editor may be gone by the
    // time the call runs.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<OrmalinAudioProcessorEditor> (this),
                                      loading = *isLoading]
                                     {
                                         if (editor != nullptr)
                                             editor->sendModelLoadingEvent (loading); });
}

void OrmalinAudioProcessorEditor::sendModelLoadingEvent (bool isLoading)
{
    // This runs only through the call posted by valueTreePropertyChanged.
    eventRouter->emitEvent (modelLoadingEvent, isLoading);
}

void OrmalinAudioProcessorEditor::valueTreeRedirected (juce::ValueTree&)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Already on the message thread, so the rebuild happens at once rather than a cycle later.
        rebuildBridge();
        return;
    }

    // A host restoring state from another thread: the web view belongs to the message thread.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<OrmalinAudioProcessorEditor> (this)]
                                     {
                                         if (editor != nullptr)
                                             editor->rebuildBridge(); });
}

void OrmalinAudioProcessorEditor::rebuildBridge()
{
    // The new router takes the component's message callback over before the old one goes.
    auto newRouter = std::make_unique<BrowserEventRouter> (*browser);
    eventRouter = std::move (newRouter);

    // The client is rebuilt too, bound to the new router and the current state tree, and the old
    // client is destroyed on assignment.
    auto newClient = std::make_unique<BrowserIntegrationPluginClient> (*eventRouter, valueTreeState, appDataFolder, pluginClientName);
    pluginClient = std::move (newClient);
    pluginClient->registerHandlers();
    // The new router has no listeners yet, so the page-start hook must be added again.
    listenForPageStart();
}

void OrmalinAudioProcessorEditor::listenForPageStart()
{
    // After the client's own handler: the page gets its parameters before the first frame.
    eventRouter->addListener (pageStartEvent, [this] (juce::var)
                              { telemetry.pageStarted(); });
}
