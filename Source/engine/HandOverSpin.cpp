/*
 * Paces a bounded busy wait: each pause() gives the CPU a spin hint, reads the clock only every
 * turnsPerLook turns, yields the thread once per yieldInterval and returns false once spinSeconds
 * have passed since construction, so callers loop while it returns true.
 */
#include "engine/HandOverSpin.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

HandOverSpin::HandOverSpin() noexcept
    : HandOverSpin (juce::Time::getHighResolutionTicks())
{
}

HandOverSpin::HandOverSpin (juce::int64 start) noexcept
    : yieldInterval (juce::Time::secondsToHighResolutionTicks (yieldIntervalSeconds)),
      spinUntil (start + juce::Time::secondsToHighResolutionTicks (spinSeconds)),
      nextYield (start + yieldInterval)
{
}

void HandOverSpin::relax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile ("yield");
#endif
}

bool HandOverSpin::pause() noexcept
{
    relax();

    // Only every turnsPerLook-th turn reads the clock; the other turns return true at once.
    if ((++turns % turnsPerLook) != 0)
        return true;

    const auto now = juce::Time::getHighResolutionTicks();

    if (now > spinUntil)
        return false;

    if (now >= nextYield)
    {
        std::this_thread::yield();
        nextYield = now + yieldInterval;
    }

    return true;
}
