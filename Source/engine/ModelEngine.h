#pragma once

#include "state/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace torch::jit
{
struct Module;
}

// Holds the loaded TorchScript module and talks to it through the model contract. No LibTorch
// error leaves these operations: each returns an error text, 0 or false instead.
class ModelEngine
{
public:
    ModelEngine();
    ~ModelEngine();

    // Calls "reset"; errors are ignored. [preparing, loader or worker thread]
    void reset();
    // "calc_buffering_delay_samples", or 0 when the call fails. [preparing or loader thread]
    int calcBufferingDelaySamples();
    // "calc_model_delay_samples", or 0 when the call fails. [preparing or loader thread]
    int calcModelDelaySamples();
    // Calls "set_daw_sample_rate_and_buffer_size"; empty on success, else the error text.
    juce::String setDawSampleRateAndBufferSize (int sampleRate, int blockSize);
    // Loads a model file into the module; on failure fills errorText and shows the alert. A
    // model whose delays the dry path cannot match (negative, or more than maxLatencySamples
    // together) is refused; the previous module stays, unloaded. [loader thread, engine paused]
    bool load (const std::string& path, std::string& errorText);
    // As above; reason receives the failure in a few lines, without LibTorch's stack trace.
    bool load (const std::string& path, std::string& errorText, std::string& reason);

    // The longest latency the dry path can align: its delay line holds 96000 samples.
    static constexpr int maxLatencySamples = 95999;

    // Empty when the module's two delays are alignable, else a text naming them. [any thread,
    // never on a module the worker is running]
    static std::string describeUnalignableLatency (torch::jit::Module& candidate);
    // Reads the five default-value methods into defaults; false when any of them fails.
    // errorText receives the reason. [loader thread]
    bool readDefaultValues (std::string& errorText);

    // The module itself, for the direct "forward_bt" calls of the warm-up and the worker.
    torch::jit::Module& getModule() noexcept { return *module; }

    // Model defaults: p1..p4, dry, wet, input-gain position, output-gain position; NaN where
    // the model answered NaN or infinity (not applied). Written by the loader thread, read on
    // the message thread.
    std::array<std::atomic<float>, numParameters> defaults {};
    // Set once a file is loaded and in evaluation mode. Written by the loader, read by the worker.
    std::atomic<bool> loaded { false };

private:
    std::unique_ptr<torch::jit::Module> module;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModelEngine)
};
