#include "engine/InferencePipeline.h"

#include "engine/ModelEngine.h"

#include "engine/HandOverSpin.h"

InferencePipeline::InferencePipeline() = default;

bool InferencePipeline::waitForOutput (int numSamples, WaitPolicy policy, juce::int64 startTicks, juce::int64 budgetTicks,
                                       const ModelEngine& engine) noexcept
{
    if (policy == WaitPolicy::realtime)
    {
        // A bounded busy poll: the worker usually delivers within a fraction of the block.
        while (! outputIsReady (numSamples))
        {
            if (juce::Time::getHighResolutionTicks() - startTicks >= budgetTicks)
                return outputIsReady (numSamples);

            HandOverSpin::relax();
        }

        return true;
    }

    // Offline: until the output is there, the worker has answered every sample it was given
    // (it queues a block's output before it counts the block as answered), the engine is
    // paused, or the model call stalls. The wait sleeps rather than spins: a thread spinning
    // beside the model's call slows the call more than the wake costs (on a virtual machine
    // whose cores share the host's, by a third).
    const auto samplesGiven = inputSamplesQueued.load();

    while (! outputIsReady (numSamples))
    {
        if (workerBlockSize.load() <= 0 || samplesAnswered.load() >= samplesGiven || engineBusy || resetPending || engine.isStalled())
            return outputIsReady (numSamples);

        outputReady.waitFor (1000);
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
