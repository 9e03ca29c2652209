/*
 * Tests model loading through the processor: a choice made with chooseModel, or a path passed to
 * the engine's requestLoad, goes to a loader, and each test waits with waitForLoads and pumps the
 * message thread before it checks the engine status, the reported latency, the isModelLoading flag
 * as a StateChangeRecorder saw it, and the alerts an AlertCatcher took. The catcher swaps
 * ModelLoadAlert's process-wide presenter for one that records strings, so a failure is checked as
 * text and opens no window. The cases cover a load during live playback and its fade, requests
 * that replace each other, paths that lead outside the library or to files that are not regular,
 * files that are not models, refused latencies and sample rates, model defaults, and loads that
 * overlap with prepare calls or with a processor ended on another thread.
 */
#include "EngineHarness.h"
#include "state/Identifiers.h"
#include "state/LibraryFolders.h"
#include "processor/ModelLoadAlert.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <thread>

using namespace TestSupport;

namespace
{
// Records each alert as title and message joined by "|", which is the form the tests match with
// "Error: Model Loading Failed|...". The presenter is process-wide, so a catcher must still be
// alive when the alert it should see arrives. Its destructor restores the empty presenter, which
// selects the default alert again.
struct AlertCatcher
{
    AlertCatcher()
    {
        ModelLoadAlert::setPresenter ([this] (const juce::String& title, const juce::String& message) { alerts.add (title + "|" + message); });
    }
    ~AlertCatcher() { ModelLoadAlert::setPresenter ({}); }
    juce::StringArray alerts;
};

// Measures channel 0 only, over the samples from start to start + length.
double rms (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    return buffer.getRMSLevel (0, start, length);
}

// Level over the blocks the worker answered in time (a late block is silent by design).
double readyBlocksRms (const EngineHarness::Render& result, int firstBlock, int blocks)
{
    // Adds up each counted block's mean square (its RMS squared) and skips late blocks, so the
    // result is the RMS over the blocks that were counted. For example, blocks at 0.3 and 0.4 give
    // sqrt ((0.09 + 0.16) / 2) ≈ 0.354.
    double energy = 0.0;
    int counted = 0;
    for (int block = firstBlock; block < firstBlock + blocks; ++block)
    {
        if (result.lateBlocks[(size_t) block])
            continue;
        // Blocks are taken to be 512 samples, the block size the live-render test uses.
        energy += std::pow (rms (result.output, block * 512, 512), 2.0);
        ++counted;
    }
    // If every block in the range was late, the result is 0.
    return counted > 0 ? std::sqrt (energy / counted) : 0.0;
}

// Reads the parameter's raw value in its own range, not normalised to 0..1, so the defaults test
// can expect gains such as 30 and -30.
float parameterValue (OrmalinAudioProcessor& processor, const juce::String& id)
{
    return processor.getParameterManager().getRawParameterValue (id)->load();
}
} // namespace

