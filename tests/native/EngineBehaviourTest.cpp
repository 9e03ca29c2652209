/*
 * Exercises the engine through a harness that renders audio in host-sized blocks over model
 * fixtures. It covers input gain and macros reaching the model, output gain, the 50 ms wet ramp,
 * late blocks and the latency they add, failing or oddly shaped model results, fades around a
 * model change, and resets racing the audio thread. Expected outputs use the input shifted by the
 * render's per-sample shift, and late samples are expected silent.
 */
#include "EngineHarness.h"
#include "TestSupport.h"
#include "state/Identifiers.h"

#include <gtest/gtest.h>
#include <thread>

using TestSignals::relativeError;

namespace
{
// At this rate 48 samples make a millisecond, which is how the sample counts below relate to
// times.
constexpr double rate = 48000.0;

// out[n] / in[n - shift] where the input is far from zero: the gain the path applied.
std::vector<std::pair<int, float>> pathGains (const EngineHarness::Render& result, const juce::AudioBuffer<float>& input, int from, int to)
{
    // Only input samples above 0.3 in magnitude are used, so the division never blows up near zero
    // crossings.
    std::vector<std::pair<int, float>> gains;
    const auto* in = input.getReadPointer (0);
    const auto* out = result.output.getReadPointer (0);

    for (int n = from; n < to; ++n)
    {
        const auto source = n - result.shiftAt (n);
        if (! result.isLate (n) && source >= 0 && std::abs (in[source]) > 0.3f)
            gains.emplace_back (n, out[n] / in[source]);
    }

    return gains;
}

// One nonzero sample on any channel in the range makes this false.
bool allZero (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int n = start; n < start + length; ++n)
            if (buffer.getSample (channel, n) != 0.0f)
                return false;
    return true;
}
} // namespace

TEST (EngineGains, InputGainAndControlsReachTheModel)
{
    EngineHarness harness ("controls_recorder", rate, 512);
    harness.setParameter (ParameterIds::inputGain, -30.0f);
    const float macros[] = { 0.1f, 0.2f, 0.3f, 0.4f };
    const juce::String ids[] = { ParameterIds::p1, ParameterIds::p2, ParameterIds::p3, ParameterIds::p4 };
    for (int i = 0; i < 4; ++i)
        harness.setParameter (ids[i], macros[i]);

    juce::AudioBuffer<float> input (2, 48 * 512);
    input.clear();
    // Unit impulses every 100 samples on the left make the peak the model sees equal to the input
    // gain alone.
    for (int n = 0; n < input.getNumSamples(); n += 100)
        input.setSample (0, n, 1.0f);

    harness.render (input, 512);

    EXPECT_EQ (harness.callModel ("get_peak_milli"), 32); // -30 dB: 0.0316
    // The macros 0.1 to 0.4 come back as 100 to 400 thousandths, each under its own query, so no
    // two were swapped.
    EXPECT_EQ (harness.callModel ("get_p1_milli"), 100);
    EXPECT_EQ (harness.callModel ("get_p2_milli"), 200);
    EXPECT_EQ (harness.callModel ("get_p3_milli"), 300);
    EXPECT_EQ (harness.callModel ("get_p4_milli"), 400);
}

TEST (EngineGains, OutputGainScalesTheMix)
{
    EngineHarness harness ("identity", rate, 256);
    harness.setParameter (ParameterIds::wetGain, 0.0f);
    harness.setParameter (ParameterIds::dryGain, 1.0f);
    harness.setParameter (ParameterIds::outputGain, 12.0f);

    // 24064 samples is 94 blocks of 256.
    const auto input = TestSignals::noise (2, 24064);
    const auto result = harness.render (input, 256);

    // +12 dB is 10^(12/20) ≈ 3.98107. Checking starts at sample 9600, 200 ms in.
    const auto expected = [&] (int n) { return result.isLate (n) ? 0.0f : 3.98107f * input.getSample (0, n - result.shiftAt (n)); };
    EXPECT_LT (relativeError (result.output.getReadPointer (0), expected, 9600, 24064), 1e-4);
}

