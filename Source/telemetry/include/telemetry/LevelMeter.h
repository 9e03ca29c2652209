#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// Peak and RMS levels of up to two channels: measured on the audio thread, read by one reader
// (the telemetry sender on the message thread) about 30 times a second. Each read covers the
// samples measured since the previous read.
class LevelMeter
{
public:
    static constexpr int maxChannels = 2;

    struct Reading
    {
        int numChannels = 0;
        std::array<float, maxChannels> peak {}; // linear: the largest magnitude since the last read
        std::array<float, maxChannels> rms {};  // linear: over the samples since the last read
        juce::int64 samples = 0;                // per channel, since the last read
    };

    // Real-time safe: no lock, no allocation, no wait. Channels beyond the second are ignored.
    // [audio thread]
    void measure (const float* const* channels, int numChannels, int numSamples) noexcept;

    // [the one reader thread]
    Reading read() noexcept;

private:
    struct Channel
    {
        std::atomic<float> peak { 0.0f };         // audio thread raises it, the reader takes it back to 0
        std::atomic<double> sumOfSquares { 0.0 }; // running total, audio thread only; the reader takes differences
    };

    std::array<Channel, maxChannels> channels;
    std::atomic<juce::int64> samplesMeasured { 0 }; // running total per channel, audio thread only
    std::atomic<int> channelCount { 0 };            // audio thread
    // Odd while the audio thread updates the running totals, so the reader can take them as a
    // consistent set without a lock.
    std::atomic<juce::uint32> totalsVersion { 0 };

    // The totals at the previous read. [reader thread]
    std::array<double, maxChannels> sumOfSquaresRead {};
    juce::int64 samplesRead = 0;
};