// A host without a display (a headless render) loading a model that fails: the default alert has
// no screen to go to, and must not take the host down looking for one.
TEST (ModelLoadAlertWindow, WithoutADisplayTheDefaultAlertIsSkipped)
{
    // The check needs a host with no display; where there is one, the default alert would open a
    // real window.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "there is a display: the alert would open a window";

    // An empty presenter selects the default alert, the path under test.
    ModelLoadAlert::setPresenter ({});
    ModelLoadAlert::show ("cannot load broken.pt");
    // This callback is posted after show, so by the time it has run, the messages show queued
    // ahead of it have also been handled.
    auto shown = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([shown] { *shown = true; });

    EXPECT_TRUE (pumpMessagesUntil ([shown] { return *shown; }));
    // Proof that the default alert was skipped: no top-level window was opened.
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

TEST (ModelLoader, LoadWhilePlayingFadesOutSwapsAndFadesInWithoutStallingTheAudio)
{
    EngineHarness harness ("identity", 48000.0, 512);
    // With the dry path at zero, the output is the wet path alone, so the fade and the swap can be
    // measured from the level.
    harness.setParameter (ParameterIds::dryGain, 0.0f);
    // The new model halves the level and has a latency of 256, as the checks below expect.
    installModel ("gain_half_buffered_256", "next.pt");
    StateChangeRecorder loading (harness.processor.getParameterManager().state, HiddenParameterIds::isModelLoading);
    // The request comes at block 60, which leaves blocks 40 to 49 to measure the old model at full
    // level.
    constexpr int requestBlock = 60;

    // A 1 kHz sine, 250 blocks of 512 samples long.
    const auto input = TestSignals::sine (2, 250 * 512, 1000.0, 48000.0);
    bool requested = false;
    int blockWhenLoadSeen = -1, lastBlockDuringLoad = -1;
    // Runs between blocks with the count of blocks done. It records the first and last block
    // rendered while the loader was busy, then makes the choice once, at requestBlock.
    const auto result = harness.renderLive (input, 512, [&] (int blocksDone)
    {
        if (requested && ! harness.processor.getEngine().isLoaderIdle())
        {
            blockWhenLoadSeen = blockWhenLoadSeen < 0 ? blocksDone : blockWhenLoadSeen;
            lastBlockDuringLoad = blocksDone;
        }

        if (! requested && blocksDone >= requestBlock)
        {
            chooseModel (harness.processor, "next.pt");
            requested = true;
        }
    });
    waitForLoads (harness.processor);
    harness.settleMessages();

    // One load means the flag goes from "1" to "0" exactly once, and every change happens on the
    // message thread.
    EXPECT_EQ (loading.values, juce::StringArray ({ "1", "0" }));
    EXPECT_TRUE (loading.allOnMessageThread);
    // The new model's latency, plus whatever late blocks added since its pipeline reset.
    EXPECT_EQ (harness.processor.getLatencySamples(), 256 + harness.processor.getEngine().getStatus().extraLatency);

    // An audio thread that waited for the loader would finish no block while the load runs.
    EXPECT_GT (lastBlockDuringLoad - blockWhenLoadSeen, 3);

    // The quietest stretch: silent while the engine is paused, or nearly so when the load is
    // quick enough that the fade turns back before it reaches silence. Late blocks are silent
    // for another reason and do not count.
    double quietest = 1.0;
    // Finds the lowest level among the blocks that were not late, from the request to the end.
    for (int block = requestBlock; block < 250; ++block)
        if (! result.lateBlocks[(size_t) block])
            quietest = std::min (quietest, rms (result.output, block * 512, 512));

    // The first and last blocks at that lowest level bound the pause, or the dip, around the swap.
    int firstQuietBlock = -1, lastQuietBlock = -1;
    for (int block = requestBlock; block < 250; ++block)
    {
        if (! result.lateBlocks[(size_t) block] && rms (result.output, block * 512, 512) <= quietest)
        {
            firstQuietBlock = firstQuietBlock < 0 ? block : firstQuietBlock;
            lastQuietBlock = block;
        }
    }

    // A sine with amplitude 0.5 has an RMS of 0.5 / sqrt 2 ≈ 0.354.
    const auto sineRms = 0.5 / std::sqrt (2.0);
    // Under 5% of the sine's RMS, about 0.018.
    ASSERT_LT (quietest, sineRms * 0.05) << "the old model never faded out";
    // The quiet stretch must end before block 200, so blocks 230 to 249 measure the new model
    // after its fade-in.
    ASSERT_LT (lastQuietBlock, 200) << "the new model never came in";

    EXPECT_NEAR (readyBlocksRms (result, requestBlock - 20, 10), sineRms, 0.01) << "the old model at full level";
    // Three blocks before the quiet stretch, the level must sit between the lowest level and 90%
    // of full, which is a ramp rather than a step.
    EXPECT_LT (rms (result.output, (firstQuietBlock - 3) * 512, 512), sineRms * 0.9) << "a fade, not a cut";
    EXPECT_GT (rms (result.output, (firstQuietBlock - 3) * 512, 512), quietest) << "a fade, not a cut";
    // The block just after the quiet stretch is still under half of the new model's level (0.5 ×
    // 0.177 ≈ 0.088), because the fade-in has only begun.
    EXPECT_LT (rms (result.output, (lastQuietBlock + 1) * 512, 512), sineRms * 0.5 * 0.5) << "the new model fades in";
    // The new model's full level is half the sine's: about 0.177.
    EXPECT_NEAR (readyBlocksRms (result, 230, 20), sineRms * 0.5, 0.01) << "the new model at full level";
}

TEST (ModelLoader, RequestsDuringALoadSupersedeEachOtherAndTheRunningLoadCompletes)
{
    OrmalinAudioProcessor processor;
    // A 64-sample block makes the slow model's warm-up long, so the later requests arrive while
    // a.pt is still loading.
    processor.setRateAndBufferSizeDetails (48000.0, 64); // a long warm-up for the slow model
    AlertCatcher alerts;
    installModel ("slow_warm_up", "a.pt");
    // b.pt holds text, so loading it would raise an alert. An empty alert list therefore proves
    // b.pt was never loaded.
    ASSERT_TRUE (LibraryFolders::getModelsFolder().getChildFile ("b.pt").replaceWithText ("never loaded"));
    installModel ("delays_256_0", "c.pt");
    StateChangeRecorder loading (processor.getParameterManager().state, HiddenParameterIds::isModelLoading);

    chooseModel (processor, "a.pt");
    // Waits until the flag's first "1" is recorded, so that a.pt's load is running before the next
    // requests come.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return loading.values.size() == 1; }));
    // Both of these requests arrive during a.pt's load, and c.pt replaces b.pt while b.pt is still
    // waiting.
    chooseModel (processor, "b.pt");
    chooseModel (processor, "c.pt");
    waitForLoads (processor);

    EXPECT_EQ (loading.values, juce::StringArray ({ "1", "0", "1", "0" })) << "two loads ran: the first and the last";
    EXPECT_TRUE (alerts.alerts.isEmpty()) << "the middle request never started";
    EXPECT_FALSE (LibraryFolders::getLogFile().loadFileAsString().contains ("error loading the model"));
    // A latency of 256 is c.pt's, the last choice.
    EXPECT_EQ (processor.getLatencySamples(), 256);
    EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded);
}

