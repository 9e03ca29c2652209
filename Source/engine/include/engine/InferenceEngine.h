#pragma once

#include "engine/EngineStatus.h"
#include "engine/ModelEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The engine behind the processor: the model, the pipeline to the inference thread and that
// thread, the loader, the fades around model changes, the latency and the stall bound. The
// processor keeps the host's interface, the state and the mix; it reaches the engine only here.
class InferenceEngine
{
public:
    //==============================================================================
    // What the engine tells its owner. Each callback says the thread it runs on; none runs on
    // the audio thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // The latency the host must hear changed. [preparing, loader or message thread]
        virtual void latencyChanged (int samples) = 0;
        // The engine has a latency change waiting: call passPendingLatency() on the message
        // thread soon. [inference thread]
        virtual void latencyPending() = 0;
        // A load of an existing file starts (true) or its model is in place (false). [loader thread]
        virtual void modelLoadingChanged (bool isLoading) = 0;
        // A load ended: failed with a reason for the user, or succeeded. [loader thread]
        virtual void modelLoadFinished (const std::string& modelPath, bool failed, const std::string& reason) = 0;
        // A user's choice loaded: these defaults apply. [loader thread]
        virtual void modelDefaultsRead (const ModelEngine::Defaults& defaults) = 0;
        // Something the user must be told (a model that failed to load, a stall): shown and
        // logged. [any thread but the audio thread]
        virtual void engineAlert (const juce::String& message) = 0;
        // A line for the log file. [any thread but the audio thread]
        virtual void engineLog (const juce::String& message) = 0;
    };

    //==============================================================================
    // The gain that fades the wet signal out and in around a model change.
    using FadeGain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // How the processor's mix meets the engine in one block. [audio thread; no locks, no allocation]
    class BlockMix
    {
    public:
        virtual ~BlockMix() = default;

        // Nothing has played since the prepare: the controls start at their targets.
        virtual void startAtTargets() noexcept = 0;
        // A block that plays (not silence) begins.
        virtual void beginBlock() noexcept = 0;
        // Writes count samples, from sample offset of the block, of the model's input rows: the
        // audio rows, then p1..p4.
        virtual void writeModelInput (float* const* rows, int offset, int count) noexcept = 0;
        // Writes count samples, from sample offset, of the dry rows before their delay.
        virtual void writeDryInput (float* const* rows, int offset, int count) noexcept = 0;
        // Samples the model or the dry path did not take: their controls move on all the same.
        virtual void skipModelInput (int count) noexcept = 0;
        virtual void skipDryInput (int count) noexcept = 0;
        // Mixes count samples of the wet rows (null: silence), from sample offset of the block,
        // each faded by the next value of fade; the delayed dry signal is already in the
        // block's channels.
        virtual void mixWet (const float* leftWet, const float* rightWet, int offset, int count, FadeGain& fade) noexcept = 0;
        // A late block plays silence; the output's controls move on.
        virtual void skipOutput (int count) noexcept = 0;
    };

    enum class Mode
    {
        lowestLatency, // the audio thread waits within its block for that block's output
        mostInstances  // the audio thread plays the output made for the block before, never waiting
    };

    // A model call that has not returned after this long counts as a stall.
    static constexpr double stallBoundSeconds = ModelEngine::stallBoundSeconds;
    // Offline, a load or a prepare in progress is waited out for at most this long.
    static constexpr double engineChangeLimitSeconds = 30.0;

    // Starts the inference and loader threads. [message thread]
    InferenceEngine (Listener& listener, std::shared_ptr<ModelEngine> model);
    // Stops the loader, then the worker (at most the stall bound for a model call that never
    // returns). [message thread]
    ~InferenceEngine();

    //==============================================================================
    // New device settings: tells the model, warms it up, takes its delays and reports the
    // latency. A load in progress finishes first. [host's preparing thread]
    void prepare (double sampleRate, int maximumBlockSize);
    // The host stopped playing: the next prepare starts afresh, even at the same settings.
    // [host's preparing thread]
    void release();
    // The host renders offline: every block waits for the model. [any thread but the audio thread]
    void setOffline (bool offline) noexcept;

    // One block: hands the input to the worker, waits for its output as the mode allows and has
    // the mix play it. Mono plays the right path's result in the one channel. [audio thread]
    void process (BlockMix& mix, float* left, float* right, bool mono, int numSamples) noexcept;

    //==============================================================================
    // Queues a load of this model file, superseding loads not yet started; a request for the
    // file being loaded or just loaded, unchanged since, is dropped. An empty path chooses no
    // model: a loaded one fades out and is unloaded, and the latency falls to the engine's own.
    // A path to no file loads nothing and leaves the model in place. [any thread]
    void requestLoad (std::string modelPath, bool applyDefaults);
    // The next request for this file loads it even if it is unchanged. [any thread]
    void forgetLoadedFile (const std::string& modelPath);
    // No load waits or runs. [any thread]
    bool isLoaderIdle() const;

    // Applied between model calls. [any thread]
    void setMode (Mode mode);

    // Passes a latency the worker or the audio thread asked for to the host. [message thread]
    void passPendingLatency();

    //==============================================================================
    // What the engine is doing now; neither locks nor allocates. [any thread]
    EngineStatus getStatus() const noexcept;
    // How far the output lags the input now: the reported latency's parts and what late blocks
    // added since, reported or not. [any thread, the audio thread included]
    int getLatencyInForce() const noexcept;
    // The inference thread's scheduling, e.g. "SCHED_FIFO 69", "nice -10 (real-time priority
    // for the inference thread was refused …)" or "normal". [any thread but the audio thread]
    std::string getWorkerPriority() const;
    // The model's share of the block since the last call, nothing when it was not called.
    // [one reader thread: the telemetry's]
    std::optional<float> takeModelLoad() noexcept;
    // A model call has run past the stall bound. [any thread]
    bool isStalled() const noexcept;

    // Runs a task on the inference thread between blocks and waits for it; false when a model
    // call stalls. For the command line's check, tests and benchmarks. [not the audio thread]
    bool runOnModel (std::function<void (ModelEngine&)> task);
    // Has the worker reset the model and the pipeline before its next block. [any thread]
    void requestReset() noexcept;
    // One of the loaded model's own integer methods, called at once on the calling thread: not
    // a model call of the engine, so it may release a model the worker is stuck in. For
    // diagnostics, tests and benchmarks. [any thread but the audio thread]
    std::optional<long long> callModelMethod (const std::string& name, const std::vector<long long>& arguments = {});

private:
    struct Impl;
    friend class UpdateEngineJob;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InferenceEngine)
};
