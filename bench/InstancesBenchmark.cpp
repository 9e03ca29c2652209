// Many instances in one process: every cycle, one paced thread runs each processor's block in
// turn, as a host's audio thread runs its plug-ins. The process's CPU time over the run is
// shared out per instance.
#include "Benchmarks.h"

#include "support/HostConditions.h"
#include "support/PacedClock.h"
#include "support/ProcessFigures.h"

#include <chrono>
#include <thread>

namespace Benchmarks
{
InstancesResult runInstances (const std::string& modelPath, int instances, EngineAccess::Mode mode,
                              int blockSize, double seconds)
{
    InstancesResult result;
    std::vector<std::unique_ptr<OrmalinAudioProcessor>> processors;

    for (int i = 0; i < instances; ++i)
    {
        auto processor = processorWith (modelPath);
        if (processor == nullptr)
            return result;
        EngineAccess::select (*processor, mode);
        if (! EngineAccess::prepare (*processor, sampleRate, blockSize))
            return result;
        processors.push_back (std::move (processor));
    }

    const auto blockSeconds = blockSize / sampleRate;
    const auto cycles = (int) (seconds / blockSeconds);
    const auto input = noise (blockSize, 3);
    std::vector<juce::AudioBuffer<float>> buffers ((size_t) instances, juce::AudioBuffer<float> (2, blockSize));
    PacedClock clock (blockSeconds);

    const auto cpuBefore = ProcessFigures::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const HostConditions::StolenTime stolen;

    // The host's audio thread: a thread of its own, as in a host, so that the caller's thread
    // (the message thread) stays out of the figures; real time where allowed, as a host's.
    std::thread hostThread ([&]
    {
        HostConditions::makeCallingThreadRealtime();
        std::vector<LateBlockJudge> judges;
        for (auto& processor : processors)
            judges.emplace_back (*processor);

        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            const auto tick = clock.waitForNextPeriod();

            for (size_t i = 0; i < processors.size(); ++i)
            {
                buffers[i].makeCopyOf (input, true);
                judges[i].processBlock (buffers[i], tick.wokeLate, result.count);
            }
        }

        for (auto& judge : judges)
            judge.finish (result.count);
    });
    hostThread.join();

    const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    result.cpuPerInstance = (ProcessFigures::cpuSeconds() - cpuBefore) / wallSeconds / instances;
    result.droppedCycles = clock.droppedPeriods();
    result.lateWakes = clock.lateWakes();
    result.longestWakeDelaySeconds = clock.longestWakeDelaySeconds();
    result.stolenShare = stolen.share();

    result.workerPriority = EngineAccess::workerPriority (*processors.front());
    for (auto& processor : processors)
        processor->releaseResources();
    return result;
}
} // namespace Benchmarks
