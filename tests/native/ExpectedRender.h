#pragma once

#include "engine/WetHighPass.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ExpectedRender
{
// The processor's output for a model that plays its input `delay` samples late, computed sample
// by sample the way the engine does it: the controls and the fade start at their values (the
// first block after a prepare has nothing to ramp from), the wet high-pass, the dry delay. Unity
// input and output gain.
inline juce::AudioBuffer<float> expectedRender (const juce::AudioBuffer<float>& input, double sampleRate, int delay, float wet, float dry)
{
    const auto samples = input.getNumSamples();
    juce::AudioBuffer<float> expected (input.getNumChannels(), samples);

    for (int channel = 0; channel < input.getNumChannels(); ++channel)
    {
        WetHighPass highPass;
        highPass.setSampleRate (sampleRate);
        const auto* x = input.getReadPointer (channel);

        for (int n = 0; n < samples; ++n)
        {
            const auto modelOut = n >= delay ? x[n - delay] : 0.0f;
            const auto drySample = n >= delay ? dry * x[n - delay] : 0.0f;
            auto mixed = highPass.process (modelOut * wet);
            mixed += drySample;
            expected.setSample (channel, n, mixed);
        }
    }

    return expected;
}

} // namespace ExpectedRender
