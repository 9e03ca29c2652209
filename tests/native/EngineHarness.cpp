/*
 * Drives a processor that holds a fixture model from a separate thread standing in for the host's
 * audio thread, and records for each host block whether the engine's worker fell behind. The
 * constructor loads and prepares the processor and waits for the worker's first pipeline reset.
 * render and renderLive both run processBlocks on a new thread and join it; renderLive also paces
 * blocks in real time while the calling thread runs the message loop. A block counts as late when
 * the engine's pending-block count rises across its processBlock, and the running tally of late
 * blocks gives the shift that Render reports. The TestSignals helpers build deterministic inputs
 * and measure output error.
 */
#include "EngineHarness.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

// Counts the true entries, one per host block that the worker missed.
int EngineHarness::Render::countLateBlocks() const
{
    return (int) std::count (lateBlocks.begin(), lateBlocks.end(), true);
}

EngineHarness::EngineHarness (const juce::String& fixture, double rate, int preparedBlockSize)
    : sampleRate (rate)
{
    if (fixture.isNotEmpty())
        TestSupport::loadFixtureIntoEngine (processor, fixture);

    // The rate and buffer size are set before prepareToPlay, in the order a host uses.
    processor.setRateAndBufferSizeDetails (sampleRate, preparedBlockSize);
    processor.prepareToPlay (sampleRate, preparedBlockSize);

    // The worker resets the pipeline before it takes any block.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (processor.getEngine().getStatus().changing && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE (processor.getEngine().getStatus().changing) << "the worker never reset the pipeline";
}

EngineHarness::~EngineHarness() = default;

void EngineHarness::setParameter (const juce::String& id, float plainValue)
{
    auto* parameter = processor.getParameterManager().getParameter (id);
    // An ASSERT failure returns only from this helper, so the calling test keeps running with the
    // parameter unchanged.
    ASSERT_NE (parameter, nullptr) << id;
    // The host side works in normalised values, so the plain value is mapped to 0..1 first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

long long EngineHarness::callModel (const std::string& method)
{
    return TestSupport::callModelIntegerMethod (processor.getEngine(), method);
}

EngineHarness::Render EngineHarness::render (const juce::AudioBuffer<float>& input, int hostBlockSize,
                                             const std::function<void (int)>& beforeBlock,
                                             const std::function<void (bool)>& aroundProcess)
{
    Render result;
    // The lambda captures by reference; joining before the return keeps every captured local alive
    // while the thread runs.
    std::thread audioThread ([&] { processBlocks (result, input, hostBlockSize, beforeBlock, aroundProcess, false, nullptr); });
    audioThread.join();
    return result;
}

EngineHarness::Render EngineHarness::renderLive (const juce::AudioBuffer<float>& input, int hostBlockSize,
                                                 const std::function<void (int)>& messageThreadTask)
{
    Render result;
    // Written by the audio thread and read by the message thread, hence atomic.
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> finished { false };

    std::thread audioThread ([&]
    {
        processBlocks (result, input, hostBlockSize, {}, {}, true, &blocksDone);
        finished = true;
    });

    while (! finished)
    {
        // Runs the message loop for 2 ms between task calls, so timers and async callbacks fire
        // while blocks are still being processed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        messageThreadTask (blocksDone);
    }

    audioThread.join();
    return result;
}

void EngineHarness::processBlocks (Render& result, const juce::AudioBuffer<float>& input, int hostBlockSize,
                                   const std::function<void (int)>& beforeBlock,
                                   const std::function<void (bool)>& aroundProcess,
                                   bool paced, std::atomic<int>* blocksDone)
{
    using Clock = std::chrono::steady_clock;
    // Output starts as a copy of the input and is processed in place, block by block.
    result.hostBlockSize = hostBlockSize;
    result.output.makeCopyOf (input);
    // The loop stops at the last whole block, so the samples of a trailing partial block keep
    // their input values.
    EXPECT_EQ (input.getNumSamples() % hostBlockSize, 0) << "the render covers whole host blocks only";

    juce::MidiBuffer midi;
    int lateSoFar = 0;
    // One host block of real time: 512 samples at 48000 Hz gives about 10.67 ms.
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlockSize / sampleRate));
    auto deadline = Clock::now();

    for (int start = 0, block = 0; start + hostBlockSize <= input.getNumSamples(); start += hostBlockSize, ++block)
    {
        if (paced)
        {
            // The first deadline is the start time, so the first block runs at once. Adding the
            // period to the previous deadline, rather than to now, stops lateness from piling up.
            std::this_thread::sleep_until (deadline);
            deadline += period;
        }

        if (beforeBlock)
            beforeBlock (block);

        // Refers to the output's own memory at this offset, with no copy, so processBlock writes
        // straight into result.output.
        juce::AudioBuffer<float> view (result.output.getArrayOfWritePointers(), result.output.getNumChannels(), start, hostBlockSize);
        const auto pendingBefore = processor.getEngine().getStatus().pendingBlocks;
        if (aroundProcess)
            aroundProcess (true);
        const auto started = Clock::now();
        processor.processBlock (view, midi);
        const auto took = std::chrono::duration<double> (Clock::now() - started).count();
        if (aroundProcess)
            aroundProcess (false);
        // The engine queued more blocks than it had before this call, which marks this block as
        // one the worker missed.
        const auto late = processor.getEngine().getStatus().pendingBlocks > pendingBefore;

        lateSoFar += late ? 1 : 0;
        result.lateBlocks.push_back (late);
        // Counts this block too, so shiftAt for a sample in block k includes block k.
        result.lateBlocksBefore.push_back (lateSoFar);
        result.extraLatencyAfter.push_back (processor.getEngine().getStatus().extraLatency);
        result.blockSeconds.push_back (took);

        if (blocksDone != nullptr)
            ++*blocksDone;
    }
}

