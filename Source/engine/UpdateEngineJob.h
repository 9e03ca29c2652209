#pragma once

#include <juce_core/juce_core.h>

#include <string>

class ModelLoader;
class OrmalinAudioProcessor;

// Replaces the processor's model: fades the model's output out, pauses the engine, loads the
// file, prepares it for the current settings, reports its latency, has its default controls
// applied on the message thread (for a user's choice, not for a restore), and fades back in. A
// load that fails leaves a mark on the state's root for the page. Runs on the processor's
// ModelLoader, one job at a time; a running load is never cut short.
class UpdateEngineJob
{
public:
    UpdateEngineJob (OrmalinAudioProcessor& processor, std::string modelPath, bool applyModelDefaults);
    ~UpdateEngineJob();

    // [loader thread]
    void run (const ModelLoader& loader);

private:
    // The processor is going: every wait gives up.
    bool shouldExit() const noexcept;
    void waitForFadeOut();
    void loadAndPrepare();

    OrmalinAudioProcessor& processor;
    const ModelLoader* loader = nullptr;
    std::string modelPath;
    const bool applyModelDefaults;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateEngineJob)
};