TEST (ModelLoader, AChoiceReplacedBeforeItsLoadStartedLoadsWhenChosenAgain)
{
    OrmalinAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 64); // a long warm-up for the slow model
    installModel ("slow_warm_up", "a.pt");
    installModel ("delays_256_0", "c.pt");
    StateChangeRecorder loading (processor.getParameterManager().state, HiddenParameterIds::isModelLoading);

    chooseModel (processor, "a.pt");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return loading.values.size() == 1; }));
    chooseModel (processor, "c.pt");       // waits behind the running load
    chooseModel (processor, "missing.pt"); // replaces it, and loads nothing
    chooseModel (processor, "c.pt");
    waitForLoads (processor);

    // The final c.pt matches a choice that was queued and then dropped. It must still load, so a
    // dropped request cannot count as the current model.
    EXPECT_EQ (processor.getLatencySamples(), 256) << "the last choice was taken for a duplicate of the one never loaded";
}

TEST (ModelLoader, PathsThatLeadToNoModelInsideTheLibraryLoadNothing)
{
    const auto outside = appDataFolder.getChildFile ("outside.pt");
    // The cases are a missing file, an escape with "..", a link that points outside the library,
    // an empty path and an absolute path.
    const juce::String cases[] = { "missing.pt", "../outside.pt", "link.pt", "", "/etc/passwd" };

    for (const auto& path : cases)
    {
        SCOPED_TRACE (path.toStdString());
        OrmalinAudioProcessor processor;
        AlertCatcher alerts;
        // A real model is placed outside the library, so the "../" path and the link would both
        // load something if they were followed.
        ASSERT_TRUE (fixtureModel ("delays_256_0").copyFileTo (outside));
        // The link from the previous case is removed before it is made again.
        LibraryFolders::getModelsFolder().getChildFile ("link.pt").deleteFile();
        ASSERT_TRUE (outside.createSymbolicLink (LibraryFolders::getModelsFolder().getChildFile ("link.pt"), true));
        StateChangeRecorder loading (processor.getParameterManager().state, HiddenParameterIds::isModelLoading);

        // modelPath is first set to some other value, so that choosing the case's path is a change
        // of value.
        processor.getParameterManager().setStateValue (HiddenParameterIds::modelPath, "something else");
        chooseModel (processor, path);
        processor.getParameterManager().state.sendPropertyChangeMessage (StateIds::hostSetStateRequest);
        waitForLoads (processor);

        // A refused path leaves everything unchanged: no model, no latency, no loading flag, no
        // alert, and the engine is neither changing nor fading out.
        EXPECT_FALSE (processor.getEngine().getStatus().modelLoaded);
        EXPECT_EQ (processor.getLatencySamples(), 0);
        EXPECT_TRUE (loading.values.isEmpty());
        EXPECT_TRUE (alerts.alerts.isEmpty());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! processor.getEngine().getStatus().changing; }));
        EXPECT_FALSE (processor.getEngine().getStatus().fadingOut);
    }
}

