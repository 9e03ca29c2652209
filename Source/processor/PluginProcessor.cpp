#include "processor/PluginProcessor.h"

#include "engine/BackgroundProcess.h"
#include "state/Identifiers.h"
#include "state/ParameterTable.h"
#include "state/LibraryFolders.h"
#include "editor/PluginEditor.h"
#include "engine/TorchIncludes.h"

// The engine refuses at load what the dry delay line could not align.
static_assert (ModelEngine::maxLatencySamples == OrmalinAudioProcessor::delayLineLength - 1);

namespace
{
constexpr double constructionSampleRate = 48000.0;

juce::IIRCoefficients makeWetHighPass (double sampleRate)
{
    return juce::IIRCoefficients::makeHighPass (sampleRate, 10.0, 10.0);
}

std::unique_ptr<SampleQueue> makeQueue()
{
    return std::make_unique<SampleQueue> ((size_t) OrmalinAudioProcessor::queueCapacity);
}

void fillQueueList (SampleQueueList& list, int count)
{
    list.clear();
    for (int i = 0; i < count; ++i)
        list.push_back (makeQueue());
}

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

    const auto outputChannels = getTotalNumOutputChannels();
    fillQueueList (inputQueues, outputChannels);
    fillQueueList (outputQueues, outputChannels);
    fillQueueList (dryQueues, outputChannels);
    for (auto& delayLine : dryDelayLines)
        delayLine = std::make_unique<DelayLine> (delayLineLength);
    fillQueueList (controlQueues, numMacros);

    modelEngine = std::make_unique<ModelEngine>();
    {
        c10::InferenceMode guard (true);
        torch::jit::getProfilingMode() = false;
        torch::jit::setGraphExecutorOptimize (true);
    }

    for (int channel = 0; channel < outputChannels; ++channel)
    {
        auto filter = std::make_unique<juce::IIRFilter>();
        filter->setCoefficients (makeWetHighPass (constructionSampleRate));
        highPassFilters.push_back (std::move (filter));
    }

    parameters.state.addListener (this);
    for (const auto& parameter : parameterTable())
        parameters.addParameterListener (parameter.id, this);

    loaderPool = std::make_unique<juce::ThreadPool> (1);
    inferencePool = std::make_unique<juce::ThreadPool> (1);

    fadeState = 2;
    lateLatencyReporter.startTimer (20);

    // Made here, on the constructing thread: the loader thread later takes weak references.
    [[maybe_unused]] juce::WeakReference<OrmalinAudioProcessor> self (this);
}

OrmalinAudioProcessor::~OrmalinAudioProcessor()
{
    // The jobs use the model, the queues and the logger: stop both pools before any of those go.
    inferencePool.reset();
    loaderPool.reset();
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
    engineBusy = true;

    const auto controlRampSteps = (int) std::floor (0.05 * sampleRate);
    for (auto* smoother : { &wetSmoother, &drySmoother, &inputSmoother, &outputSmoother })
        smoother->reset (controlRampSteps);
    for (auto& smoother : macroSmoothers)
        smoother.reset (controlRampSteps);
    fadeSmoother.reset ((int) std::floor (0.2 * sampleRate));
    playedSincePrepare = false;

    if (getTotalNumOutputChannels() > 0)
    {
        const auto coefficients = makeWetHighPass (sampleRate);
        for (int channel = 0; channel < getTotalNumOutputChannels() && channel < (int) highPassFilters.size(); ++channel)
            highPassFilters[(size_t) channel]->setCoefficients (coefficients);
    }

    waitForModelCallToFinish();
    warmUpModel (sampleRate, samplesPerBlock);
    requestPipelineReset();
    bufferingDelaySamples = modelEngine->calcBufferingDelaySamples();
    modelDelaySamples = modelEngine->calcModelDelaySamples();
    reportLatency (bufferingDelaySamples + modelDelaySamples);

    restartInferenceWorker (sampleRate, samplesPerBlock);

    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    engineBusy = false;
    wakeWorker();
}

void OrmalinAudioProcessor::restartInferenceWorker (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock lock (processLock);

    if (inferencePool == nullptr)
        return;

    inferencePool->removeAllJobs (true, 100);
    inferencePool->addJob (new BackgroundProcess (*this, inputQueues, outputQueues, controlQueues, sampleRate, samplesPerBlock), true);
}

void OrmalinAudioProcessor::waitForModelCallToFinish() const
{
    jassert (engineBusy);

    while (modelCallInProgress)
        std::this_thread::yield();
}

void OrmalinAudioProcessor::LateLatencyReporter::timerCallback()
{
    const juce::ScopedLock lock (processor.latencyReportLock);
    const auto latency = processor.lateBlockLatency.exchange (-1);

    if (latency >= 0 && latency != processor.getLatencySamples())
        processor.setLatencySamples (latency);
}

void OrmalinAudioProcessor::warmUpModel (double sampleRate, int samplesPerBlock)
{
    // An empty module answers every call with an internal error, which reads like a crash.
    if (! modelEngine->loaded)
        return;

    logger->logMessage (modelEngine->setDawSampleRateAndBufferSize ((int) sampleRate, samplesPerBlock));

    const auto audio = torch::zeros ({ 2, samplesPerBlock });
    const auto controls = torch::zeros ({ numMacros, samplesPerBlock });
    const auto calls = juce::jmax (1, (int) (0.2 / ((double) samplesPerBlock / sampleRate)));

    {
        c10::InferenceMode guard (true);
        modelEngine->reset();

        for (int call = 0; call < calls; ++call)
        {
            try
            {
                modelEngine->getModule().get_method ("forward_bt") ({ audio, controls });
            }
            catch (const std::exception& error)
            {
                writeModelRunError (error);
                break;
            }
        }
    }

    modelEngine->reset();
}

int OrmalinAudioProcessor::resetPipeline()
{
    for (auto* list : { &inputQueues, &outputQueues, &dryQueues })
        for (auto& queue : *list)
            queue = makeQueue();

    for (auto& delayLine : dryDelayLines)
        delayLine->clear();

    for (auto& queue : controlQueues)
        queue = makeQueue();

    modelEngine->reset();

    extraLatencySamples = 0;
    lateBlocks = 0;
    inputSamplesQueued = 0;
    inputSamplesTaken = 0;
    modelBlocksDone = 0;
    outputSamplesWaiting = 0;
    return pendingBlocks.exchange (0);
}

void OrmalinAudioProcessor::reportLatency (int newLatency)
{
    const juce::ScopedLock lock (latencyReportLock);
    lateBlockLatency = -1;

    if (newLatency != getLatencySamples())
        setLatencySamples (newLatency);
}

int OrmalinAudioProcessor::reportedLatencySamples()
{
    const juce::ScopedLock lock (latencyReportLock);
    return getLatencySamples();
}
