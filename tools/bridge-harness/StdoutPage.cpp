#include "StdoutPage.h"

#include <cstdio>

void StdoutPage::sendMessage (const juce::var& message)
{
    // One line per message (the writer escapes line breaks inside texts), flushed at once so a
    // caller waiting for an answer sees it.
    const auto line = juce::JSON::toString (message, true, 15) + "\n";
    std::fputs (line.toRawUTF8(), stdout);
    std::fflush (stdout);
}
