// One processor paced like a sound card at 128 samples, with a model whose call takes a set
// share of the block. Each late block is put down to the machine when the pacing thread itself
// woke late for it, to the model when its own call ran past the wait, else to the engine.
#include "Benchmarks.h"

#include "support/HostConditions.h"
#include "support/PacedClock.h"

#include <cstdio>
#include <thread>

namespace Benchmarks
{
namespace
{
// Sets the work model's iterations so that one call takes the wanted time; false when the
// model could not be timed.
bool calibrateWork (OrmalinAudioProcessor& processor, int blockSize, double wantedSeconds)
{
    const auto setIterations = [&] (long long iterations) { EngineAccess::callModel (processor, "set_work_iterations", iterations); };
    // The fastest calls count: on a busy machine the median holds time the model spent waiting for a core.
    const auto fastestCall = [&] { return EngineAccess::timeModelCalls (processor, blockSize).fastest; };

    setIterations (0);
    const auto baseSeconds = fastestCall();
    const auto wantedWork = wantedSeconds - baseSeconds;
    if (baseSeconds <= 0.0 || wantedWork <= 0.0)
        return wantedWork <= 0.0 && baseSeconds > 0.0;

    // The cost is linear in the iterations. Doubling from a few until the work is a good share of
    // the wanted time never asks for much more than it (a guess from one noisy probe could ask for
    // a call that runs past the stall bound); then scale, and correct once.
    long long iterations = 8;
    auto work = 0.0;
    for (;; iterations *= 2)
    {
        setIterations (iterations);
        const auto seconds = fastestCall();
        if (seconds <= 0.0)
            return false;
        work = seconds - baseSeconds;
        if (work >= 0.3 * wantedWork || iterations >= (1LL << 30))
            break;
    }

    for (int correction = 0; correction < 2; ++correction)
    {
        iterations = juce::jmax (0LL, (long long) ((double) iterations * wantedWork / juce::jmax (1e-7, work)));
        setIterations (iterations);
        const auto seconds = fastestCall();
        if (seconds <= 0.0)
            return false;
        work = seconds - baseSeconds;
    }
    return true;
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
    if (! calibrateWork (*processor, blockSize, modelLoad * blockSeconds))
    {
        std::fprintf (stderr, "the work model could not be timed\n");
        return result;
    }
    const auto times = EngineAccess::timeModelCalls (*processor, blockSize);
    result.measuredLoad = times.median / blockSeconds;
    result.fastestLoad = times.fastest / blockSeconds;
    EngineAccess::select (*processor, mode);
    if (! EngineAccess::prepare (*processor, sampleRate, blockSize))
        return result;

    const auto input = noise (blockSize, 3);
    juce::AudioBuffer<float> buffer (2, blockSize);
    PacedClock clock (blockSeconds);
    const auto blocks = (int) (seconds / blockSeconds);
    const HostConditions::StolenTime stolen;

    // The sound card's thread: real time where allowed, as a host's; the worker learns its
    // scheduling from it on the first block.
    std::thread hostThread ([&]
    {
        HostConditions::makeCallingThreadRealtime();
        LateBlockJudge judge (*processor);

        for (int block = 0; block < blocks; ++block)
        {
            const auto tick = clock.waitForNextPeriod();
            buffer.makeCopyOf (input, true);
            judge.processBlock (buffer, tick.wokeLate, result.count);
        }

        judge.finish (result.count);
    });
    hostThread.join();

    result.lateWakes = clock.lateWakes();
    result.longestWakeDelaySeconds = clock.longestWakeDelaySeconds();
    result.stolenShare = stolen.share();
    result.workerPriority = EngineAccess::workerPriority (*processor);
    processor->releaseResources();
    return result;
}
} // namespace Benchmarks
