// The processor's editor with the real web view: the window's size rules, the model-loading
// events, and the bridge surviving a state restore. The page is the echo page, which hands every
// processor event back as "received" and sends what it is told to with "send".

#include "state/Identifiers.h"
#include "NativeWindows.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace
{
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return object;
}

// The web-view helpers this process has started and not yet reaped.
juce::Array<int> helperProcesses()
{
    juce::Array<int> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString(); // "pid (name) state ppid ..."
        const auto parent = stat.fromLastOccurrenceOf (") ", false, false).fromFirstOccurrenceOf (" ", false, false).getIntValue();

        if (parent == (int) getpid() && stat.contains ("(ormalin-webview)"))
            found.add (entry.getFile().getFileName().getIntValue());
    }

    return found;
}

class EditorWindow : public ::testing::Test
{
protected:
    EditorWindow()
    {
        processor.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<OrmalinAudioProcessorEditor*> (processor.createEditor()));
        listenToPage();
    }

    ~EditorWindow() override
    {
        editor.reset();
        TestSupport::waitForLoads (processor);
        processor.releaseResources();
    }

    // The editor's router is replaced when the state is restored: listen on the current one.
    void listenToPage()
    {
        auto& router = editor->getEventRouter();
        router.addListener ("ready", [this] (juce::var)
                            {
                                pageReady = true;
                                editor->getEventRouter().emitEvent ("ack", {}); });
        router.addListener ("received", [this] (juce::var message)
                            { received.push_back (message); });
    }

    void show()
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                     { return pageReady; },
                                                     30000))
            << "the page never announced itself";
    }

    // What the page received of one event type, in order.
    std::vector<juce::var> receivedData (const juce::String& eventType) const
    {
        std::vector<juce::var> result;

        for (const auto& message : received)
            if (message["eventType"].toString() == eventType)
                result.push_back (message["data"]);

        return result;
    }

    // Makes the page send a request, as its own script would.
    void pageSends (const juce::String& eventType, const juce::var& data)
    {
        editor->getEventRouter().emitEvent ("send", makeObject ({ { "eventType", eventType }, { "data", data } }));
    }

    bool waitForReceived (const juce::String& eventType, size_t count)
    {
        return TestSupport::pumpMessagesUntil ([&]
                                               { return receivedData (eventType).size() >= count; },
                                               30000);
    }

    OrmalinAudioProcessor processor;
    std::unique_ptr<OrmalinAudioProcessorEditor> editor;
    bool pageReady = false;
    std::vector<juce::var> received;
};
} // namespace

TEST_F (EditorWindow, OpensAtFullSizeAndResizesOnlyWithinItsLimits)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 690, 750));
    EXPECT_EQ (editor->getBrowser().getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 345);
    EXPECT_EQ (constrainer->getMinimumHeight(), 375);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 0.92);

    // Dragging the corner: what the user asks for, and what the constrainer allows.
    struct Case
    {
        juce::Rectangle<int> requested;
        int expectedWidth, expectedHeight;
    };

    for (const auto& [requested, expectedWidth, expectedHeight] : { Case { { 0, 0, 100, 100 }, 345, 375 },
                                                                   Case { { 0, 0, 460, 900 }, 828, 900 },
                                                                   Case { { 0, 0, 1380, 1500 }, 1380, 1500 } })
    {
        auto bounds = requested;
        constrainer->checkBounds (bounds, editor->getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), expectedWidth) << requested.toString();
        EXPECT_EQ (bounds.getHeight(), expectedHeight) << requested.toString();

        editor->setSize (bounds.getWidth(), bounds.getHeight());
        EXPECT_EQ (editor->getBrowser().getBounds(), editor->getLocalBounds());
    }
}

