#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Running the message loop from a test, which owns the message thread. Header-only: the plug-in
// host test builds its own copy of the framework and links nothing else of ours.
namespace TestSupport
{
// Runs the message loop until the condition holds or the time-out passes; true when it held.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace TestSupport
