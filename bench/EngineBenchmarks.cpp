// Engine benchmarks, printed as one table of ratios:
//   overhead  - processBlock's own cost when the model's output is already waiting, as a
//               fraction of the block's duration (48 kHz, stereo);
//   realtime  - a run paced like a sound card (48 kHz, 128 samples) with a model whose compute
//               takes a set fraction of the block: how many blocks came late;
//   throughput - an offline render through the whole processor against a bare loop calling
//               "forward_bt" on the same model and blocks, in the same run (1.0: no cost).
#include "processor/PluginProcessor.h"
#include "engine/TorchIncludes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double sampleRate = 48000.0;

// The ".pt" file under the test models directory; "identity" gives <dir>/identity.pt.
std::string modelPath (const char* name)
{
    return std::string (ORMALIN_TEST_MODELS_DIR) + "/" + name + ".pt";
}

// A failed load ends the whole run with exit status 1, so no measurement runs without its model.
void loadModel (OrmalinAudioProcessor& processor, const char* name)
{
    std::string error;
    if (! processor.modelEngine->load (modelPath (name), error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", name, error.c_str());
        std::exit (1);
    }
}

// Waits, yielding, until resetPending clears, so no timed block runs while it is still set.
void prepare (OrmalinAudioProcessor& processor, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    while (processor.resetPending)
        std::this_thread::yield();
}

// Fixed seed 3: the same block on every run, with samples in [−0.5, 0.5).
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
    // Removes the pool's jobs, waiting up to 2000 ms, so no worker takes from the queues; every
    // output the blocks read is put there by hand below.
    processor.inferencePool->removeAllJobs (true, 2000);

    // About 80000 samples per batch whatever the block size: 64 gives 1250 blocks, and 512 gives
    // 156 (79872 samples, from integer division).
    const auto blocksPerBatch = 80000 / blockSize;
    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> perBlockSeconds;

    for (int batch = 0; batch < 60; ++batch)
    {
        // Fills every output queue with one batch's worth of 0.1 and raises outputSamplesWaiting
        // to match, so no block in the batch waits for the model.
        for (auto& queue : processor.outputQueues)
            for (int n = 0; n < blocksPerBatch * blockSize; ++n)
                queue->enqueue (0.1f);
        processor.outputSamplesWaiting += blocksPerBatch * blockSize;

        const auto start = Clock::now();
        for (int block = 0; block < blocksPerBatch; ++block)
        {
            // processBlock writes into the buffer in place, so each block needs a fresh copy of
            // the input.
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }
        perBlockSeconds.push_back (std::chrono::duration<double> (Clock::now() - start).count() / blocksPerBatch);

        // Nothing else reads the input, control and dry queues here, so they are drained after
        // each batch to keep them from growing over the 60 batches.
        float discard;
        for (auto* list : { &processor.inputQueues, &processor.controlQueues, &processor.dryQueues })
            for (auto& queue : *list)
                while (queue->try_dequeue (discard)) {}
    }

    std::sort (perBlockSeconds.begin(), perBlockSeconds.end());
    // Median batch time per block over the block's duration: at 64 samples a block lasts 1.333 ms,
    // so a median of 13.3 µs gives 0.01, or 1 %.
    return perBlockSeconds[perBlockSeconds.size() / 2] / (blockSize / sampleRate);
}

// Calls forward_bt 60 times on zero tensors (2 × blockSize audio, 4 × blockSize controls) and
// returns the time at sorted index 30.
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

    // The cost is linear in the iterations: measure it where timing noise is small against the
    // work, then correct once at the chosen count.
    constexpr int probe = 2000;
    setIterations (0);
    const auto baseSeconds = medianForwardSeconds (processor, blockSize);
    setIterations (probe);
    // Cost per iteration from the difference between 2000 iterations and none, floored at 1e-9 so
    // that noise giving zero or a negative difference cannot lead to a division by zero or a
    // negative count.
    const auto perIteration = juce::jmax (1e-9, (medianForwardSeconds (processor, blockSize) - baseSeconds) / probe);

    // First estimate: wanting 0.667 ms with a base of 0.067 ms and 0.3 µs per iteration gives 2000
    // iterations; the count is clamped at 0 when the wanted time is below the base.
    auto iterations = juce::jmax (0, (int) ((wantedSeconds - baseSeconds) / perIteration));
    setIterations (iterations);
    const auto measured = medianForwardSeconds (processor, blockSize);
    // One correction by the ratio of wanted work to measured work: if 2000 iterations measured
    // 0.767 ms, the work is 0.7 ms against 0.6 ms wanted, giving 2000 × 0.6 / 0.7 = 1714.
    iterations = juce::jmax (0, (int) (iterations * (wantedSeconds - baseSeconds) / juce::jmax (1e-9, measured - baseSeconds)));
    setIterations (iterations);
}

struct PacedResult
{
    int lateBlocks = 0, blocks = 0, lateBlocksAfterFirstSecond = 0;
    double measuredFraction = 0.0;
};

