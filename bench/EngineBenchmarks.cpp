// Engine benchmarks, printed as one table of ratios:
//   overhead  - processBlock's own cost when the model's output is already waiting, as a
//               fraction of the block's duration (48 kHz, stereo);
//   realtime  - a run paced like a sound card (48 kHz, 128 samples) with a model whose compute
//               takes a set fraction of the block: how many blocks came late.
#include "PluginProcessor.h"
#include "TorchIncludes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double sampleRate = 48000.0;

std::string modelPath (const char* name)
{
    return std::string (ORMALIN_TEST_MODELS_DIR) + "/" + name + ".pt";
}

void loadModel (OrmalinAudioProcessor& processor, const char* name)
{
    std::string error;
    if (! processor.modelEngine->load (modelPath (name), error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", name, error.c_str());
        std::exit (1);
    }
}

void prepare (OrmalinAudioProcessor& processor, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    while (processor.resetPending)
        std::this_thread::yield();
}

juce::AudioBuffer<float> noiseBlock (int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < blockSize; ++n)
            buffer.setSample (channel, n, random.nextFloat() - 0.5f);
    return buffer;
}

// processBlock alone: the worker is stopped, each batch of blocks finds its output queued.
double measureOverhead (int blockSize)
{
    OrmalinAudioProcessor processor;
    loadModel (processor, "identity");
    prepare (processor, blockSize);
    processor.inferencePool->removeAllJobs (true, 2000);

    const auto blocksPerBatch = 80000 / blockSize;
    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> perBlockSeconds;

    for (int batch = 0; batch < 60; ++batch)
    {
        for (auto& queue : processor.outputQueues)
            for (int n = 0; n < blocksPerBatch * blockSize; ++n)
                queue->enqueue (0.1f);

        const auto start = Clock::now();
        for (int block = 0; block < blocksPerBatch; ++block)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }
        perBlockSeconds.push_back (std::chrono::duration<double> (Clock::now() - start).count() / blocksPerBatch);

        float discard;
        for (auto* list : { &processor.inputQueues, &processor.controlQueues, &processor.dryQueues })
            for (auto& queue : *list)
                while (queue->try_dequeue (discard)) {}
    }

    std::sort (perBlockSeconds.begin(), perBlockSeconds.end());
    return perBlockSeconds[perBlockSeconds.size() / 2] / (blockSize / sampleRate);
}

double medianForwardSeconds (OrmalinAudioProcessor& processor, int blockSize)
{
    auto& module = processor.modelEngine->getModule();
    std::vector<c10::IValue> inputs { torch::zeros ({ 2, blockSize }), torch::zeros ({ 4, blockSize }) };
    std::vector<double> seconds;
    c10::InferenceMode guard (true);

    for (int call = 0; call < 60; ++call)
    {
        const auto start = Clock::now();
        module.get_method ("forward_bt") (inputs);
        seconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    std::sort (seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Sets the work model's iterations so that one call takes the wanted time.
void calibrateWork (OrmalinAudioProcessor& processor, int blockSize, double wantedSeconds)
{
    auto& module = processor.modelEngine->getModule();
    const auto setIterations = [&] (int iterations)
    {
        c10::InferenceMode guard (true);
        module.get_method ("set_work_iterations") ({ c10::IValue (iterations) });
    };

    int low = 0, high = 1;
    for (;; high *= 2)
    {
        setIterations (high);
        if (medianForwardSeconds (processor, blockSize) >= wantedSeconds || high > (1 << 24))
            break;
    }
    while (high - low > 1)
    {
        const auto middle = (low + high) / 2;
        setIterations (middle);
        (medianForwardSeconds (processor, blockSize) >= wantedSeconds ? high : low) = middle;
    }
    setIterations (high);
}

struct PacedResult
{
    int lateBlocks = 0, blocks = 0;
    double measuredFraction = 0.0;
};

PacedResult runPaced (double computeFraction, double seconds)
{
    constexpr int blockSize = 128;
    const auto blockSeconds = blockSize / sampleRate;

    OrmalinAudioProcessor processor;
    loadModel (processor, "work");
    calibrateWork (processor, blockSize, computeFraction * blockSeconds);

    PacedResult result;
    result.measuredFraction = medianForwardSeconds (processor, blockSize) / blockSeconds;
    prepare (processor, blockSize);

    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSeconds));
    auto deadline = Clock::now();
    result.blocks = (int) (seconds / blockSeconds);

    for (int block = 0; block < result.blocks; ++block)
    {
        std::this_thread::sleep_until (deadline);
        deadline += period;
        buffer.makeCopyOf (input, true);
        const auto pendingBefore = processor.pendingBlocks.load();
        processor.processBlock (buffer, midi);
        if (processor.pendingBlocks.load() > pendingBefore)
            ++result.lateBlocks;
    }

    return result;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 30.0;

    std::printf ("| benchmark | setting | result | target |\n|---|---|---|---|\n");

    for (const auto blockSize : { 64, 128, 512 })
        std::printf ("| overhead | %d samples, 48 kHz, stereo | %.3f %% of the block | <= 1 %% at 64 |\n", blockSize, 100.0 * measureOverhead (blockSize));

    for (const auto fraction : { 0.3, 0.5, 0.7 })
    {
        const auto result = runPaced (fraction, seconds);
        std::printf ("| realtime | 128 samples, 48 kHz, model at %.0f %% of the block (measured %.0f %%), %.0f s | %d late of %d blocks | 0 up to 70 %% |\n",
                     100.0 * fraction, 100.0 * result.measuredFraction, seconds, result.lateBlocks, result.blocks);
    }

    return 0;
}
