// One processor paced like a sound card at 128 samples, with a model whose call takes a set
// share of the block. Each late block is put down to the machine when the pacing thread itself
// woke late for it, else to the engine.
#include "Benchmarks.h"

#include "support/HostConditions.h"
#include "support/PacedClock.h"

#include <thread>

namespace Benchmarks
{
namespace
{
// Sets the work model's iterations so that one call takes the wanted time.
void calibrateWork (OrmalinAudioProcessor& processor, int blockSize, double wantedSeconds)
{
    const auto setIterations = [&] (long long iterations) { EngineAccess::callModel (processor, "set_work_iterations", iterations); };

    // The cost is linear in the iterations: measure it where timing noise is small against the
    // work, then correct once at the chosen count. The fastest calls count: on a busy machine the
    // median holds time the model spent waiting for a core.
    constexpr int probe = 2000;
    setIterations (0);
    const auto baseSeconds = EngineAccess::timeModelCalls (processor, blockSize).fastest;
    setIterations (probe);
    const auto perIteration = juce::jmax (1e-9, (EngineAccess::timeModelCalls (processor, blockSize).fastest - baseSeconds) / probe);

    auto iterations = juce::jmax (0LL, (long long) ((wantedSeconds - baseSeconds) / perIteration));
    setIterations (iterations);
    const auto measured = EngineAccess::timeModelCalls (processor, blockSize).fastest;
    iterations = juce::jmax (0LL, (long long) (iterations * (wantedSeconds - baseSeconds) / juce::jmax (1e-9, measured - baseSeconds)));
    setIterations (iterations);
}
} // namespace

RealtimeResult runRealtime (double modelLoad, double seconds, EngineAccess::Mode mode)
{
    constexpr int blockSize = 128;
    const auto blockSeconds = blockSize / sampleRate;
    RealtimeResult result;

    auto processor = processorWith (fixtureModel ("work"));
    if (processor == nullptr)
        return result;
    calibrateWork (*processor, blockSize, modelLoad * blockSeconds);
    const auto times = EngineAccess::timeModelCalls (*processor, blockSize);
    result.measuredLoad = times.median / blockSeconds;
    result.fastestLoad = times.fastest / blockSeconds;
    EngineAccess::select (*processor, mode);
    if (! EngineAccess::prepare (*processor, sampleRate, blockSize))
        return result;

    const auto input = noise (blockSize, 3);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    PacedClock clock (blockSeconds);
    result.count.blocks = (int) (seconds / blockSeconds);

    // The sound card's thread: real time where allowed, as a host's; the worker learns its
    // scheduling from it on the first block.
    std::thread hostThread ([&]
    {
        HostConditions::makeCallingThreadRealtime();

        for (int block = 0; block < result.count.blocks; ++block)
        {
            const auto tick = clock.waitForNextPeriod();
            buffer.makeCopyOf (input, true);

            if (EngineAccess::processBlock (*processor, buffer, midi))
            {
                ++result.count.late;
                result.count.engineLate += tick.wokeLate ? 0 : 1;
            }
        }
    });
    hostThread.join();

    result.lateWakes = clock.lateWakes();
    result.longestWakeDelaySeconds = clock.longestWakeDelaySeconds();
    result.workerPriority = EngineAccess::workerPriority (*processor);
    processor->releaseResources();
    return result;
}
} // namespace Benchmarks
