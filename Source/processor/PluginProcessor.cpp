/*
 * Holds the parameters, the dry/wet mix, the bypass crossfade and the inference engine, and passes
 * the host's calls to them. prepareToPlay rebuilds the mix and crossfade only when the rate or
 * block size changed, then prepares the engine. processBlock measures the input, keeps it for the
 * bypass, lets the engine process the block through the mix, then crossfades toward the delayed
 * input by the bypass value. The engine's callbacks reach the message thread through a
 * MessageThreadLink, which the destructor detaches before anything else goes.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/ModelContract.h"
#include "processor/MessageThreadLink.h"
#include "processor/ModelLoadAlert.h"
#include "state/Identifiers.h"
#include "state/LibraryFolders.h"
#include "state/ParameterTable.h"

namespace
{
// Late blocks grow the latency by up to this much before it is no longer reported.
constexpr int bypassLateBlockRoom = 16384 + 8192;
} // namespace

//==============================================================================
OrmalinAudioProcessor::OrmalinAudioProcessor (std::shared_ptr<ModelEngine> model)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (StateIds::treeType), createParameterLayout())
{
    parameters.addHiddenParameter (HiddenParameterIds::pluginVersion, ORMALIN_VERSION_STRING);
    parameters.addHiddenParameter (HiddenParameterIds::sdkVersion, "0.2.3");
    parameters.addHiddenParameter (HiddenParameterIds::instanceId, 0);
    parameters.addHiddenParameter (HiddenParameterIds::modelId, 0);
    parameters.addHiddenParameter (HiddenParameterIds::presetId, 0);
    parameters.addHiddenParameter (HiddenParameterIds::modelPath, juce::String());
    parameters.addHiddenParameter (HiddenParameterIds::isModelLoading, false);

    // Each instance draws its own identity, replacing the 0 registered just above.
    parameters.setStateValue (HiddenParameterIds::instanceId, drawInstanceIdentity());

    createLibraryFolders();

    const auto logFile = LibraryFolders::getLogFile();
    logFile.create();
    logger = std::make_unique<juce::FileLogger> (logFile, "Ormalin Error Log");

    // The controls point at the live parameter values, so the mix reads each change itself rather
    // than a copy.
    DryWetMix::Controls controls;
    controls.wetGain = parameters.getRawParameterValue (ParameterIds::wetGain);
    controls.dryGain = parameters.getRawParameterValue (ParameterIds::dryGain);
    controls.inputGainDecibels = parameters.getRawParameterValue (ParameterIds::inputGain);
    controls.outputGainDecibels = parameters.getRawParameterValue (ParameterIds::outputGain);
    for (int i = 0; i < numMacros; ++i)
        controls.macros[(size_t) i] = parameters.getRawParameterValue (macroParameter (i).id);
    mix = std::make_unique<DryWetMix> (controls);
    bypassValue = parameters.getRawParameterValue (ParameterIds::bypass);

    // The link exists before the engine, whose latencyPending callback posts through it.
    messageThread = MessageThreadLink::create (*this);
    engine = std::make_unique<InferenceEngine> (static_cast<InferenceEngine::Listener&> (*this), std::move (model));

    // Listeners come last; every parameter change then only raises the mix's changed flag, and the
    // audio thread reads the new targets at its next block.
    parameters.state.addListener (this);
    for (const auto& parameter : parameterTable())
        parameters.addParameterListener (parameter.id, this);
}

OrmalinAudioProcessor::~OrmalinAudioProcessor()
{
    // Nothing on the message thread touches the processor from here on.
    messageThread->detach();
    engine.reset();
    MessageThreadLink::release (std::move (messageThread));
}

//==============================================================================
const juce::String OrmalinAudioProcessor::getName() const { return "ormalin"; }
double OrmalinAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrmalinAudioProcessor::acceptsMidi() const { return false; }
bool OrmalinAudioProcessor::producesMidi() const { return false; }
bool OrmalinAudioProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* OrmalinAudioProcessor::createEditor() { return new OrmalinAudioProcessorEditor (*this, parameters); }
bool OrmalinAudioProcessor::hasEditor() const { return true; }
int OrmalinAudioProcessor::getNumPrograms() { return 1; }
int OrmalinAudioProcessor::getCurrentProgram() { return 0; }
void OrmalinAudioProcessor::setCurrentProgram (int) {}
const juce::String OrmalinAudioProcessor::getProgramName (int) { return {}; }
void OrmalinAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorParameter* OrmalinAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParameterIds::bypass);
}

bool OrmalinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Only mono or stereo, with the input matching the output, since the mix and crossfade handle
    // one or two channels.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void OrmalinAudioProcessor::parameterChanged (const juce::String&, float)
{
    mix->controlsChanged();
}

//==============================================================================
void OrmalinAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Hosts prepare again with the same settings: nothing changes then, ramps carry on. After a
    // release the engine has no settings, so everything starts afresh.
    const auto prepared = engine->getStatus();

    // A host preparing again at 48000 Hz and 512 samples keeps ramps and history; a change to 256
    // samples rebuilds both.
    if (! juce::approximatelyEqual (sampleRate, prepared.sampleRate) || samplesPerBlock != prepared.preparedBlockSize)
    {
        mix->prepare (sampleRate);
        // The longest delay: a model's, the pipelined mode's lead of a block, and late blocks' growth.
        bypassCrossfade.prepare (sampleRate, ModelContract::maxLatencySamples + samplesPerBlock + bypassLateBlockRoom, samplesPerBlock);
    }

    engine->prepare (sampleRate, samplesPerBlock);
}

void OrmalinAudioProcessor::releaseResources()
{
    engine->release();
}

void OrmalinAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    AudioProcessor::setNonRealtime (isNonRealtime);
    engine->setOffline (isNonRealtime);
}

void OrmalinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // Output channels with no input behind them are cleared so they carry no leftover data.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);

    const auto numChannels = buffer.getNumChannels();

    // Any other channel count outputs silence rather than reach the mix.
    if (numChannels != 1 && numChannels != 2)
    {
        buffer.clear();
        return;
    }

    inputLevels.measure (buffer.getArrayOfReadPointers(), numChannels, numSamples);
    // The input is kept before the engine overwrites the buffer, so the bypass has the unprocessed
    // signal.
    bypassCrossfade.keepInput (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    auto* left = buffer.getWritePointer (0);
    // In mono both pointers name channel 0.
    auto* right = buffer.getWritePointer (numChannels - 1);
    const auto mono = numChannels == 1;
    mix->setBlock (left, right, mono);
    engine->process (*mix, left, right, mono, numSamples);

    // The model runs on whatever the bypass does, so its state is warm when the bypass ends.
    bypassCrossfade.mix (buffer.getArrayOfWritePointers(), numChannels, numSamples, bypassValue->load() >= 0.5f,
                         engine->getLatencyInForce());

    outputLevels.measure (buffer.getArrayOfReadPointers(), numChannels, numSamples);
}

//==============================================================================
void OrmalinAudioProcessor::latencyChanged (int samples)
{
    setLatencySamples (samples);
}

void OrmalinAudioProcessor::latencyPending()
{
    // Called from the inference thread; the latency is passed on the message thread, and not at
    // all once the processor has detached.
    messageThread->post ([] (OrmalinAudioProcessor& processor) { processor.engine->passPendingLatency(); });
}

void OrmalinAudioProcessor::engineAlert (const juce::String& message)
{
    ModelLoadAlert::show (message);
}

void OrmalinAudioProcessor::engineLog (const juce::String& message)
{
    logger->logMessage (message);
}