TEST (EngineGains, WetChangeRampsLinearlyOverFiftyMilliseconds)
{
    EngineHarness harness ("identity", rate, 480);
    harness.setParameter (ParameterIds::dryGain, 0.0f);
    const auto input = TestSignals::sine (1, 48000, 1000.0, rate);
    constexpr int changeBlock = 50; // at 0.5 s
    constexpr int rampStart = changeBlock * 480;

    const auto result = harness.render (input, 480, [&] (int block)
    {
        if (block == changeBlock)
            harness.setParameter (ParameterIds::wetGain, 0.0f);
    });

    // The window runs from 2000 samples before the change to 2000 after the 2400-sample (50 ms)
    // ramp ends.
    for (const auto& [n, gain] : pathGains (result, input, rampStart - 2000, rampStart + 2400 + 2000))
    {
        const auto step = n - rampStart + 1;
        // The gain falls by 1/2400 per sample from the first sample of the change block: at
        // rampStart it is 1 - 1/2400, and it reaches 0 at rampStart + 2399.
        const auto expected = step <= 0 ? 1.0f : juce::jmax (0.0f, 1.0f - (float) step / 2400.0f);
        ASSERT_NEAR (gain, expected, 0.01f) << "sample " << n;
    }
}

TEST (EngineLateBlocks, HeldWorkerSilencesLateBlocksAndGrowsLatencyBeyondTheThreshold)
{
    // Buffering delay 1024 with 512-sample blocks: two late blocks are expected of this model.
    // Its first call waits until the fifth block starts, so the first four blocks are late on
    // any machine; how many follow them depends on the machine, and the checks follow those.
    constexpr int heldBlocks = 4, threshold = 2;
    EngineHarness harness ("held_until_released", rate, 512);
    harness.callModel ("arm");
    harness.setParameter (ParameterIds::dryGain, 1.0f);
    const auto input = TestSignals::noise (2, 600 * 512);

    const auto status = [&] { return harness.processor.getEngine().getStatus(); };
    // Taken before rendering, so the checks count only the over-budget calls of this render.
    const auto overBudgetBefore = status().overBudgetModelCalls;

    const auto result = harness.render (input, 512, [&] (int block)
    {
        if (block == heldBlocks)
        {
            // The held call already shows as over budget, before it returns and is counted.
            EXPECT_TRUE (status().modelCallOverBudget);
            EXPECT_EQ (status().overBudgetModelCalls, overBudgetBefore);
            // Releasing at the start of block 4, the fifth block, lets the held call return.
            harness.callModel ("release");
        }
    });
    harness.settleMessages();

    for (int block = 0; block < heldBlocks; ++block)
        ASSERT_TRUE (result.lateBlocks[(size_t) block]) << "block " << block;

    EXPECT_GT (status().overBudgetModelCalls, overBudgetBefore);
    EXPECT_FALSE (status().modelCallOverBudget);

    for (size_t block = 0; block < result.lateBlocks.size(); ++block)
    {
        // Each late block past the threshold adds one block to the latency.
        EXPECT_EQ (result.extraLatencyAfter[block], 512 * juce::jmax (0, result.lateBlocksBefore[block] - threshold)) << "block " << block;

        if (result.lateBlocks[block])
        {
            // A late block is silent on every channel, dry included.
            EXPECT_TRUE (allZero (result.output, (int) block * 512, 512)) << "late block " << block;
        }
    }

    // The dry samples waited in their queue: wet and dry still line up, now later.
    const auto end = input.getNumSamples();
    // Factor 2 is wet plus dry at unity. Only the last 24000 samples, half a second, are checked,
    // well after the held call has returned.
    const auto expected = [&] (int n) { return result.isLate (n) ? 0.0f : 2.0f * input.getSample (1, n - result.shiftAt (n)); };
    EXPECT_LT (relativeError (result.output.getReadPointer (1), expected, end - 24000, end), 0.02);
    // The reported latency follows the late blocks up to 16384 extra samples.
    EXPECT_EQ (harness.processor.getLatencySamples(), 1024 + juce::jmin (16384, result.extraLatencyAfter.back()));
}

