// The LibTorch engine: the only code that holds TorchScript modules and tensors.
#include "engine/ModelEngine.h"

#include "engine/RegularFile.h"
#include "engine/TorchIncludes.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
std::string describe (const std::exception& error)
{
    const auto described = describeModelError (error);
    return described.description + "\n" + described.message;
}

// Why a result holds no rows the engine can read, or nothing when it does.
std::optional<torch::Tensor> readableRows (const c10::IValue& result)
{
    if (! result.isTensor())
        return std::nullopt;

    auto rows = result.toTensor();

    // Only dense tensors in memory have samples to read: a meta tensor has no data at all and
    // a sparse one no data pointer.
    if (rows.layout() != c10::kStrided || ! rows.device().is_cpu() || rows.is_quantized() || rows.is_meta())
        return std::nullopt;

    if (rows.dim() == 1)
        rows = rows.unsqueeze (0);

    if (rows.dim() != 2 || rows.size (0) < 1)
        return std::nullopt;

    return rows.to (torch::kFloat32).contiguous();
}

class TorchModelEngine final : public ModelEngine
{
public:
    TorchModelEngine() { applyTorchProcessSwitches(); }

    LoadResult load (const std::string& path) override
    {
        loaded = false;
        nativeSampleRate = 0;
        forwardMethod.reset();
        module.reset();
        LoadResult result;

        // The log keeps LibTorch's whole text; the alert shows the path and the message
        // without the C++ stack trace, which means nothing to the user.
        const auto refuse = [&] (const std::string& fullText, const std::string& shortText)
        {
            const std::string heading = "error loading the model\n" + path + "\n";
            result.errorText = heading + fullText;
            result.reason = shortText;
            result.alertText = heading + shortText;
            return result;
        };

        // Opening a pipe or a device for reading can block for ever, and a folder is no model.
        if (const auto refusal = describeNonRegularFile (path); ! refusal.empty())
            return refuse (refusal, refusal);

        try
        {
            auto candidate = std::make_unique<torch::jit::Module> (torch::jit::load (path));
            candidate->eval();

            const auto buffering = integerOf (*candidate, ModelContract::bufferingDelay);
            const auto delay = integerOf (*candidate, ModelContract::modelDelay);

            if (! ModelContract::latencyIsAlignable (buffering, delay))
            {
                const auto refusal = ModelContract::describeUnalignableLatency (buffering, delay);
                return refuse (refusal, refusal);
            }

            auto rate = int64_t { 0 };

            if (candidate->find_method (ModelContract::nativeSampleRate).has_value())
            {
                const auto answer = callOn (*candidate, ModelContract::nativeSampleRate);
                if (! answer.isInt())
                {
                    const std::string refusal = std::string (ModelContract::nativeSampleRate) + " must return an integer, returns "
                                                + answer.tagKind();
                    return refuse (refusal, refusal);
                }
                rate = answer.toInt();
            }

            if (! ModelContract::nativeSampleRateIsValid (rate))
            {
                const auto refusal = ModelContract::describeInvalidNativeSampleRate (rate);
                return refuse (refusal, refusal);
            }

            module = std::move (candidate);
            // Looked up once: a lookup by name on every call costs the short blocks a share.
            if (auto method = module->find_method (ModelContract::forward))
                forwardMethod.emplace (std::move (*method));
            nativeSampleRate = (int) rate;
        }
        catch (const std::exception& error)
        {
            return refuse (describe (error), describeModelError (error).summary);
        }

        audioInput = torch::Tensor();
        controlInput = torch::Tensor();
        loaded = true;
        result.ok = true;
        return result;
    }

    void unload() override
    {
        loaded = false;
        nativeSampleRate = 0;
        forwardMethod.reset();
        module.reset();
        audioInput = torch::Tensor();
        controlInput = torch::Tensor();
        outputRows = outputSamples = 0;
    }

    std::string applySettings (double sampleRate, int blockSize) override
    {
        if (module == nullptr)
            return {};

        try
        {
            // The last good block was for the previous settings: nothing to repeat after a failure.
            outputRows = outputSamples = 0;
            call (ModelContract::setSettings, { c10::IValue ((int64_t) sampleRate), c10::IValue ((int64_t) blockSize) }).toInt();
            return {};
        }
        catch (const std::exception& error)
        {
            return "error setting sr and buffer size of the model\n" + describe (error);
        }
    }

    void warmUp (double sampleRate, int blockSize) override
    {
        // An empty module answers every call with an internal error, which reads like a crash.
        if (module == nullptr)
            return;

        const auto calls = juce::jmax (1, (int) (0.2 / ((double) blockSize / sampleRate)));
        reset();

        try
        {
            // Fresh tensors each call: whatever the model does to them stays with it.
            for (int n = 0; n < calls; ++n)
                call (ModelContract::forward, { torch::zeros ({ ModelContract::audioRows, blockSize }),
                                                torch::zeros ({ ModelContract::controlRows, blockSize }) });
        }
        catch (const std::exception& error)
        {
            logFailedCall (describeModelRunError (error));
        }

        reset();
    }

    void reset() override
    {
        if (module == nullptr)
            return;

        try
        {
            call (ModelContract::reset);
        }
        catch (const std::exception&)
        {
        }
    }

    Latency readLatency() override
    {
        if (module == nullptr)
            return {};

        return { integerOf (*module, ModelContract::bufferingDelay), integerOf (*module, ModelContract::modelDelay) };
    }

