#include "engine/WetHighPass.h"
#include "engine/DelayLine.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

TEST (DelayLine, ReturnsTheInputOfDelayCallsEarlierInterpolatingFractions)
{
    struct Case
    {
        float delay;
        std::function<float (int)> expected; // for input sample n = n + 1
    };
    const Case cases[] = {
        { 0.0f, [] (int n) { return (float) (n + 1); } },
        { 3.0f, [] (int n) { return n >= 3 ? (float) (n - 2) : 0.0f; } },
        { 2.5f, [] (int n) { return n >= 3 ? (float) (n - 1) - 0.5f : (n == 2 ? 0.5f : 0.0f); } },
    };

    for (const auto& testCase : cases)
    {
        DelayLine line (16);
        for (int n = 0; n < 40; ++n)
            ASSERT_FLOAT_EQ (line.process ((float) (n + 1), testCase.delay), testCase.expected (n)) << "delay " << testCase.delay << ", call " << n;
    }
}

TEST (DelayLine, ClearForgetsTheHistory)
{
    DelayLine line (16);
    for (int n = 0; n < 10; ++n)
        line.process (1.0f, 4.0f);
    line.clear();
    EXPECT_EQ (line.process (1.0f, 4.0f), 0.0f);
}

TEST (WetHighPass, RemovesDirectCurrentAndPassesOneKilohertz)
{
    const double sampleRate = 48000.0;
    WetHighPass filter;
    filter.setSampleRate (sampleRate);

    float last = 0.0f;
    for (int n = 0; n < 5 * 48000; ++n)
        last = filter.process (1.0f);
    EXPECT_LT (std::abs (last), 0.01f); // at least 40 dB down

    filter.reset();
    float peak = 0.0f;
    for (int n = 0; n < 2 * 48000; ++n)
    {
        const auto y = filter.process ((float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / sampleRate));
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
        const auto n = std::tan (pi * (Exact) WetHighPass::frequency / (Exact) sampleRate);
        const auto c1 = 1.0L / (1.0L + n / (Exact) WetHighPass::quality + n * n);
        const Exact b[] = { c1, -2.0L * c1, c1 };
        const Exact a[] = { 2.0L * c1 * (n * n - 1.0L), c1 * (1.0L - n / (Exact) WetHighPass::quality + n * n) };
        Exact x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double worst = 0.0;
        juce::Random random (3);

        for (int i = 0; i < (int) (10 * sampleRate); ++i)
        {
            const auto x = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 10.0 * i / sampleRate)) + 0.1f * (random.nextFloat() - 0.5f);
            const auto y = b[0] * x + b[1] * x1 + b[2] * x2 - a[0] * y1 - a[1] * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            worst = std::max (worst, (double) std::abs ((Exact) filter.process (x) - y));
        }

        EXPECT_LT (worst, 1e-6) << sampleRate;
    }
}
