#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Short-time spectra of an audio file, one per time slice: the channels summed, a Hann window,
// levels in dB relative to a full-scale sine. Reads only the windows it needs, so a long file
// costs no more memory than a short one. [any thread]
class FrequencyMap
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;

    // `slices` windows centred on equal parts of the first `length` frames of the reader.
    FrequencyMap (juce::AudioFormatReader& reader, juce::int64 length, int slices);

    int getNumSlices() const { return (int) levels.size(); }

    // The loudest level in dB between two frequencies in one slice.
    float peakDecibels (int slice, double lowHz, double highHz) const;

private:
    std::vector<std::vector<float>> levels; // [slice][bin], bins 0 .. fftSize / 2
    double binHz = 1.0;
};
