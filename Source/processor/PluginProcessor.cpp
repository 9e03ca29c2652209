#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/ModelLoadAlert.h"
#include "engine/ResampledModelEngine.h"
#include "state/Identifiers.h"
#include "state/ParameterTable.h"
#include "state/LibraryFolders.h"

namespace
{
constexpr double constructionSampleRate = 48000.0;

} // namespace

//==============================================================================
OrmalinAudioProcessor::OrmalinAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (StateIds::treeType), createParameterLayout())
{
    parameters.addHiddenParameter (HiddenParameterIds::pluginVersion, "1.4.0");
    parameters.addHiddenParameter (HiddenParameterIds::sdkVersion, "0.2.3");
    parameters.addHiddenParameter (HiddenParameterIds::instanceId, 0);
    parameters.addHiddenParameter (HiddenParameterIds::modelId, 0);
    parameters.addHiddenParameter (HiddenParameterIds::presetId, 0);
    parameters.addHiddenParameter (HiddenParameterIds::modelPath, juce::String());
    parameters.addHiddenParameter (HiddenParameterIds::isModelLoading, false);

    parameters.setStateValue (HiddenParameterIds::instanceId, drawInstanceIdentity());

    createLibraryFolders();

    const auto logFile = LibraryFolders::getLogFile();
    logFile.create();
    logger = std::make_unique<juce::FileLogger> (logFile, "Ormalin Error Log");

    wetGainValue = parameters.getRawParameterValue (ParameterIds::wetGain);
    dryGainValue = parameters.getRawParameterValue (ParameterIds::dryGain);
    inputGainValue = parameters.getRawParameterValue (ParameterIds::inputGain);
    outputGainValue = parameters.getRawParameterValue (ParameterIds::outputGain);
    for (int i = 0; i < numMacros; ++i)
        macroValues[(size_t) i] = parameters.getRawParameterValue (macroParameter (i).id);

    // A model that declares its own rate is resampled around; any other passes straight through.
    modelEngine = makeResampledModelEngine (makeTorchModelEngine());
    pipeline = std::make_shared<InferencePipeline>();
    worker = std::make_unique<InferenceWorker> (pipeline, modelEngine);

    for (auto& filter : highPassFilters)
        filter.setSampleRate (constructionSampleRate);

    parameters.state.addListener (this);
    for (const auto& parameter : parameterTable())
        parameters.addParameterListener (parameter.id, this);

    loader = std::make_unique<ModelLoader>();

    fadeState = 2;
    // A latency change need not reach the host within the block: a few times a second is
    // enough, and costs an idle instrument little.
    messageThread = MessageThreadLink::create (*this, 100, [] (OrmalinAudioProcessor& p) { p.passLatencyToHost(); });
}

OrmalinAudioProcessor::~OrmalinAudioProcessor()
{
    // Nothing on the message thread touches the processor from here on.
    messageThread->detach();

    // The loader uses the processor: it stops first, and gives up any wait for the worker at once.
    loader.reset();

    // A model call that never returns cannot be interrupted. The worker's thread then keeps the
    // pipeline and the engine (shared with it) until the call returns and frees them itself;
    // the host waits no longer than the stall bound.
    if (! worker->stop())
        logger->logMessage ("the model has not returned for " + juce::String (ModelEngine::stallBoundSeconds)
                            + " s; its thread is left to finish the call and free the engine then");

    MessageThreadLink::release (std::move (messageThread));
}

//==============================================================================
const juce::String OrmalinAudioProcessor::getName() const { return "ormalin"; }
void OrmalinAudioProcessor::releaseResources() {}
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

bool OrmalinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void OrmalinAudioProcessor::parameterChanged (const juce::String&, float)
{
    controlsChanged = true;
}

ParameterManager& OrmalinAudioProcessor::getParameterManager()
{
    const juce::ScopedLock lock (processLock);
    return parameters;
}

