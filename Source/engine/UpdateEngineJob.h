#pragma once

#include <juce_core/juce_core.h>

#include <string>

class OrmalinAudioProcessor;

// Replaces the processor's model: fades the model's output out, pauses the engine, loads the
// file, prepares it for the current settings, reports its latency, has its default controls
// applied on the message thread (for a user's choice, not for a restore), and fades back in. A
// load that fails leaves a mark on the state's root for the page. Runs on the processor's
// loaderPool, one job at a time; a running load is never cut short.
class UpdateEngineJob : public juce::ThreadPoolJob
{
public:
    UpdateEngineJob (OrmalinAudioProcessor& processor, std::string modelPath, bool applyModelDefaults);
    ~UpdateEngineJob() override;

    // [loader thread]
    JobStatus runJob() override;

private:
    void waitForFadeOut();
    void loadAndPrepare();

    OrmalinAudioProcessor& processor;
    std::string modelPath;
    const bool applyModelDefaults;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateEngineJob)
};
