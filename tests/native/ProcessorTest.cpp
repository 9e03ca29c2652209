#include "state/LibraryFolders.h"
#include "MessagePump.h"
#include "processor/PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
long long forwardCalls (OrmalinAudioProcessor& processor)
{
    return callModelIntegerMethod (*processor.modelEngine, "get_forward_count");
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
    const Case cases[] = { { 44100.0, 512, 17 }, { 22050.0, 8192, 1 }, { 48000.0, 64, 150 } };

    for (const auto& testCase : cases)
    {
        OrmalinAudioProcessor processor;
        loadFixtureIntoEngine (processor, "counting");

        processor.prepareToPlay (testCase.sampleRate, testCase.blockSize);

        EXPECT_EQ (forwardCalls (processor), testCase.expectedCalls) << testCase.sampleRate << "/" << testCase.blockSize;
        EXPECT_EQ (callModelIntegerMethod (*processor.modelEngine, "get_sample_rate"), (long long) testCase.sampleRate);
        EXPECT_EQ (callModelIntegerMethod (*processor.modelEngine, "get_buffer_size"), testCase.blockSize);
    }
}

TEST (ProcessorPrepare, SameSettingsTwiceDoNothingTheSecondTimeButANewBlockSizeRedoesAll)
{
    OrmalinAudioProcessor processor;
    loadFixtureIntoEngine (processor, "counting");

    processor.prepareToPlay (44100.0, 512);
    const auto callsAfterFirst = forwardCalls (processor);
    const auto resetsAfterFirst = callModelIntegerMethod (*processor.modelEngine, "get_reset_count");

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (forwardCalls (processor), callsAfterFirst);
    EXPECT_EQ (callModelIntegerMethod (*processor.modelEngine, "get_reset_count"), resetsAfterFirst);

    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (forwardCalls (processor), callsAfterFirst + 34);
    EXPECT_EQ (processor.preparedBlockSize.load(), 256);
    EXPECT_FALSE (processor.pipeline->engineBusy);
}

TEST (ProcessorPrepare, ReportedLatencyIsTheSumOfTheModelsDelays)
{
    const std::pair<const char*, int> cases[] = { { "delays_1024_256", 1280 }, { "delays_256_0", 256 },
                                                  { "throwing", 0 }, { "", 0 } };

    for (const auto& [fixture, expectedLatency] : cases)
    {
        OrmalinAudioProcessor processor;
        if (*fixture != 0)
            loadFixtureIntoEngine (processor, fixture);

        processor.prepareToPlay (48000.0, 512);

        EXPECT_EQ (processor.getLatencySamples(), expectedLatency) << fixture;
        EXPECT_TRUE (processor.pipeline->resetPending || processor.worker != nullptr);
    }
}

TEST (ProcessorPrepare, ALateBlockReportMadeUnderThePreviousDelaysIsNotPassedOnAfterTheNewOnes)
{
    OrmalinAudioProcessor processor;
    loadFixtureIntoEngine (processor, "delays_1024_256");

    // A block was late before the prepare; its report still waits for the message thread.
    processor.pipeline->latencyToReport = 512;
    processor.prepareToPlay (48000.0, 512);

    EXPECT_TRUE (pumpMessagesUntil ([&processor] { return processor.pipeline->latencyToReport.load() < 0; }, 20000));
    EXPECT_EQ (processor.getLatencySamples(), 1280);
}

TEST (ProcessorPrepare, TheLogHoldsTheModelsSettingsErrorAndNothingWithoutAModel)
{
    {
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
        processor.prepareToPlay (48000.0, 256 + round);
    }
}
