#pragma once

#include "engine/BlockRing.h"
#include "engine/BlockSizeQueue.h"
#include "engine/DelayLine.h"
#include "engine/ModelContract.h"
#include "engine/ThreadScheduling.h"
#include "engine/WakeSignal.h"
#include "engine/ModelLoadMeter.h"

#include <array>
#include <atomic>

class ModelEngine;

// What joins the audio thread to the inference worker: the rings that carry samples each way in
// blocks, the dry path that waits beside them, the counters both sides read, the wake signals
// and the flags of the pause handshake. Neither side allocates or locks here after construction.
class InferencePipeline
{
public:
    // Samples per row each ring holds; a stalled worker fills it, then blocks are dropped.
    static constexpr int ringCapacity = 96000;
    static constexpr int delayLineLength = ModelContract::maxLatencySamples + 1;
    // Rows of the input ring: the audio channels, then p1..p4.
    static constexpr int inputRows = ModelContract::audioRows + ModelContract::controlRows;

    InferencePipeline();

    //==============================================================================
    // How long the audio thread waits for the worker's output within a block.
    enum class WaitPolicy
    {
        // Busy-polls until the output is there or the block's budget is spent.
        realtime,
        // The host renders offline: waits until the output is there, the worker has answered
        // every sample it was given, the engine is paused, or the model call stalls.
        offline
    };

    // In the lowest-latency mode the audio thread waits for a block's output this share of the
    // block at most.
    static constexpr double inBlockWaitShare = 0.9;

    // True when numSamples of output can be taken. [audio thread]
    bool waitForOutput (int numSamples, WaitPolicy policy, juce::int64 startTicks, juce::int64 budgetTicks,
                        const ModelEngine& engine) noexcept;

    bool outputIsReady (int numSamples) const noexcept { return output.getNumReady() >= numSamples; }

    // A prepare or a load holds the engine, or a pipeline reset is pending. [any thread]
    bool engineChangeInProgress() const noexcept { return engineBusy || resetPending; }

    // How many of numSamples both the input and the dry ring can take; the rest of a block is
    // dropped (the worker is stalled) and the block counts as late. [audio thread]
    int admissibleSamples (int numSamples) const noexcept;

    // Counts the block handed over and whether its output came; grows the latency for a late
    // one. [audio thread]
    void countBlock (int pendingBefore, int numSamples, bool ready) noexcept;

    // Zeroes every ring, the dry delay and the counters; in the pipelined mode, then puts the
    // lead's silence in front of the output and the dry path. [worker thread, while
    // resetPending is set and the audio thread is outside processBlock]
    void reset() noexcept;

    // The latency the processor reports before any late block: the model's two delays and the
    // pipelined mode's lead.
    int baseLatency() const noexcept { return bufferingDelaySamples + modelDelaySamples + leadSamples(); }

    // The silence a reset puts in front in the pipelined mode: one worker block.
    int leadSamples() const noexcept { return pipelined ? workerBlockSize.load() : 0; }

    // Asks the worker to reset the pipeline before it takes the next block. [any thread]
    void requestReset() noexcept
    {
        resetPending = true;
        workerWake.post();
    }

    //==============================================================================
    BlockRing input { inputRows, ringCapacity };         // audio thread -> worker
    BlockRing output { ModelContract::audioRows, ringCapacity }; // worker -> audio thread
    BlockRing dry { ModelContract::audioRows, ringCapacity };    // audio thread -> itself, delayed dry
    BlockSizeQueue handedOverBlocks; // audio thread -> worker: the size of each block in the input ring
    int leftOfHostBlock = 0;         // worker: samples of the oldest handed-over block not yet taken
    std::array<DelayLine, ModelContract::audioRows> dryDelayLines { DelayLine (delayLineLength), DelayLine (delayLineLength) };

    // The pause handshake. A prepare or a load raises engineBusy; the worker then runs no block
    // and resets the pipeline only once it falls. These flags rely on the default, sequentially
    // consistent order: the audio thread raises inProcessBlock and then reads engineBusy and
    // resetPending, while the worker raises resetPending and then reads inProcessBlock; with
    // weaker orders both could miss the other's store and the reset would empty the rings under
    // the audio thread.
    std::atomic<bool> engineBusy { false };    // prepare and loader
    std::atomic<bool> resetPending { false };  // raised after the last call of a prepare or load; the worker clears it
    std::atomic<bool> inProcessBlock { false }; // audio thread
    std::atomic<bool> offline { false };        // the host renders offline: set by the host's setNonRealtime
    std::atomic<int> renderCore { -1 };         // the core the render thread holds while it plays a block offline; -1: none

    // The most the worker gives the model in one call, and the block size the model was told.
    // The worker takes what the host has handed over, up to this, so a host playing smaller
    // blocks than it announced is answered within each block. [worker writes]
    std::atomic<int> workerBlockSize { 0 };
    // The block size the host really plays, once learned; 0 before. [audio thread writes,
    // zeroed by a prepare; the worker tells the model when it differs from workerBlockSize]
    std::atomic<int> hostBlockSize { 0 };

    // The pipelined mode: the audio thread never waits, and plays the output the worker made
    // for the blocks before; the output leads by one worker block, reported as latency up front.
    std::atomic<bool> pipelinedRequested { false }; // message thread, from the state
    std::atomic<bool> pipelined { false };          // worker: the mode in force
    std::atomic<double> sampleRate { 0.0 };
    // The model's delays. [worker writes in the settings step; audio thread reads]
    std::atomic<int> bufferingDelaySamples { 0 };
    std::atomic<int> modelDelaySamples { 0 };

    // Zeroed by the worker's reset.
    std::atomic<juce::int64> inputSamplesQueued { 0 }; // audio thread
    std::atomic<juce::int64> samplesAnswered { 0 };    // worker: input samples answered, output (if any) queued
    std::atomic<int> pendingBlocks { 0 };              // audio thread: blocks handed over, output not yet taken
    std::atomic<int> extraLatencySamples { 0 };        // audio thread: latency grown by late blocks
    std::atomic<int> lateBlocks { 0 };                 // audio thread: blocks that grew the latency
    // Model calls longer than the lowest-latency wait allows, over the pipeline's life. [worker]
    std::atomic<int> overBudgetCalls { 0 };
    // When the model call under way runs past that wait, 0 between calls; cleared only once the
    // call is counted above (sequentially consistent: a reader that sees 0 then sees the count). [worker]
    std::atomic<juce::int64> modelCallOverBudgetFromTicks { 0 };
    // Input samples per row dropped because a ring was full. Not zeroed by the reset: a
    // diagnostic over the pipeline's life. [audio thread]
    std::atomic<juce::int64> droppedInputSamples { 0 };

    // A latency for the message thread to pass to the host: grown by late blocks, or changed by
    // the worker when it followed the host's block size or the mode. -1: nothing to report.
    std::atomic<int> latencyToReport { -1 };

    // The host's audio thread's scheduling, learned on its first block after a start; the worker
    // follows it, one step below. [audio thread writes the scheduling, then raises the flag;
    // release() lowers it]
    ThreadScheduling hostThreadScheduling;
    std::atomic<bool> hostThreadLearned { false };
    std::atomic<int> workerThreadId { 0 }; // the inference thread's kernel id, once it runs

    WakeSignal workerWake;  // anything the worker must act on: a block queued, a pause ended, a stop
    WakeSignal outputReady; // the worker answered a block; offline, the audio thread waits on it

    ModelLoadMeter modelLoad; // the worker's model calls, for the page

private:
    static constexpr int maxReportedExtraLatency = 16384;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InferencePipeline)
};
