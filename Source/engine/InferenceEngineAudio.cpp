// The audio thread's side of the engine: hands each block to the inference worker through the
// pipeline, delays the dry signal to match the model, waits for the model's output as the mode
// allows and has the processor's mix play it. Never locks, never calls the model, never allocates.
#include "engine/InferenceEngineImpl.h"

#include "engine/CoreSharing.h"

#include <thread>

namespace
{
constexpr float silenceThreshold = 1e-7f;
} // namespace

void InferenceEngine::process (BlockMix& mix, float* left, float* right, bool mono, int numSamples) noexcept
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    auto& e = *impl;
    auto& pipeline = *e.pipeline;

    // Offline in the lowest-latency mode the render thread and the worker take turns on one
    // core. In real time nothing of it runs: the worker reads the core only offline.
    const ScopedCoreHold coreHold (pipeline.offline && ! pipeline.pipelined);

    if (pipeline.offline)
    {
        pipeline.renderCore.store (coreHold.getCore(), std::memory_order_relaxed);
        e.waitOutEngineChange (startTicks);
    }
    else
        e.learnHostThread();

    e.followFadeState();

    if (! e.playedSincePrepare)
    {
        // Nothing has played since the prepare: there is nothing to ramp or fade from, so a
        // render that starts after its model has loaded plays at the values set from its first sample.
        mix.startAtTargets();
        e.blockSizeLearner.reset();
        e.fadeSmoother.setCurrentAndTargetValue (e.fadeSmoother.getTargetValue());
        e.playedSincePrepare = true;
    }

    e.learnHostBlockSize (numSamples);
    pipeline.inProcessBlock = true;

    if (e.playsSilence())
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
    }
    else
    {
        mix.beginBlock();

        // With no model there is nothing to wait for: the dry path plays on its own.
        const auto modelPlays = e.model->loaded.load();
        e.handOver (mix, numSamples, modelPlays);
        auto ready = true;

        if (modelPlays)
        {
            const auto pendingBefore = pipeline.pendingBlocks.fetch_add (1);
            ready = e.waitForOutput (numSamples, startTicks);
            pipeline.countBlock (pendingBefore, numSamples, ready);
        }

        e.mixOutput (mix, left, right, mono, ready, modelPlays, numSamples);

        if (e.fadeSmoother.getCurrentValue() < silenceThreshold)
            e.fadedOut = true;
    }

    pipeline.inProcessBlock = false;
}

