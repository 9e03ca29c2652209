#pragma once

#include "engine/InferenceEngine.h"
#include "engine/ResampledModelEngine.h"
#include "processor/BypassCrossfade.h"
#include "processor/DryWetMix.h"
#include "state/ParameterManager.h"
#include "telemetry/LevelMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

class MessageThreadLink;

// Who asked for a model load: a user's choice applies the model's default controls, a restore
// keeps the values it brought back.
enum class ModelLoadOrigin
{
    userChoice,
    restore
};

// The plug-in processor: the host's interface, the parameter state and the mix around the
// inference engine, which it wires to the state tree, the log file and the message thread.
// processBlock never locks and never calls the model.
class OrmalinAudioProcessor : public juce::AudioProcessor,
                              private juce::AudioProcessorValueTreeState::Listener,
                              private juce::ValueTree::Listener,
                              private InferenceEngine::Listener
{
public:
    // The model engine is LibTorch's, resampled around when a model declares its own rate,
    // unless one is given (tests watch theirs).
    explicit OrmalinAudioProcessor (std::shared_ptr<ModelEngine> model = makeResampledModelEngine (makeTorchModelEngine()));
    ~OrmalinAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    void setNonRealtime (bool isNonRealtime) noexcept override;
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
    // The parameter state. [any thread]
    ParameterManager& getParameterManager() noexcept { return parameters; }
    // The engine: loads, status, mode. [any thread, as each call says]
    InferenceEngine& getEngine() noexcept { return *engine; }
    // What the page shows live. [audio thread measures; one reader]
    LevelMeter& getInputLevels() noexcept { return inputLevels; }
    LevelMeter& getOutputLevels() noexcept { return outputLevels; }

    // A control changed since the audio thread last read the controls. [any thread]
    bool hasControlChangesPending() const noexcept { return mix->hasChangesPending(); }

    // Loads the model that "model_path" names inside the models folder. [thread that changed the tree]
    void loadStoredModel (ModelLoadOrigin origin);
    // Writes these model defaults into the parameters. [message thread]
    void applyModelDefaults (const ModelEngine::Defaults& defaults);

private:
    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    // Passes the state's engine mode to the engine. [thread that changed the tree]
    void followEngineMode();

    // The engine's news, handed to the message thread, which alone writes the state tree.
    void latencyChanged (int samples) override;
    void latencyPending() override;
    void modelLoadingChanged (bool isLoading) override;
    void modelLoadFinished (const std::string& modelPath, bool failed, const std::string& reason) override;
    void modelDefaultsRead (const ModelEngine::Defaults& defaults) override;
    void engineAlert (const juce::String& message) override;
    void engineLog (const juce::String& message) override;

    ParameterManager parameters; // [message thread; host threads under its tree lock]
    std::unique_ptr<juce::FileLogger> logger;
    LevelMeter inputLevels;  // audio thread: each block as it arrives, before the input gain
    LevelMeter outputLevels; // audio thread: each block as it leaves
    std::unique_ptr<DryWetMix> mix;
    // The bypass: the state's parameter, read each block, and the delayed input it plays.
    std::atomic<float>* bypassValue = nullptr;
    BypassCrossfade bypassCrossfade; // audio thread; sized by prepareToPlay
    std::shared_ptr<MessageThreadLink> messageThread;
    // Last: it stops its threads before anything they report to goes.
    std::unique_ptr<InferenceEngine> engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrmalinAudioProcessor)
};
