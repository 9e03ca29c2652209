#pragma once

#include <juce_core/juce_core.h>

// How the inference thread passes the time offline until the render thread hands over the
// next block. A thread woken from a sleep starts late (on a virtual machine, about as late as a
// small model's call lasts), so it spins first: with the processor's pause hint, looking at the
// clock only every few dozen turns and giving the core away now and then, so that another
// thread that wants it is not shut out. The spin ends once it has lasted longer than most
// model calls; the worker then sleeps on its wake signal, as against a stalled host.
class HandOverSpin
{
public:
    HandOverSpin() noexcept;

    // One turn; false once the spin has lasted its time.
    bool pause() noexcept;

    // The processor's hint that this thread spins: less power, and a sibling thread on the same
    // core runs on. [any thread, the audio thread included]
    static void relax() noexcept;

private:
    // The clock read once, when the spin starts.
    explicit HandOverSpin (juce::int64 start) noexcept;

    static constexpr double spinSeconds = 0.005;
    static constexpr double yieldIntervalSeconds = 50.0e-6;
    static constexpr unsigned turnsPerLook = 64;

    const juce::int64 yieldInterval;
    const juce::int64 spinUntil;
    juce::int64 nextYield;
    unsigned turns = 0;
};
