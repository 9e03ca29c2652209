#pragma once

#include <chrono>

// Paces a thread like a sound card: one period per block. Each wait says whether the thread
// itself woke late (the machine did not run it on time), which is told apart from falling
// behind because the previous period's work overran (then there is no sleep to wake late from).
class PacedClock
{
public:
    using Clock = std::chrono::steady_clock;

    // A wake more than this after the period's start counts as the machine's lateness.
    static constexpr double wokeLateSeconds = 0.001;

    explicit PacedClock (double periodSeconds);

    struct Tick
    {
        bool wokeLate = false;     // slept and woke more than wokeLateSeconds late
        double wakeDelaySeconds = 0.0;
        int droppedPeriods = 0;    // whole periods missed by overrunning work, skipped as a card would
    };

    // Sleeps until the next period begins. [the paced thread]
    Tick waitForNextPeriod();

    // Over every wait so far: wakes past wokeLateSeconds, the longest wake delay, periods dropped.
    int lateWakes() const noexcept { return lateWakeCount; }
    double longestWakeDelaySeconds() const noexcept { return longestWakeDelay; }
    int droppedPeriods() const noexcept { return droppedPeriodCount; }

private:
    Clock::duration period;
    Clock::time_point deadline;
    bool started = false;
    int lateWakeCount = 0, droppedPeriodCount = 0;
    double longestWakeDelay = 0.0;
};