TEST (EngineLateBlocks, ModelReturningNoneMakesItsBlocksLate)
{
    EngineHarness harness ("none_at_first", rate, 512);
    harness.callModel ("arm");
    const auto result = harness.render (TestSignals::noise (2, 40 * 512), 512);
    harness.settleMessages();

    // The first three blocks get no output; the third goes past the threshold of two.
    ASSERT_TRUE (result.lateBlocks[0] && result.lateBlocks[1] && result.lateBlocks[2]);
    EXPECT_TRUE (allZero (result.output, 0, 3 * 512));
    // Blocks 0 and 1 are within the threshold and add nothing; block 2 is the third late block and
    // adds one block of 512.
    EXPECT_EQ (result.extraLatencyAfter[1], 0);
    EXPECT_EQ (result.extraLatencyAfter[2], 512);
    // The reported latency is the 1024 base plus what the render accumulated, with no cap reached
    // in 40 blocks.
    EXPECT_EQ (harness.processor.getLatencySamples(), 1024 + result.extraLatencyAfter.back());
}

TEST (EngineFailures, ModelThatStartsFailingRepeatsItsLastGoodBlock)
{
    EngineHarness harness ("throws_after_20", rate, 512);
    harness.callModel ("arm");
    harness.setParameter (ParameterIds::dryGain, 0.0f);
    const auto result = harness.render (TestSignals::noise (2, 60 * 512), 512);

    const auto* out = result.output.getReadPointer (0);
    // Each sample is expected to equal the one a block earlier. Where either sample is in a late
    // block, it is compared with itself and adds no error.
    const auto previousBlock = [&] (int n) { return result.isLate (n) || result.isLate (n - 512) ? out[n] : out[n - 512]; };
    EXPECT_LT (relativeError (out, previousBlock, 40 * 512, 60 * 512), 0.05) << "after the failure, one block repeats";
    // Healthy noise output differs from its previous block, so the low error after block 40 really
    // shows a repeat.
    EXPECT_GT (relativeError (out, previousBlock, 12 * 512, 18 * 512), 0.5) << "before it, the audio plays";
}

TEST (EngineFailures, ResultsOfOddShapesAndTypesNeverReachTheOutputBroken)
{
    struct Case
    {
        const char* fixture;
        float leftGain, rightFromLeft, rightGain; // expected: left = leftGain * inL; right = rightFromLeft * inL + rightGain * inR
    };
    // Cases with all gains zero expect silence, since the dry gain is 0 and only the wet path
    // reaches the output. The empty fixture name means no model.
    const Case cases[] = {
        { "left_row_only", 1.0f, 1.0f, 0.0f }, { "double_precision", 1.0f, 0.0f, 1.0f },
        { "scalar_result", 0.0f, 0.0f, 0.0f },  { "not_a_tensor", 0.0f, 0.0f, 0.0f },
        { "nan_in_right", 1.0f, 0.0f, 0.0f },   { "throwing", 0.0f, 0.0f, 0.0f },
        { "meta_output", 0.0f, 0.0f, 0.0f },    { "sparse_output", 0.0f, 0.0f, 0.0f },
        { "", 0.0f, 0.0f, 0.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (*testCase.fixture == 0 ? "no model" : testCase.fixture);
        EngineHarness harness (testCase.fixture, rate, 256);
        harness.setParameter (ParameterIds::dryGain, 0.0f);
        const auto input = TestSignals::noise (2, 24064);
        const auto result = harness.render (input, 256);

        const auto expected = [&] (int channel)
        {
            return [&, channel] (int n)
            {
                if (result.isLate (n))
                    return 0.0f;
                const auto left = input.getSample (0, n - result.shiftAt (n));
                const auto right = input.getSample (1, n - result.shiftAt (n));
                return channel == 0 ? testCase.leftGain * left : testCase.rightFromLeft * left + testCase.rightGain * right;
            };
        };

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* out = result.output.getReadPointer (channel);
            // Besides matching the expected gains, every sample must be finite; the NaN case
            // depends on this.
            EXPECT_TRUE (std::all_of (out, out + 24064, [] (float x) { return std::isfinite (x); }));
            EXPECT_LT (relativeError (out, expected (channel), 12000, 24064), 0.02) << "channel " << channel;
        }
    }
}

