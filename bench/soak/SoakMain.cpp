// The soak: the real processor played for minutes (default 10) at 128 samples and 48 kHz by a
// paced audio thread, while the page swaps the model every 20 s and sends requests, a host
// thread automates the parameters and the host saves and restores the state every minute.
// Reports memory, descriptors, threads, late blocks and non-finite output, and fails (exit 1)
// on any NaN or infinite sample, or when memory or descriptors grow past the tolerances below.
//   HOME=<throwaway folder> ormalin_soak [--seconds S]
#include "SoakAudio.h"
#include "SoakAutomation.h"
#include "SoakPage.h"

#include "processor/ModelLoadAlert.h"
#include "state/LibraryFolders.h"
#include "support/EngineAccess.h"
#include "support/PacedClock.h"
#include "support/ProcessFigures.h"

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double swapSeconds = 20.0;
// The first save-and-restore cycle comes at 60 s, and then one follows every 60 s.
constexpr double stateCycleSeconds = 60.0;
// Growth allowed from the figures after the warm-up to the end. Each example model's first load
// leaves LibTorch's caches larger; later loads reuse them. Past the warm-up, a leak of one
// model's weights per swap would pass 64 MB within minutes.
constexpr double memoryToleranceMegabytes = 24.0;
// This is how many open descriptors the end may have beyond the count after the warm-up before the
// run fails.
constexpr int descriptorTolerance = 2;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps freed memory in quarantine and caches: resident memory grows
// with churn alone, so the live heap is judged instead.
constexpr bool judgesLiveHeap = true;
#else
constexpr bool judgesLiveHeap = false;
#endif
// These are file names without the .pt extension. Each is copied into the library, and the swaps
// take them in this order.
const char* const exampleModels[] = { "neural_drive", "saturator", "tremolo", "passthrough" };

// One snapshot of the process: when it was taken, in seconds since the start, with its resident
// memory, live heap, open descriptors and threads.
struct Figures
{
    double seconds = 0.0, residentMegabytes = 0.0, heapMegabytes = 0.0;
    int descriptors = 0, threads = 0;

    static Figures now (double seconds)
    {
        return { seconds, ProcessFigures::residentMegabytes(), ProcessFigures::heapMegabytes(), ProcessFigures::openDescriptors(), ProcessFigures::threads() };
    }

    // This is the figure the memory tolerance is judged on.
    double judgedMegabytes() const { return judgesLiveHeap ? heapMegabytes : residentMegabytes; }
};

// Returns true only when HOME is set and equal to ORMALIN_ISOLATED_HOME. If either variable is
// unset, it returns false.
bool homeIsIsolated()
{
    const auto* home = std::getenv ("HOME");
    const auto* isolated = std::getenv ("ORMALIN_ISOLATED_HOME");
    return home != nullptr && isolated != nullptr && juce::String (home) == juce::String (isolated);
}

// Copies each example model into the library's models folder and returns the file names that the
// page will request. A failed copy is reported on stderr, but its name is still returned.
juce::StringArray installExampleModels()
{
    createLibraryFolders();
    juce::StringArray names;
    for (const auto* name : exampleModels)
    {
        const juce::File source (juce::String (ORMALIN_EXAMPLE_MODELS_DIR) + "/" + name + ".pt");
        const auto target = LibraryFolders::getModelsFolder().getChildFile (source.getFileName());
        if (! source.copyFileTo (target))
            std::fprintf (stderr, "soak: cannot copy %s into the library\n", source.getFullPathName().toRawUTF8());
        names.add (target.getFileName());
    }
    return names;
}

// Prints one row of a Markdown table, with the columns in the order of the header printed at the
// end.
void printFigures (const char* label, const Figures& figures)
{
    std::printf ("| %s | %.0f s | %.1f MB | %.1f MB | %d | %d |\n", label, figures.seconds, figures.residentMegabytes, figures.heapMegabytes, figures.descriptors, figures.threads);
}
} // namespace

