#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwick::BrowserIntegration
{
// What the event router needs of the page: a way to send it one message, and the callback that
// receives the page's messages. BrowserComponent is the real one; tests and the page harness
// connect the router to a page without a web view.
class PageConnection
{
public:
    virtual ~PageConnection() = default;

    // [message thread] Delivers one message (an object with "eventType" and "data") to the page.
    virtual void sendMessage (const juce::var& message) = 0;

    // [message thread] Called with every message from the page. Set by the router.
    std::function<void (juce::var)> onMessage;
};
} // namespace tarnwick::BrowserIntegration
