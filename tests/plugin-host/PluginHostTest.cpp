// The built VST3 and LV2 loaded through the framework's own hosting code, as a host would load
// them: scan, instantiate, play audio on a paced thread, save and restore state, open the editor.
#include "LivePlayer.h"
#include "MessagePump.h"
#include "PluginFormatUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

// Test names and messages say the format's name.
void PrintTo (PluginFormatUnderTest::Kind kind, std::ostream* stream)
{
    *stream << PluginFormatUnderTest::nameOf (kind);
}

namespace
{
using Kind = PluginFormatUnderTest::Kind;
constexpr int blockSize = LivePlayer::blockSize;

using TestSupport::pumpMessages;
using TestSupport::pumpMessagesUntil;

juce::File modelsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Halvo/Ormalin/models");
}

void installModel (const juce::String& fixture, const juce::String& fileName)
{
    ASSERT_TRUE (modelsFolder().createDirectory());
    ASSERT_TRUE (juce::File (ORMALIN_TEST_MODELS_DIR).getChildFile (fixture + ".pt").copyFileTo (modelsFolder().getChildFile (fileName)));
}

juce::XmlElement* stateChild (juce::XmlElement& pluginState, const juce::String& id)
{
    for (auto* child : pluginState.getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child;

    return nullptr;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

// The model's latency plus whole blocks: late blocks each add one block to the delay.
bool isModelLatencyPlusBlocks (int latency, int modelLatency)
{
    return latency >= modelLatency && (latency - modelLatency) % blockSize == 0;
}

// Blocks of sound, in a row, after which the output has settled: well past the wet path's 200 ms
// fade-in, and more than the stretch that expectOutputIsInputTimes compares.
constexpr int settledBlocks = 100;
constexpr int comparedBlocks = 48;

// Plays until the plug-in reports the model's latency and has then sounded for `blocks` blocks
// in a row (past loads and late blocks).
bool playUntilSettled (LivePlayer& player, juce::AudioProcessor& instance, int modelLatency, int blocks, int timeoutMs)
{
    int settledFrom = -1;

    return pumpMessagesUntil ([&]
                              {
                                  if (settledFrom < 0 && isModelLatencyPlusBlocks (instance.getLatencySamples(), modelLatency))
                                      settledFrom = player.getBlocksDone();

                                  return settledFrom >= 0 && player.getSoundingBlocksSince (settledFrom) >= blocks; },
                              timeoutMs);
}

// The last compared blocks are gain × input, delayed by exactly the latency the host was told.
void expectOutputIsInputTimes (float gain, LivePlayer& player, juce::AudioProcessor& instance, int modelLatency)
{
    player.stop();
    pumpMessages (300); // latency changes reach the host on the message thread
    const auto reported = instance.getLatencySamples();
    const auto match = player.matchLastOutput (gain, comparedBlocks * blockSize, reported + 2 * blockSize);

    EXPECT_LT (match.relativeError, 0.02) << "the output is not " << gain << " x the input; closest at a delay of "
                                          << match.delay << " with a relative error of " << match.relativeError;
    EXPECT_EQ (match.delay, reported) << "the output is not delayed by the latency the host was told";
    EXPECT_TRUE (isModelLatencyPlusBlocks (reported, modelLatency)) << "reported latency " << reported;
}

// The web-view helper programs this process has started, running or not yet reaped.
juce::Array<int> helperProcesses()
{
    juce::Array<int> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString(); // "pid (name) state ppid ..."
        const auto afterName = stat.fromLastOccurrenceOf (") ", false, false);
        const auto parent = afterName.fromFirstOccurrenceOf (" ", false, false).getIntValue();

        if (parent == (int) getpid() && stat.contains ("(ormalin-webview)"))
            found.add (entry.getFile().getFileName().getIntValue());
    }

    return found;
}

// Every process this one has started and not yet reaped.
int childProcessCount()
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto parent = stat.fromLastOccurrenceOf (") ", false, false).fromFirstOccurrenceOf (" ", false, false).getIntValue();
        count += parent == (int) getpid() ? 1 : 0;
    }

    return count;
}

