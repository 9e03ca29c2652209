#pragma once

#include "BrowserIntegration/BrowserEventRouter.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace tarnwick::BrowserIntegration
{
// Mirrors one value tree into the page: every change record of the framework's synchroniser is
// queued as Base64 text, and every 16 ms what has been queued goes out, in order, as one
// "valueTreeStateChange" event {"treeId", "changes"}.
class BrowserValueTreeSynchroniser : public juce::ValueTreeSynchroniser,
                                     private juce::Timer
{
public:
    // [message thread]
    BrowserValueTreeSynchroniser (const juce::ValueTree& tree, const juce::String& treeId, BrowserEventRouter& router);
    // [message thread] Unsent changes are dropped.
    ~BrowserValueTreeSynchroniser() override;

    // [any thread: whichever changed the tree] Queues one change record.
    void stateChanged (const void* encodedChange, size_t encodedChangeSize) override;

    // [any thread] True while change records wait for the next batch.
    bool hasPendingChanges() const;

    static constexpr int batchIntervalMs = 16;

private:
    // [message thread]
    void timerCallback() override;

    const juce::String treeId;
    mutable juce::CriticalSection pendingLock;
    juce::StringArray pendingChanges; // written by any thread, taken by the message thread; under pendingLock
    BrowserEventRouter& router;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserValueTreeSynchroniser)
};
} // namespace tarnwick::BrowserIntegration