TEST (ModelLoader, AFileThatIsNotAModelShowsOneAlertWithoutTheStackTraceAndLogsTheWholeError)
{
    struct Case
    {
        const char* description;
        std::function<void (const juce::File&)> write;
        // An empty reason matches any alert, so the damaged-archive case relies on the general
        // checks alone.
        const char* reason; // LibTorch's words, as the alert and the page get them
    };
    const Case cases[] = {
        { "text", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("not TorchScript")); }, "not a ZIP archive" },
        { "checkpoint", [] (const juce::File& f) { ASSERT_TRUE (fixtureModel ("checkpoint").copyFileTo (f)); }, "constants.pkl" },
        { "damaged archive", [] (const juce::File& f) { ASSERT_TRUE (fixtureModel ("damaged_pickle").copyFileTo (f)); }, "" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        OrmalinAudioProcessor processor;
        AlertCatcher alerts;
        // The file sits in a subfolder, so the path the tests use contains a separator.
        const auto bad = LibraryFolders::getModelsFolder().getChildFile ("sub/bad.pt");
        bad.getParentDirectory().createDirectory();
        testCase.write (bad);
        // The log is emptied first, so the checks below see only this load.
        LibraryFolders::getLogFile().replaceWithText ({});

        chooseModel (processor, "sub/bad.pt");
        waitForLoads (processor);

        const auto heading = "error loading the model\n" + bad.getFullPathName() + "\n";
        // Exactly one alert for each failure.
        ASSERT_EQ (alerts.alerts.size(), 1);
        const auto alert = alerts.alerts[0];
        EXPECT_TRUE (alert.startsWith ("Error: Model Loading Failed|" + heading)) << alert;
        EXPECT_TRUE (alert.contains (testCase.reason)) << alert;
        // No frame of the C++ stack trace, which LibTorch appends to its description.
        EXPECT_FALSE (alert.contains ("Exception raised from")) << alert;
        EXPECT_FALSE (alert.contains ("frame #")) << alert;
        // The alert ends without the trailing newline.
        EXPECT_FALSE (alert.endsWithChar ('\n')) << alert;

        // The log keeps LibTorch's whole text.
        const auto log = LibraryFolders::getLogFile().loadFileAsString();
        EXPECT_TRUE (log.contains (heading)) << log;
        // The reason shown in the alert is a substring of the logged text, which also keeps the
        // stack trace.
        EXPECT_TRUE (log.contains (alert.fromFirstOccurrenceOf (heading, false, false))) << log;
        EXPECT_TRUE (log.contains ("Exception raised from")) << log;

        // The page learns which model failed, and why, from the tree's root.
        const auto root = processor.getParameterManager().state;
        // The mark on the root holds the chosen relative path. The reason stored with it is the
        // same text the alert shows after the heading.
        EXPECT_EQ (root[StateIds::failedModelPath].toString(), "sub/bad.pt");
        EXPECT_EQ (root[StateIds::failedModelReason].toString(), alert.fromFirstOccurrenceOf (heading, false, false));
        EXPECT_FALSE (processor.getEngine().getStatus().modelLoaded);
        // The loading flag is cleared again, while modelPath keeps the choice that failed.
        EXPECT_EQ (processor.getParameterManager().getHiddenParameter (HiddenParameterIds::isModelLoading).toString(), "0");
        EXPECT_EQ (processor.getParameterManager().getHiddenParameter (HiddenParameterIds::modelPath).toString(), "sub/bad.pt");
    }
}