void InferenceEngine::Impl::waitOutEngineChange (juce::int64 startTicks) const noexcept
{
    const auto limit = juce::Time::secondsToHighResolutionTicks (engineChangeLimitSeconds);

    // A fade out finished while fadeState stays 1: a load is about to pause the engine.
    // inProcessBlock stays clear meanwhile, so the worker may reset the pipeline.
    while ((pipeline->engineChangeInProgress() || (fadedOut && fadeState == 1))
           && juce::Time::getHighResolutionTicks() - startTicks < limit)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

void InferenceEngine::Impl::followFadeState() noexcept
{
    if (fadeState == 1)
    {
        fadeSmoother.setTargetValue (0.0f);
    }
    else if (fadeState == 2)
    {
        fadeSmoother.setTargetValue (1.0f);
        fadedOut = false;
    }
}

void InferenceEngine::Impl::learnHostThread() noexcept
{
    // Once per start: the worker follows the host's audio thread's scheduling, one step below it.
    if (! pipeline->hostThreadLearned.load (std::memory_order_relaxed))
    {
        pipeline->hostThreadScheduling.learnFromCallingThread();
        pipeline->hostThreadScheduling.placeBelow (pipeline->workerThreadId);
        pipeline->hostThreadLearned = true;
        wakeWorker();
    }
}

void InferenceEngine::Impl::learnHostBlockSize (int numSamples) noexcept
{
    // The worker tells the model once the size is known, or when it changed for good.
    if (const auto learned = blockSizeLearner.observe (numSamples); learned > 0 && learned != pipeline->hostBlockSize.load())
    {
        pipeline->hostBlockSize = learned;
        wakeWorker();
    }
}

void InferenceEngine::Impl::handOver (BlockMix& mix, int numSamples, bool toModel) noexcept
{
    auto& p = *pipeline;

    // What a full ring cannot take is dropped from the input and the dry path alike, so the two
    // stay paired; the block then counts as late.
    const auto admitted = p.admissibleSamples (numSamples);

    // The model's input goes first, so the worker starts while the dry path is written.
    const auto toInput = toModel ? admitted : 0;
    p.input.write (toInput, [&] (float* const* rows, int offset, int count) { mix.writeModelInput (rows, offset, count); });

    // Samples dropped, or not for a model, still move the controls on, so they keep the host's time.
    mix.skipModelInput (numSamples - toInput);

    if (toInput > 0)
    {
        p.handedOverBlocks.push (toInput);
        p.inputSamplesQueued += toInput;
        wakeWorker();
    }

    // The delay lines hold at most length - 1 samples; a model asking for more gets the most.
    const auto dryDelay = juce::jlimit (0, InferencePipeline::delayLineLength - 1, p.modelDelaySamples.load());

    p.dry.write (admitted, [&] (float* const* rows, int offset, int count)
    {
        mix.writeDryInput (rows, offset, count);

        for (int channel = 0; channel < ModelContract::audioRows; ++channel)
            p.dryDelayLines[(size_t) channel].process (rows[channel], count, dryDelay);
    });

    mix.skipDryInput (numSamples - admitted);
    p.droppedInputSamples += numSamples - admitted;
}

bool InferenceEngine::Impl::waitForOutput (int numSamples, juce::int64 startTicks) noexcept
{
    // Pipelined, the output was made during the blocks before: the audio thread never waits.
    const auto hostSampleRate = pipeline->sampleRate.load();
    const auto budgetTicks = hostSampleRate > 0.0 && ! pipeline->pipelined
                                 ? juce::Time::secondsToHighResolutionTicks (InferencePipeline::inBlockWaitShare * numSamples / hostSampleRate)
                                 : juce::int64 { 0 };
    const auto policy = pipeline->offline ? InferencePipeline::WaitPolicy::offline : InferencePipeline::WaitPolicy::realtime;

    return pipeline->waitForOutput (numSamples, policy, startTicks, budgetTicks, *model);
}

void InferenceEngine::Impl::mixOutput (BlockMix& mix, float* left, float* right, bool mono, bool ready, bool withWet, int numSamples) noexcept
{
    auto& p = *pipeline;

    if (! ready)
    {
        // The gains move on through a late block as through any other.
        mix.skipOutput (numSamples);
        for (int n = 0; n < numSamples; ++n)
            fadeSmoother.getNextValue();
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return;
    }

    // Dry and wet go in step: dry sample k was handed over with input sample k. The dry
    // samples land in the buffer first, the wet ones are added through the mix.
    float* channels[] = { left, right };
    const auto dryTaken = p.dry.read (numSamples, [&] (float* const* dryRows, int offset, int count)
    {
        for (int channel = mono ? 1 : 0; channel < ModelContract::audioRows; ++channel)
            std::copy (dryRows[channel], dryRows[channel] + count, channels[channel] + offset);
    });

    for (int channel = mono ? 1 : 0; channel < ModelContract::audioRows; ++channel)
        juce::FloatVectorOperations::clear (channels[channel] + dryTaken, numSamples - dryTaken);

    if (! withWet)
    {
        // No model: the wet path plays silence through its filters, as a silent model would.
        mix.mixWet (nullptr, nullptr, 0, numSamples, fadeSmoother);
        return;
    }

    p.output.read (numSamples, [&] (float* const* wetRows, int offset, int count)
                   { mix.mixWet (wetRows[0], wetRows[1], offset, count, fadeSmoother); });
}
