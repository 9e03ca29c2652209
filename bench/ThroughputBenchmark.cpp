// Offline throughput: the whole processor against the bare model loop, on the same audio.
#include "Benchmarks.h"

#include "engine/TorchIncludes.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace Benchmarks
{
namespace
{
using Clock = std::chrono::steady_clock;

// Longer than the worker spins for the next block before it sleeps.
constexpr auto settleTime = std::chrono::milliseconds (20);

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// The model alone: copy each block into the input tensor, call it, copy the result out.
class BareLoop
{
public:
    BareLoop (const std::string& path, int blockSizeToUse)
        : blockSize (blockSizeToUse), output (2, blockSizeToUse)
    {
        // Under LibTorch's process-wide switches as the engine sets them (one intra-op thread, the
        // plain executor): before the first processor exists they would not be in force yet.
        applyTorchProcessSwitches();
        module = torch::jit::load (path);
        module.eval();
        const c10::InferenceMode guard (true);
        module.get_method ("set_daw_sample_rate_and_buffer_size") ({ (int64_t) sampleRate, (int64_t) blockSize });
        forward.emplace (module.get_method ("forward_bt"));
        input = torch::zeros ({ 2, blockSize });
        controls = torch::full ({ 4, blockSize }, 0.5f);

        for (int warmUp = 0; warmUp < 20; ++warmUp)
            (*forward) ({ input, controls });
        module.get_method ("reset") ({});
    }

    // Plays count samples of audio from start; the seconds it took.
    double play (const juce::AudioBuffer<float>& audio, int start, int count)
    {
        const c10::InferenceMode guard (true);
        const auto began = Clock::now();

        for (int offset = start; offset + blockSize <= start + count; offset += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                std::copy_n (audio.getReadPointer (channel, offset), blockSize, input[channel].data_ptr<float>());
            const auto result = (*forward) ({ input, controls }).toTensor().contiguous();
            for (int channel = 0; channel < 2; ++channel)
                std::copy_n (result[channel].data_ptr<float>(), blockSize, output.getWritePointer (channel));
        }

        return secondsSince (began);
    }

private:
    const int blockSize;
    torch::jit::Module module;
    std::optional<torch::jit::Method> forward;
    torch::Tensor input, controls;
    juce::AudioBuffer<float> output;
};

// The processor, prepared for an offline render.
class ProcessorLoop
{
public:
    ProcessorLoop (const std::string& path, int blockSizeToUse, EngineAccess::Mode mode)
        : blockSize (blockSizeToUse), processor (processorWith (path)), buffer (2, blockSizeToUse)
    {
        if (processor == nullptr)
            return;

        EngineAccess::select (*processor, mode);
        if (! EngineAccess::prepare (*processor, sampleRate, blockSize, true))
            processor.reset();
    }

    bool isReady() const noexcept { return processor != nullptr; }

    double play (const juce::AudioBuffer<float>& audio, int start, int count)
    {
        const auto began = Clock::now();

        for (int offset = start; offset + blockSize <= start + count; offset += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, audio, channel, offset, blockSize);
            processor->processBlock (buffer, midi);
        }

        return secondsSince (began);
    }

private:
    const int blockSize;
    std::unique_ptr<OrmalinAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace

double throughputRatio (const std::string& modelPath, int blockSize, double audioSeconds, EngineAccess::Mode mode)
{
    const auto audio = noise ((int) (audioSeconds * sampleRate), 5);

    BareLoop bare (modelPath, blockSize);
    ProcessorLoop full (modelPath, blockSize, mode);
    if (! full.isReady())
        return 0.0;

    // Both play the audio in turns of half a second, side by side, and which goes first
    // alternates: a busy moment of the machine, or the model's own calls growing slower for a
    // while, hits both alike. The median of the turns' ratios leaves out the turns it hit anyway.
    // Each turn starts once the last one's threads have gone to sleep: a core still spinning
    // beside the model's call slows it (by a third on a virtual machine whose cores share the
    // host's), and would make the bare loop pay for the processor's worker.
    const auto turn = juce::jmax (1, (int) (0.5 * sampleRate) / blockSize) * blockSize;
    std::vector<double> ratios;

    for (int start = 0; start + turn <= audio.getNumSamples(); start += turn)
    {
        double bareSeconds = 0.0, fullSeconds = 0.0;
        const auto settled = [] (double seconds)
        {
            std::this_thread::sleep_for (settleTime);
            return seconds;
        };

        if (ratios.size() % 2 == 0)
        {
            bareSeconds = settled (bare.play (audio, start, turn));
            fullSeconds = settled (full.play (audio, start, turn));
        }
        else
        {
            fullSeconds = settled (full.play (audio, start, turn));
            bareSeconds = settled (bare.play (audio, start, turn));
        }

        ratios.push_back (bareSeconds / fullSeconds);
    }

    if (ratios.empty())
        return 0.0;

    std::nth_element (ratios.begin(), ratios.begin() + (std::ptrdiff_t) (ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}
} // namespace Benchmarks
