// Models that misbehave, played through the whole processor: the engine contains each of them.
#include "EngineHarness.h"
#include "ExpectedRender.h"
#include "TestSupport.h"
#include "processor/ModelLoadAlert.h"
#include "state/Identifiers.h"
#include "state/LibraryFolders.h"

#include <gtest/gtest.h>
#include <thread>

using namespace TestSupport;
using TestSignals::relativeError;

namespace
{
constexpr double rate = 48000.0;

// Stops at the first NaN or infinity in any channel; a buffer with no channels or no samples
// counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (channel, n)))
                return false;
    return true;
}

// Shows what the engine alerts, instead of a window.
struct AlertRecorder
{
    // Records each alert's message and drops its title. The mutex guards the array because the
    // presenter may be called from another thread than the test's. The destructor clears the
    // presenter so that later alerts do not reach a destroyed recorder.
    AlertRecorder()
    {
        ModelLoadAlert::setPresenter ([this] (const juce::String&, const juce::String& message)
        {
            const std::scoped_lock lock (mutex);
            messages.add (message);
        });
    }
    ~AlertRecorder() { ModelLoadAlert::setPresenter ({}); }

    bool contains (const juce::String& text)
    {
        const std::scoped_lock lock (mutex);
        // Joining with line breaks lets a phrase be found wherever it sits in any recorded
        // message.
        return messages.joinIntoString ("\n").contains (text);
    }

    std::mutex mutex;
    juce::StringArray messages;
};
} // namespace

TEST (MisbehavingModels, AModelThatTampersWithItsInputsPlaysItsInputUnharmed)
{
    EngineHarness harness ("tampers_with_inputs", rate, 256);
    harness.processor.setNonRealtime (true);
    // With the dry gain at zero the output is the wet path alone, which the expected render of the
    // untouched input can then be compared against.
    harness.setParameter (ParameterIds::dryGain, 0.0f);
    const auto input = TestSignals::noise (2, 200 * 256);

    const auto result = harness.render (input, 256);
    const auto expected = ExpectedRender::expectedRender (input, rate, 0, 1.0f, 0.0f);

    EXPECT_EQ (result.countLateBlocks(), 0);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (relativeError (result.output.getReadPointer (channel), [&] (int n) { return expected.getSample (channel, n); }, 0, input.getNumSamples()), 1e-6)
            << "channel " << channel;
}

// Every call of the model runs on the worker, so the loader's and the prepare's calls never
// overlap a slow "reset" that replaces the model's state, nor a block's call.
TEST (MisbehavingModels, ASlowResetNeverOverlapsAnotherCallDuringLoadsAndPrepares)
{
    AlertRecorder alerts;
    EngineHarness harness ("slow_reset", rate, 256);
    const auto file = installModel ("slow_reset", "slow.pt");
    std::atomic<bool> playing { true };

    // Blocks keep being rendered on a second thread, so the loads below happen while the model is
    // also being called for audio.
    std::thread audio ([&]
    {
        const auto input = TestSignals::noise (2, 256);
        while (playing)
            harness.render (input, 256);
    });

    for (int load = 0; load < 3; ++load)
    {
        harness.processor.getEngine().forgetLoadedFile (file.getFullPathName().toStdString()); // the same file, loaded again
        harness.processor.getEngine().requestLoad (file.getFullPathName().toStdString(), true);
        // Each load is awaited before the next one, so three separate loads reach the model.
        waitForLoads (harness.processor);
    }

    playing = false;
    audio.join();

    // Three prepares with different block sizes follow once the audio thread has stopped; together
    // with the loads they give the model several resets to count.
    for (const auto blockSize : { 128, 512, 256 })
        harness.processor.prepareToPlay (rate, blockSize);

    // The fixture keeps its own counters: at least two resets must have arrived, and none of its
    // calls may have overlapped another.
    EXPECT_GE (harness.callModel ("get_reset_count"), 2);
    EXPECT_EQ (harness.callModel ("get_overlaps"), 0);
    EXPECT_TRUE (alerts.messages.isEmpty()) << alerts.messages.joinIntoString ("\n");
}

TEST (MisbehavingModels, AnswersFarLongerThanTheBlockAreCutToItAndDoNotPileUp)
{
    EngineHarness harness ("long_answer", rate, 256);
    harness.processor.setNonRealtime (true);
    harness.setParameter (ParameterIds::dryGain, 0.0f);
    const auto input = TestSignals::noise (2, 400 * 256);
    int mostWaiting = 0;

    // After each block the callback keeps the largest number of output samples the engine has
    // waiting. With 256-sample blocks it must never exceed 256, even though the model answers with
    // far more.
    const auto result = harness.render (input, 256, [&] (int) { mostWaiting = std::max (mostWaiting, harness.processor.getEngine().getStatus().outputSamplesReady); });
    const auto expected = ExpectedRender::expectedRender (input, rate, 0, 1.0f, 0.0f);

    EXPECT_LE (mostWaiting, 256) << "what the model gives beyond the block is dropped, not queued";
    EXPECT_EQ (result.countLateBlocks(), 0);
    EXPECT_LT (relativeError (result.output.getReadPointer (1), [&] (int n) { return expected.getSample (1, n); }, 0, input.getNumSamples()), 1e-6);
}

