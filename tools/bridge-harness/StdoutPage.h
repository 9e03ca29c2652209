#pragma once

#include "BrowserIntegration/PageConnection.h"

// The page as the harness's caller sees it: every message that the page's
// receiveMessageFromJuce would receive is written to standard output as one line of JSON.
class StdoutPage : public tarnwick::BrowserIntegration::PageConnection
{
public:
    StdoutPage() = default;

    // [message thread]
    void sendMessage (const juce::var& message) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StdoutPage)
};
