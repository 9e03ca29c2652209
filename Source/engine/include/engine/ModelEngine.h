#pragma once

#include "engine/ModelContract.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The model behind one interface: plain float rows in and out, no runtime's types. The one
// implementation runs TorchScript through LibTorch (makeTorchModelEngine); a second runtime
// would be a second implementation. No runtime error leaves these methods.
//
// Every method but isStalled, loaded and defaults drives the model and is called by the
// inference worker only, so no two calls ever overlap. [inference thread]
class ModelEngine
{
public:
    // A model call that has not returned after this long marks the engine stalled: whoever
    // waits for the worker stops waiting and says so.
    static constexpr double stallBoundSeconds = 2.0;

    struct Latency
    {
        int buffering = 0, model = 0;
    };

    // p1..p4, dry, wet, input-gain position, output-gain position.
    using Defaults = std::array<float, numParameters>;

    struct LoadResult
    {
        bool ok = false;
        std::string errorText; // the whole text, for the log
        std::string reason;    // a few lines, for the user
        std::string alertText; // the alert's message: the path and the reason
    };

    enum class Outcome
    {
        output, // output rows are ready
        none,   // the model answered None: nothing to play for this block
        failed  // the call threw or its result holds no readable rows: the rows (if any) are
                // the last good block, played again
    };

    struct Output
    {
        Outcome outcome = Outcome::failed;
        int rows = 0;
        int samples = 0;
    };

    virtual ~ModelEngine() = default;

    // Loads a model file. Anything but a regular file (a pipe, a device, a socket, a folder) is
    // refused without being opened, and so is a model whose delays the dry path cannot match;
    // after a failure no model is loaded.
    virtual LoadResult load (const std::string& path) = 0;
    // Drops the model: afterwards no model is loaded, as after a failed load.
    virtual void unload() = 0;
    // Tells the model the settings; empty on success, else the error text.
    virtual std::string applySettings (double sampleRate, int blockSize) = 0;
    // Runs the model on silence for 200 ms of blocks, then resets it.
    virtual void warmUp (double sampleRate, int blockSize) = 0;
    // Calls "reset"; errors are ignored.
    virtual void reset() = 0;
    // Both delays, 0 where a call fails.
    virtual Latency readLatency() = 0;
    // Reads the defaults into `defaults`; false (with errorText) when any method fails.
    virtual bool readDefaults (std::string& errorText) = 0;
    // Runs "forward_bt" on audioRows x samples and controlRows x samples. Output rows stay
    // readable through outputRow until the next call; their samples are playable (finite,
    // bounded). Allocates: not for the audio thread.
    virtual Output forward (const float* const* audio, const float* const* controls, int samples) = 0;
    virtual const float* outputRow (int row) const noexcept = 0;
    // One of the model's own methods that take and return integers, for diagnostics, tests and
    // benchmarks; nothing when it fails. Not counted as a model call of the engine, so a test
    // may call it to release a model the worker is stuck in.
    virtual std::optional<long long> callIntegerMethod (const std::string& name, const std::vector<long long>& arguments = {}) = 0;

    using Log = std::function<void (const juce::String&)>;
    // Where failed model calls are written. [before the worker starts]
    virtual void setLog (Log newLog) { log = std::move (newLog); }

    // A model call has run longer than the bound. [any thread]
    bool isStalled() const noexcept;
    // Seconds the current model call has run, 0 when none runs. [any thread]
    double currentCallSeconds() const noexcept;

    // Set once a model is loaded. [written by the worker, read anywhere]
    std::atomic<bool> loaded { false };
    // The rate the loaded model runs at, 0 for the host's. [written by the worker at a load,
    // read anywhere]
    std::atomic<int> nativeSampleRate { 0 };
    // Defaults: p1..p4, dry, wet, input-gain position, output-gain position; NaN where the model
    // answered NaN or infinity (not applied). Written by the worker, read on the message thread.
    std::array<std::atomic<float>, numParameters> defaults {};

protected:
    // Writes a failed call's text to the log: the first of a run of failures, so a model that
    // fails on every block does not flood it. A call that succeeds ends the run.
    void logFailedCall (const std::string& text);
    void callSucceeded() noexcept { failedCallsInARow = 0; }
    // An engine that wraps another and makes its calls through it: the stall is the other's.
    void followCallsOf (const ModelEngine& inner) noexcept { callsOf = &inner; }

    // Marks one model call for its duration, so other threads can tell a stall.
    struct CallScope
    {
        explicit CallScope (ModelEngine& e) noexcept : engine (e) { engine.callStartedTicks = juce::Time::getHighResolutionTicks(); }
        ~CallScope() { engine.callStartedTicks = 0; }
        ModelEngine& engine;
    };

private:
    std::atomic<juce::int64> callStartedTicks { 0 };
    Log log;
    long long failedCallsInARow = 0; // inference thread
    const ModelEngine* callsOf = this;
};

// The LibTorch engine. Sets LibTorch's process-wide switches on first use.
std::shared_ptr<ModelEngine> makeTorchModelEngine();