// A process's open descriptors: number and what each refers to ("pipe:[123]", a path, ...).
std::map<int, juce::String> descriptorsOf (const juce::String& pid)
{
    std::map<int, juce::String> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + pid + "/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        char target[512] = {};
        const auto length = readlink (entry.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);

        if (length > 0)
            found[entry.getFile().getFileName().getIntValue()] = juce::String (target, (size_t) length);
    }

    return found;
}

// Bytes written into a process's descriptor (a pipe) that it has not read yet.
int unreadBytesOf (int pid, int descriptor)
{
    const auto fd = open (("/proc/" + juce::String (pid) + "/fd/" + juce::String (descriptor)).toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return -1;

    int waiting = -1;
    ioctl (fd, FIONREAD, &waiting);
    close (fd);
    return waiting;
}

// The colour of one pixel on the screen, as 0xRRGGBB; -1 when it cannot be read.
int colourOnScreen (juce::Point<int> point)
{
    juce::ChildProcess capture;
    const auto crop = "1x1+" + juce::String (point.x) + "+" + juce::String (point.y);

    if (! capture.start (juce::StringArray { "bash", "-c", "import -window root -crop " + crop + " -depth 8 rgb:- | od -An -tx1" }))
        return -1;

    const auto hex = capture.readAllProcessOutput().removeCharacters (" \n");
    return hex.length() == 6 ? hex.getHexValue32() : -1;
}

juce::File executableOf (int pid)
{
    return juce::File ("/proc/" + juce::String (pid) + "/exe").getLinkedTarget();
}

// Distinct colours on the screen in an area: a drawn page has text, so many; a blank or black
// editor has one or two.
int coloursOnScreen (juce::Rectangle<int> area)
{
    juce::ChildProcess capture;
    const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());

    if (! capture.start (juce::StringArray { "bash", "-c", "import -window root -crop " + crop + " png:- | convert png:- -format %k info:" }))
        return 0;

    return capture.readAllProcessOutput().trim().getIntValue();
}

class HostedPlugin : public testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        format = std::make_unique<PluginFormatUnderTest> (GetParam());
        const auto found = format->scan();
        ASSERT_EQ (found.size(), 1) << "the host's scan of " << format->getBundle().getFullPathName() << " finds one plug-in";
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> createPrepared()
    {
        juce::String error;
        auto instance = format->createInstance (description, error);

        if (instance == nullptr)
        {
            ADD_FAILURE() << "the host could not create the plug-in: " << error;
            return nullptr;
        }

        instance->prepareToPlay (LivePlayer::sampleRate, blockSize);
        return instance;
    }

    std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock blob;
        instance.getStateInformation (blob);
        return format->readPluginState (blob);
    }

    // Names a model in the plug-in's saved state and restores that state, as a host does when it
    // opens a session in which the user had chosen the model.
    void chooseModelThroughState (juce::AudioPluginInstance& instance, const juce::String& fileName)
    {
        juce::MemoryBlock blob;
        instance.getStateInformation (blob);
        auto pluginState = format->readPluginState (blob);
        ASSERT_NE (pluginState, nullptr) << "no plug-in state in the host's blob:\n"
                                         << blob.toString();
        auto* modelPath = stateChild (*pluginState, "model_path");
        ASSERT_NE (modelPath, nullptr);
        modelPath->setAttribute ("value", fileName);

        const auto edited = format->withPluginState (blob, *pluginState);
        instance.setStateInformation (edited.getData(), (int) edited.getSize());
    }

    std::unique_ptr<PluginFormatUnderTest> format;
    juce::PluginDescription description;
};

