#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Delay of one channel's dry signal by whole samples, up to length - 1. Real-time safe.
class DelayLine
{
public:
    explicit DelayLine (int lengthInSamples = 96000);

    // Replaces each of count samples, in place, with the one delaySamples samples earlier
    // (0 <= delaySamples < length). [audio thread]
    void process (float* samples, int count, int delaySamples) noexcept;

    // Write index 0, every sample 0. [worker thread, audio thread held off]
    void clear() noexcept;

    int getLength() const noexcept { return length; }

private:
    int length;
    std::vector<float> buffer;
    int writeIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayLine)
};
