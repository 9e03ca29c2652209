/*
 * Mirrors one value tree into the page in batches. Each change record from the framework's
 * value-tree synchroniser is turned into Base64 text and queued under pendingLock, possibly from
 * any thread. A timer on the message thread then takes the whole queue and sends it through the
 * router as one event. The timer runs only while records keep arriving.
 */
#include "BrowserIntegration/BrowserValueTreeSynchroniser.h"

namespace tarnwick::BrowserIntegration
{
BrowserValueTreeSynchroniser::BrowserValueTreeSynchroniser (const juce::ValueTree& tree,
                                                            const juce::String& treeIdToUse,
                                                            BrowserEventRouter& routerToUse)
    : juce::ValueTreeSynchroniser (tree), treeId (treeIdToUse), router (routerToUse)
{
}

BrowserValueTreeSynchroniser::~BrowserValueTreeSynchroniser()
{
    // The timer is stopped before the queue is cleared, so no batch goes out from an object being
    // destroyed.
    stopTimer();

    const juce::ScopedLock lock (pendingLock);
    pendingChanges.clear();
}

void BrowserValueTreeSynchroniser::stateChanged (const void* encodedChange, size_t encodedChangeSize)
{
    auto text = juce::Base64::toBase64 (encodedChange, encodedChangeSize);

    {
        const juce::ScopedLock lock (pendingLock);
        pendingChanges.add (std::move (text));
    }

    // The batch goes out one interval after its first change; with nothing to send the timer
    // stops, so an idle page costs no wake-ups.
    if (! isTimerRunning())
        startTimer (batchIntervalMs);
}

bool BrowserValueTreeSynchroniser::hasPendingChanges() const
{
    const juce::ScopedLock lock (pendingLock);
    return ! pendingChanges.isEmpty();
}

void BrowserValueTreeSynchroniser::timerCallback()
{
    juce::StringArray changes;

    {
        const juce::ScopedLock lock (pendingLock);

        // A tick with nothing queued ends the timer; the next stateChanged starts it again.
        if (pendingChanges.isEmpty())
        {
            stopTimer();
            return;
        }

        // The swap empties the queue in one step, so records queued during the emit form the next
        // batch. The event is built outside the lock, so threads changing the tree never wait on
        // the router.
        changes.swapWith (pendingChanges);
    }

    // The var that wraps it holds a reference to the object, so the object lives as long as the
    // event data does.
    auto* data = new juce::DynamicObject();
    data->setProperty ("treeId", treeId);
    data->setProperty ("changes", juce::var (changes));
    router.emitEvent ("valueTreeStateChange", juce::var (data));
}
} // namespace tarnwick::BrowserIntegration