TEST_P (HostedPlugin, LoadsAsAStereoEffectAndPlaysTheDryPathWithoutAModel)
{
    EXPECT_EQ (description.name, "ormalin");
    EXPECT_FALSE (description.isInstrument);

    auto instance = createPrepared();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "ormalin");
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");

    for (const auto* name : { "p1", "p2", "p3", "p4", "wet_gain", "dry_gain", "input_gain", "output_gain" })
        EXPECT_NE (findParameter (*instance, name), nullptr) << "the host sees no parameter " << name;

    LivePlayer player (*instance);
    player.start();
    ASSERT_TRUE (playUntilSettled (player, *instance, 0, settledBlocks, 30000)) << "the plug-in never played steadily";
    expectOutputIsInputTimes (0.5f, player, *instance, 0); // the dry path at its default gain
}

TEST_P (HostedPlugin, PlaysAModelChosenThroughItsState)
{
    installModel ("delaying_64", "delaying_64.pt"); // passes the audio through, 64 samples late
    auto instance = createPrepared();
    ASSERT_NE (instance, nullptr);

    chooseModelThroughState (*instance, "delaying_64.pt");
    LivePlayer player (*instance);
    player.start();

    ASSERT_TRUE (playUntilSettled (player, *instance, 64, settledBlocks, 60000))
        << "the model was not loaded: the plug-in reports a latency of " << instance->getLatencySamples();
    // The wet path at gain 1 and the dry path at 0.5, both aligned to the model's delay.
    expectOutputIsInputTimes (1.5f, player, *instance, 64);
}

TEST_P (HostedPlugin, TheHostsBypassPlaysTheInputInTimeWithTheLatencyUnchanged)
{
    installModel ("delaying_64", "delaying_64.pt");
    auto instance = createPrepared();
    ASSERT_NE (instance, nullptr);

    // VST3's bypass flag and LV2's "enabled" port, as the host sees them.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the host found no bypass of the plug-in's own";

    chooseModelThroughState (*instance, "delaying_64.pt");
    LivePlayer player (*instance);
    player.start();
    ASSERT_TRUE (playUntilSettled (player, *instance, 64, settledBlocks, 60000))
        << "the model was not loaded: the plug-in reports a latency of " << instance->getLatencySamples();
    const auto latencyBefore = instance->getLatencySamples();

    bypass->setValueNotifyingHost (1.0f);
    const auto bypassedFrom = player.getBlocksDone();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player.getSoundingBlocksSince (bypassedFrom) >= settledBlocks; }, 60000))
        << "the plug-in did not play on while bypassed";

    // The input itself (not the wet path at 1 and the dry at 0.5), delayed by the latency told.
    expectOutputIsInputTimes (1.0f, player, *instance, 64);
    // Late blocks on a busy machine may grow the latency by whole blocks; the bypass changes nothing.
    const auto latencyAfter = instance->getLatencySamples();
    EXPECT_TRUE (latencyAfter >= latencyBefore && (latencyAfter - latencyBefore) % blockSize == 0)
        << "latency " << latencyBefore << " before the bypass, " << latencyAfter << " after";
}

