// The shipped VST3 and LV2 under a host at its harshest, seeded: block sizes drawn on every call
// (empty, one sample, odd sizes, up to 8192), prepares from 22.05 to 192 kHz with releases
// between, mono and stereo, parameters moved from a host thread while another thread saves and
// restores the state and the message thread opens and closes the editor, and now and then a
// model swap, in both engine modes. No sample may be NaN or infinite, no call may hang, the
// latency the host is told must be the one the engine has once it settles, and after a warm-up
// memory, descriptors and child processes stay flat.
//
// ORMALIN_TORTURE_SEED repeats a run's draws; ORMALIN_TORTURE_ROUNDS or ORMALIN_TORTURE_SECONDS
// set its length (scripts/run-torture.sh plays it at length). The threads race as threads do, so
// a seed repeats what each thread does, not how their calls interleave.
#include "LivePlayer.h"
#include "MessagePump.h"
#include "PluginFormatUnderTest.h"
#include "ProcessFigures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

namespace
{
using Kind = PluginFormatUnderTest::Kind;
using TestSupport::pumpMessages;
using TestSupport::pumpMessagesUntil;

constexpr int largestBlock = 8192;
constexpr int blocksPerRound = 200;
constexpr int eventsPerRound = 6; // editor openings and closings, and model or mode changes
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int announcedSizes[] = { 32, 333, 512, 1024, 4095, largestBlock };
const char* const engineModes[] = { "lowest_latency", "most_instances" };

#if defined(__SANITIZE_ADDRESS__)
constexpr int defaultRounds = 5;
constexpr double callLimitSeconds = 150.0;
#else
constexpr int defaultRounds = 12;
constexpr double callLimitSeconds = 60.0;
#endif

// After the warm-up the live heap may grow by this much: LibTorch keeps a specialised graph
// per input shape its models meet (a few hundred kB each; every new host block size is one), the
// framework caches fonts and glyphs for the editor, and ASan's allocator counts its own
// bookkeeping. A model kept alive per swap (the example network's weights and graph, some
// hundreds of kB) or a page per editor would pass it within a long run; see the per-round lines.
constexpr double heapToleranceMegabytes = 24.0;
// A descriptor the framework opens lazily on first use (a timer, an inotify watch) may appear
// once after the warm-up; one per editor, load or round would pass this at once.
constexpr int descriptorTolerance = 2;

struct Model
{
    juce::String file; // empty: no model
    int latency;       // its delays, at the host's rate or its own
    int nativeRate;    // 0: runs at the host's rate

    // The delays the engine has at a host rate; -1 when it resamples, which changes them by
    // the resampler's own in a way a host cannot tell from outside.
    int latencyAt (double hostRate) const
    {
        return nativeRate == 0 || juce::approximatelyEqual ((double) nativeRate, hostRate) ? latency : -1;
    }
};

int environmentNumber (const char* name, int fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getIntValue() : fallback;
}

juce::File modelsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Halvo/Ormalin/models");
}

// Processes this one started and has not yet reaped: the editor's web-view helpers.
int childProcessCount()
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        count += stat.fromLastOccurrenceOf (") ", false, false).fromFirstOccurrenceOf (" ", false, false).getIntValue() == (int) getpid() ? 1 : 0;
    }

    return count;
}

//==============================================================================
// Fails the run with the seed and the step when any call into the plug-in has not returned
// within the limit: a hung thread cannot be joined, so it prints and aborts.
class Watchdog
{
    struct Slot
    {
        juce::String what;
        juce::int64 since = 0; // 0: not in a call
    };

public:
    enum Lane
    {
        audio,
        host,
        state,
        message,
        numLanes
    };

