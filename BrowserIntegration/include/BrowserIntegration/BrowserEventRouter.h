#pragma once

#include "BrowserIntegration/PageConnection.h"

#include <functional>
#include <unordered_map>
#include <vector>

namespace tarnwick::BrowserIntegration
{
// Runs the handlers registered for a page message's "eventType", and sends native events to the
// page as {"eventType", "data"}. Malformed messages and unknown event types are dropped silently.
class BrowserEventRouter
{
public:
    using Handler = std::function<void (juce::var data)>;

    // [message thread] Takes over the page's message callback.
    explicit BrowserEventRouter (PageConnection& page);
    ~BrowserEventRouter();

    // [message thread] Handlers of one event type run in the order they were added.
    void addListener (const juce::String& eventType, Handler handler);

    // [message thread] Sends one message now; it is lost when the page is not ready.
    void emitEvent (const juce::String& eventType, const juce::var& data);

    // [message thread] Called with every page message.
    void handleMessage (juce::var message);

    // [message thread] The event types with handlers, in the order of their first handler.
    const juce::StringArray& getEventTypes() const noexcept { return eventTypes; }
    // [message thread]
    size_t getNumHandlers (const juce::String& eventType) const;

private:
    std::unordered_map<juce::String, std::vector<Handler>> listeners;
    juce::StringArray eventTypes;
    PageConnection& browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserEventRouter)
};
} // namespace tarnwick::BrowserIntegration