TEST (ModelLoader, TheFailedModelsMarkIsClearedByASuccessfulLoadAndNeverSaved)
{
    OrmalinAudioProcessor processor;
    AlertCatcher alerts;
    installModel ("damaged_pickle", "bad.pt");
    installModel ("identity", "good.pt");
    chooseModel (processor, "bad.pt");
    waitForLoads (processor);
    ASSERT_EQ (processor.getParameterManager().state[StateIds::failedModelPath].toString(), "bad.pt");

    // A state saved now, and one edited to carry the mark, both restore without it.
    juce::MemoryBlock saved;
    // The saved binary must not contain the mark's name at all.
    processor.getStateInformation (saved);
    EXPECT_FALSE (juce::String::fromUTF8 ((const char*) saved.getData(), (int) saved.getSize()).contains ("failed_model"));

    // Puts the mark back into the saved XML and restores that into a fresh processor, to show that
    // a restore drops the mark.
    auto xml = OrmalinAudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute (StateIds::failedModelPath, "bad.pt");
    xml->setAttribute (StateIds::failedModelReason, "old news");
    juce::MemoryBlock edited;
    OrmalinAudioProcessor::copyXmlToBinary (*xml, edited);
    OrmalinAudioProcessor restored;
    restored.setStateInformation (edited.getData(), (int) edited.getSize());
    EXPECT_FALSE (restored.getParameterManager().state.hasProperty (StateIds::failedModelPath));

    chooseModel (processor, "good.pt");
    waitForLoads (processor);
    EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded);
    // A successful load clears both the path and the reason.
    EXPECT_FALSE (processor.getParameterManager().state.hasProperty (StateIds::failedModelPath));
    EXPECT_FALSE (processor.getParameterManager().state.hasProperty (StateIds::failedModelReason));
    // Lets any load the restore started finish before restored is destroyed.
    waitForLoads (restored);
}

TEST (ModelLoader, ALatencyTheDryPathCannotAlignIsRefusedWithTheAlert)
{
    struct Case
    {
        const char* fixture;
        const char* delays; // as the error text names them
    };
    // The buffering delay plus the model delay must fall within what the dry path can delay, 0 to
    // 95999 samples.
    const Case cases[] = {
        { "latency_1e9", "buffering delay 0 + model delay 1000000000 = 1000000000 samples" },
        { "latency_96000", "buffering delay 64 + model delay 95936 = 96000 samples" },
        { "latency_sum_overflows", "buffering delay 2147483647 + model delay 2147483647 = 4294967294 samples" },
        { "latency_beyond_32_bits", "model delay 2147483647" },
        { "latency_negative", "buffering delay -64 + model delay 0" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.fixture);
        OrmalinAudioProcessor processor;
        AlertCatcher alerts;
        installModel (testCase.fixture, "model.pt");

        chooseModel (processor, "model.pt");
        waitForLoads (processor);

        ASSERT_EQ (alerts.alerts.size(), 1);
        EXPECT_TRUE (alerts.alerts[0].startsWith ("Error: Model Loading Failed|error loading the model\n")) << alerts.alerts[0];
        EXPECT_TRUE (alerts.alerts[0].contains (testCase.delays)) << alerts.alerts[0];
        EXPECT_TRUE (alerts.alerts[0].contains ("the dry path delays 0 to 95999 samples")) << alerts.alerts[0];
        EXPECT_FALSE (processor.getEngine().getStatus().modelLoaded);
        EXPECT_EQ (processor.getLatencySamples(), 0);
    }

    // The boundary: a total of 95999 is accepted and reported as the latency.
    OrmalinAudioProcessor processor;
    AlertCatcher alerts;
    installModel ("latency_95999", "model.pt");
    chooseModel (processor, "model.pt");
    waitForLoads (processor);
    EXPECT_TRUE (alerts.alerts.isEmpty());
    EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded);
    EXPECT_EQ (processor.getLatencySamples(), 95999);
}

TEST (ModelLoader, ADeclaredSampleRateOutsideTheRangeIsRefusedWithTheAlert)
{
    struct Case
    {
        const char* fixture;
        const char* rate;
    };
    // The accepted range is 8000 to 384000 Hz, as the alert text states.
    const Case cases[] = { { "native_absurd_high", "a sample rate of 1000000 Hz" }, { "native_absurd_low", "a sample rate of 4000 Hz" } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.fixture);
        OrmalinAudioProcessor processor;
        // The processor is prepared at 44.1 kHz before the load.
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);
        AlertCatcher alerts;
        installModel (testCase.fixture, "model.pt");

        chooseModel (processor, "model.pt");
        waitForLoads (processor);

        ASSERT_EQ (alerts.alerts.size(), 1);
        EXPECT_TRUE (alerts.alerts[0].startsWith ("Error: Model Loading Failed|error loading the model\n")) << alerts.alerts[0];
        EXPECT_TRUE (alerts.alerts[0].contains (testCase.rate)) << alerts.alerts[0];
        EXPECT_TRUE (alerts.alerts[0].contains ("8000 to 384000 Hz")) << alerts.alerts[0];
        EXPECT_FALSE (processor.getEngine().getStatus().modelLoaded);
        // A refused rate leaves the model sample rate at 0.
        EXPECT_EQ (processor.getEngine().getStatus().modelSampleRate, 0);
        EXPECT_EQ (processor.getLatencySamples(), 0);
    }
}

