/*
 * Reads the calling thread's scheduling policy and priority, and places other threads one
 * real-time level below it, never under level 1. followBelow applies this to the calling thread
 * and, when real-time is refused, falls back to a negative nice value. probeRealtimePermission
 * tries SCHED_FIFO on a throwaway thread, so the caller's own scheduling stays untouched.
 * learnFromCallingThread must run before placeBelow or isRealtime can give a real-time answer.
 */
#include "engine/ThreadScheduling.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
std::string policyName (int policy)
{
    return policy == SCHED_RR ? "SCHED_RR" : "SCHED_FIFO";
}

int priorityBelow (int hostPriority)
{
    // A host priority of 50 gives 49, while 1 or below gives 1, so the thread shares the lowest
    // real-time level rather than leaving real-time.
    return hostPriority > 1 ? hostPriority - 1 : 1;
}
} // namespace

int ThreadScheduling::callingThreadId() noexcept
{
    // The kernel thread id, which sched_setscheduler and setpriority take to act on that single
    // thread.
    return (int) syscall (SYS_gettid);
}

bool ThreadScheduling::placeBelow (int threadId) const noexcept
{
    if (threadId <= 0 || ! isRealtime())
        return false;

    sched_param parameters {};
    parameters.sched_priority = priorityBelow (priority);
    return sched_setscheduler ((pid_t) threadId, policy, &parameters) == 0;
}

void ThreadScheduling::learnFromCallingThread() noexcept
{
    sched_param parameters {};
    const auto callingPolicy = sched_getscheduler (0);
    sched_getparam (0, &parameters);
    priority = parameters.sched_priority;
    // A failed sched_getscheduler reads as SCHED_OTHER, so isRealtime answers false.
    policy = callingPolicy < 0 ? SCHED_OTHER : callingPolicy;
}

bool ThreadScheduling::isRealtime() const noexcept
{
    const auto p = policy.load();
    return (p == SCHED_FIFO || p == SCHED_RR) && priority > 0;
}

const char* ThreadScheduling::howToGrant()
{
    return "grant it with a real-time limit for your user (the audio group's rtprio in "
           "/etc/security/limits.d, or rtkit)";
}

ThreadScheduling::Outcome ThreadScheduling::followBelow (const ThreadScheduling& host)
{
    Outcome outcome;
    outcome.description = "normal";

    if (! host.isRealtime())
        return outcome;

    sched_param parameters {};
    parameters.sched_priority = priorityBelow (host.getPriority());
    const auto error = pthread_setschedparam (pthread_self(), host.getPolicy(), &parameters);

    if (error == 0)
    {
        outcome.realtime = true;
        outcome.description = policyName (host.getPolicy()) + " " + std::to_string (parameters.sched_priority);
        return outcome;
    }

    outcome.refusal = "real-time priority for the inference thread was refused (" + std::string (std::strerror (error)) + ")";

    // Second best: ahead of ordinary processes, still below any real-time thread.
    for (const auto nice : { -10, -5 })
    {
        // Tries -10 first, then the milder -5, which a smaller nice limit may still allow.
        if (setpriority (PRIO_PROCESS, (id_t) callingThreadId(), nice) == 0)
        {
            outcome.description = "nice " + std::to_string (nice);
            return outcome;
        }
    }

    return outcome;
}

ThreadScheduling::Permission ThreadScheduling::probeRealtimePermission()
{
    Permission permission;

    std::thread probe ([&permission]
    {
        const auto highest = sched_get_priority_max (SCHED_FIFO);
        // Ask for the lowest level: a user's rtprio limit may allow that and no more.
        sched_param parameters {};
        parameters.sched_priority = 1;
        const auto error = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters);

        if (error != 0)
        {
            permission.explanation = "refused (" + std::string (std::strerror (error)) + ")";
            return;
        }

        permission.allowed = true;
        rlimit limit {};
        // A finite rtprio limit caps the maximum only for a non-root user; with no limit, or as
        // root, the policy's own maximum applies.
        const auto limited = getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && geteuid() != 0;
        permission.maximumPriority = limited ? (int) limit.rlim_cur : highest;
        permission.explanation = "allowed";
    });
    probe.join();

    return permission;
}