    bool readDefaults (std::string& errorText) override
    {
        if (module == nullptr)
            return false;

        try
        {
            auto macroDefaults = call (ModelContract::macroDefaults).toTensor();
            const auto dry = call (ModelContract::dryDefault).toDouble();
            const auto wet = call (ModelContract::wetDefault).toDouble();
            const auto inputGain = call (ModelContract::inputGainDefault).toDouble();
            const auto outputGain = call (ModelContract::outputGainDefault).toDouble();

            for (int64_t i = 0; i < ModelContract::controlRows; ++i)
                defaults[(size_t) i] = ModelContract::asDefault (macroDefaults[i].item<double>());

            defaults[numMacros] = ModelContract::asDefault (dry);
            defaults[numMacros + 1] = ModelContract::asDefault (wet);
            defaults[numMacros + 2] = ModelContract::asDefault (inputGain);
            defaults[numMacros + 3] = ModelContract::asDefault (outputGain);
            return true;
        }
        catch (const std::exception& error)
        {
            errorText = "error calling get_default_param_values \n" + describe (error);
            return false;
        }
    }

    Output forward (const float* const* audio, const float* const* controls, int samples) override
    {
        if (module == nullptr || samples <= 0)
            return {};

        fillInput (audioInput, audioInputData, ModelContract::audioRows, audio, samples);
        fillInput (controlInput, controlInputData, ModelContract::controlRows, controls, samples);

        try
        {
            const auto result = callForward ({ audioInput, controlInput });

            if (result.isNone())
                return { Outcome::none, 0, 0 };

            const auto rows = readableRows (result);

            if (! rows.has_value())
            {
                logFailedCall ("the model's result has no usable rows");
                return lastGoodBlock();
            }

            callSucceeded();
            return copyOut (*rows);
        }
        catch (const std::exception& error)
        {
            logFailedCall (describeModelRunError (error));
            return lastGoodBlock();
        }
    }

    const float* outputRow (int row) const noexcept override
    {
        return output.data() + (size_t) juce::jlimit (0, juce::jmax (0, outputRows - 1), row) * (size_t) outputSamples;
    }

    std::optional<long long> callIntegerMethod (const std::string& name, const std::vector<long long>& arguments) override
    {
        if (module == nullptr)
            return std::nullopt;

        try
        {
            std::vector<c10::IValue> values;
            for (const auto argument : arguments)
                values.emplace_back ((int64_t) argument);
            c10::InferenceMode guard (true);
            return (long long) module->get_method (name) (std::move (values)).toInt();
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }

private:
    c10::IValue call (const std::string& name, std::vector<c10::IValue> arguments = {})
    {
        return callOn (*module, name, std::move (arguments));
    }

    c10::IValue callForward (std::vector<c10::IValue> arguments)
    {
        // A model without the method fails the call as any missing method does.
        if (! forwardMethod.has_value())
            return call (ModelContract::forward, std::move (arguments));

        const CallScope scope (*this);
        c10::InferenceMode guard (true);
        return (*forwardMethod) (std::move (arguments));
    }

    c10::IValue callOn (torch::jit::Module& target, const std::string& name, std::vector<c10::IValue> arguments = {})
    {
        const CallScope scope (*this);
        c10::InferenceMode guard (true);
        return target.get_method (name) (std::move (arguments));
    }

    // Saturated to int, so that a 64-bit answer never wraps into a small delay; 0 on failure.
    int integerOf (torch::jit::Module& target, const char* name)
    {
        try
        {
            const auto value = callOn (target, name).toInt();
            return (int) std::clamp<int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        }
        catch (const std::exception&)
        {
            return 0;
        }
    }

    // The input tensors are the engine's: a model may resize them, point them at other storage
    // or keep them. Before each call the engine checks that a tensor still has its own storage
    // and shape, takes a fresh one if not, and writes through the data pointer it reads now.
    static void fillInput (torch::Tensor& tensor, void*& ownData, int rows, const float* const* source, int samples)
    {
        const auto intact = tensor.defined() && tensor.dim() == 2 && tensor.size (0) == rows && tensor.size (1) == samples
                            && tensor.scalar_type() == torch::kFloat32 && tensor.is_contiguous() && tensor.data_ptr() == ownData;

        if (! intact)
        {
            c10::InferenceMode guard (true);
            tensor = torch::empty ({ rows, samples });
            ownData = tensor.data_ptr();
        }

        auto* data = tensor.data_ptr<float>();

        for (int row = 0; row < rows; ++row)
            std::copy (source[row], source[row] + samples, data + (size_t) row * (size_t) samples);
    }

    // A failed call leaves the last good block in the output rows, to be played again.
    Output lastGoodBlock() const noexcept { return { Outcome::failed, outputRows, outputSamples }; }

    Output copyOut (const torch::Tensor& rows)
    {
        outputRows = (int) rows.size (0);
        outputSamples = (int) rows.size (1);
        output.resize ((size_t) outputRows * (size_t) outputSamples);

        const auto* data = rows.data_ptr<float>();
        std::transform (data, data + output.size(), output.begin(), ModelContract::playable);
        return { Outcome::output, outputRows, outputSamples };
    }

    std::unique_ptr<torch::jit::Module> module;
    std::optional<torch::jit::Method> forwardMethod;
    torch::Tensor audioInput, controlInput;
    void* audioInputData = nullptr;
    void* controlInputData = nullptr;
    std::vector<float> output;
    int outputRows = 0, outputSamples = 0;
};
} // namespace

std::shared_ptr<ModelEngine> makeTorchModelEngine()
{
    return std::make_shared<TorchModelEngine>();
}
