#include "engine/InferenceEngineImpl.h"

#include "engine/UpdateEngineJob.h"

InferenceEngine::Impl::Impl (Listener& l, std::shared_ptr<ModelEngine> m)
    : listener (l), model (std::move (m)), pipeline (std::make_shared<InferencePipeline>())
{
    model->setLog ([&l] (const juce::String& text) { l.engineLog (text); });
    worker = std::make_unique<InferenceWorker> (pipeline, model,
                                                InferenceWorker::Callbacks { [&l] { l.latencyPending(); },
                                                                             [&l] (const juce::String& text) { l.engineLog (text); } });
    loader = std::make_unique<ModelLoader>();
}

//==============================================================================
InferenceEngine::InferenceEngine (Listener& listener, std::shared_ptr<ModelEngine> model)
    : impl (std::make_unique<Impl> (listener, std::move (model)))
{
}

InferenceEngine::~InferenceEngine()
{
    // The loader uses the engine: it stops first, and gives up any wait for the worker at once.
    impl->loader.reset();

    // A model call that never returns cannot be interrupted. The worker's thread then keeps the
    // pipeline and the model (shared with it) until the call returns and frees them itself;
    // the host waits no longer than the stall bound.
    if (! impl->worker->stop())
        impl->listener.engineLog ("the model has not returned for " + juce::String (stallBoundSeconds)
                                  + " s; its thread is left to finish the call and free the engine then");
}

//==============================================================================
void InferenceEngine::prepare (double sampleRate, int samplesPerBlock)
{
    auto& e = *impl;

    if (juce::approximatelyEqual (sampleRate, e.preparedSampleRate.load()) && samplesPerBlock == e.preparedBlockSize)
        return;

    // A model load in progress finishes first; neither may resume the engine while the other
    // still drives the model.
    const juce::ScopedLock modelScope (e.modelLock);
    e.pipeline->engineBusy = true;

    e.fadeSmoother.reset ((int) std::floor (0.2 * sampleRate));
    e.playedSincePrepare = false;

    // New device settings: the block size the host really plays is learned afresh.
    e.pipeline->hostBlockSize = 0;
    e.runSettingsStep (sampleRate, samplesPerBlock);

    e.preparedSampleRate = sampleRate;
    e.preparedBlockSize = samplesPerBlock;
    e.pipeline->engineBusy = false;
    e.wakeWorker();
}

void InferenceEngine::release()
{
    // The next prepare starts afresh, whatever its settings: the model is told them, warmed up
    // and reset. The host's audio thread may change with the next start: its priority is
    // learned again.
    const juce::ScopedLock modelScope (impl->modelLock);
    impl->preparedSampleRate = -1.0;
    impl->preparedBlockSize = -1;
    impl->pipeline->hostThreadLearned = false;
}

void InferenceEngine::setOffline (bool isOffline) noexcept
{
    impl->pipeline->offline = isOffline;

    // A worker that shared the render thread's core gives it back before real-time blocks come.
    impl->wakeWorker();
}

void InferenceEngine::requestLoad (std::string modelPath, bool applyDefaults)
{
    auto& e = *impl;
    ++e.loadRequests;

    const std::lock_guard<std::mutex> scope (e.requestLock);

    if (! e.duplicateLoads.admit (juce::File (juce::String::fromUTF8 (modelPath.c_str()))))
        return;

    e.loader->request (std::make_unique<UpdateEngineJob> (e, std::move (modelPath), applyDefaults));
}

void InferenceEngine::forgetLoadedFile (const std::string& modelPath)
{
    impl->duplicateLoads.forgetFailed (juce::File (juce::String::fromUTF8 (modelPath.c_str())));
}

bool InferenceEngine::isLoaderIdle() const
{
    return impl->loader->isIdle();
}

void InferenceEngine::setMode (Mode mode)
{
    impl->pipeline->pipelinedRequested = mode == Mode::mostInstances;
    impl->wakeWorker();
}

