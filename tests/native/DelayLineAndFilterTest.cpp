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
    juce::IIRFilter filter;
    filter.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 10.0, 10.0));

    float last = 0.0f;
    for (int n = 0; n < 5 * 48000; ++n)
        last = filter.processSingleSampleRaw (1.0f);
    EXPECT_LT (std::abs (last), 0.01f); // at least 40 dB down

    filter.reset();
    float peak = 0.0f;
    for (int n = 0; n < 2 * 48000; ++n)
    {
        const auto y = filter.processSingleSampleRaw ((float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / sampleRate));
        if (n > 48000)
            peak = juce::jmax (peak, std::abs (y));
    }
    EXPECT_NEAR (peak, 1.0f, 0.005f);
}
