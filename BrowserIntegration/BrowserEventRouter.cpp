/*
 * Dispatches messages from a page connection to handlers registered per event type, and wraps
 * outgoing events in an object with "eventType" and "data" properties. The constructor takes over
 * the connection's onMessage, so every incoming message reaches handleMessage. Messages that are
 * not objects, are arrays or lack "eventType" are ignored.
 */
#include "BrowserIntegration/BrowserEventRouter.h"

namespace tarnwick::BrowserIntegration
{
namespace
{
    const juce::Identifier eventTypeKey { "eventType" };
    const juce::Identifier dataKey { "data" };
} // namespace

BrowserEventRouter::BrowserEventRouter (PageConnection& page)
    : browser (page)
{
    browser.onMessage = [this] (juce::var message)
    { handleMessage (std::move (message)); };
}

BrowserEventRouter::~BrowserEventRouter() = default;

void BrowserEventRouter::addListener (const juce::String& eventType, Handler handler)
{
    // operator[] creates an empty list for a new type, so eventTypes records each type once, on
    // its first handler.
    auto& handlers = listeners[eventType];

    if (handlers.empty())
        eventTypes.add (eventType);

    handlers.push_back (std::move (handler));
}

size_t BrowserEventRouter::getNumHandlers (const juce::String& eventType) const
{
    const auto entry = listeners.find (eventType);
    return entry == listeners.end() ? 0 : entry->second.size();
}

void BrowserEventRouter::emitEvent (const juce::String& eventType, const juce::var& data)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (eventTypeKey, eventType);
    object->setProperty (dataKey, data);
    browser.sendMessage (juce::var (object));
}

void BrowserEventRouter::handleMessage (juce::var message)
{
    auto* object = message.getDynamicObject();

    if (object == nullptr || message.isArray() || ! object->hasProperty (eventTypeKey))
        return;

    const auto entry = listeners.find (object->getProperty (eventTypeKey).toString());

    if (entry == listeners.end())
        return;

    // By index: a handler may add handlers (the list may grow) without breaking the loop.
    auto& handlers = entry->second;

    for (size_t i = 0; i < handlers.size(); ++i)
    {
        // The handler is copied because a push_back that reallocates the vector would destroy the
        // one being run.
        auto handler = handlers[i];
        // Each handler gets its own clone of the data, so one handler changing it cannot affect
        // the next.
        handler (object->getProperty (dataKey).clone());
    }
}
} // namespace tarnwick::BrowserIntegration
