#pragma once

#include <juce_core/juce_core.h>

#include <sched.h>

// Offline, in the lowest-latency mode, the host's render thread and the inference thread take
// turns: one waits while the other works. A turn woken across cores starts tens of
// microseconds late on a virtual machine, and a second busy core can slow the model's call by
// a third where the host shares its cores; on the render thread's own core a turn is a plain
// switch. So the render thread stays on its core while it plays a block (ScopedCoreHold), the
// inference thread moves itself to that core, and back to every core it had when it leaves
// that mode. [inference thread]
class CoreSharing
{
public:
    // Runs the calling thread on core alone, if the system allows. A core refused once is not
    // asked for again until another one is followed.
    void follow (int core) noexcept;

    // Gives the calling thread back the cores it had before it first followed.
    void release() noexcept;

    bool isFollowing() const noexcept { return followed >= 0; }

private:
    cpu_set_t ownCores {};
    bool ownCoresKnown = false;
    int followed = -1;
    int refused = -1;
};

// Keeps the calling thread on the core it runs on for the object's life, then gives it back the
// cores it had. Otherwise a thread woken while another runs on its core is woken on an idle
// one, and the two would chase each other from core to core. [render thread, offline]
class ScopedCoreHold
{
public:
    explicit ScopedCoreHold (bool wanted) noexcept;
    ~ScopedCoreHold();

    // The core held, -1 when none.
    int getCore() const noexcept { return core; }

private:
    cpu_set_t ownCores {};
    int core = -1;
    bool mustRestore = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedCoreHold)
};