PacedResult runPaced (double computeFraction, double seconds)
{
    constexpr int blockSize = 128;
    const auto blockSeconds = blockSize / sampleRate;

    OrmalinAudioProcessor processor;
    loadModel (processor, "work");
    // Calibration calls the module directly, before prepare, and the median after it is kept as
    // measuredFraction.
    calibrateWork (processor, blockSize, computeFraction * blockSeconds);

    PacedResult result;
    result.measuredFraction = medianForwardSeconds (processor, blockSize) / blockSeconds;
    prepare (processor, blockSize);

    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // One block's period: 128 / 48000 s, about 2.667 ms.
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSeconds));
    auto deadline = Clock::now();
    // A 30 s run gives 11250 blocks.
    result.blocks = (int) (seconds / blockSeconds);

    for (int block = 0; block < result.blocks; ++block)
    {
        // Sleeps to an absolute deadline and then advances it by one period, so a late wake does
        // not shift later deadlines; after an overrun, blocks run back to back until the schedule
        // catches up.
        std::this_thread::sleep_until (deadline);
        deadline += period;
        buffer.makeCopyOf (input, true);
        const auto pendingBefore = processor.pendingBlocks.load();
        processor.processBlock (buffer, midi);
        // A block counts as late when pendingBlocks has grown across its processBlock call.
        if (processor.pendingBlocks.load() > pendingBefore)
        {
            ++result.lateBlocks;
            // The first second is 375 blocks at 2.667 ms each; the count from then on is kept
            // apart.
            if ((double) block * blockSeconds >= 1.0)
                ++result.lateBlocksAfterFirstSecond;
        }
    }

    return result;
}
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// The model alone: copy each block into the input tensor, call it, copy the result out.
double bareLoopSeconds (const std::string& path, const juce::AudioBuffer<float>& audio, int blockSize)
{
    auto module = torch::jit::load (path);
    module.eval();
    c10::InferenceMode guard (true);
    // The model is given the same rate and block size the processor would use, then warmed up with
    // 20 calls and reset, so state left by the warm-up does not carry into the timed loop.
    module.get_method ("set_daw_sample_rate_and_buffer_size") ({ (int64_t) sampleRate, (int64_t) blockSize });
    auto forward = module.get_method ("forward_bt");
    auto input = torch::zeros ({ 2, blockSize });
    const auto controls = torch::full ({ 4, blockSize }, 0.5f);
    juce::AudioBuffer<float> output (2, blockSize);

    for (int warmUp = 0; warmUp < 20; ++warmUp)
        forward ({ input, controls });
    module.get_method ("reset") ({});

    const auto start = Clock::now();
    // Only whole blocks are run, and the tail is dropped; processorSeconds uses the same loop, so
    // both cover the same samples.
    for (int offset = 0; offset + blockSize <= audio.getNumSamples(); offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (audio.getReadPointer (channel, offset), blockSize, input[channel].data_ptr<float>());
        // Made contiguous so that each channel's row can be read with copy_n through data_ptr.
        const auto result = forward ({ input, controls }).toTensor().contiguous();
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (result[channel].data_ptr<float>(), blockSize, output.getWritePointer (channel));
    }
    return secondsSince (start);
}

double processorSeconds (const std::string& path, const juce::AudioBuffer<float>& audio, int blockSize)
{
    OrmalinAudioProcessor processor;
    std::string error;
    if (! processor.modelEngine->load (path, error))
    {
        std::fprintf (stderr, "cannot load %s\n", path.c_str());
        std::exit (1);
    }
    // Marked non-real-time, as in an offline render; load and prepare happen before the clock
    // starts.
    processor.setNonRealtime (true);
    prepare (processor, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = Clock::now();
    for (int offset = 0; offset + blockSize <= audio.getNumSamples(); offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, audio, channel, offset, blockSize);
        processor.processBlock (buffer, midi);
    }
    return secondsSince (start);
}

// Best of three for each, interleaved, so that a busy moment of the machine hits both alike.
double throughputRatio (const std::string& path, int blockSize, double seconds)
{
    // 20 s at 48 kHz gives 960000 samples of half-scale noise from seed 5.
    juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));
    juce::Random random (5);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < audio.getNumSamples(); ++n)
            audio.setSample (channel, n, 0.5f * (random.nextFloat() - 0.5f));

    // Starting at 1e9 lets the first round set both minima.
    double bare = 1e9, full = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        bare = std::min (bare, bareLoopSeconds (path, audio, blockSize));
        full = std::min (full, processorSeconds (path, audio, blockSize));
    }
    // Bare time over processor time: a processor that takes 5 % longer than the bare loop gives
    // about 0.95.
    return bare / full;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Seconds per realtime run, 30 by default; atof gives 0 for text that is not a number, and
    // then runPaced runs no blocks.
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 30.0;
    // An optional second argument runs one group only: overhead, realtime or throughput.
    const auto only = juce::String (argc > 2 ? argv[2] : "");
    const auto runs = [&only] (const char* group) { return only.isEmpty() || only == group; };

    // A markdown table: one header row, then one row per setting.
    std::printf ("| benchmark | setting | result | target |\n|---|---|---|---|\n");

    if (runs ("overhead"))
        for (const auto blockSize : { 64, 128, 512 })
            std::printf ("| overhead | %d samples, 48 kHz, stereo | %.3f %% of the block | <= 1 %% at 64 |\n", blockSize, 100.0 * measureOverhead (blockSize));

    if (runs ("realtime"))
    {
        for (const auto fraction : { 0.3, 0.5, 0.7 })
        {
            const auto result = runPaced (fraction, seconds);
            std::printf ("| realtime | 128 samples, 48 kHz, model at %.0f %% of the block (measured %.0f %%), %.0f s | %d late of %d blocks (%d after the first second) | 0 up to 70 %% |\n",
                         100.0 * fraction, 100.0 * result.measuredFraction, seconds, result.lateBlocks, result.blocks, result.lateBlocksAfterFirstSecond);
        }
    }

    // The throughput rows always render 20 s of audio, whatever the first argument says.
    const auto neuralExample = std::string (ORMALIN_EXAMPLE_MODELS_DIR) + "/neural_drive.pt";
    if (runs ("throughput"))
        for (const auto blockSize : { 128, 512 })
            std::printf ("| throughput | offline render, example neural_drive, %d samples, 48 kHz, 20 s of audio | %.3f of the bare model loop | >= 0.95 |\n",
                         blockSize, throughputRatio (neuralExample, blockSize, 20.0));

    return 0;
}
