#include "engine/ModelEngine.h"

#include "engine/ModelLoadAlert.h"
#include "engine/TorchIncludes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
// Calls a contract method by name with positional arguments, in inference mode.
c10::IValue callMethod (torch::jit::Module& module, const std::string& name, std::vector<c10::IValue> arguments = {})
{
    c10::InferenceMode guard (true);
    return module.get_method (name) (std::move (arguments));
}

int callIntegerMethod (torch::jit::Module& module, const std::string& name)
{
    try
    {
        // Saturated, so that a 64-bit answer never wraps into a small delay.
        const auto value = callMethod (module, name).toInt();
        return (int) std::clamp<int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// Infinity is no default either: it becomes NaN, which the state refuses, so that parameter
// keeps its value. A gain position of infinity would otherwise be clamped to an end of the range.
float asDefault (float value) noexcept
{
    return std::isfinite (value) ? value : std::numeric_limits<float>::quiet_NaN();
}

std::string describe (const std::exception& error)
{
    const auto described = describeModelError (error);
    return described.description + "\n" + described.message;
}
} // namespace

std::string ModelEngine::describeUnalignableLatency (torch::jit::Module& candidate)
{
    // In 64 bits: two saturated delays must not overflow into an acceptable sum.
    const auto buffering = (int64_t) callIntegerMethod (candidate, "calc_buffering_delay_samples");
    const auto model = (int64_t) callIntegerMethod (candidate, "calc_model_delay_samples");
    const auto total = buffering + model;

    if (buffering >= 0 && model >= 0 && total <= maxLatencySamples)
        return {};

    return "the model's latency cannot be aligned: buffering delay " + std::to_string (buffering) + " + model delay "
           + std::to_string (model) + " = " + std::to_string (total) + " samples; the dry path delays 0 to "
           + std::to_string (maxLatencySamples) + " samples";
}

ModelEngine::ModelEngine()
    : module (std::make_unique<torch::jit::Module>())
{
    // Every processor has its own worker thread; LibTorch's own pools would multiply with
    // each instance, so intra-op parallelism is switched off once for the process.
    static std::once_flag threadsConfigured;
    std::call_once (threadsConfigured, [] { at::set_num_threads (1); });
}

ModelEngine::~ModelEngine() = default;

void ModelEngine::reset()
{
    try
    {
        callMethod (*module, "reset");
    }
    catch (const std::exception&)
    {
    }
}

int ModelEngine::calcBufferingDelaySamples()
{
    return callIntegerMethod (*module, "calc_buffering_delay_samples");
}

int ModelEngine::calcModelDelaySamples()
{
    return callIntegerMethod (*module, "calc_model_delay_samples");
}

juce::String ModelEngine::setDawSampleRateAndBufferSize (int sampleRate, int blockSize)
{
    try
    {
        callMethod (*module, "set_daw_sample_rate_and_buffer_size", { c10::IValue (sampleRate), c10::IValue (blockSize) }).toInt();
        return {};
    }
    catch (const std::exception& error)
    {
        return juce::String::fromUTF8 (("error setting sr and buffer size of the model\n" + describe (error)).c_str());
    }
}

bool ModelEngine::load (const std::string& path, std::string& errorText)
{
    std::string reason;
    return load (path, errorText, reason);
}

bool ModelEngine::load (const std::string& path, std::string& errorText, std::string& reason)
{
    loaded = false;

    // The log keeps LibTorch's whole text; the alert shows the path and the message without the
    // C++ stack trace, which means nothing to the user.
    const auto refuse = [&] (const std::string& fullText, const std::string& shortText)
    {
        const std::string heading = "error loading the model\n" + path + "\n";
        errorText = heading + fullText;
        reason = shortText;
        ModelLoadAlert::show (juce::String::fromUTF8 ((heading + shortText).c_str()));
        return false;
    };

    try
    {
        auto candidate = torch::jit::load (path);
        candidate.eval();

        if (const auto refusal = describeUnalignableLatency (candidate); ! refusal.empty())
            return refuse (refusal, refusal);

        *module = std::move (candidate);
        loaded = true;
    }
    catch (const std::exception& error)
    {
        return refuse (describe (error), describeModelError (error).summary);
    }

    c10::InferenceMode guard (true);

    try
    {
        [[maybe_unused]] auto methods = module->get_methods();
    }
    catch (const std::exception& error)
    {
        const auto described = describeModelError (error);
        std::cerr << described.description << "\n" << described.message << "error getting methods of the model\n";
        return false;
    }

    return true;
}

bool ModelEngine::readDefaultValues (std::string& errorText)
{
    c10::InferenceMode guard (true);

    try
    {
        auto macroDefaults = callMethod (*module, "get_default_param_values").toTensor();
        const auto dry = static_cast<float> (callMethod (*module, "get_dry_default_value").toDouble());
        const auto wet = static_cast<float> (callMethod (*module, "get_wet_default_value").toDouble());
        const auto inputGain = static_cast<float> (callMethod (*module, "get_input_gain_default_value").toDouble());
        const auto outputGain = static_cast<float> (callMethod (*module, "get_output_gain_default_value").toDouble());

        for (int64_t i = 0; i < numMacros; ++i)
            defaults[(size_t) i] = asDefault (macroDefaults[i].item<float>());

        defaults[numMacros] = asDefault (dry);
        defaults[numMacros + 1] = asDefault (wet);
        defaults[numMacros + 2] = asDefault (inputGain);
        defaults[numMacros + 3] = asDefault (outputGain);
        return true;
    }
    catch (const std::exception& error)
    {
        errorText = "error calling get_default_param_values \n" + describe (error);
        return false;
    }
}
