#include "engine/InferenceWorker.h"

#include "engine/CoreSharing.h"
#include "engine/HandOverSpin.h"
#include "engine/InferencePipeline.h"
#include "engine/ModelEngine.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace
{
// The longest the worker sleeps between looks: a bound, not a poll, since every change it must
// act on wakes it (an idle instrument should cost next to nothing).
constexpr int idleWaitMicroseconds = 50000;

// One call's rows on the worker's side: the input ring's rows, room for the largest call, and
// silence to play when the model cannot answer. Allocates only when the largest call changes.
struct BlockRows
{
    void reserve (int samples)
    {
        if (samples == capacity)
            return;

        capacity = samples;
        storage.assign ((size_t) InferencePipeline::inputRows * (size_t) samples, 0.0f);
        silence.assign ((size_t) samples, 0.0f);

        for (int row = 0; row < InferencePipeline::inputRows; ++row)
            rows[(size_t) row] = storage.data() + (size_t) row * (size_t) samples;
    }

    const float* const* audio() const noexcept { return rows.data(); }
    const float* const* controls() const noexcept { return rows.data() + ModelContract::audioRows; }

    int capacity = 0;
    std::vector<float> storage, silence;
    std::array<float*, InferencePipeline::inputRows> rows {};
};
} // namespace

struct InferenceWorker::Shared
{
    std::shared_ptr<InferencePipeline> pipeline;
    std::shared_ptr<ModelEngine> engine;
    Callbacks callbacks;

    std::atomic<bool> latencyAnnounced { false }; // the owner was told and has not passed it on yet
    bool followedHostThread = false;              // inference thread
    bool runsRealtime = false;                    // inference thread: it took a real-time policy
    CoreSharing coreSharing;                      // inference thread
    bool blocksFlowing = false;                   // inference thread: a block ran since the last spin ran out
    std::string priority { "normal" };            // under mutex

    struct PendingTask
    {
        Task task;
        std::shared_ptr<bool> done; // under mutex
    };

    std::mutex mutex;
    std::condition_variable changed; // a task done, or the thread finished
    std::deque<PendingTask> tasks;   // under mutex
    bool finished = false;           // under mutex
    std::atomic<bool> stopRequested { false };

    // Runs the tasks queued so far; true when there were any. [inference thread]
    bool runTasks()
    {
        bool ranAny = false;

        for (;;)
        {
            PendingTask next;
            {
                const std::scoped_lock lock (mutex);
                if (tasks.empty())
                    return ranAny;
                next = std::move (tasks.front());
                tasks.pop_front();
            }

            next.task (*engine);
            ranAny = true;

            {
                const std::scoped_lock lock (mutex);
                *next.done = true;
            }
            changed.notify_all();
        }
    }

    // Resets the model and the pipeline once the audio thread is outside processBlock.
    void resetPipeline()
    {
        engine->reset();

        while (pipeline->inProcessBlock && ! stopRequested)
            std::this_thread::yield();

        pipeline->reset();
        // The host hears the latency the pipeline now has; late blocks grew none of it yet.
        pipeline->latencyToReport = pipeline->baseLatency();
        pipeline->resetPending = false;
    }

    // Follows the host's block size and the chosen mode between calls: tells the model the size
    // the host really plays and takes its delays again. Changed delays or a changed lead need a
    // pipeline reset (a moment of silence) to stay aligned; the same latency carries on
    // seamlessly. True when it changed something.
    bool followHostAndMode()
    {
        auto& p = *pipeline;
        const auto current = p.workerBlockSize.load();
        const auto learned = p.hostBlockSize.load();
        const auto wanted = learned > 0 ? learned : current;
        const auto pipelined = p.pipelinedRequested.load();

        if (current <= 0 || (wanted == current && pipelined == p.pipelined))
            return false;

        auto latency = ModelEngine::Latency {};

        if (engine->loaded)
        {
            if (wanted != current)
                engine->applySettings (p.sampleRate, wanted);
            latency = engine->readLatency();
        }

        const auto leadBefore = p.leadSamples();
        p.workerBlockSize = wanted;
        p.pipelined = pipelined;

        if (latency.buffering != p.bufferingDelaySamples || latency.model != p.modelDelaySamples || p.leadSamples() != leadBefore)
        {
            p.bufferingDelaySamples = latency.buffering;
            p.modelDelaySamples = latency.model;
            p.resetPending = true;
        }

        return true;
    }