TEST (EngineFades, AModelChangeFadesOutThenInOverTwoHundredMillisecondsEach)
{
    EngineHarness harness ("identity", rate, 480);
    harness.processor.setNonRealtime (true);
    harness.setParameter (ParameterIds::dryGain, 0.0f);
    const auto input = TestSignals::sine (1, 3 * 48000, 1000.0, rate);
    constexpr int loadBlock = 40;

    const auto result = harness.render (input, 480, [&] (int block)
    {
        if (block != loadBlock)
            return;

        // The load starts here: offline, the render waits for it once the fade is out.
        harness.processor.getEngine().requestLoad (TestSupport::fixturePath ("identity"), false);
        // Spinning until the fade-out reports as started ties it to this block, so it begins at
        // loadBlock × 480.
        while (! harness.processor.getEngine().getStatus().fadingOut)
            std::this_thread::yield();
    });

    // Each fade lasts 9600 samples (200 ms at 48 kHz), and the fade-in starts as the fade-out
    // ends.
    constexpr int fadeOutStart = loadBlock * 480, fadeSteps = 9600, fadeInStart = fadeOutStart + fadeSteps;
    for (const auto& [n, gain] : pathGains (result, input, fadeOutStart - 2000, fadeOutStart + fadeSteps))
        ASSERT_NEAR (gain, juce::jmin (1.0f, 1.0f - (float) (n - fadeOutStart + 1) / fadeSteps), 0.01f) << n;
    for (const auto& [n, gain] : pathGains (result, input, fadeInStart, fadeInStart + fadeSteps + 4800))
        ASSERT_NEAR (gain, juce::jmin (1.0f, (float) (n - fadeInStart + 1) / fadeSteps), 0.01f) << n;
    TestSupport::waitForLoads (harness.processor);
}

TEST (EngineReset, PipelineResetsNeverEmptyTheRingsUnderTheAudioThread)
{
    EngineHarness harness ("identity", rate, 64);
    std::atomic<bool> rendering { true };
    // Pausing 200 µs per block stretches the render, so resets land between blocks and during them
    // many times.
    const auto pace = [] (int) { std::this_thread::sleep_for (std::chrono::microseconds (200)); };
    int resets = 0;

    std::thread resetter ([&]
    {
        juce::Random random (7);
        while (rendering)
        {
            // Each pass requests a reset, waits while the engine reports a change in progress,
            // then sleeps 0 to 1999 µs at random.
            harness.processor.getEngine().requestReset();
            while (harness.processor.getEngine().getStatus().changing && rendering)
                std::this_thread::yield();
            ++resets;
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (2000)));
        }
    });

    const auto result = harness.render (TestSignals::noise (2, 4 * 48000), 64, pace);
    rendering = false;
    resetter.join();

    // More than 20 resets shows the race really ran. The output must then stay finite and below 4
    // in magnitude on both channels.
    EXPECT_GT (resets, 20);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* out = result.output.getReadPointer (channel);
        EXPECT_TRUE (std::all_of (out, out + result.output.getNumSamples(), [] (float x) { return std::isfinite (x) && std::abs (x) < 4.0f; }));
    }
}
