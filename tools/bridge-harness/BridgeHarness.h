#pragma once

#include "BrowserIntegration/BrowserEventRouter.h"
#include "BrowserIntegration/BrowserIntegrationPluginClient.h"
#include "processor/PluginProcessor.h"
#include "SignalPlayer.h"
#include "StdoutPage.h"
#include "telemetry/TelemetrySender.h"

// The native side of the page without a web view: a real processor, the router, the plug-in
// client and its synchroniser, with the page replaced by standard output.
class BridgeHarness : private juce::ValueTree::Listener,
                      private juce::AudioProcessorParameter::Listener
{
public:
    // [message thread]
    BridgeHarness();
    ~BridgeHarness() override;

    // Hands one line of page input to the router. Lines that are not JSON are reported on
    // standard error and skipped. [message thread]
    void handleLine (const std::string& line, int lineNumber);

    // Runs the message loop until model loads have finished and every tree change has been
    // sent, so that what one message causes is written before the next is read. [message thread]
    void settle();

private:
    // Forwards the model-loading flag to the page as the editor does.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // What a host's automation sees of the parameters, reported on standard error as
    // "host: <id> begin|end" and "host: <id> value <value>". [message thread]
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // The host's state save and restore, asked for by "Harness::saveState" (answered with
    // "Harness::state", the state in Base64) and "Harness::restoreState" (data: such a text);
    // the host's audio, "Harness::play" (data: "seconds", "frequency", "amplitude").
    void registerHostCommands();

    OrmalinAudioProcessor processor;
    StdoutPage page;
    tarnwick::BrowserIntegration::BrowserEventRouter router { page };
    tarnwick::BrowserIntegration::BrowserIntegrationPluginClient client { router, processor.getParameterManager() };
    // As the editor's: frames flow once the page has sent "init".
    TelemetrySender telemetry { processor.getEngine(), processor.getInputLevels(), processor.getOutputLevels(), [this] (const juce::var& frame)
                                { router.emitEvent ("telemetry", frame); } };
    SignalPlayer player { processor };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeHarness)
};
