#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::BrowserIntegration
{
// Opening an address from the page in the user's default browser or mail program.
struct SystemBrowser
{
    // The address to open, or the empty text when the page may not open it: only http, https and
    // mailto addresses pass; "user@host" (an at sign and no colon) becomes "mailto:user@host".
    // Control characters are refused. Pure, any thread.
    static juce::String allowedAddress (const juce::String& text);

    // Hands the address to xdg-open as one argument, never through a shell, without waiting
    // for the browser. True when xdg-open was started. [message thread]
    static bool launch (const juce::String& address);
};
} // namespace tarnwick::BrowserIntegration
