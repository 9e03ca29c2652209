#pragma once

#include <juce_core/juce_core.h>


// A snapshot of the engine, for the page's status line, the command line, the tests and the
// benchmarks. Read at once, but not as one transaction: each field is current when read.
// Taking one neither locks nor allocates.
struct EngineStatus
{
    int reportedLatency = 0;   // samples, as the host was told
    int bufferingDelay = 0;    // the model's delays, samples
    int modelDelay = 0;
    double sampleRate = 0.0;   // 0 before the first prepare
    int preparedBlockSize = 0; // the maximum the host announced, 0 before the first prepare
    int workerBlockSize = 0;   // the block the model runs on
    int lateBlocks = 0;        // since the last pipeline reset
    int extraLatency = 0;      // samples late blocks added since then
    int pendingBlocks = 0;     // handed over, output not yet played
    int outputSamplesReady = 0; // made by the model, not yet played
    juce::int64 droppedInputSamples = 0; // a full ring refused them, over the engine's life
    int overBudgetModelCalls = 0; // calls longer than the lowest-latency mode waits (0.9 of the block), over the engine's life
    bool modelCallOverBudget = false; // the call under way has already run longer than that: counted above once it returns
    int loadRequests = 0;      // model loads asked for (restores, choices, reloads)
    bool modelLoaded = false;
    int modelSampleRate = 0;   // the rate the loaded model declares it runs at; 0: the host's
    bool pipelined = false;    // the mode in force
    bool pipelinedRequested = false; // the mode asked for, in force from the next prepare or block
    bool changing = false;     // a prepare, a load or a pipeline reset is under way
    bool fadingOut = false;    // a load asked the output to fade out, and it has not faded back in
    bool latencyPending = false; // a latency waits to be passed to the host

    int modelLatency() const noexcept { return bufferingDelay + modelDelay; }
};
