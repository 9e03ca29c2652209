#pragma once

#include "BrowserIntegration/BrowserEventRouter.h"
#include "BrowserIntegration/BrowserIntegrationPluginClient.h"
#include "processor/PluginProcessor.h"
#include "telemetry/TelemetrySender.h"

// The editor's bridge for the soak: the real router, plug-in client and telemetry, with a page
// that sends requests on a schedule and counts what it receives. Model swaps go through it as
// the page's "model_path" request.
class SoakPage : private tarnwick::BrowserIntegration::PageConnection
{
public:
    // [message thread]
    SoakPage (OrmalinAudioProcessor& processor, juce::StringArray modelsToSwap, double swapSeconds);

    // Sends the requests due by this time since the start. [message thread]
    void update (double elapsedSeconds);

    long long requestsSent = 0, messagesReceived = 0, modelSwaps = 0;

private:
    void sendMessage (const juce::var& message) override;
    void request (const juce::String& name, juce::DynamicObject* data);
    void fileRequests();

    juce::StringArray models;
    const double swapSeconds;
    double nextSwap = 0.0, nextParameter = 0.0, nextFiles = 0.0, nextInit = 0.0;
    juce::Random random { 23 };
    int uid = 0;

    tarnwick::BrowserIntegration::BrowserEventRouter router { *this };
    tarnwick::BrowserIntegration::BrowserIntegrationPluginClient client;
    TelemetrySender telemetry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoakPage)
};