//==============================================================================
EngineStatus InferenceEngine::getStatus() const noexcept
{
    const auto& e = *impl;
    const auto& p = *e.pipeline;

    EngineStatus status;
    status.reportedLatency = e.reportedLatency;
    status.bufferingDelay = p.bufferingDelaySamples;
    status.modelDelay = p.modelDelaySamples;
    status.sampleRate = juce::jmax (0.0, e.preparedSampleRate.load());
    status.preparedBlockSize = juce::jmax (0, e.preparedBlockSize.load());
    status.workerBlockSize = p.workerBlockSize;
    status.lateBlocks = p.lateBlocks;
    status.extraLatency = p.extraLatencySamples;
    status.pendingBlocks = p.pendingBlocks;
    status.outputSamplesReady = p.output.getNumReady();
    status.droppedInputSamples = p.droppedInputSamples;
    // The call under way before the count: a call that ends in between is then in the count.
    const auto overBudgetFrom = p.modelCallOverBudgetFromTicks.load();
    status.modelCallOverBudget = overBudgetFrom != 0 && juce::Time::getHighResolutionTicks() > overBudgetFrom;
    status.overBudgetModelCalls = p.overBudgetCalls.load();
    status.loadRequests = e.loadRequests;
    status.modelLoaded = e.model->loaded;
    status.modelSampleRate = e.model->nativeSampleRate;
    status.pipelined = p.pipelined;
    status.pipelinedRequested = p.pipelinedRequested;
    status.changing = p.engineChangeInProgress();
    status.fadingOut = e.fadeState == 1;
    status.latencyPending = p.latencyToReport >= 0;
    return status;
}

int InferenceEngine::getLatencyInForce() const noexcept
{
    return impl->pipeline->baseLatency() + impl->pipeline->extraLatencySamples.load();
}

std::string InferenceEngine::getWorkerPriority() const
{
    return impl->worker->describePriority();
}

std::optional<float> InferenceEngine::takeModelLoad() noexcept
{
    return impl->pipeline->modelLoad.read();
}

bool InferenceEngine::isStalled() const noexcept
{
    return impl->model->isStalled();
}

bool InferenceEngine::runOnModel (std::function<void (ModelEngine&)> task)
{
    return impl->worker->run (std::move (task));
}

void InferenceEngine::requestReset() noexcept
{
    impl->pipeline->requestReset();
}

std::optional<long long> InferenceEngine::callModelMethod (const std::string& name, const std::vector<long long>& arguments)
{
    return impl->model->callIntegerMethod (name, arguments);
}

//==============================================================================
void InferenceEngine::passPendingLatency()
{
    auto& e = *impl;
    const juce::ScopedLock lock (e.latencyReportLock);
    e.worker->latencyPassed();
    const auto latency = e.pipeline->latencyToReport.exchange (-1);

    if (latency >= 0 && latency != e.reportedLatency)
    {
        e.reportedLatency = latency;
        e.listener.latencyChanged (latency);
    }
}

void InferenceEngine::Impl::reportLatency (int newLatency)
{
    const juce::ScopedLock lock (latencyReportLock);
    pipeline->latencyToReport = -1;

    if (newLatency != reportedLatency)
    {
        reportedLatency = newLatency;
        listener.latencyChanged (newLatency);
    }
}

void InferenceEngine::Impl::reportStall (const juce::String& during)
{
    const auto message = "the model has not answered for " + juce::String (stallBoundSeconds) + " s " + during
                         + "; the engine waits no longer";
    listener.engineLog (message);
    listener.engineAlert (message);
}

bool InferenceEngine::Impl::runSettingsStep (double sampleRate, int samplesPerBlock, const std::function<bool()>& abandon)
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

    listener.engineLog (juce::String::fromUTF8 (outcome->settingsError.c_str()));
    reportLatency (outcome->latency);
    return true;
}
