#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Fractional delay of one channel's dry signal, up to length - 1 samples, with linear
// interpolation between the two neighbouring samples. Real-time safe.
class DelayLine
{
public:
    explicit DelayLine (int lengthInSamples = 96000);

    // Writes one sample and returns the one delaySamples calls earlier (0 <= delay < length).
    // [audio thread]
    float process (float sample, float delaySamples) noexcept;

    // Write index 0, every sample 0. [worker thread, audio thread held off]
    void clear() noexcept;

    int getLength() const noexcept { return length; }

private:
    float gain = 1.0f;
    int length;
    std::vector<float> buffer;
    int writeIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayLine)
};
