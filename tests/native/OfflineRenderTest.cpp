// Offline rendering: the host renders faster or slower than real time and every block waits for
// the worker, so the result depends on nothing but the input.
#include "EngineHarness.h"
#include "ExpectedRender.h"
#include "state/Identifiers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

namespace
{

// One offline case. modelDelay is the delay the expected render applies; the host's block may
// differ from the prepared one; dry is the dry path's gain.
struct OfflineCase
{
    const char* fixture;
    int modelDelay;
    double sampleRate;
    int preparedBlock;
    int hostBlock;
    float dry;
};

// GoogleTest uses this to print a case in its failure messages.
void PrintTo (const OfflineCase& c, std::ostream* out)
{
    *out << c.fixture << ", " << c.sampleRate << " Hz, prepared " << c.preparedBlock << ", host " << c.hostBlock << ", dry " << c.dry;
}

class OfflineRender : public testing::TestWithParam<OfflineCase>
{
};
} // namespace

TEST_P (OfflineRender, EqualsTheInputThroughTheModelledSignalPathWithNoLateBlock)
{
    const auto c = GetParam();
    EngineHarness harness (c.fixture, c.sampleRate, c.preparedBlock);
    // Non-realtime rendering makes every block wait for the worker, so no block is late.
    harness.processor.setNonRealtime (true);
    harness.setParameter (ParameterIds::wetGain, 1.0f);
    harness.setParameter (ParameterIds::dryGain, c.dry);

    // 0.4 s rounded down to whole host blocks: at 44.1 kHz with 512-sample blocks, 17640 / 512 =
    // 34 blocks, so 17408 samples.
    const auto length = (int) (0.4 * c.sampleRate) / c.hostBlock * c.hostBlock;
    const auto input = TestSignals::noise (2, length);
    const auto result = harness.render (input, c.hostBlock);

    EXPECT_EQ (result.countLateBlocks(), 0);
    // With no late block, no extra latency is added.
    EXPECT_EQ (harness.processor.getEngine().getStatus().extraLatency, 0);

    // The wet path at full gain plus the case's dry gain, through the model delay.
    const auto expected = ExpectedRender::expectedRender (input, c.sampleRate, c.modelDelay, 1.0f, c.dry);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < length; ++n)
            ASSERT_EQ (result.output.getSample (channel, n), expected.getSample (channel, n)) << "channel " << channel << ", sample " << n;
}

// The third case has host blocks of 1024 against a prepared size of 256.
INSTANTIATE_TEST_SUITE_P (Cases, OfflineRender, testing::Values (OfflineCase { "delaying_64", 64, 44100.0, 512, 512, 0.0f }, OfflineCase { "delaying_64", 64, 48000.0, 128, 128, 0.5f }, OfflineCase { "delaying_64", 64, 48000.0, 256, 1024, 0.5f },
                                                                 // each call takes far longer than its 128 samples last
                                                                 OfflineCase { "offline_slow", 0, 48000.0, 128, 128, 0.0f }));

TEST (OfflineRender, PipelinedItIsTheSameRenderOneBlockLaterWithTheBlockReported)
{
    const OfflineCase cases[] = { { "delaying_64", 64, 48000.0, 256, 256, 0.5f }, { "offline_slow", 0, 48000.0, 128, 128, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        EngineHarness harness (c.fixture, c.sampleRate, c.preparedBlock);
        harness.processor.setNonRealtime (true);
        harness.setParameter (ParameterIds::wetGain, 1.0f);
        harness.setParameter (ParameterIds::dryGain, c.dry);
        // The mode is switched through the state tree, then the test waits until the worker
        // reports the pipelined mode and has stopped changing.
        harness.processor.getParameterManager().state.setProperty (StateIds::engineMode, StateIds::engineModeMostInstances, nullptr);
        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { const auto status = harness.processor.getEngine().getStatus(); return status.pipelined && ! status.changing; }, 10000))
            << "the worker never took up the pipelined mode";

        const auto length = (int) (0.4 * c.sampleRate) / c.hostBlock * c.hostBlock;
        const auto input = TestSignals::noise (2, length);
        const auto result = harness.render (input, c.hostBlock);
        harness.settleMessages();

        EXPECT_EQ (result.countLateBlocks(), 0);
        // For example, 64 + 256 = 320 samples for delaying_64.
        EXPECT_EQ (harness.processor.getLatencySamples(), c.modelDelay + c.preparedBlock) << "one block of latency, reported up front";

        const auto expected = ExpectedRender::expectedRender (input, c.sampleRate, c.modelDelay + c.preparedBlock, 1.0f, c.dry);
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < length; ++n)
                ASSERT_EQ (result.output.getSample (channel, n), expected.getSample (channel, n)) << "channel " << channel << ", sample " << n;
    }
}

