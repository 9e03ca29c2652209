#include "engine/CoreSharing.h"

namespace
{
bool isCoreNumber (int core) noexcept
{
    return core >= 0 && core < CPU_SETSIZE;
}

// Runs the calling thread on the one core; false when the system refused.
bool runOnlyOn (int core) noexcept
{
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET ((size_t) core, &one);
    return sched_setaffinity (0, sizeof (one), &one) == 0;
}
} // namespace

void CoreSharing::follow (int core) noexcept
{
    if (! isCoreNumber (core) || core == followed || core == refused)
        return;

    if (! ownCoresKnown)
        ownCoresKnown = sched_getaffinity (0, sizeof (ownCores), &ownCores) == 0;

    // A core outside the ones this thread may use (a cpuset, the host's own pinning) is left alone.
    if (ownCoresKnown && CPU_ISSET ((size_t) core, &ownCores) && runOnlyOn (core))
    {
        followed = core;
        refused = -1;
    }
    else
    {
        refused = core;
    }
}

void CoreSharing::release() noexcept
{
    if (followed < 0)
        return;

    sched_setaffinity (0, sizeof (ownCores), &ownCores);
    ownCoresKnown = false; // read again at the next follow: the cores allowed may have changed
    followed = -1;
    refused = -1;
}

ScopedCoreHold::ScopedCoreHold (bool wanted) noexcept
{
    if (! wanted)
        return;

    const auto current = sched_getcpu();

    if (! isCoreNumber (current) || sched_getaffinity (0, sizeof (ownCores), &ownCores) != 0)
        return;

    // A host that pinned its thread to this one core needs nothing more.
    if (CPU_COUNT (&ownCores) == 1)
    {
        core = current;
        return;
    }

    mustRestore = runOnlyOn (current);
    core = mustRestore ? current : -1;
}

ScopedCoreHold::~ScopedCoreHold()
{
    if (mustRestore)
        sched_setaffinity (0, sizeof (ownCores), &ownCores);
}
