/*
 * Checks that BrowserValueTreeSynchroniser turns ValueTree changes into Base64 records and sends
 * them through the router as valueTreeStateChange events with the given tree id. Records made
 * between two ticks go out together in one event, in the order they were made. Each decodes to
 * bytes that juce::ValueTreeSynchroniser::applyChange can apply to a copy of the tree. Tests run
 * the message loop so ticks can happen, then read the sent events from the RecordingPage.
 */
#include "BrowserIntegration/BrowserValueTreeSynchroniser.h"
#include "RecordingPage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using tarnwick::BrowserIntegration::BrowserEventRouter;
using tarnwick::BrowserIntegration::BrowserValueTreeSynchroniser;

namespace
{
// Lets expected records be written as short lists of ints.
std::vector<juce::uint8> bytesOf (std::initializer_list<int> values)
{
    return std::vector<juce::uint8> (values.begin(), values.end());
}

// Appends the text's bytes and a terminating zero, the form the expected records use for names and
// string values.
void appendText (std::vector<juce::uint8>& bytes, const char* text)
{
    for (auto* c = text; *c != 0; ++c)
        bytes.push_back ((juce::uint8) *c);

    bytes.push_back (0);
}

class Synchroniser : public ::testing::Test
{
protected:
    // Four PARAM children, p1 to p4, all with value 0.0; tests change them by child index.
    Synchroniser()
    {
        for (int i = 0; i < 4; ++i)
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", "p" + juce::String (i + 1) }, { "value", 0.0 } }), nullptr);
    }

    // Runs the message loop until the synchroniser has sent an event.
    void waitForEvent()
    {
        // Fails the test if the loop gives up before any event is sent.
        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                     { return ! page.sent.empty(); }));
    }

    juce::StringArray changesOf (const juce::var& event)
    {
        EXPECT_EQ (event["eventType"].toString(), "valueTreeStateChange");
        EXPECT_EQ (event["data"]["treeId"].toString(), "PARAMETERS");
        juce::StringArray changes;

        for (const auto& change : *event["data"]["changes"].getArray())
            changes.add (change.toString());

        return changes;
    }

    // Turns one change string back into the record's bytes, for comparison or for applyChange.
    static std::vector<juce::uint8> decode (const juce::String& base64)
    {
        juce::MemoryOutputStream bytes;
        EXPECT_TRUE (juce::Base64::convertFromBase64 (bytes, base64)) << base64;
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        return { data, data + bytes.getDataSize() };
    }

    juce::ValueTree tree { "OrmalinValueTree" };
    TestSupport::RecordingPage page;
    // Declared after page, so the page exists when the router binds to it.
    BrowserEventRouter router { page };
};
} // namespace

TEST_F (Synchroniser, PropertyChangeRecordIsTheDocumentedBytes)
{
    BrowserValueTreeSynchroniser synchroniser (tree, "PARAMETERS", router);
    // A string value on the last child. The expected bytes are built below and compared both
    // decoded and as the exact Base64 text.
    tree.getChild (3).setProperty ("value", "abc", nullptr);
    waitForEvent();

    auto expected = bytesOf ({ 1, 1, 1, 1, 3 });
    appendText (expected, "value");
    for (auto byte : { 1, 5, 5 })
        expected.push_back ((juce::uint8) byte);
    appendText (expected, "abc");

    const auto changes = changesOf (page.sent.at (0));
    ASSERT_EQ (changes.size(), 1);
    EXPECT_EQ (decode (changes[0]), expected);
    EXPECT_EQ (changes[0], juce::Base64::toBase64 (expected.data(), expected.size())) << "standard Base64 with padding";
}

TEST_F (Synchroniser, OneEventPerTickHoldsEveryChangeInOrder)
{
    BrowserValueTreeSynchroniser synchroniser (tree, "PARAMETERS", router);
    // Five intervals with no change must send nothing, so a tick sends only when records are
    // waiting.
    TestSupport::pumpMessages (5 * BrowserValueTreeSynchroniser::batchIntervalMs);
    EXPECT_TRUE (page.sent.empty()) << "no change, no event";

    // All three happen before the next tick can run.
    tree.getChild (0).setProperty ("value", 1, nullptr);
    tree.getChild (1).setProperty ("value", 2, nullptr);
    tree.getChild (0).setProperty ("value", 3, nullptr);
    tree.getChild (0).setProperty ("value", 3, nullptr); // unchanged: no record
    waitForEvent();
    // Three more intervals, to show that no second event follows the batch.
    TestSupport::pumpMessages (3 * BrowserValueTreeSynchroniser::batchIntervalMs);

    ASSERT_EQ (page.sent.size(), 1u);
    const auto changes = changesOf (page.sent[0]);
    ASSERT_EQ (changes.size(), 3);

    // The copy already holds the final values, so the two changed children are reset to 0.0 first.
    // Applying the records in order must then step child 0 to 1, child 1 to 2, then child 0 to 3.
    juce::ValueTree mirror = tree.createCopy();
    mirror.getChild (0).setProperty ("value", 0.0, nullptr);
    mirror.getChild (1).setProperty ("value", 0.0, nullptr);
    const int expectedValues[][2] = { { 0, 1 }, { 1, 2 }, { 0, 3 } };

    for (int i = 0; i < changes.size(); ++i)
    {
        const auto bytes = decode (changes[i]);
        ASSERT_TRUE (juce::ValueTreeSynchroniser::applyChange (mirror, bytes.data(), bytes.size(), nullptr));
        EXPECT_EQ ((int) mirror.getChild (expectedValues[i][0])["value"], expectedValues[i][1]) << "record " << i;
    }
}

