#pragma once

#include "engine/DelayLine.h"
#include "engine/DuplicateLoadFilter.h"
#include "telemetry/LevelMeter.h"
#include "engine/ModelEngine.h"
#include "telemetry/ModelLoadMeter.h"
#include "state/ParameterManager.h"
#include "state/ParameterTable.h"
#include "engine/WakeSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using SampleQueue = moodycamel::ReaderWriterQueue<float>;
using SampleQueueList = std::vector<std::unique_ptr<SampleQueue>>;

// Who asked for a model load: a user's choice applies the model's default controls, a restore
// keeps the values it brought back.
enum class ModelLoadOrigin
{
    userChoice,
    restore
};

// The plug-in processor: owns the parameter state, the model, the queues that join the audio
// thread to the inference worker, the two one-thread pools, the wet-path filters, the control
// smoothers and the engine's log file. processBlock never locks and never calls the model.
class OrmalinAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::ValueTree::Listener
{
public:
    static constexpr int queueCapacity = 96000;
    static constexpr int delayLineLength = 96000;

    OrmalinAudioProcessor();
    ~OrmalinAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Sets controlsChanged. [thread that changed the parameter]
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    // Tells the loaded model the settings and runs it on silence for 200 ms of blocks.
    // [preparing or loader thread, under modelLock]
    void warmUpModel (double sampleRate, int samplesPerBlock);
    // Replaces the queues, clears the delay lines, resets the model and the late-block counters.
    // [worker thread, while resetPending is set and the audio thread is outside processBlock]
    int resetPipeline();
    // Passes the latency of newly set delays to the host when it differs from the reported one;
    // a late-block report not yet passed on was made under the previous delays and is dropped.
    // [preparing or loader thread]
    void reportLatency (int newLatency);
    // Wakes the worker from its wait. [any thread, the audio thread included]
    void wakeWorker() noexcept { workerWake.post(); }
    // Asks the worker to reset the pipeline before it takes the next block.
    void requestPipelineReset() noexcept
    {
        resetPending = true;
        wakeWorker();
    }

    // Marks a model call of the worker for its duration. [inference thread]
    struct ModelCallScope
    {
        explicit ModelCallScope (OrmalinAudioProcessor& p) : processor (p) { processor.modelCallInProgress = true; }
        ~ModelCallScope() { processor.modelCallInProgress = false; }
        OrmalinAudioProcessor& processor;
    };

    // Once engineBusy is set, waits until the worker's model call (if any) has returned, so the
    // module can be reset or replaced. [preparing or loader thread]
    void waitForModelCallToFinish() const;

    // The parameter state; takes and releases processLock first. [any thread]
    ParameterManager& getParameterManager();

    //==============================================================================
    // Queues a load of this model file, superseding loads not yet started; a request for the
    // file being loaded or just loaded, unchanged since, is dropped. [any thread]
    void startUpdateEngineJob (std::string modelPath, ModelLoadOrigin origin = ModelLoadOrigin::userChoice);
    // Loads the model that "model_path" names inside the models folder. [thread that changed the tree]
    void loadStoredModel (ModelLoadOrigin origin);
    // Writes the loaded model's default controls into the parameters. [message thread]
    void applyModelDefaults();
    // Hands "is_model_loading" and the model defaults to the message thread, which alone
    // writes the state tree. [loader thread]
    void postModelLoadingFlag (bool isLoading);
    void postModelDefaults();
    // Hands the outcome of a load to the message thread: a failure marks the model file and
    // keeps the reason for the page, a success clears the mark. [loader thread]
    void postModelLoadOutcome (const std::string& modelPath, bool failed, const std::string& reason);

    // Load requests made so far (restores, model choices, reloads); for diagnostics.
    std::atomic<int> modelLoadRequests { 0 };
    // Remembers the last load admitted; the loader forgets a failed one. [any thread]
    DuplicateLoadFilter duplicateLoads;

    //==============================================================================
    // Members below are shared by the engine's threads; each says who writes and who reads.

    juce::CriticalSection processLock; // held while a pool's job is replaced
    // Keeps a prepare and a model load from driving the model at the same time. Never taken
    // by the audio thread or the worker.
    juce::CriticalSection modelLock;
    ParameterManager parameters;       // [message thread; loader writes "is_model_loading"]

    SampleQueueList inputQueues;   // audio thread -> worker: input-gained samples
    SampleQueueList outputQueues;  // worker -> audio thread: model output
    SampleQueueList controlQueues; // audio thread -> worker: smoothed p1..p4 per sample
    SampleQueueList dryQueues;     // audio thread -> audio thread: delayed dry samples
    std::array<std::unique_ptr<DelayLine>, 2> dryDelayLines; // audio thread; cleared by the worker's reset

    std::unique_ptr<juce::ThreadPool> loaderPool;
    std::unique_ptr<juce::ThreadPool> inferencePool;
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<ModelEngine> modelEngine;
    std::vector<std::unique_ptr<juce::IIRFilter>> highPassFilters; // audio thread; coefficients set while stopped

    std::atomic<bool> fadedOut { true };         // written by the audio thread
    std::atomic<bool> engineBusy { false };      // prepare and loader: silence, worker idles
    std::atomic<bool> resetPending { false };    // prepare and loader set, worker clears
    std::atomic<bool> inProcessBlock { false };  // audio thread
    std::atomic<bool> controlsChanged { true };  // parameter listeners set, audio thread clears

