/*
 * Holds a deadline one period ahead: an early caller sleeps to it and has its wake delay measured,
 * while a late one skips whole periods.
 */
#include "PacedClock.h"

#include <algorithm>
#include <thread>

PacedClock::PacedClock (double periodSeconds)
    : period (std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (periodSeconds)))
{
}

PacedClock::Tick PacedClock::waitForNextPeriod()
{
    Tick tick;
    auto now = Clock::now();

    if (! started)
    {
        started = true;
        deadline = now;
    }

    if (now < deadline)
    {
        std::this_thread::sleep_until (deadline);
        now = Clock::now();
        tick.wakeDelaySeconds = std::chrono::duration<double> (now - deadline).count();
        tick.wokeLate = tick.wakeDelaySeconds > wokeLateSeconds;
    }
    else if (now - deadline >= period)
    {
        // The work overran by whole periods: a card would have dropped them.
        tick.droppedPeriods = (int) ((now - deadline) / period);
        // E.g. with a 10 ms period, the first wait at t0 sets the deadline to t0+10; work lasting
        // until t0+35 leaves it 25 ms behind, so 2 periods drop and the deadline moves to t0+30,
        // then to t0+40 below.
        deadline += tick.droppedPeriods * period;
    }

    lateWakeCount += tick.wokeLate ? 1 : 0;
    droppedPeriodCount += tick.droppedPeriods;
    longestWakeDelay = std::max (longestWakeDelay, tick.wakeDelaySeconds);
    deadline += period;
    return tick;
}
