#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::BrowserIntegration
{
// What the web view needs to start: the helper program that runs GTK and WebKit.
struct WebViewPreferences
{
    juce::File helperProgram;

    // The helper where this program carries it (beside the Standalone, or in the plug-in bundle).
    static WebViewPreferences forThisProgram();

    WebViewPreferences withHelperProgram (const juce::File& program) const
    {
        auto copy = *this;
        copy.helperProgram = program;
        return copy;
    }
};
} // namespace tarnwick::BrowserIntegration