TEST_P (HostedPlugin, ModelRunsOnTheBlocksTheHostPlaysNotTheMaximumItAnnounced)
{
    // Hosts announce their largest block at prepare and play smaller ones; a DAW splits a cycle
    // at loop points (480 + 32). Rendered offline, so that only the engine's structure, never
    // the machine's speed, could make a block late.
    installModel ("delaying_64", "delaying.pt");      // passes the audio through, 64 samples late
    installModel ("delays_1024_256", "buffering.pt"); // declares 1024 + 256 samples
    struct Case
    {
        int announced;
        std::vector<int> pattern;
        const char* model;
        int modelLatency;
        bool passesAudio;
    };
    const Case cases[] = {
        { 8192, { 512 }, "delaying.pt", 64, true },
        { 8192, { 256 }, "delaying.pt", 64, true },
        { 1024, { 512 }, "delaying.pt", 64, true },
        { 1024, { 480, 32 }, "delaying.pt", 64, true },
        { 8192, { 480, 32 }, "delaying.pt", 64, true },
        { 8192, { 512 }, "buffering.pt", 1280, false },
    };

    for (const auto& test : cases)
    {
        const auto largest = *std::max_element (test.pattern.begin(), test.pattern.end());
        SCOPED_TRACE (juce::String (test.model) + ", announced " + juce::String (test.announced) + ", played "
                      + juce::String (test.pattern[0]) + (test.pattern.size() > 1 ? " + " + juce::String (test.pattern[1]) : juce::String()));
        juce::String error;
        auto instance = format->createInstance (description, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->setNonRealtime (true);
        instance->prepareToPlay (LivePlayer::sampleRate, test.announced);
        chooseModelThroughState (*instance, test.model);

        // Some formats pass a latency on only while they play.
        LivePlayer player (*instance, 60, test.pattern, LivePlayer::Pacing::backToBack);
        player.start();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return instance->getLatencySamples() == test.modelLatency; }, 60000))
            << "the model was not loaded: the plug-in reports " << instance->getLatencySamples();
        const auto loadedAt = player.getBlocksDone();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return player.getBlocksDone() >= loadedAt + 300; }, 60000));
        player.stop();
        pumpMessages (300); // latency changes reach the host on the message thread

        const auto reported = instance->getLatencySamples();
        EXPECT_GE (reported, test.modelLatency);
        EXPECT_LE (reported, test.modelLatency + largest) << "more than one host block beyond the model's own latency";

        if (test.passesAudio)
        {
            const auto match = player.matchLastOutput (1.5f, 16 * 512, reported + 2 * largest);
            EXPECT_LT (match.relativeError, 0.02) << "closest at a delay of " << match.delay;
            EXPECT_EQ (match.delay, reported) << "the output is not delayed by the latency the host was told";
        }

        instance->releaseResources();
    }
}

TEST_P (HostedPlugin, StateCarriesParametersAndModelToAFreshInstance)
{
    // A model with default controls: restoring it must keep the saved values, not its defaults.
    installModel ("delaying_64_defaults", "chosen.pt");
    struct Setting
    {
        const char* name;
        float normalised, plain;
    };
    const Setting settings[] = { { "p1", 0.2f, 0.2f }, { "p4", 0.9f, 0.9f }, { "dry_gain", 0.3f, 0.3f }, { "output_gain", 0.6f, 6.0f } };

    auto source = createPrepared();
    ASSERT_NE (source, nullptr);
    chooseModelThroughState (*source, "chosen.pt");
    LivePlayer sourcePlayer (*source); // hosts pass parameter changes on with the audio
    sourcePlayer.start();

    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (*source, setting.name);
        ASSERT_NE (parameter, nullptr) << setting.name;
        parameter->setValueNotifyingHost (setting.normalised);
    }

    const auto pluginHasSettings = [&] (juce::AudioPluginInstance& instance)
    {
        const auto state = pluginStateOf (instance);

        for (const auto& setting : settings)
        {
            auto* child = state != nullptr ? stateChild (*state, setting.name) : nullptr;

            if (child == nullptr || std::abs (child->getDoubleAttribute ("value") - setting.plain) > 1e-4)
                return false;
        }

        return true;
    };
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return pluginHasSettings (*source); },
                                    10000))
        << "the plug-in never took the host's parameter changes";

    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    sourcePlayer.stop();
    source.reset();

    auto restored = createPrepared();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    LivePlayer restoredPlayer (*restored);
    restoredPlayer.start();

    EXPECT_TRUE (playUntilSettled (restoredPlayer, *restored, 64, 10, 60000))
        << "the restored instance did not load the saved model: latency " << restored->getLatencySamples();
    EXPECT_TRUE (pluginHasSettings (*restored));

    const auto hostValue = [&] (const Setting& setting)
    {
        auto* parameter = findParameter (*restored, setting.name);
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    };
    const auto hostSeesSettings = [&]
    {
        return std::all_of (std::begin (settings), std::end (settings), [&] (const Setting& setting)
                            { return std::abs (hostValue (setting) - setting.normalised) <= 1e-4f; });
    };
    pumpMessagesUntil (hostSeesSettings, 5000);

    for (const auto& setting : settings)
        EXPECT_NEAR (hostValue (setting), setting.normalised, 1e-4f) << "the host's view of " << setting.name;

    auto restoredState = pluginStateOf (*restored);
    ASSERT_NE (restoredState, nullptr);
    auto* modelPath = stateChild (*restoredState, "model_path");
    ASSERT_NE (modelPath, nullptr);
    EXPECT_EQ (modelPath->getStringAttribute ("value"), "chosen.pt");
}