    // Offline in the lowest-latency mode the worker shares the render thread's core, as long as
    // it is not real time there: a real-time thread stuck in a stalled call would starve the render.
    void shareRenderCoreWhenOffline()
    {
        auto& p = *pipeline;

        const auto renderCore = p.renderCore.load (std::memory_order_relaxed);

        if (p.offline && ! p.pipelined && ! runsRealtime && renderCore >= 0)
            coreSharing.follow (renderCore);
        else
            coreSharing.release();
    }

    void waitForInput()
    {
        auto& p = *pipeline;

        // Offline the next block follows at once: spin for it rather than sleep, while blocks
        // keep coming, unless the worker shares the render thread's core. An idle offline
        // engine sleeps.
        if (p.offline && blocksFlowing && ! coreSharing.isFollowing())
        {
            HandOverSpin spin;

            while (spin.pause())
                if (p.input.getNumReady() > 0 || stopRequested)
                    return;

            blocksFlowing = false;
        }

        // The audio thread posts once it has queued a block, so the model starts at once; with
        // nothing to play the worker sleeps instead of polling.
        p.workerWake.waitFor (idleWaitMicroseconds);
    }

    // Runs the model on the next blockSize samples of the input ring.
    void runBlock (BlockRows& block, int blockSize)
    {
        auto& p = *pipeline;

        p.input.readRows (block.rows.data(), blockSize);
        blocksFlowing = true;

        // A prepare or a load that started meanwhile resets the pipeline: this block goes with it.
        if (p.engineBusy || p.resetPending)
            return;

        const float* rowsOut[ModelContract::audioRows] {};
        auto samplesOut = blockSize;
        auto rowCount = 1;
        rowsOut[0] = block.silence.data(); // no model, or a failed call: the wet path is silent

        if (engine->loaded)
        {
            const auto blockSeconds = blockSize / juce::jmax (1.0, p.sampleRate.load());
            const auto budgetSeconds = InferencePipeline::inBlockWaitShare * blockSeconds;
            const auto started = juce::Time::getHighResolutionTicks();
            p.modelCallOverBudgetFromTicks = started + juce::Time::secondsToHighResolutionTicks (budgetSeconds);
            const auto result = engine->forward (block.audio(), block.controls(), blockSize);
            const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started);
            p.modelLoad.addCall (seconds, blockSeconds);

            if (seconds > budgetSeconds)
                p.overBudgetCalls.store (p.overBudgetCalls.load() + 1);

            p.modelCallOverBudgetFromTicks = 0;

            if (result.outcome == ModelEngine::Outcome::none)
            {
                finishBlock (blockSize);
                return;
            }

            if (result.rows > 0)
            {
                // What the model gives beyond the block has nowhere to go.
                rowCount = juce::jmin (result.rows, ModelContract::audioRows);
                samplesOut = juce::jmin (result.samples, blockSize);
                for (int row = 0; row < rowCount; ++row)
                    rowsOut[row] = engine->outputRow (row);
            }
        }

        if (p.engineBusy || p.resetPending)
            return;

        // A full output ring means the audio thread has stopped taking: what does not fit goes.
        p.output.writeRows (rowsOut, rowCount, samplesOut);
        finishBlock (blockSize);
    }

    // Tells the owner once that a latency waits to be passed to the host.
    void announceLatency()
    {
        if (pipeline->latencyToReport.load() >= 0 && ! latencyAnnounced.exchange (true) && callbacks.latencyPending)
            callbacks.latencyPending();
    }

    // Once per start of the host's audio thread: the worker takes its scheduling, one step
    // below it, and says once when the system refused real time.
    void followHostThread()
    {
        auto& p = *pipeline;

        if (! p.hostThreadLearned)
        {
            followedHostThread = false;
            return;
        }

        if (followedHostThread)
            return;

        followedHostThread = true;
        const auto outcome = ThreadScheduling::followBelow (p.hostThreadScheduling);
        runsRealtime = runsRealtime || outcome.realtime;
        auto description = outcome.description;

        if (! outcome.refusal.empty())
            description += " (" + outcome.refusal + ")";

        bool isNews = false;
        {
            const std::scoped_lock lock (mutex);
            isNews = description != priority;
            priority = description;
        }

        if (isNews && ! outcome.refusal.empty() && callbacks.log)
            callbacks.log (juce::String (outcome.refusal) + "; it runs at " + juce::String (outcome.description) + ". To "
                           + ThreadScheduling::howToGrant());
    }

    void finishBlock (int samplesTaken)
    {
        pipeline->samplesAnswered += samplesTaken;
        pipeline->outputReady.post();
    }
};