TEST_F (EditorWindow, ReopensAtTheSizeStoredWithTheState)
{
    editor->setSize (828, 900);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // Stored sizes as a session, a hand edit or another program may leave them.
    struct Case
    {
        juce::String width;
        juce::Rectangle<int> expected;
    };

    for (const auto& [width, expected] : { Case { "828", { 0, 0, 828, 900 } },
                                           Case { "loud", { 0, 0, 690, 750 } },
                                           Case { "100", { 0, 0, 690, 750 } },
                                           Case { "1e9", { 0, 0, 690, 750 } } })
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), processor.getParameterManager().state.getNumChildren());
        xml->setAttribute (StateIds::windowWidth, width);
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);

        OrmalinAudioProcessor restored;
        restored.setStateInformation (edited.getData(), (int) edited.getSize());
        std::unique_ptr<juce::AudioProcessorEditor> reopened (restored.createEditor());
        EXPECT_EQ (reopened->getBounds(), expected) << width;
        reopened.reset();
        TestSupport::waitForLoads (restored);
    }
}

// A window that holds the editor below a banner, as the Standalone's does while input is muted.
TEST_F (EditorWindow, PageFollowsTheEditorWhenABannerAboveItGoes)
{
    constexpr int bannerHeight = 30;
    juce::Component window;
    window.setSize (editor->getWidth(), editor->getHeight() + bannerHeight);
    window.addAndMakeVisible (*editor);
    editor->setTopLeftPosition (0, bannerHeight);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                 { return pageReady; },
                                                 30000));

    // The page's window is the one child of the window as large as the editor.
    const auto pageTop = [&window, this]() -> int
    {
        for (const auto& child : NativeWindows::childBounds ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle()))
            if (child.width == editor->getWidth() && child.height == editor->getHeight())
                return child.y;

        return -1;
    };

    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return pageTop() == bannerHeight; },
                                                 10000))
        << pageTop();

    // The banner goes: the editor moves up without changing its size.
    editor->setTopLeftPosition (0, 0);
    window.setSize (editor->getWidth(), editor->getHeight());
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return pageTop() == 0; },
                                                 10000))
        << "the page stayed at " << pageTop();

    window.removeChildComponent (editor.get());
}

TEST_F (EditorWindow, ModelLoadsReachThePageAsLoadingEventsInOrder)
{
    show();
    TestSupport::installModel ("identity", "identity.pt");

    TestSupport::chooseModel (processor, "identity.pt");
    TestSupport::waitForLoads (processor);
    ASSERT_TRUE (waitForReceived ("is_model_loading", 2));

    // The page writing the flag stores text: that is no loading event.
    pageSends ("Plugin::setHiddenParameter", makeObject ({ { "id", "is_model_loading" }, { "value", true } }));
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                 { return processor.getParameterManager().getHiddenParameter (HiddenParameterIds::isModelLoading) == juce::var ("1"); },
                                                 30000));

    // The file replaced on disk, then chosen again: it reloads once, and only its two events may follow.
    TestSupport::installModel ("delays_256_0", "identity.pt");
    pageSends ("Plugin::model_path", makeObject ({ { "path", "identity.pt" }, { "uid", "again" } }));
    ASSERT_TRUE (waitForReceived ("Plugin::again", 1));
    TestSupport::waitForLoads (processor);
    ASSERT_TRUE (waitForReceived ("is_model_loading", 4));
    TestSupport::pumpMessages (300);

    const auto events = receivedData ("is_model_loading");
    ASSERT_EQ (events.size(), 4u);

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_TRUE (events[i].isBool()) << "event " << i << " is a bare truth value";
        EXPECT_EQ ((bool) events[i], i % 2 == 0) << "event " << i;
    }
}

TEST_F (EditorWindow, LoadingEventPostedBeforeTheEditorCloses)
{
    processor.getParameterManager().setStateValue (HiddenParameterIds::isModelLoading, true);
    editor.reset();

    TestSupport::pumpMessages (200); // the posted call runs without an editor
    SUCCEED();
}

