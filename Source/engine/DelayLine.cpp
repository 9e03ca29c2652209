/*
 * Delays a block of samples in place through a circular buffer that is length samples long.
 */
#include "engine/DelayLine.h"

#include <algorithm>

DelayLine::DelayLine (int lengthInSamples)
    : length (lengthInSamples), buffer ((size_t) lengthInSamples, 0.0f)
{
}

void DelayLine::process (float* samples, int count, int delaySamples) noexcept
{
    jassert (delaySamples >= 0 && delaySamples < length);

    for (int n = 0; n < count; ++n)
    {
        // The sample is written before the read, so a delay of 0 returns the sample just written,
        // and length 4 with writeIndex 1 and delay 3 reads index 2.
        auto readIndex = writeIndex - delaySamples;

        if (readIndex < 0)
            readIndex += length;

        buffer[(size_t) writeIndex] = samples[n];
        samples[n] = buffer[(size_t) readIndex];

        if (++writeIndex == length)
            writeIndex = 0;
    }
}

void DelayLine::clear() noexcept
{
    writeIndex = 0;
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}
