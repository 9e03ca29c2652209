#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// Reads standard input line by line on a thread of its own, so the message loop keeps running
// while the caller is silent.
class StdinLineReader
{
public:
    StdinLineReader();
    ~StdinLineReader();

    // The next line, nothing when none arrived within the time, or endOfInput.
    enum class Status
    {
        line,
        nothingYet,
        endOfInput
    };
    Status next (std::string& line, int timeoutMs);

private:
    void run();

    std::mutex mutex;
    std::condition_variable available;
    std::deque<std::string> lines;
    bool finished = false;
    std::thread reader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StdinLineReader)
};
