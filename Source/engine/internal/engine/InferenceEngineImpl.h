#pragma once

#include "engine/DuplicateLoadFilter.h"
#include "engine/HostBlockSizeLearner.h"
#include "engine/InferenceEngine.h"
#include "engine/InferencePipeline.h"
#include "engine/InferenceWorker.h"
#include "engine/ModelLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>

// The engine's inside, shared by its facade, its audio-thread steps and the loader's job. Each
// member says who writes it.
struct InferenceEngine::Impl
{
    Impl (Listener& listener, std::shared_ptr<ModelEngine> model);

    //==============================================================================
    // The settings step of a prepare and a load: tells the model the sample rate and block
    // size, warms it up, takes its delays and has the pipeline reset after the last call, all on
    // the inference thread; then reports the latency. False when the model stalled (logged
    // and shown). [preparing or loader thread, engine paused, under modelLock]
    bool runSettingsStep (double sampleRate, int samplesPerBlock, const std::function<bool()>& abandon = {});
    // Passes the latency of newly set delays to the host when it differs from the reported one;
    // a late-block report not yet passed on was made under the previous delays and is dropped.
    // [preparing or loader thread]
    void reportLatency (int newLatency);
    void reportStall (const juce::String& during);
    void wakeWorker() noexcept { pipeline->workerWake.post(); }

    //==============================================================================
    // Block processing steps. [audio thread]
    // Offline: a load, a prepare or a pipeline reset in progress is waited out, not played as silence.
    void waitOutEngineChange (juce::int64 startTicks) const noexcept;
    bool playsSilence() const noexcept { return fadedOut || pipeline->engineBusy || pipeline->resetPending; }
    void followFadeState() noexcept;
    void learnHostBlockSize (int numSamples) noexcept;
    void learnHostThread() noexcept;
    // Hands the block's input and controls to the pipeline when a model plays, and its delayed dry signal always.
    void handOver (BlockMix& mix, int numSamples, bool toModel) noexcept;
    bool waitForOutput (int numSamples, juce::int64 startTicks) noexcept;
    void mixOutput (BlockMix& mix, float* left, float* right, bool mono, bool ready, bool withWet, int numSamples) noexcept;

    //==============================================================================
    Listener& listener;

    // The model, the pipeline to and from the inference thread, and that thread. The worker
    // shares the first two, so a model call that never returns keeps them alive after the
    // engine has gone.
    std::shared_ptr<ModelEngine> model;
    std::shared_ptr<InferencePipeline> pipeline;
    std::unique_ptr<InferenceWorker> worker;
    std::unique_ptr<ModelLoader> loader;
    // Remembers the last load admitted; the loader forgets a failed one. [any thread]
    DuplicateLoadFilter duplicateLoads;
    // Held from the filter's verdict until the job is queued, so that requests from two threads
    // reach the loader in the order the filter saw them.
    std::mutex requestLock;

    // Keeps a prepare and a model load from driving the engine at the same time. Never taken
    // by the audio thread or the worker.
    juce::CriticalSection modelLock;
    // Taken around passing a latency to the host, so that a late-block report taken before new
    // delays cannot be passed on after them. Never taken by the audio thread.
    juce::CriticalSection latencyReportLock;
    std::atomic<int> reportedLatency { 0 }; // written under latencyReportLock, read anywhere

    std::atomic<int> loadRequests { 0 };
    std::atomic<bool> fadedOut { true };           // audio thread
    std::atomic<int> fadeState { 2 };              // loader writes 1 (fade out) or 2 (fade in)
    std::atomic<double> preparedSampleRate { -1.0 }; // preparing thread
    std::atomic<int> preparedBlockSize { -1 };
    std::atomic<bool> playedSincePrepare { false }; // cleared by prepare, set by the first block after it

    // Audio thread only, except that prepare resets them while audio is stopped.
    FadeGain fadeSmoother;
    HostBlockSizeLearner blockSizeLearner;
};
