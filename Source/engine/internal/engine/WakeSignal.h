#pragma once

#include <juce_core/juce_core.h>

#include <semaphore.h>

// Wakes one waiting thread without a lock: post() is an atomic increment plus, when someone
// waits, one futex wake, so the audio thread may call it. A post while one is still pending is
// dropped, so a thread that never waits cannot make the count grow.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    // [any thread, the audio thread included]
    void post() noexcept;

    // Waits until posted or until the time has passed; true when posted. A pending post is
    // taken at once. [one waiting thread]
    bool waitFor (int microseconds) noexcept;

private:
    sem_t semaphore;

    JUCE_DECLARE_NON_COPYABLE (WakeSignal)
};
