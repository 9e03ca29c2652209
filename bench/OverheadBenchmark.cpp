// processBlock's own cost: pipelined, with a model that answers at once on the other core, so
// that no block waits and what is timed is the hand-over, the dry path and the mix.
#include "Benchmarks.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Benchmarks
{
double overheadShare (int blockSize)
{
    using Clock = std::chrono::steady_clock;
    auto processor = processorWith (fixtureModel ("identity"));
    if (processor == nullptr)
        return -1.0;
    EngineAccess::select (*processor, EngineAccess::Mode::pipelined);
    if (! EngineAccess::prepare (*processor, sampleRate, blockSize))
        return -1.0;

    const auto blocksPerBatch = 80000 / blockSize;
    const auto input = noise (blockSize, 3);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> perBlockSeconds;
    const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);

    for (int batch = 0; batch < 60; ++batch)
    {
        double busy = 0.0;
        for (int block = 0; block < blocksPerBatch; ++block)
        {
            buffer.makeCopyOf (input, true);
            const auto start = Clock::now();
            processor->processBlock (buffer, midi);
            const auto took = Clock::now() - start;
            busy += std::chrono::duration<double> (took).count();
            // The worker keeps up when blocks come at the device's pace.
            std::this_thread::sleep_for (std::chrono::duration_cast<Clock::duration> (blockDuration * 0.1));
        }
        perBlockSeconds.push_back (busy / blocksPerBatch);
    }

    std::sort (perBlockSeconds.begin(), perBlockSeconds.end());
    return perBlockSeconds[perBlockSeconds.size() / 2] / (blockSize / sampleRate);
}
} // namespace Benchmarks
