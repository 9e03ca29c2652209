#pragma once

#include <juce_core/juce_core.h>

// The wet path's high-pass (10 Hz, Q 10) that keeps a model's DC offset out of the mix. At that
// frequency and Q single precision amplifies its own round-off to about 1e-3 of full scale, so
// coefficients and state are doubles. Real-time safe.
class WetHighPass
{
public:
    static constexpr double frequency = 10.0;
    static constexpr double quality = 10.0;

    // Sets the coefficients for a sample rate; keeps the state. [while audio is stopped]
    void setSampleRate (double sampleRate) noexcept;
    void reset() noexcept { state1 = state2 = 0.0; }

    // [audio thread]
    float process (float input) noexcept
    {
        const auto in = (double) input;
        auto out = b0 * in + state1;

        if (! (out < -1.0e-8 || out > 1.0e-8))
            out = 0.0;

        state1 = b1 * in - a1 * out + state2;
        state2 = b2 * in - a2 * out;
        return (float) out;
    }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double state1 = 0.0, state2 = 0.0;
};