InferenceWorker::InferenceWorker (std::shared_ptr<InferencePipeline> pipeline, std::shared_ptr<ModelEngine> engine, Callbacks callbacks)
    : shared (std::make_shared<Shared>())
{
    shared->pipeline = std::move (pipeline);
    shared->engine = std::move (engine);
    shared->callbacks = std::move (callbacks);
    thread = std::make_unique<std::thread> (&InferenceWorker::loop, shared);
}

InferenceWorker::~InferenceWorker()
{
    stop();
}

bool InferenceWorker::stop()
{
    if (thread == nullptr)
        return true;

    shared->stopRequested = true;
    shared->pipeline->workerWake.post();

    // The host waits for the thread no longer than the stall bound.
    bool ended = false;
    {
        std::unique_lock lock (shared->mutex);
        ended = shared->changed.wait_for (lock, std::chrono::duration<double> (ModelEngine::stallBoundSeconds),
                                          [this] { return shared->finished; });
    }

    if (ended)
        thread->join();
    else
        thread->detach(); // it holds the pipeline and the engine until its call returns

    thread.reset();
    return ended;
}

void InferenceWorker::latencyPassed() noexcept
{
    shared->latencyAnnounced = false;
}

std::string InferenceWorker::describePriority() const
{
    const std::scoped_lock lock (shared->mutex);
    return shared->priority;
}

bool InferenceWorker::run (Task task, const std::function<bool()>& abandon)
{
    auto done = std::make_shared<bool> (false);
    std::unique_lock lock (shared->mutex);

    if (shared->finished || thread == nullptr)
        return false;

    shared->tasks.push_back ({ std::move (task), done });
    shared->pipeline->workerWake.post();

    while (! *done)
    {
        if (shared->finished || shared->engine->isStalled() || (abandon && abandon()))
            return false;

        shared->changed.wait_for (lock, std::chrono::milliseconds (2));
    }

    return true;
}

void InferenceWorker::loop (std::shared_ptr<Shared> shared)
{
    juce::Thread::setCurrentThreadName ("ormalin-model"); // the kernel keeps 15 bytes
    auto& p = *shared->pipeline;
    p.workerThreadId = ThreadScheduling::callingThreadId();
    BlockRows block;

    while (! shared->stopRequested)
    {
        shared->followHostThread();
        shared->shareRenderCoreWhenOffline();
        shared->announceLatency();

        if (shared->runTasks())
            continue;

        if (p.engineBusy)
        {
            // A prepare or a load holds the engine: sleep until it ends (it wakes the worker).
            p.workerWake.waitFor (idleWaitMicroseconds);
            continue;
        }

        if (p.resetPending)
        {
            shared->resetPipeline();
            continue;
        }

        if (shared->followHostAndMode())
            continue;

        // The host's blocks as it cut them, a larger one in pieces of the largest call: a host
        // playing smaller blocks than the model was told is answered within each of its blocks.
        const auto largestCall = p.workerBlockSize.load();

        if (p.leftOfHostBlock <= 0 && largestCall > 0)
            p.leftOfHostBlock = p.handedOverBlocks.pop();

        if (largestCall <= 0 || p.leftOfHostBlock <= 0)
        {
            shared->waitForInput();
            continue;
        }

        const auto call = juce::jmin (largestCall, p.leftOfHostBlock);
        p.leftOfHostBlock -= call;
        block.reserve (largestCall);
        shared->runBlock (block, call);
    }

    {
        const std::scoped_lock lock (shared->mutex);
        shared->finished = true;
        shared->tasks.clear();
    }
    shared->changed.notify_all();
}
