/*
 * Gathers lines of standard input on a thread started by the constructor, into a queue guarded by
 * the mutex, and hands them out through next, which waits on the condition variable for at most
 * the timeout. The reader thread sets finished at end of input and notifies; the destructor joins
 * it.
 */
#include "StdinLineReader.h"

#include <iostream>

StdinLineReader::StdinLineReader()
    : reader ([this]
              { run(); })
{
}

StdinLineReader::~StdinLineReader()
{
    // The harness only quits after end of input, so the thread has returned or soon will.
    if (reader.joinable())
        reader.join();
}

StdinLineReader::Status StdinLineReader::next (std::string& line, int timeoutMs)
{
    std::unique_lock<std::mutex> scope (mutex);
    available.wait_for (scope, std::chrono::milliseconds (timeoutMs), [this]
                        { return finished || ! lines.empty(); });

    // Queued lines go out before endOfInput is reported, so no line that arrived before end of
    // input is lost.
    if (! lines.empty())
    {
        line = std::move (lines.front());
        lines.pop_front();
        return Status::line;
    }

    return finished ? Status::endOfInput : Status::nothingYet;
}

void StdinLineReader::run()
{
    std::string line;

    while (std::getline (std::cin, line))
    {
        const std::lock_guard<std::mutex> scope (mutex);
        lines.push_back (std::move (line));
        available.notify_one();
    }

    const std::lock_guard<std::mutex> scope (mutex);
    finished = true;
    available.notify_one();
}
