#pragma once

#include "engine/InferenceEngine.h"

#include <juce_core/juce_core.h>

#include <string>

class ModelLoader;

// Replaces the engine's model: fades the model's output out, pauses the engine, loads the
// file, prepares it for the current settings, reports its latency, hands the model's default
// controls to the owner (for a user's choice, not for a restore), and fades back in. A path
// that names anything but a regular file is refused without being opened; an empty path
// fades the loaded model out and unloads it. Runs on the engine's
// ModelLoader, one job at a time; a running load is never cut short.
class UpdateEngineJob
{
public:
    UpdateEngineJob (InferenceEngine::Impl& engine, std::string modelPath, bool applyModelDefaults);
    ~UpdateEngineJob();

    // [loader thread]
    void run (const ModelLoader& loader);

private:
    // The engine is going: every wait gives up.
    bool shouldExit() const noexcept;
    void waitForFadeOut();
    void loadAndPrepare();
    void unload();
    void refuse (const std::string& reason);

    InferenceEngine::Impl& engine;
    const ModelLoader* loader = nullptr;
    std::string modelPath;
    const bool applyModelDefaults;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateEngineJob)
};
