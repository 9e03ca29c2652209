// processBlock's own cost: the worker is stopped and every batch of blocks finds its output
// already queued, so nothing is waited for.
#include "Benchmarks.h"

#include <algorithm>
#include <chrono>

namespace Benchmarks
{
double overheadShare (int blockSize)
{
    using Clock = std::chrono::steady_clock;
    auto processor = processorWith (fixtureModel ("identity"));
    if (processor == nullptr || ! EngineAccess::prepare (*processor, sampleRate, blockSize))
        return -1.0;
    EngineAccess::stopWorker (*processor);

    const auto blocksPerBatch = 80000 / blockSize;
    const auto input = noise (blockSize, 3);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> perBlockSeconds;

    for (int batch = 0; batch < 60; ++batch)
    {
        EngineAccess::queueReadyOutput (*processor, blocksPerBatch * blockSize);

        const auto start = Clock::now();
        for (int block = 0; block < blocksPerBatch; ++block)
        {
            buffer.makeCopyOf (input, true);
            processor->processBlock (buffer, midi);
        }
        perBlockSeconds.push_back (std::chrono::duration<double> (Clock::now() - start).count() / blocksPerBatch);

        EngineAccess::discardQueuedInput (*processor);
    }

    std::sort (perBlockSeconds.begin(), perBlockSeconds.end());
    return perBlockSeconds[perBlockSeconds.size() / 2] / (blockSize / sampleRate);
}
} // namespace Benchmarks
