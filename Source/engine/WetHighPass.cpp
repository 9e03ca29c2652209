/*
 * Computes second-order high-pass coefficients for the wet signal at a given sample rate.
 */
#include "engine/WetHighPass.h"

#include <cmath>

void WetHighPass::setSampleRate (double sampleRate) noexcept
{
    // At or below twice the frequency the tan argument reaches pi/2 or beyond, so the previous
    // coefficients stay.
    if (sampleRate <= 2.0 * frequency)
        return;

    // The bilinear high-pass with pre-warped frequency, normalised by a0.
    const auto n = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + 1.0 / quality * n + nSquared);

    b0 = c1;
    b1 = -2.0 * c1;
    b2 = c1;
    a1 = c1 * 2.0 * (nSquared - 1.0);
    a2 = c1 * (1.0 - 1.0 / quality * n + nSquared);
}
