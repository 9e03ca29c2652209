/*
 * Checks, for each sample rate and block size in the suite, that the wet and dry outputs lag the
 * input by exactly the latency the processor reports. Each mix renders noise through a fixture
 * that delays by 64 samples. The output is then compared with the input shifted by that delay plus
 * the render's own per-sample shift, and also with the input shifted one sample more and one less,
 * which must both fail.
 */
#include "EngineHarness.h"
#include "state/Identifiers.h"

#include <gtest/gtest.h>

namespace
{
constexpr int modelDelay = 64; // the "delaying_64" fixture delays its output by this much

struct Settings
{
    double sampleRate;
    int blockSize;
};

// gtest calls this to show the parameter in failure messages and traces.
void PrintTo (const Settings& settings, std::ostream* out)
{
    *out << settings.sampleRate << " Hz, " << settings.blockSize << " samples";
}

struct Mix
{
    const char* name;
    int channels;
    int hostBlockDivisor; // 2: the host delivers blocks half the prepared size
    float wet, dry;
    double tolerance;     // the wet path's 10 Hz high-pass shapes the signal slightly
};

class EngineAlignment : public testing::TestWithParam<Settings>
{
};
} // namespace

TEST_P (EngineAlignment, WetAndDryFollowTheInputByExactlyTheReportedLatency)
{
    const auto settings = GetParam();
    const Mix mixes[] = {
        { "stereo, wet only", 2, 1, 1.0f, 0.0f, 0.02 },
        { "mono, dry only", 1, 1, 0.0f, 1.0f, 1e-6 },
        { "stereo, half-size host blocks, wet and dry", 2, 2, 1.0f, 1.0f, 0.02 },
    };

    for (const auto& mix : mixes)
    {
        SCOPED_TRACE (mix.name);
        EngineHarness harness ("delaying_64", settings.sampleRate, settings.blockSize);
        harness.setParameter (ParameterIds::wetGain, mix.wet);
        harness.setParameter (ParameterIds::dryGain, mix.dry);

        const auto hostBlock = settings.blockSize / mix.hostBlockDivisor;
        // About 0.8 s rounded up to whole prepared blocks: at 44100 Hz and 1024 samples, 35280 /
        // 1024 = 34, plus one gives 35 blocks, or 35840 samples.
        const auto length = ((int) (0.8 * settings.sampleRate) / settings.blockSize + 1) * settings.blockSize;
        const auto input = TestSignals::noise (mix.channels, length);
        const auto result = harness.render (input, hostBlock);
        harness.settleMessages();

        // After the fade-in (200 ms), the 50 ms control ramps and the high-pass have settled.
        const auto checkStart = (int) (0.45 * settings.sampleRate);
        const auto finalShift = result.shiftAt (length - 1);
        // The reported latency must equal the model's 64 plus the render's shift at the last
        // sample.
        EXPECT_EQ (harness.processor.getLatencySamples(), modelDelay + finalShift);

        for (int channel = 0; channel < mix.channels; ++channel)
        {
            const auto* in = input.getReadPointer (channel);
            // Late samples, and samples whose source falls before the start, are expected to be
            // silent; all others are expected to be the input scaled by the summed wet and dry
            // gains.
            const auto expectedWithLag = [&] (int extraLag)
            {
                return [&, extraLag] (int n)
                {
                    const auto source = n - modelDelay - result.shiftAt (n) - extraLag;
                    return result.isLate (n) || source < 0 ? 0.0f : (mix.wet + mix.dry) * in[source];
                };
            };
            const auto* out = result.output.getReadPointer (channel);

            EXPECT_LT (TestSignals::relativeError (out, expectedWithLag (0), checkStart, length), mix.tolerance) << "channel " << channel;
            // A large error one sample early or late shows the lag-0 match pins the alignment to
            // the exact sample.
            EXPECT_GT (TestSignals::relativeError (out, expectedWithLag (1), checkStart, length), 0.5);
            EXPECT_GT (TestSignals::relativeError (out, expectedWithLag (-1), checkStart, length), 0.5);
        }

        if (mix.hostBlockDivisor == 2)
        {
            // Only the half-size case checks this, since only there the played block differs from
            // the prepared size.
            EXPECT_EQ (harness.callModel ("get_buffer_size"), hostBlock) << "the model is told the block size the host plays";
        }
    }
}

// Twelve cases, three rates by four block sizes, named like 44100Hz_64.
INSTANTIATE_TEST_SUITE_P (SampleRatesAndBlockSizes,
                          EngineAlignment,
                          testing::ValuesIn (std::vector<Settings> { { 44100, 64 }, { 44100, 256 }, { 44100, 512 }, { 44100, 1024 },
                                                                      { 48000, 64 }, { 48000, 256 }, { 48000, 512 }, { 48000, 1024 },
                                                                      { 96000, 64 }, { 96000, 256 }, { 96000, 512 }, { 96000, 1024 } }),
                          [] (const testing::TestParamInfo<Settings>& param)
                          { return std::to_string ((int) param.param.sampleRate) + "Hz_" + std::to_string (param.param.blockSize); });
