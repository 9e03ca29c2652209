#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// The plug-in's bypass that keeps time: bypassed, the output is the block's input delayed by the
// latency in force, so a host's delay compensation still matches what plays. Going in and out
// crossfades equal-power over 50 ms between the processed output and that delayed input. Keeps
// its own copy of the input (the processed block overwrites the buffer). Real-time safe: the
// delay line is sized by prepare.
class BypassCrossfade
{
public:
    static constexpr double fadeSeconds = 0.05;

    BypassCrossfade();

    // Sizes the delay line for delays up to maxDelaySamples with blocks of up to blockSize (larger
    // ones still play, with the delay held to what the line can give) and the fade for this rate.
    // Clears the history and ends any fade where the bypass then stood. [audio stopped]
    void prepare (double sampleRate, int maxDelaySamples, int blockSize);

    // Keeps the block's input, before anything changes the buffer. [audio thread]
    void keepInput (const float* const* channels, int numChannels, int numSamples) noexcept;

    // Mixes the processed block with the kept input delayed by delaySamples, following the
    // bypass with the fade. Leaves the block untouched while the bypass is off and still.
    // [audio thread, after keepInput for the same block]
    void mix (float* const* channels, int numChannels, int numSamples, bool bypassed, int delaySamples) noexcept;

    // The gains at a fade position from 0 (processed) to 1 (bypassed): equal power.
    static float processedGain (double position) noexcept;
    static float bypassGain (double position) noexcept;

    int getFadeSamples() const noexcept { return fadeSamples; }

private:
    std::array<std::vector<float>, 2> history;
    int length = 0;
    int writeIndex = 0; // where keepInput writes next
    int blockStart = 0; // where it wrote the current block's first sample
    int fadeSamples = 1;
    int position = 0;   // 0 .. fadeSamples: how far towards the bypass

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassCrossfade)
};
