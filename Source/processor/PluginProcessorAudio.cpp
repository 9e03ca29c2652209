// The audio thread's side of OrmalinAudioProcessor: hands each block to the inference worker,
// delays the dry signal to match the model, waits a bounded time for the model's output and
// mixes. Never locks, never calls the model, and allocates only if a queue has to grow.
#include "processor/PluginProcessor.h"

#include <thread>

namespace
{
constexpr float silenceThreshold = 1e-7f;
constexpr int maxReportedExtraLatency = 16384;

float decibelsToGain (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}
} // namespace

void OrmalinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto hostSampleRate = getSampleRate();
    const auto budgetTicks = hostSampleRate > 0.0
                                 ? juce::Time::secondsToHighResolutionTicks (0.9 * numSamples / hostSampleRate)
                                 : juce::int64 { 0 };

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);

    const auto numChannels = buffer.getNumChannels();

    if (numChannels != 1 && numChannels != 2)
    {
        buffer.clear();
        return;
    }

    inputLevels.measure (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (numChannels - 1);
    const auto mono = numChannels == 1;
    const auto offline = isNonRealtime();

    if (offline)
        waitOutEngineChange (startTicks);

    if (fadeState == 1)
    {
        fadeSmoother.setTargetValue (0.0f);
    }
    else if (fadeState == 2)
    {
        fadeSmoother.setTargetValue (1.0f);
        fadedOut = false;
    }

    if (! playedSincePrepare)
        startAtTargets();

    inProcessBlock = true;

    if (fadedOut || engineBusy || resetPending)
    {
        buffer.clear();
        outputLevels.measure (buffer.getArrayOfReadPointers(), numChannels, numSamples);
        inProcessBlock = false;
        return;
    }

    if (controlsChanged)
    {
        readControlTargets();
        controlsChanged = false;
    }

    queueControls (numSamples);
    queueDryAndInput (left, right, numSamples);
    inputSamplesQueued += numSamples;
    wakeWorker();

    const auto pendingBefore = pendingBlocks.fetch_add (1);
    bool ready = false;

    if (offline && ! offlineWorkerStalled)
    {
        ready = waitForOfflineOutput (numSamples, startTicks);
    }
    else
    {
        waitForModelOutput (numSamples, startTicks, budgetTicks);
        ready = outputIsReady (numSamples);
        offlineWorkerStalled = offlineWorkerStalled && ! ready;
    }

    if (ready)
    {
        --pendingBlocks;
        outputSamplesWaiting -= numSamples;
    }

    growLatencyForLateBlock (pendingBefore, numSamples);
    mixOutput (left, right, mono, ready, numSamples);

    if (fadeSmoother.getCurrentValue() < silenceThreshold)
        fadedOut = true;

    outputLevels.measure (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    inProcessBlock = false;
}

void OrmalinAudioProcessor::startAtTargets() noexcept
{
    // Nothing has played since the prepare: there is nothing to ramp or fade from, so a render
    // that starts after its model has loaded plays at the values set from its first sample.
    readControlTargets();
    controlsChanged = false;

    for (auto* smoother : { &fadeSmoother, &wetSmoother, &drySmoother, &inputSmoother, &outputSmoother })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    for (auto& smoother : macroSmoothers)
        smoother.setCurrentAndTargetValue (smoother.getTargetValue());

    playedSincePrepare = true;
}

void OrmalinAudioProcessor::readControlTargets() noexcept
{
    wetSmoother.setTargetValue (wetGainValue->load());
    drySmoother.setTargetValue (dryGainValue->load());
    inputSmoother.setTargetValue (decibelsToGain (inputGainValue->load()));
    outputSmoother.setTargetValue (decibelsToGain (outputGainValue->load()));

    for (size_t i = 0; i < macroSmoothers.size(); ++i)
        macroSmoothers[i].setTargetValue (macroValues[i]->load());
}

void OrmalinAudioProcessor::queueControls (int numSamples) noexcept
{
    for (int n = 0; n < numSamples; ++n)
        for (size_t i = 0; i < macroSmoothers.size(); ++i)
            controlQueues[i]->enqueue (macroSmoothers[i].getNextValue());
}

void OrmalinAudioProcessor::queueDryAndInput (const float* left, const float* right, int numSamples) noexcept
{
    // The delay lines hold at most length - 1 samples; a model asking for more gets the most.
    const auto dryDelay = (float) juce::jlimit (0, delayLineLength - 1, modelDelaySamples.load());

    for (int n = 0; n < numSamples; ++n)
    {
        const auto dry = drySmoother.getNextValue();
        dryQueues[0]->enqueue (dryDelayLines[0]->process (dry * left[n], dryDelay));
        dryQueues[1]->enqueue (dryDelayLines[1]->process (dry * right[n], dryDelay));
    }

    for (int n = 0; n < numSamples; ++n)
    {
        const auto gain = inputSmoother.getNextValue();
        inputQueues[0]->enqueue (gain * left[n]);
        inputQueues[1]->enqueue (gain * right[n]);
    }
}

void OrmalinAudioProcessor::waitForModelOutput (int numSamples, juce::int64 startTicks, juce::int64 budgetTicks) const noexcept
{
    // A bounded busy poll: the worker usually delivers within a fraction of the block.
    while (! outputIsReady (numSamples) && juce::Time::getHighResolutionTicks() - startTicks < budgetTicks)
    {
    }
}

bool OrmalinAudioProcessor::outputIsReady (int numSamples) const noexcept
{
    return outputSamplesWaiting.load() >= numSamples;
}

bool OrmalinAudioProcessor::engineChangeInProgress() const noexcept
{
    // fadeState 1 with the fade finished: a load is about to pause the engine.
    return engineBusy || resetPending || (fadedOut && fadeState == 1);
}

void OrmalinAudioProcessor::waitOutEngineChange (juce::int64 startTicks) const noexcept
{
    const auto limit = juce::Time::secondsToHighResolutionTicks (offlineSafetyLimitSeconds);

    // inProcessBlock stays clear meanwhile, so the worker may reset the pipeline.
    while (engineChangeInProgress() && juce::Time::getHighResolutionTicks() - startTicks < limit)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

bool OrmalinAudioProcessor::waitForOfflineOutput (int numSamples, juce::int64 startTicks) noexcept
{
    const auto workerBlockSize = preparedBlockSize.load();

    if (workerBlockSize <= 0)
        return outputIsReady (numSamples);

    const auto blocksGiven = inputSamplesQueued.load() / workerBlockSize;
    const auto limit = juce::Time::secondsToHighResolutionTicks (offlineSafetyLimitSeconds);
    const auto spinUntil = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (offlineSpinSeconds);

    for (;;)
    {
        if (outputIsReady (numSamples))
            return true;

        // The worker queues a block's output before it counts the block as answered.
        if (modelBlocksDone.load() >= blocksGiven || engineBusy || resetPending)
            return outputIsReady (numSamples);

        if (juce::Time::getHighResolutionTicks() - startTicks >= limit)
        {
            offlineWorkerStalled = true;
            return false;
        }

        // A thread woken from a wait starts late (on a virtual machine, about as late
        // as a small model's call lasts): yield while the model's call is likely to be running.
        if (juce::Time::getHighResolutionTicks() > spinUntil)
            outputQueued.waitFor (1000);
        else
            std::this_thread::yield();
    }
}

void OrmalinAudioProcessor::growLatencyForLateBlock (int pendingBefore, int numSamples) noexcept
{
    const auto bufferingDelay = bufferingDelaySamples.load();
    const auto preparedBlock = preparedBlockSize.load();
    const auto threshold = preparedBlock > 0 ? bufferingDelay / preparedBlock : 0;
    const auto pending = pendingBlocks.load();

    if (pending - threshold < 1 || pending == pendingBefore)
        return;

    const auto extra = (extraLatencySamples += numSamples);
    ++lateBlocks;

    if (extra <= maxReportedExtraLatency)
        lateBlockLatency = extra + bufferingDelay + modelDelaySamples.load();
}

void OrmalinAudioProcessor::mixOutput (float* left, float* right, bool mono, bool ready, int numSamples) noexcept
{
    auto& leftFilter = *highPassFilters[0];
    auto& rightFilter = *highPassFilters[juce::jmin<size_t> (1, highPassFilters.size() - 1)];

    const auto mixChannel = [] (SampleQueue& wetQueue, SampleQueue& dryQueue, juce::IIRFilter& filter, float wetScale)
    {
        float wet = 0.0f;

        if (! wetQueue.try_dequeue (wet))
            return 0.0f;

        auto mixed = filter.processSingleSampleRaw (wet * wetScale);
        float dry = 0.0f;

        if (dryQueue.try_dequeue (dry))
            mixed += dry;

        return mixed;
    };

    for (int n = 0; n < numSamples; ++n)
    {
        const auto wetGain = wetSmoother.getNextValue();
        const auto fade = fadeSmoother.getNextValue();
        const auto outputGain = outputSmoother.getNextValue();

        if (! ready)
        {
            left[n] = 0.0f;
            right[n] = 0.0f;
            continue;
        }

        const auto leftMix = mixChannel (*outputQueues[0], *dryQueues[0], leftFilter, wetGain * fade);
        const auto rightMix = mixChannel (*outputQueues[1], *dryQueues[1], rightFilter, wetGain * fade);

        // Mono: both paths write the one channel and the right path's result stays.
        if (! mono)
            left[n] = leftMix * outputGain;

        right[n] = rightMix * outputGain;
    }
}
