#pragma once

#include "engine/DuplicateLoadFilter.h"
#include "engine/InferencePipeline.h"
#include "engine/HostBlockSizeLearner.h"
#include "engine/InferenceWorker.h"
#include "engine/ModelLoader.h"
#include "engine/ModelEngine.h"
#include "engine/WetHighPass.h"
#include "processor/BypassCrossfade.h"
#include "processor/MessageThreadLink.h"
#include "state/ParameterManager.h"
#include "state/ParameterTable.h"
#include "telemetry/LevelMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>


// Who asked for a model load: a user's choice applies the model's default controls, a restore
// keeps the values it brought back.
enum class ModelLoadOrigin
{
    userChoice,
    restore
};

// The plug-in processor: wires the parameter state, the model engine, the pipeline to the
// inference worker, the loader, the wet-path filters, the control smoothers and the engine's log
// file. processBlock never locks and never calls the model.
class OrmalinAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::ValueTree::Listener
{
public:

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
    // The state's "bypass": the wrappers hand the host's bypass (VST3's flag, LV2's "enabled"
    // port) to it and keep calling processBlock, which plays the delayed input.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    //==============================================================================
    // Sets controlsChanged. [thread that changed the parameter]
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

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
    // Says that the model has not answered within the bound: in the log and in an alert.
    void reportStall (const juce::String& during);
    // A model call has run past the bound. [any thread]
    bool isEngineStalled() const noexcept { return modelEngine->isStalled(); }
    // Wakes the worker from its wait. [any thread, the audio thread included]
    void wakeWorker() noexcept { pipeline->workerWake.post(); }
    // Passes the state's engine mode to the worker, which applies it between calls. [message thread]
    void followEngineMode();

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
    // Keeps a prepare and a model load from driving the engine at the same time. Never taken
    // by the audio thread or the worker.
    juce::CriticalSection modelLock;
    ParameterManager parameters;       // [message thread; loader writes "is_model_loading"]

    // The engine: the model behind its interface, the pipeline to and from the inference
    // thread, and that thread. The worker shares the first two, so a model call that never
    // returns keeps them alive after the processor has gone.
    std::shared_ptr<ModelEngine> modelEngine;
    std::shared_ptr<InferencePipeline> pipeline;
    std::unique_ptr<InferenceWorker> worker;

    std::unique_ptr<ModelLoader> loader;
    std::unique_ptr<juce::FileLogger> logger;
    std::array<WetHighPass, 2> highPassFilters; // audio thread; coefficients set while stopped

    std::atomic<bool> fadedOut { true };         // written by the audio thread
    std::atomic<bool> controlsChanged { true };  // parameter listeners set, audio thread clears

    // Raw parameter values: wet, dry, input, output, p1..p4. Read by the audio thread.
    std::atomic<float>* wetGainValue = nullptr;
    std::atomic<float>* dryGainValue = nullptr;
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::array<std::atomic<float>*, numMacros> macroValues {};

    std::atomic<double> preparedSampleRate { -1.0 };
    std::atomic<int> preparedBlockSize { -1 };
    std::atomic<int> fadeState { 1 };             // loader writes 1 (fade out) or 2 (fade in)
    // Taken around passing a latency to the host, so that a late-block report taken before new
    // delays cannot be passed on after them. Never taken by the audio thread.
    juce::CriticalSection latencyReportLock;

    // Offline, a load or a prepare in progress is waited out for at most this long.
    static constexpr double engineChangeLimitSeconds = 30.0;

    // What the page shows live (read by the telemetry sender on the message thread).
    LevelMeter inputLevels;  // audio thread: each block as it arrives, before the input gain
    LevelMeter outputLevels; // audio thread: each block as it leaves
    // The latency passed to the host. [any thread but the audio thread]
    int reportedLatencySamples();

    // Cleared by prepareToPlay, set by the first block after it. [audio thread]
    std::atomic<bool> playedSincePrepare { false };

    // Audio thread only, except that prepareToPlay resets them while audio is stopped.
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Smoother fadeSmoother, wetSmoother, drySmoother, inputSmoother, outputSmoother;
    std::array<Smoother, numMacros> macroSmoothers;

private:
    // Passes a latency the worker or the audio thread asked for to the host. [message thread]
    void passLatencyToHost();

    //==============================================================================
    // Block processing steps. [audio thread]
    // Offline: a load, a prepare or a pipeline reset in progress is waited out, not played as silence.
    void waitOutEngineChange (juce::int64 startTicks) const noexcept;
    bool playsSilence() const noexcept;
    void followFadeState() noexcept;
    void startAtTargets() noexcept;
    void learnHostBlockSize (int numSamples) noexcept;
    void readControlTargets() noexcept;
    // Hands the block's input and controls to the pipeline when a model plays, and its delayed dry signal always.
    void handOver (const float* left, const float* right, int numSamples, bool toModel) noexcept;
    bool waitForOutput (int numSamples, juce::int64 startTicks) noexcept;
    void mixOutput (float* left, float* right, bool mono, bool ready, bool withWet, int numSamples) noexcept;

    std::shared_ptr<MessageThreadLink> messageThread;
    HostBlockSizeLearner blockSizeLearner;

    // The bypass: the state's parameter, read each block, and the delayed input it plays.
    std::atomic<float>* bypassValue = nullptr;
    BypassCrossfade bypassCrossfade; // audio thread; sized by prepareToPlay
    // The processed output's delay behind the input: what the host is told, late blocks included.
    int latencyInForce() const noexcept { return pipeline->baseLatency() + pipeline->extraLatencySamples.load(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrmalinAudioProcessor)
};
