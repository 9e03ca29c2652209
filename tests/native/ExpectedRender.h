#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace ExpectedRender
{
using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// The processor's output for a model that plays its input `delay` samples late, computed sample
// by sample the way the engine does it: control ramps from zero, the 200 ms fade-in, the wet
// high-pass, the dry delay. Unity input and output gain.
inline juce::AudioBuffer<float> expectedRender (const juce::AudioBuffer<float>& input, double sampleRate, int delay, float wet, float dry)
{
    const auto samples = input.getNumSamples();
    Smoother inputGain, wetGain, dryGain, outputGain, fade;
    for (auto* smoother : { &inputGain, &wetGain, &dryGain, &outputGain })
        smoother->reset ((int) std::floor (0.05 * sampleRate));
    fade.reset ((int) std::floor (0.2 * sampleRate));

    inputGain.setTargetValue (1.0f);
    wetGain.setTargetValue (wet);
    dryGain.setTargetValue (dry);
    outputGain.setTargetValue (1.0f);
    fade.setTargetValue (1.0f);

    std::vector<float> g, d, w, f, o;
    for (int n = 0; n < samples; ++n)
    {
        g.push_back (inputGain.getNextValue());
        d.push_back (dryGain.getNextValue());
        w.push_back (wetGain.getNextValue());
        f.push_back (fade.getNextValue());
        o.push_back (outputGain.getNextValue());
    }

    juce::AudioBuffer<float> expected (input.getNumChannels(), samples);
    for (int channel = 0; channel < input.getNumChannels(); ++channel)
    {
        juce::IIRFilter highPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 10.0, 10.0));
        const auto* x = input.getReadPointer (channel);

        for (int n = 0; n < samples; ++n)
        {
            const auto modelOut = n >= delay ? g[(size_t) (n - delay)] * x[n - delay] : 0.0f;
            const auto drySample = n >= delay ? d[(size_t) (n - delay)] * x[n - delay] : 0.0f;
            auto mixed = highPass.processSingleSampleRaw (modelOut * (w[(size_t) n] * f[(size_t) n]));
            mixed += drySample;
            expected.setSample (channel, n, mixed * o[(size_t) n]);
        }
    }

    return expected;
}

} // namespace ExpectedRender
