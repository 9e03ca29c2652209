/*
 * Checks what `prepareToPlay` does to the engine's model, using fixture models that count calls,
 * report delays, throw, or hold a call. Each test builds a processor, loads a fixture and prepares
 * it. It then reads the result through the model's integer methods, the engine status, the
 * reported latency or the log file.
 */
#include "state/LibraryFolders.h"
#include "MessagePump.h"
#include "processor/PluginProcessor.h"
#include "EngineHarness.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
// Reads the counting fixture's tally of forward calls, which the warm-up in `prepareToPlay`
// raises.
long long forwardCalls (OrmalinAudioProcessor& processor)
{
    return callModelIntegerMethod (processor.getEngine(), "get_forward_count");
}
} // namespace

TEST (ProcessorPrepare, WarmUpRunsOneCallPerBlockOfTwoHundredMilliseconds)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        long long expectedCalls;
    };
    // Calls match 200 ms over the block size: 48000 Hz gives 9600 samples, 150 blocks of 64, and
    // 44100 Hz gives 8820, 17 blocks of 512. An 8192-sample block, longer than 200 ms at 22050 Hz,
    // still gets one call.
    const Case cases[] = { { 44100.0, 512, 17 }, { 22050.0, 8192, 1 }, { 48000.0, 64, 150 } };

    for (const auto& testCase : cases)
    {
        OrmalinAudioProcessor processor;
        loadFixtureIntoEngine (processor, "counting");

        processor.prepareToPlay (testCase.sampleRate, testCase.blockSize);

        EXPECT_EQ (forwardCalls (processor), testCase.expectedCalls) << testCase.sampleRate << "/" << testCase.blockSize;
        EXPECT_EQ (callModelIntegerMethod (processor.getEngine(), "get_sample_rate"), (long long) testCase.sampleRate);
        EXPECT_EQ (callModelIntegerMethod (processor.getEngine(), "get_buffer_size"), testCase.blockSize);
    }
}

TEST (ProcessorPrepare, SameSettingsTwiceDoNothingTheSecondTimeButANewBlockSizeRedoesAll)
{
    OrmalinAudioProcessor processor;
    loadFixtureIntoEngine (processor, "counting");

    processor.prepareToPlay (44100.0, 512);
    const auto callsAfterFirst = forwardCalls (processor);
    const auto resetsAfterFirst = callModelIntegerMethod (processor.getEngine(), "get_reset_count");

    // Repeating the same settings must cause neither a warm-up call nor a model reset.
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (forwardCalls (processor), callsAfterFirst);
    EXPECT_EQ (callModelIntegerMethod (processor.getEngine(), "get_reset_count"), resetsAfterFirst);

    processor.prepareToPlay (44100.0, 256);
    // A new block size redoes the warm-up: 8820 samples over 256-sample blocks gives 34 more
    // calls.
    EXPECT_EQ (forwardCalls (processor), callsAfterFirst + 34);
    EXPECT_EQ (processor.getEngine().getStatus().preparedBlockSize, 256);
}

TEST (ProcessorPrepare, ReportedLatencyIsTheSumOfTheModelsDelays)
{
    // Latency is the sum of the model's delays, 1024 + 256 = 1280. A model whose setup throws, or
    // no model at all (the empty fixture name), reports zero.
    const std::pair<const char*, int> cases[] = { { "delays_1024_256", 1280 }, { "delays_256_0", 256 },
                                                  { "throwing", 0 }, { "", 0 } };

    for (const auto& [fixture, expectedLatency] : cases)
    {
        OrmalinAudioProcessor processor;
        if (*fixture != 0)
            loadFixtureIntoEngine (processor, fixture);

        processor.prepareToPlay (48000.0, 512);

        EXPECT_EQ (processor.getLatencySamples(), expectedLatency) << fixture;
    }
}

TEST (ProcessorPrepare, ALateBlockReportMadeUnderThePreviousDelaysIsNotPassedOnAfterTheNewOnes)
{
    EngineHarness harness ("held_until_released", 48000.0, 512);
    // After `arm`, the fixture holds its first call until `release` is called.
    harness.callModel ("arm");

    // The model holds its first call: blocks go late, and their report waits for the message thread.
    harness.render (TestSignals::noise (2, 8 * 512), 512);
    ASSERT_GT (harness.processor.getEngine().getStatus().lateBlocks, 0);
    harness.callModel ("release");
    ASSERT_TRUE (harness.processor.getEngine().getStatus().latencyPending);

    // Prepares again while the late report is still pending, so that stale report must be dropped,
    // not written over the latency this prepare sets.
    harness.processor.prepareToPlay (48000.0, 256);

    // Pumps the message thread until the pending report is handled, then a little longer so any
    // wrong update would have landed before the latency is read.
    EXPECT_TRUE (pumpMessagesUntil ([&harness] { return ! harness.processor.getEngine().getStatus().latencyPending; }, 20000));
    pumpMessages (50);
    EXPECT_EQ (harness.processor.getLatencySamples(), 1024);
}

TEST (ProcessorPrepare, TheLogHoldsTheModelsSettingsErrorAndNothingWithoutAModel)
{
    {
        // Without a model, two prepares with different settings must log nothing beyond the
        // header.
        OrmalinAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.prepareToPlay (44100.0, 256);
    }
    // No model: no call is made, so nothing is reported (an empty module answers with LibTorch's
    // internal assertion, which reads like a crash).
    const auto log = LibraryFolders::getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("Ormalin Error Log"));
    EXPECT_FALSE (log.contains ("error") || log.contains ("ASSERT")) << log;

    OrmalinAudioProcessor processor;
    // A model whose setup throws must leave this line in the log.
    loadFixtureIntoEngine (processor, "throwing");
    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (LibraryFolders::getLogFile().loadFileAsString().contains ("error setting sr and buffer size of the model"));
}

TEST (ProcessorLifetime, ConstructsPreparesAndDestroysRepeatedly)
{
    for (int round = 0; round < 10; ++round)
    {
        OrmalinAudioProcessor processor;
        loadFixtureIntoEngine (processor, "identity");
        // Each round uses a different block size, 256 to 265.
        processor.prepareToPlay (48000.0, 256 + round);
    }
}
