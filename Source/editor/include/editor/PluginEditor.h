#pragma once

#include "BrowserIntegration/BrowserComponent.h"
#include "BrowserIntegration/BrowserEventRouter.h"
#include "BrowserIntegration/BrowserIntegrationPluginClient.h"
#include "editor/PageStoppedView.h"
#include "telemetry/TelemetrySender.h"

#include <juce_audio_processors/juce_audio_processors.h>

class OrmalinAudioProcessor;
class ParameterManager;

// The window content: the web page that forms the whole user interface, its bridge to the
// processor, and the forwarding of the model-loading flag to the page.
class OrmalinAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::ValueTree::Listener
{
public:
    static constexpr int defaultWidth = 690;
    static constexpr int defaultHeight = 750;
    static constexpr int minimumWidth = 345;
    static constexpr int minimumHeight = 375;
    static constexpr double aspectRatio = 0.92; // width / height, equal to 690 / 750
    static constexpr int maximumRestoredWidth = 8192;

    // [message thread]
    OrmalinAudioProcessorEditor (OrmalinAudioProcessor& processorToEdit, ParameterManager& parameters);
    ~OrmalinAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // [message thread] The bridge objects, for whoever needs to observe them.
    tarnwick::BrowserIntegration::BrowserComponent& getBrowser() noexcept { return *browser; }
    tarnwick::BrowserIntegration::BrowserEventRouter& getEventRouter() noexcept { return *eventRouter; }
    // [message thread] Shown in place of the page once the web view's helper has gone.
    PageStoppedView& getPageStoppedView() noexcept { return pageStoppedView; }

private:
    // [any thread] Posts "is_model_loading" to the page when the loading flag changes.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    // [message thread, or posted there] The synchroniser watches the replaced tree: rebuild.
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // [message thread] New router and client on the current state tree; the old ones go.
    void rebuildBridge();
    // [message thread] A new web view (and so a new helper process) with its router and client.
    void openPage();
    // [message thread] The helper has gone: say so, and offer to open the page again.
    void showPageStopped();
    void reopenPage();
    void sendModelLoadingEvent (bool isLoading);
    // [message thread] A page asking for its state has started: it gets the telemetry afresh.
    void listenForPageStart();
    // [message thread] The size stored with the state (a later session opens at it), or the default.
    juce::Rectangle<int> savedSize() const;
    void rememberSize();

    ParameterManager& valueTreeState;
    OrmalinAudioProcessor& audioProcessor;
    tarnwick::BrowserIntegration::WebViewPreferences webViewPreferences;
    PageStoppedView pageStoppedView;
    // Destroyed in reverse: the router goes before the component it takes messages from.
    std::unique_ptr<tarnwick::BrowserIntegration::BrowserIntegrationPluginClient> pluginClient;
    std::unique_ptr<tarnwick::BrowserIntegration::BrowserComponent> browser;
    std::unique_ptr<tarnwick::BrowserIntegration::BrowserEventRouter> eventRouter;
    // Runs only once a page has started, and stops with the editor.
    TelemetrySender telemetry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrmalinAudioProcessorEditor)
};
