#include "engine/DelayLine.h"

#include <algorithm>
#include <cmath>

DelayLine::DelayLine (int lengthInSamples)
    : length (lengthInSamples), buffer ((size_t) lengthInSamples, 0.0f)
{
}

float DelayLine::process (float sample, float delaySamples) noexcept
{
    const auto whole = (int) std::floor (delaySamples);
    auto readIndex = writeIndex - whole - 1;

    if (readIndex < 0)
        readIndex += length;

    const auto newerIndex = readIndex + 1 == length ? 0 : readIndex + 1;

    buffer[(size_t) writeIndex] = sample;
    const auto newer = buffer[(size_t) newerIndex];
    const auto older = buffer[(size_t) readIndex];

    if (++writeIndex == length)
        writeIndex = 0;

    const auto fraction = delaySamples - (float) whole;
    return ((1.0f - fraction) * newer + fraction * older) * gain;
}

void DelayLine::clear() noexcept
{
    writeIndex = 0;
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}
