#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The one way the engine tells the user that a model failed to load. By default an
// asynchronous alert window on the message thread (none without a display); tests replace the
// presenter to observe it.
namespace ModelLoadAlert
{
using Presenter = std::function<void (const juce::String& title, const juce::String& message)>;

// Shows the alert on the message thread. [any thread]
void show (const juce::String& message);

// Replaces the presenter (an empty one restores the alert window); returns the previous one.
Presenter setPresenter (Presenter newPresenter);

extern const juce::String title;
} // namespace ModelLoadAlert
