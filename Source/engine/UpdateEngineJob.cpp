#include "engine/UpdateEngineJob.h"

#include "processor/PluginProcessor.h"

UpdateEngineJob::UpdateEngineJob (OrmalinAudioProcessor& processorToUpdate, std::string pathOfModel, bool applyDefaults)
    : juce::ThreadPoolJob ("UpdateEngineJob"),
      processor (processorToUpdate),
      modelPath (std::move (pathOfModel)),
      applyModelDefaults (applyDefaults)
{
}

UpdateEngineJob::~UpdateEngineJob() = default;

juce::ThreadPoolJob::JobStatus UpdateEngineJob::runJob()
{
    if (shouldExit())
        return jobNeedsRunningAgain;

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
            processor.engineBusy = true;
            processor.waitForModelCallToFinish();
            loadAndPrepare();
            processor.postModelLoadingFlag (false);
        }

        processor.engineBusy = false;
        processor.wakeWorker();
    }

    processor.fadeState = 2;
    return jobHasFinished;
}

void UpdateEngineJob::waitForFadeOut()
{
    // Offline the fade runs at the render's pace, not the clock's: give it longer, so that where
    // the load cuts in never depends on how fast the machine renders.
    const auto attempts = processor.isNonRealtime() ? 5000 : 200;

    for (int attempt = 0; attempt < attempts && ! processor.fadedOut; ++attempt)
        juce::Thread::sleep (1);
}

void UpdateEngineJob::loadAndPrepare()
{
    std::string error, reason;
    const auto loaded = processor.modelEngine->load (modelPath, error, reason);
    processor.logger->logMessage (juce::String::fromUTF8 (error.c_str()));

    // Posted before the loading flag falls, so the page never shows a failed model as in use.
    processor.postModelLoadOutcome (modelPath, ! processor.modelEngine->loaded, reason);

    if (! loaded)
    {
        processor.duplicateLoads.forgetFailed (juce::File (juce::String::fromUTF8 (modelPath.c_str())));
        return;
    }

    processor.warmUpModel (processor.getSampleRate(), processor.getBlockSize());
    processor.requestPipelineReset();
    processor.bufferingDelaySamples = processor.modelEngine->calcBufferingDelaySamples();
    processor.modelDelaySamples = processor.modelEngine->calcModelDelaySamples();
    processor.reportLatency (processor.bufferingDelaySamples + processor.modelDelaySamples);

    if (! applyModelDefaults)
        return;

    std::string defaultsError;
    if (processor.modelEngine->readDefaultValues (defaultsError))
        processor.postModelDefaults();
    else
        processor.logger->logMessage (juce::String::fromUTF8 (defaultsError.c_str()));
}