TEST_F (EditorWindow, RequestsAreAnsweredAfterAStateRestore)
{
    show();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    TestSupport::pumpMessages (50);
    listenToPage();

    pageSends ("Plugin::fileListHandler", makeObject ({ { "directory", "models" }, { "uid", "after-restore" } }));
    ASSERT_TRUE (waitForReceived ("Plugin::after-restore", 1)) << "no answer from the new bridge";
    EXPECT_EQ (receivedData ("Plugin::after-restore").front().toString(), "");

    // Changes of the restored tree still reach the page.
    processor.getParameterManager().getParameter (ParameterIds::p2)->setValueNotifyingHost (0.25f);
    ASSERT_TRUE (waitForReceived ("valueTreeStateChange", 1));
    EXPECT_EQ (receivedData ("valueTreeStateChange").back()["treeId"].toString(), "PARAMETERS");
}

TEST_F (EditorWindow, TelemetryFlowsOnceThePageHasAskedForItsStateAndStartsAfreshOnEachAsk)
{
    show();
    TestSupport::pumpMessages (300);
    EXPECT_TRUE (receivedData ("telemetry").empty()) << "frames before the page asked for its state";

    pageSends ("Plugin::init", {});
    ASSERT_TRUE (waitForReceived ("telemetry", 1));
    const auto first = receivedData ("telemetry").front();
    EXPECT_TRUE (first.hasProperty ("levels") && first.hasProperty ("engine"));
    EXPECT_EQ ((int) first["engine"]["blockSize"], 512);

    // A restore rebuilds the bridge; the page asking again gets everything again.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    TestSupport::pumpMessages (50);
    listenToPage();
    TestSupport::pumpMessages (200);
    received.clear();

    pageSends ("Plugin::init", {});
    ASSERT_TRUE (waitForReceived ("telemetry", 1));
    EXPECT_TRUE (receivedData ("telemetry").front().hasProperty ("engine"));
}

TEST_F (EditorWindow, SaysThePageStoppedWhenItsHelperDiesAndReopensANewOne)
{
    show();
    ASSERT_EQ (helperProcesses().size(), 1);
    const auto firstHelper = helperProcesses().getFirst();

    // Stopped first: a helper that no longer reads must not be taken for a dead one meanwhile.
    ASSERT_EQ (kill (firstHelper, SIGSTOP), 0);
    processor.getParameterManager().getParameter (ParameterIds::p1)->setValueNotifyingHost (0.7f);
    TestSupport::pumpMessages (200);
    EXPECT_FALSE (editor->getPageStoppedView().isVisible());

    ASSERT_EQ (kill (firstHelper, SIGKILL), 0);
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                 { return editor->getPageStoppedView().isVisible(); },
                                                 10000))
        << "the editor does not say that the page stopped";
    EXPECT_EQ (editor->getPageStoppedView().getMessageText(), "The page stopped.");
    EXPECT_FALSE (editor->getBrowser().isVisible());
    EXPECT_TRUE (helperProcesses().isEmpty()) << "the dead helper was not reaped";

    // Reopening builds a new web view with its own helper, and the page talks to us again.
    pageReady = false;
    editor->getPageStoppedView().getReopenButton().triggerClick();
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                 { return ! editor->getPageStoppedView().isVisible(); },
                                                 10000));
    listenToPage();
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                 { return pageReady; },
                                                 30000))
        << "the reopened page never announced itself";
    ASSERT_EQ (helperProcesses().size(), 1);
    EXPECT_NE (helperProcesses().getFirst(), firstHelper);
    EXPECT_TRUE (editor->getBrowser().isVisible());
    EXPECT_EQ (editor->getBrowser().getBounds(), editor->getLocalBounds());
}

TEST_F (EditorWindow, ClosesWithAStoppedHelper)
{
    show();
    ASSERT_EQ (helperProcesses().size(), 1);
    ASSERT_EQ (kill (helperProcesses().getFirst(), SIGSTOP), 0);

    // The helper never reads "quit": closing waits a bounded time, then kills and reaps it.
    editor.reset();
    EXPECT_TRUE (helperProcesses().isEmpty());
}
