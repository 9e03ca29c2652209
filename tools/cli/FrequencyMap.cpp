#include "FrequencyMap.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float floorDecibels = -160.0f;
}

FrequencyMap::FrequencyMap (juce::AudioFormatReader& reader, juce::int64 length, int slices)
    : binHz (reader.sampleRate / fftSize)
{
    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false);
    const auto channels = (int) reader.numChannels;
    juce::AudioBuffer<float> frames (juce::jmax (1, channels), fftSize);
    std::vector<float> work ((size_t) fftSize * 2);

    // A full-scale sine peaks at the window's sum over two.
    const auto fullScale = (float) fftSize / 4.0f;

    for (int slice = 0; slice < slices; ++slice)
    {
        const auto centre = (juce::int64) (((double) slice + 0.5) * (double) length / slices);
        const auto start = centre - fftSize / 2;

        // Before the start and past the end the signal is silence.
        frames.clear();
        // std:: rather than juce::: juce_dsp's SIMD overloads of jmin and jmax reject 64-bit integers.
        const auto first = std::max<juce::int64> (start, 0);
        const auto last = std::min<juce::int64> (start + fftSize, length);
        if (last > first)
            reader.read (&frames, (int) (first - start), (int) (last - first), first, true, channels > 1);

        std::fill (work.begin(), work.end(), 0.0f);
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::add (work.data(), frames.getReadPointer (channel), fftSize);
        if (channels > 1)
            juce::FloatVectorOperations::multiply (work.data(), 1.0f / (float) channels, fftSize);

        window.multiplyWithWindowingTable (work.data(), (size_t) fftSize);
        fft.performFrequencyOnlyForwardTransform (work.data(), true);

        std::vector<float> sliceLevels ((size_t) fftSize / 2 + 1);
        for (size_t bin = 0; bin < sliceLevels.size(); ++bin)
            sliceLevels[bin] = juce::Decibels::gainToDecibels (work[bin] / fullScale, floorDecibels);
        levels.push_back (std::move (sliceLevels));
    }
}

float FrequencyMap::peakDecibels (int slice, double lowHz, double highHz) const
{
    const auto& bins = levels[(size_t) slice];
    const auto lastBin = (int) bins.size() - 1;
    const auto low = juce::jlimit (0, lastBin, (int) std::ceil (lowHz / binHz));
    const auto high = juce::jlimit (0, lastBin, (int) std::floor (highHz / binHz));

    // Narrower than a bin (low down on a log scale): between the two nearest bins, so the low
    // end shows a gradient rather than blocks.
    if (high < low)
    {
        const auto position = juce::jlimit (0.0, (double) lastBin, 0.5 * (lowHz + highHz) / binHz);
        const auto below = juce::jmin ((int) position, lastBin - 1);
        const auto fraction = (float) (position - below);
        return bins[(size_t) below] + fraction * (bins[(size_t) below + 1] - bins[(size_t) below]);
    }

    return *std::max_element (bins.begin() + low, bins.begin() + high + 1);
}
