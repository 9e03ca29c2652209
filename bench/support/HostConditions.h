#pragma once

#include <sys/types.h>

#include <vector>

// The conditions a host's audio thread meets: the real-time priority a DAW gives it, and a
// machine busy with ordinary work.
namespace HostConditions
{
// What a DAW's audio thread typically gets; the engine's worker follows one step below it.
constexpr int audioThreadPriority = 70;

// Gives the calling thread SCHED_FIFO at audioThreadPriority; where the system refuses, the
// thread stays as it was and this says false.
bool makeCallingThreadRealtime() noexcept;

// The share of all cores' time the hypervisor gave to others while this lived: time the
// machine's threads, real-time or not, could not run. 0 on bare metal.
class StolenTime
{
public:
    StolenTime();
    double share() const;

private:
    static double stolenSeconds();
    double stolenAtStart;
    double startedSeconds;
};

// One busy process per core at normal priority, spinning until this goes (or this process
// dies: the kernel ends them then).
class BusyMachine
{
public:
    BusyMachine();
    ~BusyMachine();

    int processes() const noexcept { return (int) children.size(); }

private:
    std::vector<pid_t> children;

    BusyMachine (const BusyMachine&) = delete;
    BusyMachine& operator= (const BusyMachine&) = delete;
};
} // namespace HostConditions