TEST_P (HostedPlugin, EditorShowsThePageAtItsSizeAndClosesCleanly)
{
    auto instance = createPrepared();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    LivePlayer player (*instance); // hosts keep the audio running while an editor is open
    player.start();
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    {
        juce::DocumentWindow window ("host", juce::Colours::grey, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);

        EXPECT_TRUE (pumpMessagesUntil ([&]
                                        { return editor->getWidth() == 690 && editor->getHeight() == 750; },
                                        20000))
            << "editor size " << editor->getWidth() << " x " << editor->getHeight();

        EXPECT_TRUE (pumpMessagesUntil ([]
                                        { return helperProcesses().size() == 1; },
                                        20000))
            << "the web view's helper did not start";
        for (const auto pid : helperProcesses())
            EXPECT_EQ (executableOf (pid), format->getHelperProgram()) << "not the helper from the plug-in's bundle";

        const auto area = editor->getScreenBounds();
        EXPECT_TRUE (pumpMessagesUntil ([&]
                                        { return coloursOnScreen (area) > 20; },
                                        30000))
            << "the page was not drawn: " << coloursOnScreen (area) << " colours in the editor";

        pumpMessages (2000);
        window.clearContentComponent();
    }

    editor.reset();
    EXPECT_TRUE (pumpMessagesUntil ([]
                                    { return helperProcesses().isEmpty(); },
                                    10000))
        << "the web view's helper outlived the editor";
    player.stop();
    instance.reset();
}

// The editor's life in a host: opening and closing it many times, and a web-view helper that
// stops or dies under it. One format is enough: both share the editor and the web view.
class HostedEditor : public HostedPlugin
{
protected:
    // Shows the editor in a host window until its web-view helper has started.
    void open (juce::AudioPluginInstance& instance)
    {
        editor.reset (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([]
                                        { return helperProcesses().size() == 1; },
                                        20000))
            << "the web view's helper did not start";
    }

    void close()
    {
        window.setVisible (false);
        window.clearContentComponent();
        editor.reset();
    }

    juce::DocumentWindow window { "host", juce::Colours::grey, 0 };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_P (HostedEditor, OpensAndClosesManyTimesWithoutLeakingDescriptorsOrProcesses)
{
    auto instance = createPrepared();
    ASSERT_NE (instance, nullptr);

    // The first editor loads what stays for the process's life (fonts, connections).
    open (*instance);
    close();
    ASSERT_TRUE (pumpMessagesUntil ([]
                                    { return helperProcesses().isEmpty(); },
                                    10000));
    const auto descriptorsBefore = descriptorsOf ("self").size();
    const auto childrenBefore = childProcessCount();

    // Under AddressSanitizer each cycle starts an instrumented helper, many times slower: fewer
    // cycles still show a descriptor or a process left behind by each.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int cycles = 30;
#else
    constexpr int cycles = 300;
#endif

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        open (*instance);
        close();
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return childProcessCount() == childrenBefore; },
                                        10000))
            << childProcessCount() << " child processes after closing editor " << cycle;
    }

    EXPECT_EQ (descriptorsOf ("self").size(), descriptorsBefore);
}

