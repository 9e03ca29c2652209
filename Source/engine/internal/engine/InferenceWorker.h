#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <thread>
#include <memory>
#include <string>

class InferencePipeline;
class ModelEngine;

// The inference thread: the only thread that calls the model. It takes blocks from the
// pipeline's input ring, runs the model on them and puts the output in the output ring; between
// blocks it runs the tasks other threads hand it (a load, a settings step) and resets the
// pipeline when asked. Its thread shares ownership of the pipeline and the engine, so a model
// call that never returns keeps them alive rather than leaving the thread on freed state.
class InferenceWorker
{
public:
    // What the worker tells its owner, from the inference thread.
    struct Callbacks
    {
        // The pipeline has a latency for the host (late blocks, or a reset): the owner should
        // call latencyPassed() and pass it on, soon, on the message thread.
        std::function<void()> latencyPending;
        // A line for the log.
        std::function<void (const juce::String&)> log;
    };

    InferenceWorker (std::shared_ptr<InferencePipeline> pipeline, std::shared_ptr<ModelEngine> engine, Callbacks callbacks);
    // Stops the thread (see stop()).
    ~InferenceWorker();

    using Task = std::function<void (ModelEngine&)>;

    // Runs a task on the inference thread between blocks and waits until it is done. Gives up,
    // false, when a model call stalls or when abandon says so; the task may still run later,
    // so it must own what it uses. [any thread but the audio thread]
    bool run (Task task, const std::function<bool()>& abandon = {});

    // The latency waiting in the pipeline is being passed on: the next one is news again.
    // [message thread]
    void latencyPassed() noexcept;

    // The scheduling the inference thread runs at, e.g. "SCHED_FIFO 69", "nice -10 (real-time
    // priority refused …)" or "normal". [any thread but the audio thread]
    std::string describePriority() const;

    // Stops the thread, waiting for it at most the stall bound; false when it did not end by
    // then (stuck in a model call) and was left to finish on its own. [the owning thread]
    bool stop();

private:
    struct Shared;
    static void loop (std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared;
    std::unique_ptr<std::thread> thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InferenceWorker)
};
