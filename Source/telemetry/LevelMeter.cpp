#include "telemetry/LevelMeter.h"

#include <cmath>
#include <thread>

// The audio thread must never wait on these.
static_assert (std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free
               && std::atomic<juce::int64>::is_always_lock_free);

void LevelMeter::measure (const float* const* channelData, int numChannels, int numSamples) noexcept
{
    const auto count = juce::jlimit (0, maxChannels, numChannels);
    std::array<double, maxChannels> blockSums {};

    for (int channel = 0; channel < count; ++channel)
    {
        const auto* samples = channelData[channel];

        // Side by side in lanes, which the compiler keeps in vector registers: one running sum
        // would make each sample wait for the one before.
        constexpr int lanes = 4;
        std::array<float, lanes> peaks {};
        std::array<double, lanes> sums {};
        int n = 0;

        for (; n + lanes <= numSamples; n += lanes)
            for (int lane = 0; lane < lanes; ++lane)
            {
                const auto magnitude = std::abs (samples[n + lane]);
                peaks[(size_t) lane] = juce::jmax (peaks[(size_t) lane], magnitude);
                sums[(size_t) lane] += (double) magnitude * magnitude;
            }

        for (int lane = 0; n < numSamples; ++n, ++lane)
        {
            const auto magnitude = std::abs (samples[n]);
            peaks[(size_t) lane] = juce::jmax (peaks[(size_t) lane], magnitude);
            sums[(size_t) lane] += (double) magnitude * magnitude;
        }

        const auto blockPeak = juce::jmax (juce::jmax (peaks[0], peaks[1]), juce::jmax (peaks[2], peaks[3]));
        blockSums[(size_t) channel] = (sums[0] + sums[1]) + (sums[2] + sums[3]);

        // The reader may take the peak back to 0 at any moment: raise it only by a swap that
        // sees what is there now.
        auto& peak = channels[(size_t) channel].peak;
        auto current = peak.load();
        while (blockPeak > current && ! peak.compare_exchange_weak (current, blockPeak))
        {
        }
    }

    const auto version = totalsVersion.load();
    totalsVersion.store (version + 1);

    for (int channel = 0; channel < count; ++channel)
    {
        auto& total = channels[(size_t) channel].sumOfSquares;
        total.store (total.load() + blockSums[(size_t) channel]);
    }

    samplesMeasured.store (samplesMeasured.load() + numSamples);
    channelCount.store (count);
    totalsVersion.store (version + 2);
}

LevelMeter::Reading LevelMeter::read() noexcept
{
    std::array<double, maxChannels> sums {};
    juce::int64 samples = 0;
    int count = 0;

    // The audio thread's update is a handful of stores: it is over by the next try unless that
    // thread was pre-empted in the middle of it.
    for (int attempt = 0;; ++attempt)
    {
        const auto before = totalsVersion.load();

        if ((before & 1u) == 0)
        {
            for (size_t channel = 0; channel < sums.size(); ++channel)
                sums[channel] = channels[channel].sumOfSquares.load();
            samples = samplesMeasured.load();
            count = channelCount.load();

            if (totalsVersion.load() == before)
                break;
        }

        if (attempt > 100)
            std::this_thread::yield();
    }

    Reading reading;
    reading.numChannels = count;
    reading.samples = samples - samplesRead;

    for (size_t channel = 0; channel < sums.size(); ++channel)
    {
        reading.peak[channel] = channels[channel].peak.exchange (0.0f);
        const auto sum = juce::jmax (0.0, sums[channel] - sumOfSquaresRead[channel]);
        reading.rms[channel] = reading.samples > 0 ? (float) std::sqrt (sum / (double) reading.samples) : 0.0f;
        sumOfSquaresRead[channel] = sums[channel];
    }

    samplesRead = samples;
    return reading;
}