TEST_F (Synchroniser, FullSyncFollowsTheChangesAlreadyWaiting)
{
    BrowserValueTreeSynchroniser synchroniser (tree, "PARAMETERS", router);
    // Two property records are waiting when the full sync is requested. The event must carry them
    // first and the full sync last, all three together.
    tree.getChild (0).setProperty ("value", 0.25, nullptr);
    tree.getChild (1).setProperty ("value", 0.5, nullptr);
    synchroniser.sendFullSyncCallback();
    waitForEvent();

    const auto changes = changesOf (page.sent.at (0));
    ASSERT_EQ (changes.size(), 3);
    EXPECT_EQ (decode (changes[0]).at (0), 1);
    EXPECT_EQ (decode (changes[1]).at (0), 1);

    const auto fullSync = decode (changes[2]);
    // The full-sync record's first byte differs from the property records', and applying it to an
    // unrelated tree must rebuild the whole tree.
    EXPECT_EQ (fullSync.at (0), 2);
    juce::ValueTree mirror ("Empty");
    ASSERT_TRUE (juce::ValueTreeSynchroniser::applyChange (mirror, fullSync.data(), fullSync.size(), nullptr));
    EXPECT_TRUE (mirror.isEquivalentTo (tree));
}

TEST_F (Synchroniser, RootChangesAndRemovalsHaveTheirRecords)
{
    BrowserValueTreeSynchroniser synchroniser (tree, "PARAMETERS", router);
    tree.setProperty ("v", true, nullptr);
    tree.getChild (2).removeProperty ("id", nullptr);
    tree.sendPropertyChangeMessage ("HOST_SETSTATE_REQUEST"); // announced, never stored
    waitForEvent();

    const auto changes = changesOf (page.sent.at (0));
    ASSERT_EQ (changes.size(), 3);

    auto rootChange = bytesOf ({ 1, 0 });
    appendText (rootChange, "v");
    for (auto byte : { 1, 1, 2 })
        rootChange.push_back ((juce::uint8) byte);

    auto removal = bytesOf ({ 6, 1, 1, 1, 2 });
    appendText (removal, "id");

    auto notification = bytesOf ({ 6, 0 });
    appendText (notification, "HOST_SETSTATE_REQUEST");

    EXPECT_EQ (decode (changes[0]), rootChange);
    EXPECT_EQ (decode (changes[1]), removal);
    EXPECT_EQ (decode (changes[2]), notification);
}

TEST_F (Synchroniser, NothingIsSentAfterDestruction)
{
    {
        BrowserValueTreeSynchroniser synchroniser (tree, "PARAMETERS", router);
        // Queued before destruction yet never sent, so destruction also drops records still
        // waiting.
        tree.getChild (0).setProperty ("value", 1, nullptr);
    }

    // Made after destruction; the pumping below must send nothing for either change.
    tree.getChild (0).setProperty ("value", 2, nullptr);
    TestSupport::pumpMessages (5 * BrowserValueTreeSynchroniser::batchIntervalMs);
    EXPECT_TRUE (page.sent.empty());
}

TEST_F (Synchroniser, ChangesFromAnotherThreadKeepTheirOrderWhileTicksRun)
{
    // Child i % 4 gets value i, so record k must leave child k % 4 holding k; record 5, for
    // example, sets child 1 to 5.
    constexpr int numChanges = 20000;
    BrowserValueTreeSynchroniser synchroniser (tree, "PARAMETERS", router);
    std::atomic<bool> writerDone { false };

    // Only the writer touches the tree; the message thread only runs the synchroniser's ticks.
    std::thread writer ([&]
                        {
                            for (int i = 1; i <= numChanges; ++i)
                                tree.getChild (i % 4).setProperty ("value", i, nullptr);

                            writerDone = true; });

    // The message thread runs ticks while the writer is still working, so records are sent while
    // new ones are being made.
    TestSupport::pumpMessagesUntil ([&]
                                    { return writerDone.load(); },
                                    60000);
    writer.join();
    // Lets the last tick send whatever the writer left behind.
    TestSupport::pumpMessages (3 * BrowserValueTreeSynchroniser::batchIntervalMs);

    // Starting from the final tree does not matter, because each record overwrites one child and
    // the check reads that child right after applying it.
    juce::ValueTree mirror = tree.createCopy();
    auto expected = 1;
    auto outOfOrder = 0;

    for (const auto& event : page.sent)
    {
        for (const auto& change : changesOf (event))
        {
            const auto bytes = decode (change);
            ASSERT_TRUE (juce::ValueTreeSynchroniser::applyChange (mirror, bytes.data(), bytes.size(), nullptr));

            if ((int) mirror.getChild (expected % 4)["value"] != expected)
                ++outOfOrder;

            ++expected;
        }
    }

    // expected starts at 1 and counts the records applied, so the total is expected - 1.
    EXPECT_EQ (expected - 1, numChanges) << "every change arrives once";
    EXPECT_EQ (outOfOrder, 0);
}
