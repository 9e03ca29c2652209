#include "engine/InferencePipeline.h"

#include "engine/ModelEngine.h"

#include <thread>

InferencePipeline::InferencePipeline() = default;

bool InferencePipeline::waitForOutput (int numSamples, WaitPolicy policy, juce::int64 startTicks, juce::int64 budgetTicks,
                                       const ModelEngine& engine) noexcept
{
    const auto samplesGiven = inputSamplesQueued.load();
    const auto spinUntil = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (offlineSpinSeconds);

    // One wait, two policies: when to give up, and how to pass the time meanwhile.
    const auto givesUp = [&]
    {
        if (policy == WaitPolicy::realtime)
            return juce::Time::getHighResolutionTicks() - startTicks >= budgetTicks;

        // The worker queues a block's output before it counts the block as answered.
        return workerBlockSize.load() <= 0 || samplesAnswered.load() >= samplesGiven || engineBusy || resetPending
               || engine.isStalled();
    };

    const auto pause = [&]
    {
        if (policy == WaitPolicy::realtime)
            return; // a bounded busy poll: the worker usually delivers within a fraction of the block

        // A thread woken from a wait starts late (on a virtual machine, about as late as a small
        // model's call lasts): yield while the model's call is likely to be running.
        if (juce::Time::getHighResolutionTicks() > spinUntil)
            outputReady.waitFor (1000);
        else
            std::this_thread::yield();
    };

    while (! outputIsReady (numSamples))
    {
        if (givesUp())
            return outputIsReady (numSamples);

        pause();
    }

    return true;
}

int InferencePipeline::admissibleSamples (int numSamples) const noexcept
{
    return handedOverBlocks.isFull() ? 0 : juce::jmin (numSamples, input.getFreeSpace(), dry.getFreeSpace());
}

void InferencePipeline::countBlock (int pendingBefore, int numSamples, bool ready) noexcept
{
    if (ready)
        --pendingBlocks;

    const auto bufferingDelay = bufferingDelaySamples.load();
    const auto blockSize = workerBlockSize.load();
    const auto threshold = blockSize > 0 ? bufferingDelay / blockSize : 0;
    const auto pending = pendingBlocks.load();

    if (pending - threshold < 1 || pending == pendingBefore)
        return;

    const auto extra = (extraLatencySamples += numSamples);
    ++lateBlocks;

    if (extra <= maxReportedExtraLatency)
        latencyToReport = extra + baseLatency();
}

void InferencePipeline::reset() noexcept
{
    input.reset();
    output.reset();
    dry.reset();
    handedOverBlocks.reset();
    leftOfHostBlock = 0;

    for (auto& delayLine : dryDelayLines)
        delayLine.clear();

    inputSamplesQueued = 0;
    samplesAnswered = 0;
    pendingBlocks = 0;
    extraLatencySamples = 0;
    lateBlocks = 0;

    const auto lead = leadSamples();
    const auto silence = [] (float* const* rows, int, int count)
    {
        for (int row = 0; row < ModelContract::audioRows; ++row)
            std::fill_n (rows[row], count, 0.0f);
    };
    output.write (lead, silence);
    dry.write (lead, silence);
}
