/*
 * Tests the delay line and the wet-path high-pass filter on their own. The delay line must return
 * the input from exactly the requested number of samples earlier, across wraps and block edges,
 * and must forget its history on clear. The filter must block a constant signal, pass 1 kHz at
 * unity gain and match a long-double reference of the same biquad.
 */
#include "engine/WetHighPass.h"
#include "engine/DelayLine.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

TEST (DelayLine, ReturnsTheInputOfDelaySamplesEarlierAcrossWrapsAndBlocks)
{
    // Input sample n is n + 1; a line of 16 wraps twice in 40 samples, fed in uneven blocks.
    for (const auto delay : { 0, 3, 15 })
    {
        DelayLine line (16);
        std::vector<float> samples (40);
        for (size_t n = 0; n < samples.size(); ++n)
            samples[n] = (float) (n + 1);

        // Block sizes cycle 1, 3, 5, 7, 2, 4, 6, 8, 3… through block % 7 + 2, and the last block
        // is cut to what remains, so block edges fall at varied points relative to the wraps.
        for (int start = 0, block = 1; start < 40; start += block, block = block % 7 + 2)
            line.process (samples.data() + start, std::min (block, 40 - start), delay);

        for (int n = 0; n < 40; ++n)
            ASSERT_EQ (samples[(size_t) n], n >= delay ? (float) (n + 1 - delay) : 0.0f) << "delay " << delay << ", sample " << n;
    }
}

TEST (DelayLine, ClearForgetsTheHistory)
{
    DelayLine line (16);
    std::vector<float> ones (10, 1.0f);
    line.process (ones.data(), 10, 4);
    // Without the clear, the delayed read would return one of the ones written before.
    line.clear();
    float sample = 1.0f;
    line.process (&sample, 1, 4);
    EXPECT_EQ (sample, 0.0f);
}

TEST (WetHighPass, RemovesDirectCurrentAndPassesOneKilohertz)
{
    const double sampleRate = 48000.0;
    WetHighPass filter;
    filter.setSampleRate (sampleRate);

    float last = 0.0f;
    // Five seconds of constant input give the filter time to settle before the last output is
    // checked.
    for (int n = 0; n < 5 * 48000; ++n)
        last = filter.process (1.0f);
    EXPECT_LT (std::abs (last), 0.01f); // at least 40 dB down

    filter.reset();
    float peak = 0.0f;
    for (int n = 0; n < 2 * 48000; ++n)
    {
        const auto y = filter.process ((float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / sampleRate));
        // Only the second second is measured, so the start-up transient does not count.
        if (n > 48000)
            peak = juce::jmax (peak, std::abs (y));
    }
    EXPECT_NEAR (peak, 1.0f, 0.005f);
}

// At 10 Hz and Q 10 the filter's round-off is amplified: its output must stay within float
// resolution of the same filter computed in long double.
TEST (WetHighPass, TracksAnExactReferenceAtItsOwnFrequency)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        WetHighPass filter;
        filter.setSampleRate (sampleRate);

        using Exact = long double;
        const Exact pi = 3.141592653589793238462643383279502884L;
        // Bilinear-transform coefficients: n = tan(pi f / fs), feedforward c1·(1, -2, 1), feedback
        // from n and Q.
        const auto n = std::tan (pi * (Exact) WetHighPass::frequency / (Exact) sampleRate);
        const auto c1 = 1.0L / (1.0L + n / (Exact) WetHighPass::quality + n * n);
        const Exact b[] = { c1, -2.0L * c1, c1 };
        const Exact a[] = { 2.0L * c1 * (n * n - 1.0L), c1 * (1.0L - n / (Exact) WetHighPass::quality + n * n) };
        Exact x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double worst = 0.0;
        juce::Random random (3);

        for (int i = 0; i < (int) (10 * sampleRate); ++i)
        {
            // The input is rounded to float, so both filters see identical samples; seed 3 makes
            // the noise repeatable.
            const auto x = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 10.0 * i / sampleRate)) + 0.1f * (random.nextFloat() - 0.5f);
            const auto y = b[0] * x + b[1] * x1 + b[2] * x2 - a[0] * y1 - a[1] * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            worst = std::max (worst, (double) std::abs ((Exact) filter.process (x) - y));
        }

        EXPECT_LT (worst, 1e-6) << sampleRate;
    }
}