void EngineHarness::settleMessages()
{
    TestSupport::pumpMessages (100);
    // Waits up to 20000 for latencyPending to clear, after the first fixed pump.
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([this] { return ! processor.getEngine().getStatus().latencyPending; }, 20000))
        << "the late-block latency never reached the host";
}

namespace TestSignals
{
// Block sizes cycle and the last block is clipped: sizes {64, 100} over 300 samples give 64, 100,
// 64 and then 72.
juce::AudioBuffer<float> renderInBlocks (OrmalinAudioProcessor& processor, const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes, const std::function<void (int blockIndex)>& beforeBlock)
{
    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);

    std::thread audioThread ([&]
                             {
        juce::MidiBuffer midi;
        for (int start = 0, block = 0; start < output.getNumSamples(); ++block)
        {
            const auto size = juce::jmin (blockSizes[(size_t) block % blockSizes.size()], output.getNumSamples() - start);
            if (beforeBlock)
                beforeBlock (block);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, size);
            processor.processBlock (view, midi);
            start += size;
        } });
    audioThread.join();
    return output;
}


// Each sample is half the difference of two successive white samples. This first difference
// removes low frequencies. The channels draw in turn from one seeded generator, so they differ
// from each other but repeat from run to run.
juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);

    for (int channel = 0; channel < channels; ++channel)
    {
        float previous = 0.0f;
        for (int n = 0; n < samples; ++n)
        {
            const auto white = random.nextFloat() - 0.5f;
            // white is in [-0.5, 0.5), so the output stays within (-0.5, 0.5).
            buffer.setSample (channel, n, 0.5f * (white - previous));
            previous = white;
        }
    }

    return buffer;
}

// Every channel gets the same sine, starting at phase zero.
juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int n = 0; n < samples; ++n)
            buffer.setSample (channel, n, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * n / sampleRate));
    return buffer;
}

double relativeError (const float* actual, const std::function<float (int)>& expected, int start, int end)
{
    double errorEnergy = 0.0, signalEnergy = 0.0;

    for (int n = start; n < end; ++n)
    {
        const auto wanted = (double) expected (n);
        errorEnergy += ((double) actual[n] - wanted) * ((double) actual[n] - wanted);
        signalEnergy += wanted * wanted;
    }

    // The sample counts cancel, so this is the ratio of the two rms values. For example, actual
    // 1.1 against expected 1.0 gives 0.1. When expected is silent, the result is the square root
    // of the summed error energy, not divided by the sample count.
    return signalEnergy > 0.0 ? std::sqrt (errorEnergy / signalEnergy) : std::sqrt (errorEnergy);
}
} // namespace TestSignals
