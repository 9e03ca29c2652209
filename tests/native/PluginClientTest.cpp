#include "ClientFixture.h"

#include <atomic>
#include <thread>

using tarnwick::BrowserIntegration::BrowserEventRouter;
using tarnwick::BrowserIntegration::BrowserIntegrationPluginClient;
using TestSupport::ClientFixture;

using PluginClient = ClientFixture;

TEST_F (PluginClient, RegistersTheRequestsInOrderWithOneHandlerEach)
{
    const juce::StringArray expected { "Plugin::init", "Plugin::readFileHandler", "Plugin::saveFileHandler", "Plugin::deleteFileHandler", "Plugin::fileListHandler", "Plugin::openBrowser", "Plugin::model_path", "Plugin::setParameter", "Plugin::setHiddenParameter", "Plugin::parameterGesture", "Plugin::compareSwitch", "Plugin::compareCopy" };
    EXPECT_EQ (router.getEventTypes(), expected);

    for (const auto& eventType : expected)
        EXPECT_EQ (router.getNumHandlers (eventType), 1u) << eventType;
}

TEST_F (PluginClient, EventsCarryTheClientsNameAsPrefix)
{
    TestSupport::RecordingPage otherPage;
    BrowserEventRouter otherRouter (otherPage);
    BrowserIntegrationPluginClient other (otherRouter, processor.getParameterManager(), appDataFolder, "Other");
    other.registerHandlers();

    otherPage.onMessage (juce::JSON::parse (R"({"eventType":"Plugin::fileListHandler","data":{"uid":"1"}})"));
    otherPage.onMessage (juce::JSON::parse (R"({"eventType":"fileListHandler","data":{"uid":"2"}})"));
    EXPECT_TRUE (otherPage.sent.empty());

    otherPage.onMessage (juce::JSON::parse (R"({"eventType":"Other::fileListHandler","data":{"directory":"nowhere","uid":"7"}})"));
    ASSERT_EQ (otherPage.sent.size(), 1u);
    EXPECT_EQ (jsonOf (otherPage.sent[0]), jsonOf (event ("Other::7", "not a valid directory")));
}