TEST (MisbehavingModels, HugeValuesNeverReachTheOutputAsInfinityAndTheWetPathRecovers)
{
    EngineHarness harness ("huge_values", rate, 256);
    harness.processor.setNonRealtime (true);
    harness.callModel ("arm");
    harness.setParameter (ParameterIds::dryGain, 0.0f);
    harness.setParameter (ParameterIds::outputGain, 30.0f);
    const auto input = TestSignals::noise (2, 400 * 256);

    const auto result = harness.render (input, 256);

    EXPECT_TRUE (allFinite (result.output));
    // The total is 400 × 256 = 102400 samples, so the RMS is compared over the last 51200 samples,
    // after the first 200 blocks.
    const auto tail = 200 * 256;
    EXPECT_GT (result.output.getRMSLevel (0, tail, input.getNumSamples() - tail), 0.5f * input.getRMSLevel (0, tail, input.getNumSamples() - tail))
        << "the high-pass has settled and the wet path plays again";
}

// A model call that never returns: a prepare, a load and the processor's destruction each end
// once the call has run past the stall bound, say so, and leave no thread on freed state.
TEST (StalledModel, APrepareALoadAndDestructionGiveUpAfterTheBoundAndTheThreadFreesItsStateLater)
{
    AlertRecorder alerts;
    // Holding the harness in a unique_ptr lets the test destroy the processor partway through
    // while the model call is still stuck.
    auto harness = std::make_unique<EngineHarness> ("hangs_on_p4", rate, 256);
    auto& processor = harness->processor;
    // A second owner of the model engine: its use count then shows whether anything else, such as
    // the stuck thread, still holds it.
    std::shared_ptr<ModelEngine> engine = harness->model;
    // Whatever happens, the model lets go before the test ends.
    const auto release = [model = engine.get()] { model->callIntegerMethod ("release"); };
    // Runs the release call on every exit from the test, including an early return from a failed
    // ASSERT, so the fixture's hang always ends.
    struct Releaser
    {
        std::function<void()> release;
        ~Releaser() { release(); }
    } releaser { release };

    harness->setParameter (ParameterIds::p4, 1.0f);
    harness->render (TestSignals::noise (2, 4 * 256), 256);
    // Waits up to 20 s until the engine reports a call in progress, which shows the p4 setting has
    // put the worker into the hanging call.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->currentCallSeconds() > 0.0; }, 20000)) << "the worker is in the call";

    // This prepare must come back after the stall bound rather than wait for the stuck call, and
    // it must alert that the model has not answered for 2 s.
    processor.prepareToPlay (rate, 512);
    EXPECT_TRUE (processor.getEngine().isStalled());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return alerts.contains ("the model has not answered for 2 s while it was prepared"); }));

    const auto file = installModel ("identity", "after-hang.pt");
    // A load requested while the old call is still stuck must still succeed, and it is reported
    // both as an alert and in the log file.
    processor.getEngine().requestLoad (file.getFullPathName().toStdString(), true);
    waitForLoads (processor);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return alerts.contains ("after-hang.pt was loaded"); }));
    EXPECT_TRUE (LibraryFolders::getLogFile().loadFileAsString().contains ("after-hang.pt was loaded"))
        << LibraryFolders::getLogFile().loadFileAsString();

    // Destroying the harness while the call hangs must finish. The log then says the thread was
    // left to finish its call, and that thread still owns a share of the engine.
    harness.reset();
    EXPECT_TRUE (LibraryFolders::getLogFile().loadFileAsString().contains ("its thread is left to finish the call"));
    EXPECT_GT (engine.use_count(), 1) << "the stuck thread still holds the engine";

    release();
    // Once the call returns, the thread must drop its share within 60 s, leaving the test's
    // pointer as the only owner.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return engine.use_count() == 1; }, 60000)) << "the thread let go of the engine once the call returned";
}

TEST (StalledModel, OfflineTheAudioThreadStopsWaitingAfterTheBound)
{
    EngineHarness harness ("hangs_on_p4", rate, 256);
    std::shared_ptr<ModelEngine> engine = harness.model;
    harness.processor.setNonRealtime (true);
    harness.setParameter (ParameterIds::p4, 1.0f);

    // Offline, the audio thread waits for the model's answer on each block, but only up to the
    // stall bound. The render therefore returns, and the first block, which was never answered, is
    // marked late.
    const auto result = harness.render (TestSignals::noise (2, 4 * 256), 256);
    const auto stalled = harness.processor.getEngine().isStalled();
    // Released only after the stalled state has been read, so the check sees the state the render
    // left behind.
    engine->callIntegerMethod ("release");

    EXPECT_TRUE (stalled);
    EXPECT_TRUE (result.lateBlocks.front()) << "the block the model never answered is late";
}