TEST (ModelDefaults, ALoadedModelsDefaultsMoveTheParameters)
{
    struct Case
    {
        const char* fixture;
        float p1, p2, p3, p4, dry, wet, inputGain, outputGain;
    };
    const Case cases[] = {
        { "defaults_five", 0.1f, 0.2f, 0.3f, 0.4f, 0.25f, 0.75f, 0.0f, 0.0f },
        { "defaults_out_of_range_gains", 0.9f, 0.8f, 0.7f, 0.6f, 0.0f, 1.0f, 30.0f, -30.0f },
        // Defaults that cannot all be read change nothing; the model still loads.
        { "defaults_three", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f },
        { "defaults_integer_dry", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f },
        // NaN and infinity are no defaults: p2, dry, wet and the output gain keep their values.
        { "defaults_not_finite", 0.1f, 0.5f, 0.3f, 0.4f, 0.5f, 1.0f, 0.0f, 0.0f },
        { "identity", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.fixture);
        OrmalinAudioProcessor processor;
        installModel (testCase.fixture, "model.pt");

        chooseModel (processor, "model.pt");
        waitForLoads (processor);

        EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded);
        const std::pair<juce::String, float> expected[] = {
            { ParameterIds::p1, testCase.p1 },      { ParameterIds::p2, testCase.p2 },         { ParameterIds::p3, testCase.p3 },
            { ParameterIds::p4, testCase.p4 },      { ParameterIds::dryGain, testCase.dry },   { ParameterIds::wetGain, testCase.wet },
            { ParameterIds::inputGain, testCase.inputGain }, { ParameterIds::outputGain, testCase.outputGain },
        };
        // Each parameter must be within 1e-5 of the value expected for the case.
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (parameterValue (processor, id), value, 1e-5f) << id;
    }
}

TEST (ModelLoader, PrepareWithNewSettingsNeverOverlapsALoad)
{
    OrmalinAudioProcessor processor;
    installModel ("identity", "one.pt");
    installModel ("delays_256_0", "two.pt");
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    // Tells the device thread to stop once every load has finished.
    std::atomic<bool> running { true };

    // The device thread changing settings over and over (audio stopped, as a host does).
    std::thread device ([&]
    {
        // Alternates 44.1 and 48 kHz each round and uses 128-sample blocks every third round, so
        // almost every call changes something.
        for (int round = 0; running; ++round)
        {
            const auto rate = round % 2 == 0 ? 44100.0 : 48000.0;
            const auto block = round % 3 == 0 ? 128 : 256;
            processor.setRateAndBufferSizeDetails (rate, block);
            processor.prepareToPlay (rate, block);
        }
    });

    // Thirty choices alternate between the two models, and the last one, request 29, is two.pt.
    for (int request = 0; request < 30; ++request)
    {
        chooseModel (processor, request % 2 == 0 ? "one.pt" : "two.pt");
        // Pumps messages between choices, so the loads start and overlap with the device thread's
        // prepare calls.
        pumpMessages (15);
    }
    waitForLoads (processor);
    running = false;
    device.join();

    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! processor.getEngine().getStatus().changing; }));
    EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded);
    EXPECT_EQ (processor.getLatencySamples(), 256) << "the last choice, two.pt, is in place";
}