TEST_P (HostedEditor, HelperStartsWithOnlyItsOwnDescriptors)
{
    // A descriptor the host left inheritable, as hosts do.
    int hostPipe[2];
    ASSERT_EQ (pipe (hostPipe), 0);
    const auto hostDescriptors = descriptorsOf ("self");

    auto instance = createPrepared();
    ASSERT_NE (instance, nullptr);
    open (*instance);
    const auto helper = helperProcesses().getFirst();
    const auto helperDescriptors = descriptorsOf (juce::String (helper));
    close();

    std::set<juce::String> hostTargets;
    for (const auto& [fd, target] : hostDescriptors)
        if (fd > 2)
            hostTargets.insert (target);

    for (const auto& [fd, target] : helperDescriptors)
        if (fd > 2)
            EXPECT_EQ (hostTargets.count (target), 0u) << "the helper holds the host's descriptor " << target << " as " << fd;

    ASSERT_TRUE (helperDescriptors.count (3) && helperDescriptors.count (4));
    EXPECT_TRUE (helperDescriptors.at (3).startsWith ("pipe:") && helperDescriptors.at (4).startsWith ("pipe:"))
        << "the helper's two pipe ends";
    ::close (hostPipe[0]);
    ::close (hostPipe[1]);
}

TEST_P (HostedEditor, HelperStoppedThenKilledWhileParametersMove)
{
    auto instance = createPrepared();
    ASSERT_NE (instance, nullptr);
    LivePlayer player (*instance); // carries the parameter changes to the plug-in
    player.start();
    open (*instance);
    const auto area = editor->getScreenBounds();
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return coloursOnScreen (area) > 20; },
                                    30000))
        << "the page was not drawn";

    const auto helper = helperProcesses().getFirst();
    ASSERT_EQ (kill (helper, SIGSTOP), 0);

    // Parameters move until the helper's pipe is full, and well past that: every posted call
    // still runs, so the message thread never waits for the helper.
    int posted = 0, ran = 0, roundsWithPipeFull = 0;
    float value = 0.0f;

    while (roundsWithPipeFull < 50)
    {
        value = value > 0.9f ? 0.05f : value + 0.01f;

        for (auto* parameter : instance->getParameters())
            parameter->setValueNotifyingHost (value);

        ++posted;
        juce::MessageManager::callAsync ([&ran]
                                         { ++ran; });
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return ran == posted; },
                                        30000))
            << "the message thread stopped running posted calls";

        // On a slow machine the host may give up on the stopped helper first: only after its
        // pipe was full, since only then do commands wait.
        const auto unread = unreadBytesOf (helper, 3);

        if (unread < 0)
        {
            ASSERT_GT (roundsWithPipeFull, 0) << "the helper's pipe went before it was full";
            break;
        }

        roundsWithPipeFull += unread >= 60000 ? 1 : 0;
        ASSERT_LT (posted, 20000) << "the helper's pipe never filled: " << unread << " bytes unread";
    }

    if (helperProcesses().contains (helper))
        kill (helper, SIGKILL);

    EXPECT_TRUE (pumpMessagesUntil ([]
                                    { return helperProcesses().isEmpty(); },
                                    10000))
        << "the killed helper was not reaped";

    // The editor shows its message in place of the page.
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return colourOnScreen (area.getPosition() + juce::Point<int> (5, 5)) == 0x2a2d33; },
                                    10000))
        << "the editor does not show that the page stopped";

    const auto blocksBefore = player.getBlocksDone();
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return player.getBlocksDone() > blocksBefore + 10; },
                                    10000))
        << "the plug-in stopped playing";

    close();
    player.stop();
}

INSTANTIATE_TEST_SUITE_P (OneFormat,
                          HostedEditor,
                          testing::Values (Kind::vst3),
                          [] (const testing::TestParamInfo<Kind>& kind)
                          { return PluginFormatUnderTest::nameOf (kind.param).toStdString(); });

INSTANTIATE_TEST_SUITE_P (Formats,
                          HostedPlugin,
                          testing::Values (Kind::vst3, Kind::lv2),
                          [] (const testing::TestParamInfo<Kind>& kind)
                          { return PluginFormatUnderTest::nameOf (kind.param).toStdString(); });
} // namespace
