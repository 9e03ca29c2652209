#include "engine/UpdateEngineJob.h"

#include "engine/InferenceEngineImpl.h"
#include "engine/ModelLoader.h"
#include "engine/RegularFile.h"

UpdateEngineJob::UpdateEngineJob (InferenceEngine::Impl& engineToUpdate, std::string pathOfModel, bool applyDefaults)
    : engine (engineToUpdate),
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
    const auto exists = modelFile.getFullPathName().isNotEmpty() && modelFile.exists();

    // A pipe, a device, a socket or a folder: refused before anything fades or opens it.
    if (const auto refusal = exists ? describeNonRegularFile (modelPath) : std::string(); ! refusal.empty())
    {
        refuse (refusal);
        return;
    }

    // An empty path chooses no model: the one playing fades out and goes.
    const auto unloads = modelPath.empty() && engine.model->loaded;

    // A file that went after it was admitted loads nothing: a request for it once it is back
    // must go ahead.
    if (! exists && ! modelPath.empty())
        engine.duplicateLoads.forgetFailed (modelFile);

    if (exists || unloads)
    {
        if (exists)
            engine.listener.modelLoadingChanged (true);
        engine.fadeState = 1;
        waitForFadeOut();
    }

    {
        // The engine is paused and resumed under the same lock as a prepare for new device
        // settings, so neither can resume the engine while the other still drives the model.
        const juce::ScopedLock modelScope (engine.modelLock);

        if (exists || unloads)
        {
            engine.pipeline->engineBusy = true;

            if (exists)
            {
                loadAndPrepare();
                engine.listener.modelLoadingChanged (false);
            }
            else
            {
                unload();
            }
        }

        engine.pipeline->engineBusy = false;
        engine.wakeWorker();
    }

    engine.fadeState = 2;
}

void UpdateEngineJob::refuse (const std::string& reason)
{
    const auto text = "error loading the model\n" + reason;
    engine.listener.engineLog (juce::String::fromUTF8 (text.c_str()));
    engine.listener.engineAlert (juce::String::fromUTF8 (text.c_str()));
    engine.listener.modelLoadFinished (modelPath, true, reason);
    engine.duplicateLoads.forgetFailed (juce::File (juce::String::fromUTF8 (modelPath.c_str())));
}

void UpdateEngineJob::waitForFadeOut()
{
    // Offline the fade runs at the render's pace, not the clock's: give it longer, so that where
    // the load cuts in never depends on how fast the machine renders.
    const auto attempts = engine.pipeline->offline ? 5000 : 200;

    for (int attempt = 0; attempt < attempts && ! engine.fadedOut && ! shouldExit(); ++attempt)
        juce::Thread::sleep (1);
}

void UpdateEngineJob::unload()
{
    if (! engine.worker->run ([] (ModelEngine& model) { model.unload(); }, [this] { return shouldExit(); }))
    {
        if (! shouldExit())
            engine.reportStall ("while the model was unloaded");
        return;
    }

    // The delays fall to none: the settings step takes them and reports the latency.
    engine.runSettingsStep (engine.preparedSampleRate.load(), engine.preparedBlockSize.load(), [this] { return shouldExit(); });
}

void UpdateEngineJob::loadAndPrepare()
{
    // The load runs on the inference thread, the only one that calls the model; the task owns
    // what it uses, since it may outlive this job when the model stalls.
    auto result = std::make_shared<ModelEngine::LoadResult>();
    const auto done = engine.worker->run ([result, path = modelPath] (ModelEngine& model) { *result = model.load (path); },
                                          [this] { return shouldExit(); });

    if (! done)
    {
        if (! shouldExit())
            engine.reportStall ("while " + juce::String::fromUTF8 (modelPath.c_str()) + " was loaded");
        engine.listener.modelLoadFinished (modelPath, true, "the engine is stalled: a model call has not returned");
        engine.duplicateLoads.forgetFailed (juce::File (juce::String::fromUTF8 (modelPath.c_str())));
        return;
    }

    engine.listener.engineLog (juce::String::fromUTF8 (result->errorText.c_str()));

    if (! result->alertText.empty())
        engine.listener.engineAlert (juce::String::fromUTF8 (result->alertText.c_str()));

    // Told before the loading flag falls, so the page never shows a failed model as in use.
    engine.listener.modelLoadFinished (modelPath, ! result->ok, result->reason);

    if (! result->ok)
    {
        engine.duplicateLoads.forgetFailed (juce::File (juce::String::fromUTF8 (modelPath.c_str())));
        return;
    }

    // Before the first prepare these are -1: the step then only takes the model's delays.
    if (! engine.runSettingsStep (engine.preparedSampleRate.load(), engine.preparedBlockSize.load(), [this] { return shouldExit(); }))
        return;

    if (! applyModelDefaults)
        return;

    auto defaultsError = std::make_shared<std::string>();
    auto defaultsRead = std::make_shared<bool> (false);

    if (! engine.worker->run ([defaultsError, defaultsRead] (ModelEngine& model) { *defaultsRead = model.readDefaults (*defaultsError); },
                              [this] { return shouldExit(); }))
        return;

    if (*defaultsRead)
    {
        ModelEngine::Defaults values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = engine.model->defaults[i].load();
        engine.listener.modelDefaultsRead (values);
    }
    else
    {
        engine.listener.engineLog (juce::String::fromUTF8 (defaultsError->c_str()));
    }
}
