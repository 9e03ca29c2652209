// Models that declare their own sample rate, run through the processor offline at other host
// rates: the engine resamples around them, and the reported latency is where their output lands.
#include "EngineHarness.h"
#include "engine/ResampledModelEngine.h"
#include "state/Identifiers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr double modelRate = 48000.0;

// A least-squares fit of a sine of known frequency over [start, end): its amplitude, where it
// lies against the input's sine (in samples, taken nearest to `near`), and what is left besides
// it, relative to it, in dB.
struct SineFit
{
    double amplitude = 0.0, delay = 0.0, restDecibels = 0.0;
};

SineFit fitSine (const float* y, int start, int end, double frequency, double rate, double near)
{
    const auto w = juce::MathConstants<double>::twoPi * frequency / rate;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int n = start; n < end; ++n)
    {
        const auto s = std::sin (w * n), c = std::cos (w * n);
        ss += s * s, sc += s * c, cc += c * c, ys += y[n] * s, yc += y[n] * c;
    }
    const auto det = ss * cc - sc * sc;
    const auto a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;

    double rest = 0, fitted = 0;
    for (int n = start; n < end; ++n)
    {
        const auto model = a * std::sin (w * n) + b * std::cos (w * n);
        rest += (y[n] - model) * (y[n] - model);
        fitted += model * model;
    }

    // y = g sin (w (n - d)) = g cos (w d) sin (w n) - g sin (w d) cos (w n)
    const auto phase = std::atan2 (-b, a);
    auto turns = std::remainder (phase - w * near, juce::MathConstants<double>::twoPi);
    return { std::hypot (a, b), near + turns / w, 10.0 * std::log10 (juce::jmax (rest, 1e-30) / fitted) };
}

// Two tones well inside every band: a whole-sample slip moves the 3.1 kHz one far.
juce::AudioBuffer<float> twoTones (int samples, double rate)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < samples; ++n)
            buffer.setSample (channel, n, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * n / rate)
                                                   + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 3100.0 * n / rate + channel)));
    return buffer;
}


struct Harness : EngineHarness
{
    Harness (const char* fixture, double rate, int block, float wet, float dry) : EngineHarness (fixture, rate, block)
    {
        processor.setNonRealtime (true);
        setParameter (ParameterIds::wetGain, wet);
        setParameter (ParameterIds::dryGain, dry);
    }
};

class ResampledModels : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (ResampledModels, TheModelRunsAtItsOwnRateAndBlockAndAnOscillatorKeepsItsPitch)
{
    const auto hostRate = GetParam();
    Harness harness ("oscillator_48k", hostRate, 512, 1.0f, 0.0f);
    EXPECT_EQ (harness.callModel ("get_sample_rate"), 48000);
    EXPECT_EQ (harness.callModel ("get_buffer_size"), ::Resampling::modelBlockFor (hostRate, modelRate, 512));

    const auto length = (int) hostRate / 512 * 512;
    juce::AudioBuffer<float> silence (2, length);
    silence.clear();
    const auto result = harness.render (silence, 512);
    const auto* out = result.output.getReadPointer (0);

    // Rising zero crossings, placed between samples, over the second half.
    std::vector<double> crossings;
    for (int n = length / 2; n + 1 < length; ++n)
        if (out[n] <= 0.0f && out[n + 1] > 0.0f)
            crossings.push_back (n + out[n] / (out[n] - out[n + 1]));
    ASSERT_GT (crossings.size(), 100u);

    const auto frequency = (double) (crossings.size() - 1) / (crossings.back() - crossings.front()) * hostRate;
    EXPECT_NEAR (frequency, 1000.0, 1.0) << "the 48 kHz model's 1 kHz at " << hostRate << " Hz";
}

TEST_P (ResampledModels, APassThroughIsFlatCleanAndLandsAtTheReportedLatency)
{
    const auto hostRate = GetParam();
    Harness harness ("native_48k", hostRate, 512, 1.0f, 0.0f);
    const auto latency = harness.processor.getLatencySamples();
    EXPECT_EQ (latency, ::Resampling::transportSamples (hostRate, modelRate, ::Resampling::modelBlockFor (hostRate, modelRate, 512)));

    // The wet path's high-pass (10 Hz, Q 10) rings for seconds after the tone starts: the fit
    // waits until that is far below what it measures.
    const auto length = (int) (4.0 * hostRate) / 512 * 512;
    const auto start = (int) (3.5 * hostRate);

    // Against the same tone through a model at the host's rate: the wet path's high-pass shapes
    // both alike (by 0.09 dB and most of a sample at 100 Hz), what remains is the resampling's.
    for (const auto frequency : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 })
    {
        SCOPED_TRACE (frequency);
        const auto input = TestSignals::sine (2, length, frequency, hostRate, 0.5f);
        const auto fitThrough = [&] (const char* fixture, double near)
        {
            Harness sineHarness (fixture, hostRate, 512, 1.0f, 0.0f);
            const auto result = sineHarness.render (input, 512);
            return fitSine (result.output.getReadPointer (1), start, length, frequency, hostRate, near);
        };
        const auto fit = fitThrough ("native_48k", latency);
        const auto reference = fitThrough ("native_host_rate", 0.0);

        EXPECT_NEAR (juce::Decibels::gainToDecibels (fit.amplitude / reference.amplitude), 0.0, 0.1);
        EXPECT_LT (fit.restDecibels, -90.0) << "aliases and images";
        EXPECT_NEAR (fit.delay - reference.delay, latency, 0.5);
    }

    // An impulse comes out where the latency says, symmetric about it: a linear-phase filter
    // centred on that sample, not between two.
    const auto at = (int) (0.3 * hostRate);
    juce::AudioBuffer<float> impulse (2, length / 8 / 512 * 512);
    impulse.clear();
    impulse.setSample (0, at, 1.0f);
    impulse.setSample (1, at, 1.0f);
    const auto result = harness.render (impulse, 512);
    const auto* out = result.output.getReadPointer (0);
    const auto end = result.output.getNumSamples();
    const auto peak = (int) (std::max_element (out, out + end, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - out);
    EXPECT_EQ (peak, at + latency);
    EXPECT_GT (out[peak], 0.4f) << "the model's band is 24 kHz whatever the host's";
    EXPECT_NEAR (out[peak - 1], out[peak + 1], 0.01f * out[peak]);
}