    // Raw parameter values: wet, dry, input, output, p1..p4. Read by the audio thread.
    std::atomic<float>* wetGainValue = nullptr;
    std::atomic<float>* dryGainValue = nullptr;
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::array<std::atomic<float>*, numMacros> macroValues {};

    std::atomic<int> bufferingDelaySamples { 0 }; // prepare and loader write; audio thread reads
    std::atomic<int> modelDelaySamples { 0 };     // prepare and loader write; audio thread reads
    std::atomic<int> pendingBlocks { 0 };         // audio thread; zeroed by the worker's reset
    std::atomic<int> extraLatencySamples { 0 };   // audio thread; zeroed by the worker's reset
    std::atomic<double> preparedSampleRate { -1.0 };
    std::atomic<int> preparedBlockSize { -1 };
    std::atomic<int> fadeState { 1 };             // loader writes 1 (fade out) or 2 (fade in)
    std::atomic<bool> modelCallInProgress { false }; // the worker, around each model call
    // Latency grown by late blocks, passed to the host from the message thread: the
    // framework's latency setter notifies listeners under a lock. -1: nothing to report.
    std::atomic<int> lateBlockLatency { -1 };
    // Taken around passing a latency to the host, so that a late-block report taken before new
    // delays cannot be passed on after them. Never taken by the audio thread.
    juce::CriticalSection latencyReportLock;

    // Offline rendering (the host's non-real-time mode) waits for the worker instead of a
    // budget. Counting input samples queued and blocks the worker has answered tells the audio
    // thread, without any timing, whether the output it waits for can still come.
    std::atomic<juce::int64> inputSamplesQueued { 0 }; // audio thread; zeroed by the worker's reset
    std::atomic<juce::int64> inputSamplesTaken { 0 };  // worker; zeroed by the worker's reset
    std::atomic<juce::int64> modelBlocksDone { 0 };    // worker; zeroed by the worker's reset
    // Output samples per channel queued and not yet mixed: the worker adds a block's once it is
    // queued, the audio thread takes off what it mixes. Asking the queues costs a walk over all
    // their blocks. Zeroed by the worker's reset.
    std::atomic<juce::int64> outputSamplesWaiting { 0 };
    // Posted whenever the worker has something to do: the audio thread queued a block, a
    // prepare or a load let go of the engine, the pool asks the worker to stop.
    WakeSignal workerWake;
    WakeSignal outputQueued; // the worker posts once a block is answered; offline, the audio thread waits
    // A dead worker must not hang the host: past this, a block gives up waiting.
    static constexpr double offlineSafetyLimitSeconds = 30.0;
    // Offline, how long the audio thread and the worker yield while waiting for each other before
    // they sleep: longer than most model calls, short against a stalled host.
    static constexpr double offlineSpinSeconds = 0.005;
    // The longest the worker sleeps between looks: a bound, not a poll, since every change it
    // must act on wakes it (an idle instrument should cost next to nothing).
    static constexpr int workerIdleWaitMicroseconds = 50000;

    // What the page shows live (read by the telemetry sender on the message thread).
    LevelMeter inputLevels;  // audio thread: each block as it arrives, before the input gain
    LevelMeter outputLevels; // audio thread: each block as it leaves
    ModelLoadMeter modelLoad; // inference thread: the duration of each model call
    // Blocks that grew the latency since the pipeline was last reset (after each load and
    // prepare). Audio thread; zeroed by the worker's reset.
    std::atomic<int> lateBlocks { 0 };
    // The latency passed to the host. [any thread but the audio thread]
    int reportedLatencySamples();

    // Cleared by prepareToPlay, set by the first block after it. [audio thread]
    std::atomic<bool> playedSincePrepare { false };

    // Audio thread only, except that prepareToPlay resets them while audio is stopped.
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Smoother fadeSmoother, wetSmoother, drySmoother, inputSmoother, outputSmoother;
    std::array<Smoother, numMacros> macroSmoothers;

private:
    class LateLatencyReporter : public juce::Timer
    {
    public:
        explicit LateLatencyReporter (OrmalinAudioProcessor& p) : processor (p) {}
        void timerCallback() override;

    private:
        OrmalinAudioProcessor& processor;
    };

    //==============================================================================
    // Block processing steps. [audio thread]
    void startAtTargets() noexcept;
    void readControlTargets() noexcept;
    void queueControls (int numSamples) noexcept;
    void queueDryAndInput (const float* left, const float* right, int numSamples) noexcept;
    void waitForModelOutput (int numSamples, juce::int64 startTicks, juce::int64 budgetTicks) const noexcept;
    bool outputIsReady (int numSamples) const noexcept;
    // Offline: a load, a prepare or a pipeline reset in progress is waited out, not played as silence.
    bool engineChangeInProgress() const noexcept;
    void waitOutEngineChange (juce::int64 startTicks) const noexcept;
    // Offline: waits until the block's output is there, or until the worker has answered every
    // whole block it was given and the output still falls short (the block is late by design).
    bool waitForOfflineOutput (int numSamples, juce::int64 startTicks) noexcept;
    void growLatencyForLateBlock (int pendingBefore, int numSamples) noexcept;
    void mixOutput (float* left, float* right, bool mono, bool ready, int numSamples) noexcept;

    // Stops the running inference job (at most 100 ms) and queues a fresh one. [preparing thread]
    void restartInferenceWorker (double sampleRate, int samplesPerBlock);

    LateLatencyReporter lateLatencyReporter { *this };
    // Set when an offline block ran into the safety limit: later blocks keep to the real-time
    // budget until the worker answers again. [audio thread]
    bool offlineWorkerStalled = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrmalinAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrmalinAudioProcessor)
};
