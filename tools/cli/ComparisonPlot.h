#pragma once

#include <juce_core/juce_core.h>

// The picture `render --plot` writes: the input and the output of a render side by side, each
// as a waveform over a spectrogram, on the same scales so that the two compare at a glance.
// Drawn in software with the framework's graphics; needs no display. [main thread]
class ComparisonPlot
{
public:
    static constexpr int width = 1200;
    static constexpr int height = 800;

    // Whether a picture can go there, told before a render spends its time.
    static juce::Result checkTarget (const juce::File& png);

    // Reads both audio files (the output's length is the time span of both) and writes the PNG.
    static juce::Result write (const juce::File& input, const juce::File& output, const juce::String& title, const juce::File& png);
};
