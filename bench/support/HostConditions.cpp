#include "HostConditions.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace HostConditions
{
bool makeCallingThreadRealtime() noexcept
{
    sched_param parameters {};
    parameters.sched_priority = audioThreadPriority;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
}

namespace
{
double monotonicSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

StolenTime::StolenTime()
    : stolenAtStart (stolenSeconds()), startedSeconds (monotonicSeconds())
{
}

double StolenTime::share() const
{
    const auto cores = (double) sysconf (_SC_NPROCESSORS_ONLN);
    const auto elapsed = monotonicSeconds() - startedSeconds;
    return elapsed > 0.0 && cores > 0.0 ? (stolenSeconds() - stolenAtStart) / (elapsed * cores) : 0.0;
}

double StolenTime::stolenSeconds()
{
    // The first line of /proc/stat sums all cores: "cpu user nice system idle iowait irq softirq steal ...".
    std::ifstream stat ("/proc/stat");
    std::string label;
    double fields[8] {};
    stat >> label;
    for (auto& field : fields)
        stat >> field;
    return stat && label == "cpu" ? fields[7] / (double) sysconf (_SC_CLK_TCK) : 0.0;
}

BusyMachine::BusyMachine()
{
    const auto parent = getpid();
    const auto cores = sysconf (_SC_NPROCESSORS_ONLN);

    for (long core = 0; core < cores; ++core)
    {
        const auto child = fork();

        if (child == 0)
        {
            // Only async-signal-safe calls here: the parent has threads. A thread forks at its
            // own scheduling, so the child drops to normal explicitly.
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit (0);
            sched_param normal {};
            sched_setscheduler (0, SCHED_OTHER, &normal);
            for (volatile unsigned long spin = 0;; spin = spin + 1)
            {
            }
        }

        if (child > 0)
            children.push_back (child);
    }
}

BusyMachine::~BusyMachine()
{
    for (const auto child : children)
        kill (child, SIGKILL);

    for (const auto child : children)
        waitpid (child, nullptr, 0);
}
} // namespace HostConditions