// Every answering request answers exactly once; without "uid" the answer goes to "Plugin::".
TEST_F (PluginClient, AnswersOnceEvenWithoutUid)
{
    client.setBrowserLauncher ([] (const juce::String&)
                               { return true; });

    for (const auto* request : { "readFileHandler", "saveFileHandler", "deleteFileHandler", "fileListHandler", "openBrowser", "model_path" })
    {
        page.sent.clear();
        send (juce::String ("Plugin::") + request, R"({"directory":"presets","filename":"x","url":"https://example.org","path":"m.pt"})");
        ASSERT_EQ (page.sent.size(), 1u) << request;
        EXPECT_EQ (page.sent[0]["eventType"].toString(), "Plugin::") << request;
    }

    page.sent.clear();
    send ("Plugin::readFileHandler");
    ASSERT_EQ (page.sent.size(), 1u) << "a request without data";
    EXPECT_EQ (jsonOf (page.sent[0]), jsonOf (event ("Plugin::", "")));
}

//==============================================================================
class PluginClientRestore : public ClientFixture
{
protected:
    // The page's copy, built from every record sent from event `from` on; the first must be the
    // whole tree, or the page would apply records of the old tree to the new one.
    static juce::ValueTree pageCopyFrom (const std::vector<juce::var>& sent, size_t from)
    {
        juce::ValueTree copy;
        bool first = true;

        for (auto i = from; i < sent.size(); ++i)
        {
            for (const auto& record : recordsOf (sent[i]))
            {
                if (first)
                    EXPECT_EQ (static_cast<const juce::uint8*> (record.getData())[0], 2) << "the first record after a restore is the whole tree";

                first = false;
                EXPECT_TRUE (juce::ValueTreeSynchroniser::applyChange (copy, record.getData(), record.getSize(), nullptr));
            }
        }

        return copy;
    }

    // A saved state with p1 at 0.75 and preset_id "saved"; afterwards p1 is 0.2 and a change of
    // model_id still waits for the next batch, as when a host restores between two ticks.
    juce::MemoryBlock saveThenChange()
    {
        send ("Plugin::setParameter", R"({"id":"p1","value":0.75})");
        send ("Plugin::setHiddenParameter", R"({"id":"preset_id","value":"saved"})");
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        waitForEvents (1);
        send ("Plugin::setParameter", R"({"id":"p1","value":0.2})");
        send ("Plugin::setHiddenParameter", R"({"id":"model_id","value":"unsaved"})");
        EXPECT_TRUE (client.hasUnsentChanges());
        return state;
    }

    void waitForEventAfter (size_t count) { waitForEvents (count + 1); }

    ~PluginClientRestore() override { TestSupport::waitForLoads (processor); }
};

TEST_F (PluginClientRestore, ARestoreSendsTheWholeNewTreeAndDropsWhatWaitedFromTheOldOne)
{
    const auto state = saveThenChange();
    const auto before = page.sent.size();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    waitForEventAfter (before);

    auto copy = pageCopyFrom (page.sent, before);
    EXPECT_TRUE (copy.isEquivalentTo (stateTree()));
    EXPECT_EQ ((double) copy.getChildWithProperty ("id", "p1")["value"], 0.75) << "the page's knobs show the restored value";

    // Requests move hidden children last: later records must land on the right child.
    const auto afterRestore = page.sent.size();
    send ("Plugin::setHiddenParameter", R"({"id":"preset_id","value":"later"})");
    send ("Plugin::setHiddenParameter", R"({"id":"model_id","value":"later"})");
    waitForEventAfter (afterRestore);
    EXPECT_TRUE (pageCopyFrom (page.sent, before).isEquivalentTo (stateTree()));
}

TEST_F (PluginClientRestore, AHostRestoringFromAnotherThreadGivesTheSameWholeTree)
{
    const auto state = saveThenChange();
    const auto before = page.sent.size();
    std::thread host ([&]
                      { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();
    waitForEventAfter (before);

    EXPECT_TRUE (pageCopyFrom (page.sent, before).isEquivalentTo (stateTree()));
}

// An LV2 host saves and restores on a thread of its own while the page writes and the loader's
// news arrives on the message thread. Two threads walking the tree at once corrupt its listener
// list (the sanitizer builds report it); taking turns, the host's saves stay whole.
TEST_F (PluginClientRestore, AHostSavingAndRestoringOnItsThreadWhileThePageWritesTakesTurnsOnTheTree)
{
    const auto state = saveThenChange();
    const auto childrenBefore = stateTree().getNumChildren();
    std::atomic<bool> hostDone { false };
    juce::MemoryBlock lastSaved;

    std::thread host ([&]
    {
        for (int round = 0; round < 40; ++round)
        {
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.getStateInformation (lastSaved);
        }
        hostDone = true;
    });

    int writes = 0;
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
    {
        ++writes;
        send ("Plugin::setHiddenParameter", R"({"id":"model_id","value":"page )" + juce::String (writes) + R"("})");
        send ("Plugin::setParameter", R"({"id":"p2","value":)" + juce::String (writes % 2 == 0 ? 0.25 : 0.5) + "}");
        return hostDone.load();
    }, 60000));
    host.join();

    EXPECT_EQ (stateTree().getNumChildren(), childrenBefore);

    OrmalinAudioProcessor next;
    next.setStateInformation (lastSaved.getData(), (int) lastSaved.getSize());
    EXPECT_EQ (next.getEngine().getStatus().loadRequests, 1) << "the host's last save was refused";
    EXPECT_FLOAT_EQ (next.getParameterManager().getRawParameterValue ("p1")->load(), 0.75f);
    TestSupport::waitForLoads (next);
}

TEST_F (PluginClientRestore, ABridgeBuiltAfterARestoreSendsTheWholeTreeAndOneBuiltBeforeNone)
{
    TestSupport::RecordingPage earlyPage;
    {
        BrowserEventRouter earlyRouter (earlyPage);
        BrowserIntegrationPluginClient early (earlyRouter, processor.getParameterManager());
        TestSupport::pumpMessages (60);
    }
    EXPECT_TRUE (earlyPage.sent.empty()) << "a first page asks for the tree with init";

    const auto state = saveThenChange();
    processor.setStateInformation (state.getData(), (int) state.getSize());

    // As the editor does when the tree is redirected, or when it opens after a restore.
    TestSupport::RecordingPage rebuiltPage;
    BrowserEventRouter rebuiltRouter (rebuiltPage);
    BrowserIntegrationPluginClient rebuilt (rebuiltRouter, processor.getParameterManager());
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return ! rebuiltPage.sent.empty(); }));
    EXPECT_TRUE (pageCopyFrom (rebuiltPage.sent, 0).isEquivalentTo (stateTree()));
}
