#include "engine/UpdateEngineJob.h"

#include "engine/ModelLoader.h"
#include "processor/PluginProcessor.h"

UpdateEngineJob::UpdateEngineJob (OrmalinAudioProcessor& processorToUpdate, std::string pathOfModel, bool applyDefaults)
    : processor (processorToUpdate),
      modelPath (std::move (pathOfModel)),
      applyModelDefaults (applyDefaults)
{
}

UpdateEngineJob::~UpdateEngineJob() = default;

bool UpdateEngineJob::shouldExit() const noexcept
{
    return loader != nullptr && loader->isClosing();
}

void UpdateEngineJob::run (const ModelLoader& owner)
{
    loader = &owner;

    const juce::File modelFile (juce::String::fromUTF8 (modelPath.c_str()));
    const auto fileExists = modelFile.getFullPathName().isNotEmpty() && modelFile.existsAsFile();

    if (fileExists)
    {
        processor.postModelLoadingFlag (true);
        processor.fadeState = 1;
        waitForFadeOut();
    }

    {
        // The engine is paused and resumed under the same lock as a prepare for new device
        // settings, so neither can resume the engine while the other still drives the model.
        const juce::ScopedLock modelScope (processor.modelLock);

        if (fileExists)
        {
            processor.pipeline->engineBusy = true;
            loadAndPrepare();
            processor.postModelLoadingFlag (false);
        }

        processor.pipeline->engineBusy = false;
        processor.wakeWorker();
    }

    processor.fadeState = 2;
}

void UpdateEngineJob::waitForFadeOut()
{
    // Offline the fade runs at the render's pace, not the clock's: give it longer, so that where
    // the load cuts in never depends on how fast the machine renders.
    const auto attempts = processor.isNonRealtime() ? 5000 : 200;

    for (int attempt = 0; attempt < attempts && ! processor.fadedOut && ! shouldExit(); ++attempt)
        juce::Thread::sleep (1);
}

void UpdateEngineJob::loadAndPrepare()
{
    // The load runs on the inference thread, the only one that calls the model; the task owns
    // what it uses, since it may outlive this job when the model stalls.
    auto result = std::make_shared<ModelEngine::LoadResult>();
    const auto done = processor.worker->run ([result, path = modelPath] (ModelEngine& engine) { *result = engine.load (path); },
                                             [this] { return shouldExit(); });

    if (! done)
    {
        if (! shouldExit())
            processor.reportStall ("while " + juce::String::fromUTF8 (modelPath.c_str()) + " was loaded");
        processor.postModelLoadOutcome (modelPath, true, "the engine is stalled: a model call has not returned");
        processor.duplicateLoads.forgetFailed (juce::File (juce::String::fromUTF8 (modelPath.c_str())));
        return;
    }

    processor.logger->logMessage (juce::String::fromUTF8 (result->errorText.c_str()));

    // Posted before the loading flag falls, so the page never shows a failed model as in use.
    processor.postModelLoadOutcome (modelPath, ! result->ok, result->reason);

    if (! result->ok)
    {
        processor.duplicateLoads.forgetFailed (juce::File (juce::String::fromUTF8 (modelPath.c_str())));
        return;
    }

    // Before the first prepare these are -1: the step then only takes the model's delays.
    if (! processor.runSettingsStep (processor.preparedSampleRate.load(), processor.preparedBlockSize.load(), [this] { return shouldExit(); }))
        return;

    if (! applyModelDefaults)
        return;

    auto defaultsError = std::make_shared<std::string>();
    auto defaultsRead = std::make_shared<bool> (false);

    if (! processor.worker->run ([defaultsError, defaultsRead] (ModelEngine& engine) { *defaultsRead = engine.readDefaults (*defaultsError); },
                                 [this] { return shouldExit(); }))
        return;

    if (*defaultsRead)
        processor.postModelDefaults();
    else
        processor.logger->logMessage (juce::String::fromUTF8 (defaultsError->c_str()));
}