    explicit Watchdog (double limit) : limitMs ((juce::int64) (limit * 1000.0))
    {
        thread = std::thread ([this] { watch(); });
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> scope (lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    // What the run is doing: the seed and the round, printed with the hung call.
    void setContext (const juce::String& text)
    {
        const std::lock_guard<std::mutex> scope (lock);
        context = text;
    }

    // One call into the plug-in on a lane, from entering to returning.
    class Call
    {
    public:
        Call (Watchdog& dog, Lane lane, const juce::String& what) : owner (dog), slot (dog.slots[lane])
        {
            const std::lock_guard<std::mutex> scope (owner.lock);
            slot.what = what;
            slot.since = juce::Time::currentTimeMillis();
        }

        ~Call()
        {
            const std::lock_guard<std::mutex> scope (owner.lock);
            slot.since = 0;
        }

    private:
        Watchdog& owner;
        Slot& slot;
    };

private:
    void watch()
    {
        std::unique_lock<std::mutex> scope (lock);

        while (! wake.wait_for (scope, std::chrono::milliseconds (250), [this] { return stopping; }))
        {
            const auto now = juce::Time::currentTimeMillis();

            for (const auto& slot : slots)
            {
                if (slot.since == 0 || now - slot.since < limitMs)
                    continue;

                std::fprintf (stderr, "\nTORTURE HANG: %s has not returned after %lld s\n  %s\n  reproduce with ORMALIN_TORTURE_SEED as above\n",
                              slot.what.toRawUTF8(), (long long) ((now - slot.since) / 1000), context.toRawUTF8());
                std::fflush (stderr);
                std::abort();
            }
        }
    }

    const juce::int64 limitMs;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    juce::String context;
    Slot slots[numLanes];
    std::thread thread;
};

//==============================================================================
// Plays blocks on a thread of its own as fast as the plug-in takes them, each of the size the
// draw gives, and counts the samples that are not finite.
class BlockThread
{
public:
    BlockThread (Watchdog& dog, juce::AudioProcessor& processorToPlay, int channels, int numBlocks, std::function<int()> drawSize)
        : watchdog (dog), processor (processorToPlay), buffer (channels, largestBlock), draw (std::move (drawSize)), blocksToPlay (numBlocks)
    {
        thread = std::thread ([this] { play(); });
    }

    ~BlockThread() { stop(); }

    void stop()
    {
        stopRequested = true;
        if (thread.joinable())
            thread.join();
    }

    int blocksDone() const noexcept { return blocks.load(); }
    juce::int64 nonFiniteSamples() const noexcept { return nonFinite.load(); }
    juce::String firstNonFinite() const { return firstBad; } // after stop()

private:
    void play()
    {
        juce::MidiBuffer midi;
        juce::int64 position = 0;

        while (! stopRequested && (blocksToPlay <= 0 || blocks < blocksToPlay))
        {
            const auto size = draw();
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), size);

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                for (int i = 0; i < size; ++i)
                    block.setSample (channel, i, LivePlayer::input (channel, (int) ((position + i) % (1 << 24))));

            {
                const Watchdog::Call call (watchdog, Watchdog::audio, "processBlock of " + juce::String (size) + " samples (block " + juce::String (blocks.load()) + ")");
                processor.processBlock (block, midi);
            }

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                for (int i = 0; i < size; ++i)
                    if (! std::isfinite (block.getSample (channel, i)))
                    {
                        if (nonFinite++ == 0)
                            firstBad = "block " + juce::String (blocks.load()) + " of " + juce::String (size) + " samples, channel "
                                       + juce::String (channel) + ", sample " + juce::String (i);
                    }

            position += size;
            ++blocks;
        }
    }

    Watchdog& watchdog;
    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::function<int()> draw; // [playing thread]
    const int blocksToPlay;    // 0: until stopped
    std::atomic<int> blocks { 0 };
    std::atomic<juce::int64> nonFinite { 0 };
    juce::String firstBad;
    std::atomic<bool> stopRequested { false };
    std::thread thread;
};

// Runs a body on a thread of its own, again and again, until stopped. The body may wait for the
// message thread (the VST3 host's state calls lock it), so the message loop runs while it stops.
class LoopThread
{
public:
    explicit LoopThread (std::function<void()> bodyToRepeat)
        : body (std::move (bodyToRepeat))
    {
        thread = std::thread ([this]
                              {
                                  while (! stopRequested)
                                  {
                                      body();
                                      ++rounds;
                                  }
                                  stopped = true; });
    }

    ~LoopThread() { stop(); }

    void stop()
    {
        stopRequested = true;
        pumpMessagesUntil ([this] { return stopped.load(); }, (int) (callLimitSeconds * 2000.0));
        if (thread.joinable())
            thread.join();
    }

