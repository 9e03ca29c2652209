// Offline throughput: the whole processor against the bare model loop, on the same audio.
#include "Benchmarks.h"

#include "engine/TorchIncludes.h"

#include <algorithm>
#include <chrono>

namespace Benchmarks
{
namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// The model alone: copy each block into the input tensor, call it, copy the result out.
double bareLoopSeconds (const std::string& path, const juce::AudioBuffer<float>& audio, int blockSize)
{
    // Under LibTorch's process-wide switches as the engine sets them (one intra-op thread, the
    // plain executor): before the first processor exists they would not be in force yet.
    applyTorchProcessSwitches();
    auto module = torch::jit::load (path);
    module.eval();
    c10::InferenceMode guard (true);
    module.get_method ("set_daw_sample_rate_and_buffer_size") ({ (int64_t) sampleRate, (int64_t) blockSize });
    auto forward = module.get_method ("forward_bt");
    auto input = torch::zeros ({ 2, blockSize });
    const auto controls = torch::full ({ 4, blockSize }, 0.5f);
    juce::AudioBuffer<float> output (2, blockSize);

    for (int warmUp = 0; warmUp < 20; ++warmUp)
        forward ({ input, controls });
    module.get_method ("reset") ({});

    const auto start = Clock::now();
    for (int offset = 0; offset + blockSize <= audio.getNumSamples(); offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (audio.getReadPointer (channel, offset), blockSize, input[channel].data_ptr<float>());
        const auto result = forward ({ input, controls }).toTensor().contiguous();
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (result[channel].data_ptr<float>(), blockSize, output.getWritePointer (channel));
    }
    return secondsSince (start);
}

double processorSeconds (const std::string& path, const juce::AudioBuffer<float>& audio, int blockSize, EngineAccess::Mode mode)
{
    auto processor = processorWith (path);
    if (processor == nullptr)
        return -1.0;
    EngineAccess::select (*processor, mode);
    if (! EngineAccess::prepare (*processor, sampleRate, blockSize, true))
        return -1.0;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = Clock::now();
    for (int offset = 0; offset + blockSize <= audio.getNumSamples(); offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, audio, channel, offset, blockSize);
        processor->processBlock (buffer, midi);
    }
    return secondsSince (start);
}
} // namespace

double throughputRatio (const std::string& modelPath, int blockSize, double audioSeconds, EngineAccess::Mode mode)
{
    const auto audio = noise ((int) (audioSeconds * sampleRate), 5);

    // Best of three for each, interleaved, so that a busy moment of the machine hits both alike.
    double bare = 1e9, full = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        bare = std::min (bare, bareLoopSeconds (modelPath, audio, blockSize));
        const auto seconds = processorSeconds (modelPath, audio, blockSize, mode);
        if (seconds <= 0.0)
            return 0.0;
        full = std::min (full, seconds);
    }
    return bare / full;
}
} // namespace Benchmarks
