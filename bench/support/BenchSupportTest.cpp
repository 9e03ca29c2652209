// What the benchmarks' verdicts rest on: a late block is put down to the machine only when the
// paced thread overslept, never when the work before it overran; and the process figures count
// what the process really holds.
#include "support/PacedClock.h"
#include "support/ProcessFigures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double period = 0.01;

TEST (PacedClock, OverrunningWorkIsNotALateWakeAndDropsWholePeriods)
{
    PacedClock clock (period);
    clock.waitForNextPeriod();
    std::this_thread::sleep_for (std::chrono::duration<double> (3.5 * period));

    const auto tick = clock.waitForNextPeriod();
    EXPECT_FALSE (tick.wokeLate);
    EXPECT_EQ (tick.wakeDelaySeconds, 0.0);
    EXPECT_GE (tick.droppedPeriods, 2);
    EXPECT_EQ (clock.lateWakes(), 0);
}

TEST (ProcessFigures, CountWhatTheProcessHolds)
{
    const auto descriptors = ProcessFigures::openDescriptors();
    const auto file = open ("/proc/self/status", O_RDONLY);
    ASSERT_GE (file, 0);
    EXPECT_EQ (ProcessFigures::openDescriptors(), descriptors + 1);
    close (file);
    EXPECT_EQ (ProcessFigures::openDescriptors(), descriptors);

    const auto threads = ProcessFigures::threads();
    std::atomic<bool> stop { false };
    std::thread extra ([&] { while (! stop) std::this_thread::sleep_for (std::chrono::milliseconds (1)); });
    EXPECT_EQ (ProcessFigures::threads(), threads + 1);
    stop = true;
    extra.join();

    EXPECT_GT (ProcessFigures::residentMegabytes(), 1.0);
    EXPECT_GT (ProcessFigures::cpuSeconds(), 0.0);
}
} // namespace
