/*
 * Wakes one waiting thread through a POSIX semaphore: post leaves at most one wake pending, and
 * waitFor blocks until a post or a monotonic timeout.
 */
#include "engine/WakeSignal.h"

#include <cerrno>
#include <ctime>

WakeSignal::WakeSignal()
{
    sem_init (&semaphore, 0, 0);
}

WakeSignal::~WakeSignal()
{
    sem_destroy (&semaphore);
}

void WakeSignal::post() noexcept
{
    // Two posters racing past the check leave one spare wake, which only costs a look.
    int value = 0;
    if (sem_getvalue (&semaphore, &value) == 0 && value > 0)
        return;

    sem_post (&semaphore);
}

bool WakeSignal::waitFor (int microseconds) noexcept
{
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    // Carries whole seconds: a tv_nsec of 999000000 plus 2000 microseconds is 1001000000 ns, which
    // becomes one second and 1000000 ns.
    const auto nanoseconds = deadline.tv_nsec + (long long) juce::jmax (0, microseconds) * 1000;
    deadline.tv_sec += (time_t) (nanoseconds / 1000000000);
    deadline.tv_nsec = (long) (nanoseconds % 1000000000);

    for (;;)
    {
        if (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline) == 0)
            return true;

        // An interrupting signal retries against the same absolute deadline; a timeout returns
        // false.
        if (errno != EINTR)
            return false;
    }
}
