#pragma once

#include "BrowserIntegration/PageConnection.h"

#include <vector>

namespace TestSupport
{
// A page without a web view: keeps what the native side sends it.
struct RecordingPage : public tarnwick::BrowserIntegration::PageConnection
{
    void sendMessage (const juce::var& message) override { sent.push_back (message); }

    std::vector<juce::var> sent;
};
} // namespace TestSupport