    int roundsDone() const noexcept { return rounds.load(); }

private:
    std::function<void()> body;
    std::atomic<bool> stopRequested { false }, stopped { false };
    std::atomic<int> rounds { 0 };
    std::thread thread;
};

//==============================================================================
class TorturedPlugin : public testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        // LibTorch's kernel library keeps a cache of up to 1024 compiled primitives, one set per
        // tensor shape: every new block length the example network meets adds to it (26 MB in
        // a round of drawn sizes, half of that without the cache). Bounded, and not ours; the
        // live heap judges this code's leaks sharply only without it.
        setenv ("ONEDNN_PRIMITIVE_CACHE_CAPACITY", "0", 1);
        setenv ("DNNL_PRIMITIVE_CACHE_CAPACITY", "0", 1);
        ASSERT_TRUE (modelsFolder().createDirectory());
        models.push_back ({ {}, 0, 0 });

        // The example models as the user gets them, with the latency each one's description gives.
        for (const auto& example : juce::File (ORMALIN_EXAMPLE_MODELS_DIR).findChildFiles (juce::File::findFiles, false, "*.pt"))
        {
            const auto description = juce::JSON::parse (example.withFileExtension ("json"));
            ASSERT_TRUE (example.copyFileTo (modelsFolder().getChildFile (example.getFileName())));
            models.push_back ({ example.getFileName(), (int) description["latency_samples"], (int) description["sample_rate"] });
        }

        ASSERT_GE (models.size(), 3u) << "no example models in " << ORMALIN_EXAMPLE_MODELS_DIR;

        // Fixtures with long delays, and one with a delay that runs at 48 kHz whatever the host's rate.
        for (const auto& fixture : { Model { "delaying_64.pt", 64, 0 }, Model { "delays_1024_256.pt", 1280, 0 }, Model { "native_48k_delay_7.pt", 7, 48000 } })
        {
            ASSERT_TRUE (juce::File (ORMALIN_TEST_MODELS_DIR).getChildFile (fixture.file).copyFileTo (modelsFolder().getChildFile (fixture.file)));
            models.push_back (fixture);
        }

        format = std::make_unique<PluginFormatUnderTest> (GetParam());
        const auto found = format->scan();
        ASSERT_EQ (found.size(), 1);
        juce::String error;
        instance = format->createInstance (*found[0], error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        closeEditor();
        instance.reset();
    }

    // Chooses a model and an engine mode through the plug-in's state, as a host restoring a
    // session does. [message thread]
    void choose (const Model& model, const char* mode)
    {
        const Watchdog::Call call (watchdog, Watchdog::message, "a restore naming \"" + model.file + "\" in " + mode);
        // The saver thread may hold the host's state calls and wait for the message thread.
        while (! hostStateLock.try_lock())
            pumpMessages (1);
        const std::lock_guard<std::mutex> hostScope (hostStateLock, std::adopt_lock);
        juce::MemoryBlock blob;
        instance->getStateInformation (blob);
        auto state = format->readPluginState (blob);
        ASSERT_NE (state, nullptr);
        state->setAttribute ("engine_mode", mode);

        for (auto* child : state->getChildIterator())
            if (child->getStringAttribute ("id") == "model_path")
                child->setAttribute ("value", model.file);

        const auto edited = format->withPluginState (blob, *state);
        instance->setStateInformation (edited.getData(), (int) edited.getSize());
    }

    juce::String stateModelPath()
    {
        juce::MemoryBlock blob;
        instance->getStateInformation (blob);

        if (const auto state = format->readPluginState (blob))
            for (auto* child : state->getChildIterator())
                if (child->getStringAttribute ("id") == "model_path")
                    return child->getStringAttribute ("value");

        return "(none)";
    }

    void openEditor()
    {
        const Watchdog::Call call (watchdog, Watchdog::message, "opening the editor");
        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
    }

    void closeEditor()
    {
        const Watchdog::Call call (watchdog, Watchdog::message, "closing the editor");
        window.setVisible (false);
        window.clearContentComponent();
        editor.reset();
    }

    // Prepares as a host does after a release: the layout first, then the rate and size.
    void prepare (bool stereo, double sampleRate, int announced)
    {
        const Watchdog::Call call (watchdog, Watchdog::message, "a release and a prepare for " + juce::String (sampleRate) + " Hz, " + juce::String (announced) + " samples");
        instance->releaseResources();
        const auto set = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        // The LV2 host keeps the ports the bundle describes, stereo; the VST3 takes either.
        if (! instance->setBusesLayout (layout))
        {
            EXPECT_EQ (GetParam(), Kind::lv2) << "the VST3 refused a " << (stereo ? "stereo" : "mono") << " layout";
        }

        instance->prepareToPlay (sampleRate, announced);
    }

    // Renders offline in blocks of the announced size until the plug-in reports the latency its
    // engine has with this model and mode (its delays, and one block of lead when pipelined),
    // and still does after more blocks. Returns the blocks it played.
    int expectEngineLatency (const Model& model, const char* mode, bool stereo, double sampleRate, int announced)
    {
        choose (model, mode);
        instance->setNonRealtime (true);
        prepare (stereo, sampleRate, announced);
        const auto lead = juce::String (mode) == "most_instances" ? announced : 0;
        const auto judged = model.latencyAt (sampleRate) >= 0;
        const auto expected = model.latencyAt (sampleRate) + lead;
        const auto channels = instance->getMainBusNumOutputChannels();

        BlockThread player (watchdog, *instance, channels, 0, [announced] { return announced; });
        const auto reached = pumpMessagesUntil ([&] { return judged ? instance->getLatencySamples() == expected : player.blocksDone() >= 40; },
                                                (int) (callLimitSeconds * 1000.0));
        const auto reachedAt = player.blocksDone();
        pumpMessagesUntil ([&] { return player.blocksDone() >= reachedAt + 20; }, (int) (callLimitSeconds * 1000.0));
        player.stop();
        pumpMessages (50); // latency changes reach the host on the message thread

        EXPECT_TRUE (reached && (! judged || instance->getLatencySamples() == expected))
            << "model \"" << model.file << "\" in " << mode << " at " << sampleRate << " Hz, " << announced
            << " samples: the host is told " << instance->getLatencySamples() << ", the engine has " << expected
            << "\nthe plug-in's state names \"" << stateModelPath() << "\"; its log ends:\n"
            << juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Halvo/Ormalin/ormalin.log").loadFileAsString().getLastCharacters (800);
        EXPECT_EQ (player.nonFiniteSamples(), 0) << player.firstNonFinite();
        instance->setNonRealtime (false);
        return player.blocksDone();
    }

    std::vector<Model> models;
    // A host makes one state call at a time on an instance: the LV2 host's parser shares one
    // table across calls (two restores at once overflow it). The plug-in still meets its
    // restores on another thread than the message thread's own calls.
    std::mutex hostStateLock;
    Watchdog watchdog { callLimitSeconds };
    std::unique_ptr<PluginFormatUnderTest> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::DocumentWindow window { "host", juce::Colours::grey, 0 };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_P (TorturedPlugin, SurvivesAHarshHostWithSteadyLatencyMemoryAndDescriptors)
{
    const auto seed = (unsigned) environmentNumber ("ORMALIN_TORTURE_SEED", 28);
    const auto roundTarget = environmentNumber ("ORMALIN_TORTURE_ROUNDS", defaultRounds);
    const auto seconds = environmentNumber ("ORMALIN_TORTURE_SECONDS", 0);
    const auto formatName = PluginFormatUnderTest::nameOf (GetParam());
    const auto reproduce = "ORMALIN_TORTURE_SEED=" + juce::String (seed) + " (scripts/run-torture.sh PRESET SECONDS " + juce::String (seed) + ")";
    SCOPED_TRACE ("seed " + juce::String (seed) + ", reproduce with " + reproduce);
    watchdog.setContext (formatName + ", seed " + juce::String (seed) + ", warm-up");
    std::mt19937 random (seed);
    const auto pick = [&random] (size_t count) { return (size_t) (random() % (unsigned) count); };
    int warmUpBlocks = 0;

    // The warm-up: every model in each mode, at the largest blocks and the highest rate too, and
    // the editor once, load what stays for the process's life (LibTorch's caches and its
    // kernels' for the largest tensors, fonts, the display's connections).
    for (const auto& model : models)
    {
        for (const auto* mode : engineModes)
            warmUpBlocks += expectEngineLatency (model, mode, true, 48000.0, 512);

        warmUpBlocks += expectEngineLatency (model, engineModes[0], true, 48000.0, largestBlock);
        warmUpBlocks += expectEngineLatency (model, engineModes[1], true, 192000.0, largestBlock);
    }

    openEditor();
    pumpMessages (500);
    closeEditor();
    ASSERT_TRUE (pumpMessagesUntil ([] { return childProcessCount() == 0; }, 20000)) << "the web view's helper outlived the editor";
    const auto descriptorsBefore = ProcessFigures::openDescriptors();
    const auto heapBefore = ProcessFigures::heapMegabytes();
    const auto residentBefore = ProcessFigures::residentMegabytes();

    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::int64 nonFinite = 0;
    int blocksPlayed = 0, rounds = 0, stateRounds = 0, parameterMoves = 0, editorsOpened = 0, swaps = 0;

    const auto moreRounds = [&]
    {
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        return seconds > 0 ? elapsed < seconds : rounds < roundTarget;
    };

    for (int round = 0; moreRounds(); ++round)
    {
        const auto sampleRate = sampleRates[pick (std::size (sampleRates))];
        const auto announced = announcedSizes[pick (std::size (announcedSizes))];
        const auto stereo = pick (2) == 0;
        const auto* mode = engineModes[pick (2)];
        const auto offline = pick (2) == 0;
        // The round ends on a model whose latency the host can check at this rate.
        auto modelIndex = pick (models.size());
        while (models[modelIndex].latencyAt (sampleRate) < 0)
            modelIndex = pick (models.size());
        const auto& model = models[modelIndex];

        const auto described = "round " + juce::String (round) + ": " + juce::String (sampleRate) + " Hz, up to " + juce::String (announced)
                               + " samples, " + (stereo ? "stereo" : "mono") + (offline ? ", offline" : ", real time") + ", \"" + model.file + "\", " + mode;
        SCOPED_TRACE (described);
        watchdog.setContext (formatName + ", seed " + juce::String (seed) + ", " + described);

        choose (model, mode);
        instance->setNonRealtime (offline);
        prepare (stereo, sampleRate, announced);

        // Each thread draws from a generator of its own, seeded from the run's.
        std::mt19937 sizes (random()), automation (random()), states (random()), events (random());
        const auto drawSize = [&sizes, announced]
        {
            switch (sizes() % 10)
            {
                case 0: return 0;
                case 1: return 1;
                case 2: return announced;
                default: return juce::jmin (announced, (int) (sizes() % (unsigned) announced) | 1); // odd
            }
        };

        const auto& parameters = instance->getParameters();
        BlockThread audio (watchdog, *instance, instance->getMainBusNumOutputChannels(), 0, drawSize);
        LoopThread host ([&]
                         {
                             // Between any two samples the host may move any parameter.
                             auto* parameter = parameters[(int) (automation() % (unsigned) parameters.size())];
                             const auto value = (float) (automation() % 1001) / 1000.0f;
                             {
                                 const Watchdog::Call call (watchdog, Watchdog::host, "moving " + parameter->getName (32) + " to " + juce::String (value));
                                 parameter->setValue (value);
                             }
                             std::this_thread::sleep_for (std::chrono::microseconds (automation() % 300));
                         });
        LoopThread saver ([&]
                          {
                              juce::MemoryBlock blob;
                              {
                                  const std::lock_guard<std::mutex> hostScope (hostStateLock);
                                  const Watchdog::Call call (watchdog, Watchdog::state, "saving the state");
                                  instance->getStateInformation (blob);
                              }
                              std::this_thread::sleep_for (std::chrono::milliseconds (states() % 20));
                              const std::lock_guard<std::mutex> hostScope (hostStateLock);
                              const Watchdog::Call call (watchdog, Watchdog::state, "restoring the state");
                              instance->setStateInformation (blob.getData(), (int) blob.getSize());
                          });

        // The message thread: the editor opens and closes, and the model or the mode changes (to
        // no model as well), at drawn moments while the audio plays on. The round ends after
        // those events and at least a round's blocks.
        int eventsDone = 0;
        auto nextEventAt = juce::Time::getMillisecondCounter() + events() % 100;
        const auto finished = pumpMessagesUntil ([&]
                                                 {
                                                     if (eventsDone < eventsPerRound && juce::Time::getMillisecondCounter() >= nextEventAt)
                                                     {
                                                         if (events() % 3 != 0)
                                                         {
                                                             if (editor == nullptr)
                                                             {
                                                                 openEditor();
                                                                 ++editorsOpened;
                                                             }
                                                             else
                                                             {
                                                                 closeEditor();
                                                             }
                                                         }
                                                         else
                                                         {
                                                             choose (models[events() % models.size()], engineModes[events() % 2]);
                                                             ++swaps;
                                                         }

                                                         ++eventsDone;
                                                         // Some editors close at once, others live until the page plays.
                                                         nextEventAt = juce::Time::getMillisecondCounter() + (events() % 2 == 0 ? events() % 150 : 500 + events() % 1500);
                                                     }

                                                     return eventsDone >= eventsPerRound && audio.blocksDone() >= blocksPerRound; },
                                                 (int) (callLimitSeconds * 4000.0));
        ASSERT_TRUE (finished) << "the round did not end: " << eventsDone << " events, " << audio.blocksDone() << " blocks played";

        audio.stop();
        host.stop();
        saver.stop();
        closeEditor();
        blocksPlayed += audio.blocksDone();
        nonFinite += audio.nonFiniteSamples();
        stateRounds += saver.roundsDone();
        parameterMoves += host.roundsDone();
        EXPECT_EQ (audio.nonFiniteSamples(), 0) << "NaN or infinite samples, the first at " << audio.firstNonFinite();

        // The round ends on a steady render whose latency must be the engine's own.
        blocksPlayed += expectEngineLatency (model, mode, stereo, sampleRate, announced);
        ++rounds;

        std::printf ("%s %s: %d blocks so far, heap %.1f MB, resident %.1f MB, %d descriptors\n", formatName.toRawUTF8(), described.toRawUTF8(),
                     blocksPlayed, ProcessFigures::heapMegabytes(), ProcessFigures::residentMegabytes(), ProcessFigures::openDescriptors());

        if (HasFatalFailure() || (HasFailure() && seconds > 0))
            break;
    }

    watchdog.setContext (formatName + ", seed " + juce::String (seed) + ", the end");
    instance->releaseResources();
    pumpMessagesUntil ([] { return childProcessCount() == 0; }, 20000);
    const auto descriptorsAfter = ProcessFigures::openDescriptors();
    const auto heapAfter = ProcessFigures::heapMegabytes();
    const auto residentAfter = ProcessFigures::residentMegabytes();

    std::printf ("torture of the %s, seed %u: %d warm-up blocks, then %d rounds, %d blocks, %d state saves and restores, %d parameter moves, %d editors, "
                 "%d model swaps in %.0f s; after the warm-up %d -> %d descriptors, heap %.1f -> %.1f MB, resident %.1f -> %.1f MB\n",
                 formatName.toRawUTF8(), seed, warmUpBlocks, rounds, blocksPlayed, stateRounds, parameterMoves, editorsOpened, swaps,
                 (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, descriptorsBefore, descriptorsAfter, heapBefore, heapAfter,
                 residentBefore, residentAfter);

    EXPECT_EQ (nonFinite, 0);
    EXPECT_EQ (childProcessCount(), 0) << "web-view helpers outlived the editor";
    EXPECT_LE (descriptorsAfter - descriptorsBefore, descriptorTolerance) << "descriptors grew";
    EXPECT_LE (heapAfter - heapBefore, heapToleranceMegabytes) << "the live heap grew";
}

INSTANTIATE_TEST_SUITE_P (Formats,
                          TorturedPlugin,
                          testing::Values (Kind::vst3, Kind::lv2),
                          [] (const testing::TestParamInfo<Kind>& kind)
                          { return PluginFormatUnderTest::nameOf (kind.param).toStdString(); });
} // namespace