TEST_P (ResampledModels, DryAndWetMixedEquallyAddUpAtTenKilohertz)
{
    const auto hostRate = GetParam();

    // The model's own delay, 7 samples at 48 kHz, is a fraction of a sample off the host's grid.
    for (const auto* fixture : { "native_48k", "native_48k_delay_7" })
    {
        SCOPED_TRACE (fixture);
        Harness harness (fixture, hostRate, 512, 1.0f, 1.0f);
        const auto length = (int) (0.5 * hostRate) / 512 * 512;
        const auto result = harness.render (TestSignals::sine (2, length, 10000.0, hostRate, 0.25f), 512);
        const auto fit = fitSine (result.output.getReadPointer (0), (int) (0.3 * hostRate), length, 10000.0, hostRate, 0.0);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (fit.amplitude / 0.5), 0.0, 0.6);

        const auto exact = std::string (fixture) == "native_48k" ? 0.0 : 7.0 * hostRate / modelRate;
        std::cout << "[ resample ] " << hostRate << " Hz host, 48 kHz model, " << fixture << ": reported latency "
                  << harness.processor.getLatencySamples() << " samples, left over "
                  << std::remainder (exact, 1.0) << " of a sample\n";
    }
}

TEST_P (ResampledModels, IrregularHostBlocksAndBothModesStayAlignedAndRepeatExactly)
{
    const auto hostRate = GetParam();
    const auto length = (int) (0.6 * hostRate);
    const auto input = twoTones (length, hostRate);

    for (const auto pipelined : { false, true })
    {
        SCOPED_TRACE (pipelined ? "most instances" : "lowest latency");

        const auto renderOnce = [&] (int& latency)
        {
            Harness harness ("native_48k", hostRate, 1024, 1.0f, 0.0f);
            if (pipelined)
            {
                harness.processor.getParameterManager().state.setProperty (StateIds::engineMode, StateIds::engineModeMostInstances, nullptr);
                EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { const auto status = harness.processor.getEngine().getStatus(); return status.pipelined && ! status.changing; }, 10000));
            }
            auto output = TestSignals::renderInBlocks (harness.processor, input, { 1024, 100, 37, 700, 1024, 333 });
            harness.settleMessages();
            latency = harness.processor.getLatencySamples();
            return output;
        };

        int latency = 0, again = 0;
        const auto first = renderOnce (latency);
        const auto second = renderOnce (again);
        EXPECT_EQ (latency, again);

        for (int channel = 0; channel < 2; ++channel)
        {
            ASSERT_EQ (0, std::memcmp (first.getReadPointer (channel), second.getReadPointer (channel), sizeof (float) * (size_t) length));

            // The irregular blocks teach the engine nothing steady: it stays at the prepared size.
            const auto* in = input.getReadPointer (channel);
            const auto delayed = [&] (int shift) { return [&, shift] (int n) { return in[n - shift]; }; };
            const auto from = (int) (0.35 * hostRate);
            EXPECT_LT (TestSignals::relativeError (first.getReadPointer (channel), delayed (latency), from, length), 0.01);
            EXPECT_GT (TestSignals::relativeError (first.getReadPointer (channel), delayed (latency + 1), from, length), 0.05);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, ResampledModels, testing::Values (44100.0, 96000.0));

TEST (ResampledModelsAtAnyRate, AnImpulseLandsAtTheReportedLatencyFromTheSmallestToTheLargestBlock)
{
    for (const auto hostRate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (const auto block : { 32, 8192 })
        {
            SCOPED_TRACE (juce::String (hostRate) + " Hz, " + juce::String (block) + " samples");
            Harness harness ("native_48k", hostRate, block, 1.0f, 0.0f);
            const auto latency = harness.processor.getLatencySamples();

            // At the model's own rate nothing is resampled and nothing added.
            if (hostRate == modelRate)
                EXPECT_EQ (latency, 0);

            const auto length = ((int) (0.5 * hostRate) + latency) / block * block + 2 * block;
            const auto at = (int) (0.25 * hostRate);
            juce::AudioBuffer<float> impulse (2, length);
            impulse.clear();
            impulse.setSample (0, at, 1.0f);
            impulse.setSample (1, at, 1.0f);
            const auto result = harness.render (impulse, block);
            const auto* out = result.output.getReadPointer (1);
            const auto peak = (int) (std::max_element (out, out + length, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - out);

            EXPECT_EQ (peak, at + latency);
            EXPECT_NEAR (out[peak - 1], out[peak + 1], 0.01f * out[peak]);
            std::cout << "[ resample ] " << hostRate << " Hz host, " << block << "-sample blocks, 48 kHz model: latency added "
                      << latency << " samples (" << juce::String (1000.0 * latency / hostRate, 1) << " ms)\n";
        }
    }
}