// Some hosts (any LV2 host) make and end the processor on a thread of their own while the
// framework's message thread runs the load outcomes and latencies it posted. None of these may
// reach a processor that has gone, nor outlive it half made.
TEST (ModelLoader, AProcessorEndedOnAHostThreadLeavesNoMessageThreadWorkBehind)
{
    installModel ("identity", "good.pt");

    // Each round keeps the processor alive 40 ms longer, from 60 to 260 ms, so it ends at a
    // different stage of the load.
    for (int round = 0; round < 6; ++round)
    {
        std::atomic<bool> ended { false };
        std::thread host ([&]
        {
            {
                // The inner scope destroys the processor before ended is set.
                OrmalinAudioProcessor processor;
                // The load's outcome, its loading flag and its latency are posted to the message thread.
                chooseModel (processor, "good.pt");
                std::this_thread::sleep_for (std::chrono::milliseconds (60 + 40 * round));
            }
            ended = true;
        });

        // The message thread keeps running the posted work while the host thread makes and ends
        // the processor.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ended.load(); }, 60000));
        host.join();
        // Further pumping runs any work still posted after the processor has gone. The test passes
        // if nothing reaches the dead processor.
        pumpMessages (150);
    }
}

namespace
{
// A listening-free socket file at this path, as a program would leave one.
bool makeSocketFile (const juce::File& file)
{
    // Zero-initialising the address leaves the terminator after the copied path.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    // A path that does not fit sun_path together with its terminator cannot be bound.
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::copy (path.begin(), path.end(), address.sun_path);
    const auto descriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket file, and closing the socket without unlinking leaves the file
    // behind. If socket fails, bind fails too and the result is false.
    const auto bound = ::bind (descriptor, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (descriptor);
    return bound;
}
} // namespace

// Opening a pipe or a device for reading can wait for ever: anything but a regular file is
// refused at once, with the bad-model alert, however the path arrives, and a load after it works.
TEST (ModelLoader, PathsToAnythingButARegularFileAreRefusedAtOnce)
{
    const auto models = LibraryFolders::getModelsFolder();
    models.createDirectory();
    const auto pipe = models.getChildFile ("pipe.pt");
    // mkfifo makes the named pipe, which blocks anyone who opens it for reading until a writer
    // appears.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    models.getChildFile ("folder.pt").createDirectory();
    ASSERT_TRUE (makeSocketFile (models.getChildFile ("socket.pt")));
    installModel ("delays_256_0", "good.pt");

    struct Case
    {
        const char* name;
        std::function<void (OrmalinAudioProcessor&, AlertCatcher&)> request;
        const char* kind;
    };
    // Four cases come through the page's choice or the engine, and one comes through a session
    // restore. Each names the kind of file the alert must mention.
    const Case cases[] = {
        { "a pipe chosen on the page", [] (OrmalinAudioProcessor& p, AlertCatcher&) { chooseModel (p, "pipe.pt"); }, "a named pipe" },
        { "a folder chosen on the page", [] (OrmalinAudioProcessor& p, AlertCatcher&) { chooseModel (p, "folder.pt"); }, "a folder" },
        { "a socket chosen on the page", [] (OrmalinAudioProcessor& p, AlertCatcher&) { chooseModel (p, "socket.pt"); }, "a socket" },
        { "a device asked of the engine", [] (OrmalinAudioProcessor& p, AlertCatcher&) { p.getEngine().requestLoad ("/dev/zero", true); }, "a device" },
        { "a pipe in a restored session", [] (OrmalinAudioProcessor& p, AlertCatcher& alerts)
          {
              // A source session that saved a pipe as its model, whose own load is refused before
              // the restore is tried.
              OrmalinAudioProcessor source;
              source.getParameterManager().setStateValue (HiddenParameterIds::modelPath, "pipe.pt");
              juce::MemoryBlock state;
              source.getStateInformation (state);
              waitForLoads (source);
              alerts.alerts.clear(); // the session's own refusal, not the restore's
              p.setStateInformation (state.getData(), (int) state.getSize());
          }, "a named pipe" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrmalinAudioProcessor processor;
        AlertCatcher alerts;

        c.request (processor, alerts);
        waitForLoads (processor);

        EXPECT_FALSE (processor.getEngine().getStatus().modelLoaded);
        // The alert can arrive after the load ends, so the test pumps messages until it comes.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return alerts.alerts.size() > 0; }));
        EXPECT_TRUE (alerts.alerts.joinIntoString ("\n").contains (c.kind)) << alerts.alerts.joinIntoString ("\n");

        // After each refusal, a good model must still load with its latency of 256.
        chooseModel (processor, "good.pt");
        waitForLoads (processor);
        EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded) << "a load after it works";
        EXPECT_EQ (processor.getLatencySamples(), 256);
    }
}