int main (int argc, char** argv)
{
    auto seconds = 600.0;
    // Only the form --seconds S is taken. A value that does not parse as a number reads as 0 and
    // is refused below.
    if (argc == 3 && juce::String (argv[1]) == "--seconds")
        seconds = juce::String (argv[2]).getDoubleValue();
    // Any other argument count, or a length of zero or less, exits with 2. This keeps a usage
    // error apart from a failed soak's 1.
    if ((argc != 1 && argc != 3) || seconds <= 0.0)
    {
        std::fprintf (stderr, "usage: HOME=<throwaway folder> ormalin_soak [--seconds S]\n");
        return 2;
    }
    if (! homeIsIsolated())
    {
        std::fprintf (stderr, "soak: run it through tests/run-with-isolated-home.sh: it writes the user's library\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto models = installExampleModels();
    // The presenter may be called from any thread, so the count is atomic. The lambda holds alerts
    // by reference, so it is cleared again before main returns.
    std::atomic<int> alerts { 0 };
    ModelLoadAlert::setPresenter ([&alerts] (const juce::String&, const juce::String& message)
                                  {
                                      ++alerts;
                                      std::fprintf (stderr, "soak: load alert: %s\n", message.toRawUTF8()); });

    // The processor and everything that drives it live in this block. Their destructors run before
    // the presenter is cleared below.
    auto exitCode = 0;
    {
        OrmalinAudioProcessor processor;
        if (! EngineAccess::prepare (processor, sampleRate, blockSize))
        {
            std::fprintf (stderr, "soak: the worker never reset the pipeline after the prepare\n");
            return 1;
        }

        // These are declared after the processor, so they are destroyed before it. SoakAudio and
        // SoakAutomation also stop their threads in their destructors.
        SoakPage page (processor, models, swapSeconds);
        SoakAudio audio (processor, sampleRate, blockSize);
        SoakAutomation automation (processor);

        // The warm-up is one pass over the models, capped at a third of the run. The default run
        // has 4 models × 20 s = 80 s of warm-up, but a 60 s run has only 20 s.
        const auto warmUpSeconds = juce::jmin (swapSeconds * (double) models.size(), seconds / 3.0);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto elapsed = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
        Figures atStart, afterWarmUp;
        auto warmedUp = false;
        // The first state cycle and the first progress line both come at 60 s, so a shorter run
        // prints no progress line.
        auto nextStateCycle = stateCycleSeconds, nextReport = 60.0;
        int stateCycles = 0;

        std::printf ("Soak: %.0f s, %d samples at %.0f Hz, a model swap every %.0f s, state saved and restored every %.0f s\n",
                     seconds, blockSize, sampleRate, swapSeconds, stateCycleSeconds);
        std::fflush (stdout);

        // All four of the page's schedules start at zero. This first update therefore sends an
        // init, the first model swap, a parameter gesture and the file requests, one second before
        // the start figures are taken and before audio plays.
        page.update (0.0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        atStart = Figures::now (elapsed());
        audio.start();
        automation.start();

        // Each pass pumps messages for about 20 ms, so the page's schedules and the state cycle
        // are checked at roughly that interval.
        for (auto now = elapsed(); now < seconds; now = elapsed())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            page.update (now);

            // The host saves and restores the state on the message thread while the audio and
            // automation threads keep running. The saved state is loaded back into the same
            // processor.
            if (now >= nextStateCycle)
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ++stateCycles;
                nextStateCycle += stateCycleSeconds;
            }

            if (! warmedUp && now >= warmUpSeconds)
            {
                afterWarmUp = Figures::now (now);
                warmedUp = true;
            }

            if (now >= nextReport)
            {
                const auto figures = Figures::now (now);
                std::printf ("  %4.0f s: %.1f MB, %d descriptors, %d threads, %lld blocks, %lld late (%lld engine-caused), %lld non-finite samples, %d loads\n",
                             now, figures.residentMegabytes, figures.descriptors, figures.threads, audio.blocks.load(),
                             audio.lateBlocks.load(), audio.engineLateBlocks.load(), audio.nonFiniteSamples.load(),
                             processor.getEngine().getStatus().loadRequests);
                std::fflush (stdout);
                nextReport += 60.0;
            }
        }

        // Both threads stop, and messages are pumped for half a second before the end figures.
        // This way the figures are taken with no block or parameter change in flight.
        automation.stop();
        audio.stop();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        const auto atEnd = Figures::now (elapsed());

        // Growth is measured from after the warm-up, not from the start. The caches that grow on
        // each model's first load therefore do not count against the tolerance.
        const auto memoryGrowth = atEnd.judgedMegabytes() - afterWarmUp.judgedMegabytes();
        const auto memoryName = judgesLiveHeap ? "live heap" : "resident memory";
        const auto descriptorGrowth = atEnd.descriptors - afterWarmUp.descriptors;
        const auto nonFinite = audio.nonFiniteSamples.load();

        std::printf ("\n| moment | time | resident memory | live heap | descriptors | threads |\n|---|---|---|---|---|---|\n");
        printFigures ("start (audio not yet playing)", atStart);
        printFigures ("after the warm-up (every model loaded once)", afterWarmUp);
        printFigures ("end", atEnd);
        std::printf ("\n| figure | value | limit |\n|---|---|---|\n");
        std::printf ("| %s growth after the warm-up | %+.1f MB | %.0f MB |\n", memoryName, memoryGrowth, memoryToleranceMegabytes);
        std::printf ("| descriptor growth after the warm-up | %+d | %d |\n", descriptorGrowth, descriptorTolerance);
        std::printf ("| thread growth after the warm-up | %+d | reported |\n", atEnd.threads - afterWarmUp.threads);
        std::printf ("| NaN or infinite output samples | %lld | 0 |\n", nonFinite);
        std::printf ("| blocks played | %lld | |\n", audio.blocks.load());
        std::printf ("| late blocks (engine-caused) | %lld (%lld) | reported |\n", audio.lateBlocks.load(), audio.engineLateBlocks.load());
        std::printf ("| audio thread woke > %.0f ms late | %lld | reported |\n", 1000.0 * PacedClock::wokeLateSeconds, audio.lateWakes.load());
        std::printf ("| model swaps, loads requested, load alerts | %lld, %d, %d | reported |\n", page.modelSwaps, processor.getEngine().getStatus().loadRequests, alerts.load());
        std::printf ("| state save and restore cycles | %d | |\n", stateCycles);
        std::printf ("| parameter changes from the automation thread | %lld | |\n", automation.changes.load());
        std::printf ("| bridge requests sent, messages to the page | %lld, %lld | |\n", page.requestsSent, page.messagesReceived);

        // Each failed check prints its reason and sets the exit code, so every failure is listed
        // rather than only the first.
        const auto fail = [&exitCode] (const juce::String& why)
        {
            std::printf ("FAILED: %s\n", why.toRawUTF8());
            exitCode = 1;
        };
        if (nonFinite > 0)
            fail ("the output held NaN or infinite samples");
        if (memoryGrowth > memoryToleranceMegabytes)
            fail (juce::String (memoryName) + " grew by " + juce::String (memoryGrowth, 1) + " MB after the warm-up");
        if (descriptorGrowth > descriptorTolerance)
            fail (juce::String (descriptorGrowth) + " more descriptors open than after the warm-up");
        if (exitCode == 0)
            std::printf ("passed\n");

        processor.releaseResources();
    }

    // Clearing the presenter before returning leaves no presenter holding a reference to alerts,
    // which is about to go away.
    ModelLoadAlert::setPresenter ({});
    return exitCode;
}