TEST (OfflineRenderDeterminism, TwoRendersWithIrregularHostBlocksAndAModelLoadAreIdentical)
{
    const auto input = TestSignals::noise (2, 48000);
    const auto newModel = TestSupport::fixturePath ("delaying_64");

    // Each render uses a fresh harness, so the two runs start from the same state.
    const auto renderOnce = [&]
    {
        EngineHarness harness ("identity", 48000.0, 512);
        harness.processor.setNonRealtime (true);

        const auto output = TestSignals::renderInBlocks (harness.processor, input, { 512, 100, 37, 700, 512 }, [&] (int block)
                                            {
            // Only block 40 starts the load.
            if (block != 40)
                return;

            // The load starts while the render goes on: it fades out, waits for the load and fades in.
            harness.processor.getEngine().requestLoad (newModel, true);
            // Spins until the fade-out has begun, so the load starts at the same point of the
            // render in both runs.
            while (! harness.processor.getEngine().getStatus().fadingOut)
                std::this_thread::yield(); });

        EXPECT_EQ (harness.processor.getLatencySamples(), 64) << "the new model was loaded";
        return output;
    };

    const auto first = renderOnce();
    const auto second = renderOnce();

    // Compares the two renders byte for byte.
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_EQ (0, std::memcmp (first.getReadPointer (channel), second.getReadPointer (channel), sizeof (float) * (size_t) input.getNumSamples()))
            << "channel " << channel;

    // After the new model's fade-in the wet path plays again: the load was waited out, not skipped.
    const auto tail = input.getNumSamples() - 4800;
    EXPECT_GT (first.getRMSLevel (0, tail, 4800), 0.5f * input.getRMSLevel (0, tail, 4800));
    TestSupport::pumpMessages (100);
}

namespace
{
// The cores a thread may run on, by kernel id (0: the calling thread).
cpu_set_t coresOf (int threadId)
{
    cpu_set_t cores;
    CPU_ZERO (&cores);
    // Fills in the cores of the thread by kernel id. The result of the call is not checked.
    sched_getaffinity (threadId, sizeof (cores), &cores);
    return cores;
}

// How many inference threads are held to one core.
int workersOnOneCore()
{
    int count = 0;
    // Counts the inference threads whose affinity holds exactly one core.
    for (const auto id : TestSupport::threadIdsNamed ("ormalin-model"))
        if (const auto cores = coresOf (id); CPU_COUNT (&cores) == 1)
            ++count;
    return count;
}
} // namespace

TEST (OfflineRenderCores, InTheLowestLatencyModeTheWorkerSharesTheRenderCoreAndBothGetTheirCoresBack)
{
    // The cores the test thread had before rendering, to compare with afterwards.
    const auto ownCores = coresOf (0);
    if (CPU_COUNT (&ownCores) < 2)
        GTEST_SKIP() << "one core: nothing to share";

    EngineHarness harness ("identity", 48000.0, 256);
    harness.processor.setNonRealtime (true);
    // Renders 40 blocks of 256 samples offline.
    harness.render (TestSignals::noise (2, 40 * 256), 256);

    const auto afterRender = coresOf (0);
    EXPECT_TRUE (CPU_EQUAL (&afterRender, &ownCores)) << "the host's thread has its cores back after each block";
    EXPECT_EQ (workersOnOneCore(), 1) << "the worker followed the render thread to its core";

    // Played in real time, the audio thread busy-polls: the worker gives the core back before
    // the first such block comes.
    harness.processor.setNonRealtime (false);
    // The worker must give its core back once rendering is in real time again.
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([] { return workersOnOneCore() == 0; }));

    // The pipelined mode overlaps the two threads' work: there the worker keeps its cores too.
    harness.processor.getEngine().setMode (InferenceEngine::Mode::mostInstances);
    harness.processor.setNonRealtime (true);
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return harness.processor.getEngine().getStatus().pipelined; }, 10000));
    harness.render (TestSignals::noise (2, 40 * 256), 256);
    EXPECT_EQ (workersOnOneCore(), 0);
}