//==============================================================================
void OrmalinAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (juce::approximatelyEqual (sampleRate, preparedSampleRate.load()) && samplesPerBlock == preparedBlockSize)
        return;

    // A model load in progress finishes first; neither may resume the engine while the other
    // still drives the model.
    const juce::ScopedLock modelScope (modelLock);
    pipeline->engineBusy = true;

    const auto controlRampSteps = (int) std::floor (0.05 * sampleRate);
    for (auto* smoother : { &wetSmoother, &drySmoother, &inputSmoother, &outputSmoother })
        smoother->reset (controlRampSteps);
    for (auto& smoother : macroSmoothers)
        smoother.reset (controlRampSteps);
    fadeSmoother.reset ((int) std::floor (0.2 * sampleRate));
    playedSincePrepare = false;

    for (auto& filter : highPassFilters)
        filter.setSampleRate (sampleRate);

    // New device settings: the block size the host really plays is learned afresh.
    pipeline->hostBlockSize = 0;
    runSettingsStep (sampleRate, samplesPerBlock);

    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    pipeline->engineBusy = false;
    wakeWorker();
}

bool OrmalinAudioProcessor::runSettingsStep (double sampleRate, int samplesPerBlock, const std::function<bool()>& abandon)
{
    jassert (pipeline->engineBusy);

    // The task owns what it uses: after a stall it may still run, after this call has returned.
    struct Outcome
    {
        std::string settingsError;
        int latency = 0;
    };

    auto outcome = std::make_shared<Outcome>();
    const auto done = worker->run ([outcome, target = pipeline, sampleRate, samplesPerBlock] (ModelEngine& engine)
    {
        // Before the first prepare there are no settings to tell the model: only its delays.
        const auto prepared = sampleRate > 0.0 && samplesPerBlock > 0;
        // Once the host's real block size is known, a new model is told that one, not the
        // maximum the host announced.
        const auto learned = target->hostBlockSize.load();
        const auto blockSize = learned > 0 ? learned : samplesPerBlock;

        if (engine.loaded && prepared)
        {
            outcome->settingsError = engine.applySettings (sampleRate, blockSize);
            engine.warmUp (sampleRate, blockSize);
        }

        const auto latency = engine.loaded ? engine.readLatency() : ModelEngine::Latency {};

        if (prepared)
        {
            target->sampleRate = sampleRate;
            target->workerBlockSize = blockSize;
            target->pipelined = target->pipelinedRequested.load();
        }

        target->bufferingDelaySamples = latency.buffering;
        target->modelDelaySamples = latency.model;
        outcome->latency = target->baseLatency();

        // Raised after the last model call: the worker resets the model and the pipeline next.
        target->requestReset();
    }, abandon);

    if (! done)
    {
        if (! abandon || ! abandon())
            reportStall ("while it was prepared for " + juce::String (sampleRate) + " Hz and " + juce::String (samplesPerBlock) + " samples");
        return false;
    }

    logger->logMessage (juce::String::fromUTF8 (outcome->settingsError.c_str()));
    reportLatency (outcome->latency);
    return true;
}

void OrmalinAudioProcessor::reportStall (const juce::String& during)
{
    const auto message = "the model has not answered for " + juce::String (ModelEngine::stallBoundSeconds) + " s " + during
                         + "; the engine waits no longer";
    logger->logMessage (message);
    ModelLoadAlert::show (message);
}

void OrmalinAudioProcessor::passLatencyToHost()
{
    const juce::ScopedLock lock (latencyReportLock);
    const auto latency = pipeline->latencyToReport.exchange (-1);

    if (latency >= 0 && latency != getLatencySamples())
        setLatencySamples (latency);
}

void OrmalinAudioProcessor::reportLatency (int newLatency)
{
    const juce::ScopedLock lock (latencyReportLock);
    pipeline->latencyToReport = -1;

    if (newLatency != getLatencySamples())
        setLatencySamples (newLatency);
}

int OrmalinAudioProcessor::reportedLatencySamples()
{
    const juce::ScopedLock lock (latencyReportLock);
    return getLatencySamples();
}
