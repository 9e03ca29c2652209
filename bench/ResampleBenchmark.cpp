// What resampling costs: the same network once declaring the 48 kHz it was trained at (the engine
// resamples from and to the host's rate) and once without (run at 48 kHz, on model blocks of the
// same size), rendered offline side by side.
#include "Benchmarks.h"

#include "engine/ResampledModelEngine.h"

#include <ctime>

namespace Benchmarks
{
namespace
{
// The process's CPU seconds for an offline render of audioSeconds at this rate, in host blocks.
double renderCpuSeconds (const std::string& path, double rate, int blockSize, double audioSeconds)
{
    auto processor = processorWith (path);
    if (processor == nullptr || ! EngineAccess::prepare (*processor, rate, blockSize, true))
        return -1.0;

    const auto audio = noise ((int) (audioSeconds * rate), 7);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = std::clock();

    for (int offset = 0; offset + blockSize <= audio.getNumSamples(); offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, audio, channel, offset, blockSize);
        processor->processBlock (buffer, midi);
    }

    return (double) (std::clock() - start) / CLOCKS_PER_SEC;
}
} // namespace

ResampleCost resampleCost (const std::string& declaring, const std::string& plain, double hostRate, int hostBlock, double audioSeconds)
{
    constexpr double modelRate = 48000.0;
    const auto modelBlock = Resampling::modelBlockFor (hostRate, modelRate, hostBlock);
    ResampleCost cost;
    cost.latencySamples = Resampling::transportSamples (hostRate, modelRate, modelBlock);

    // Best of three for each, interleaved, so that a busy moment of the machine hits both alike.
    double resampled = 1e9, alone = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        const auto with = renderCpuSeconds (declaring, hostRate, hostBlock, audioSeconds);
        const auto without = renderCpuSeconds (plain, modelRate, modelBlock, audioSeconds);
        if (with <= 0.0 || without <= 0.0)
            return {};
        resampled = std::min (resampled, with);
        alone = std::min (alone, without);
    }

    cost.modelShare = alone / audioSeconds;
    cost.resampledShare = resampled / audioSeconds;
    cost.addedShare = (resampled - alone) / audioSeconds;
    cost.ratio = (resampled - alone) / alone;
    return cost;
}
} // namespace Benchmarks
