// What the page's meters and status are fed: the levels measured on the audio thread, the
// engine's status, and the sender that turns them into "telemetry" frames only when they change.
#include "EngineHarness.h"
#include "state/Identifiers.h"
#include "MessagePump.h"
#include "telemetry/TelemetrySender.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

// The frames a sender emitted, kept as the page would receive them.
struct FrameLog
{
    TelemetrySender::Emit emitter()
    {
        return [this] (const juce::var& frame) { frames.push_back (juce::JSON::parse (juce::JSON::toString (frame, true))); };
    }

    int countWith (const char* group, size_t from = 0) const
    {
        int count = 0;
        for (auto i = from; i < frames.size(); ++i)
            count += frames[i].hasProperty (group) ? 1 : 0;
        return count;
    }

    std::vector<juce::var> frames;
};

juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, samples);
    return buffer;
}

juce::AudioBuffer<float> silence (int samples) { return constant (2, samples, 0.0f); }
} // namespace

//==============================================================================
struct LevelCase
{
    const char* name;
    juce::AudioBuffer<float> (*signal)();
    std::array<float, 2> peakDb, rmsDb;
    std::array<bool, 2> clip;
};

class TelemetryLevels : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P (TelemetryLevels, AKnownSignalReadsAsItsPeakAndRmsInDecibels)
{
    const auto& c = GetParam();
    EngineHarness harness ({}, rate, 512);
    FrameLog log;
    TelemetrySender sender (harness.processor.getEngine(), harness.processor.getInputLevels(), harness.processor.getOutputLevels(), log.emitter());

    harness.render (c.signal(), 512);
    sender.sendFrame();

    ASSERT_EQ (log.frames.size(), 1u);
    const auto in = log.frames[0]["levels"]["in"];
    ASSERT_EQ (in["peak"].size(), 2);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR ((double) in["peak"][channel], c.peakDb[(size_t) channel], 0.11) << "channel " << channel;
        EXPECT_NEAR ((double) in["rms"][channel], c.rmsDb[(size_t) channel], 0.11) << "channel " << channel;
        EXPECT_EQ ((bool) in["clip"][channel], c.clip[(size_t) channel]) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (Telemetry, TelemetryLevels, ::testing::Values (
    // A sine's RMS lies 3 dB under its peak, a constant's on it. 0 dBFS itself counts as a clip
    // (1 kHz at 48 kHz hits the crest exactly); a hair under it reads as 0.0 dB and does not.
    LevelCase { "HalfScaleSine", [] { return TestSignals::sine (2, 24576, 1000.0, rate, 0.5f); }, { -6.0f, -6.0f }, { -9.0f, -9.0f }, { false, false } },
    LevelCase { "FullScaleSine", [] { return TestSignals::sine (2, 24576, 1000.0, rate, 1.0f); }, { 0.0f, 0.0f }, { -3.0f, -3.0f }, { true, true } },
    LevelCase { "JustUnderFullScale", [] { return constant (2, 5120, 0.999f); }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { false, false } },
    LevelCase { "OverFullScale", [] { return constant (2, 5120, -1.5f); }, { 3.5f, 3.5f }, { 3.5f, 3.5f }, { true, true } },
    LevelCase { "ChannelsApart", [] { auto b = constant (2, 5120, 0.25f); b.clear (1, 0, 5120); return b; }, { -12.0f, -100.0f }, { -12.0f, -100.0f }, { false, false } },
    LevelCase { "Silence", [] { return silence (5120); }, { -100.0f, -100.0f }, { -100.0f, -100.0f }, { false, false } }),
    [] (const ::testing::TestParamInfo<LevelCase>& param) { return std::string (param.param.name); });

TEST (Telemetry, EachReadCoversOnlyTheBlocksSinceThePreviousOne)
{
    LevelMeter meter;
    std::vector<float> loud (512, 0.5f), quiet (512, 0.05f);
    const float* loudChannels[] = { loud.data() };
    const float* quietChannels[] = { quiet.data() };

    meter.measure (loudChannels, 1, 512);
    const auto first = meter.read();
    const auto nothing = meter.read();
    meter.measure (quietChannels, 1, 512);
    meter.measure (quietChannels, 1, 512);
    const auto second = meter.read();

    EXPECT_EQ (first.numChannels, 1);
    EXPECT_FLOAT_EQ (first.peak[0], 0.5f);
    EXPECT_NEAR (first.rms[0], 0.5f, 1e-6);
    EXPECT_EQ (nothing.samples, 0);
    EXPECT_EQ (nothing.peak[0], 0.0f);
    EXPECT_EQ (nothing.rms[0], 0.0f);
    EXPECT_EQ (second.samples, 1024);
    EXPECT_FLOAT_EQ (second.peak[0], 0.05f);
    EXPECT_NEAR (second.rms[0], 0.05f, 1e-6);
}

TEST (Telemetry, TheOutputMeterReadsWhatLeavesTheProcessor)
{
    // No model: the output is the dry signal at "dry_gain", here a quarter.
    EngineHarness harness ({}, rate, 512);
    harness.setParameter (ParameterIds::dryGain, 0.25f);
    FrameLog log;
    TelemetrySender sender (harness.processor.getEngine(), harness.processor.getInputLevels(), harness.processor.getOutputLevels(), log.emitter());

    harness.render (constant (2, 48128, 0.5f), 512);
    sender.sendFrame();

    const auto out = log.frames.at (0)["levels"]["out"];
    EXPECT_NEAR ((double) out["peak"][0], -18.1, 0.11);
    EXPECT_NEAR ((double) out["peak"][1], -18.1, 0.11);
    EXPECT_FALSE ((bool) out["clip"][0]);
}

//==============================================================================
TEST (Telemetry, SilenceCostsOneFrameAndASignalBringsFramesBack)
{
    EngineHarness harness ({}, rate, 512);
    FrameLog log;
    TelemetrySender sender (harness.processor.getEngine(), harness.processor.getInputLevels(), harness.processor.getOutputLevels(), log.emitter());

    // Nothing plays: the first frame says everything, then nothing more goes out.
    for (int frame = 0; frame < 10; ++frame)
        sender.sendFrame();
    ASSERT_EQ (log.frames.size(), 1u);
    EXPECT_TRUE (log.frames[0].hasProperty ("levels") && log.frames[0].hasProperty ("engine"));

    // Silence playing: at most one frame says so.
    auto from = log.frames.size();
    for (int frame = 0; frame < 10; ++frame)
    {
        harness.render (silence (1536), 512);
        sender.sendFrame();
    }
    EXPECT_LE (log.countWith ("levels", from), 1);

    // A signal: every frame carries its levels while they move.
    from = log.frames.size();
    for (int frame = 0; frame < 5; ++frame)
    {
        harness.render (TestSignals::sine (2, 1536, 440.0, rate, 0.1f * (float) (frame + 1)), 512);
        sender.sendFrame();
    }
    EXPECT_EQ (log.countWith ("levels", from), 5);

    // Back to silence: once the pipeline has played out (a late block delays it by a block),
    // one silent frame, then quiet again.
    std::vector<int> levelFramesSent;
    for (int frame = 0; frame < 10; ++frame)
    {
        harness.render (silence (1536), 512);
        sender.sendFrame();
        levelFramesSent.push_back (log.countWith ("levels"));
    }
    EXPECT_EQ (levelFramesSent[9], levelFramesSent[3]) << "levels still going out after the signal stopped";
    const auto lastLevels = std::find_if (log.frames.rbegin(), log.frames.rend(), [] (const juce::var& f) { return f.hasProperty ("levels"); })->getProperty ("levels", {});
    for (const auto* side : { "in", "out" })
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ ((double) lastLevels[side]["peak"][channel], -100.0) << side << " " << channel;
}

TEST (Telemetry, ASteadyClipIsSentEveryFrameSoAClearedMarkComesBack)
{
    EngineHarness harness ({}, rate, 512);
    FrameLog log;
    TelemetrySender sender (harness.processor.getEngine(), harness.processor.getInputLevels(), harness.processor.getOutputLevels(), log.emitter());

    for (int frame = 0; frame < 4; ++frame)
    {
        harness.render (constant (2, 1536, 1.0f), 512);
        sender.sendFrame();
    }

    ASSERT_EQ (log.countWith ("levels"), 4);
    for (const auto& frame : log.frames)
        EXPECT_TRUE ((bool) frame["levels"]["in"]["clip"][0]);
}

TEST (Telemetry, EngineStatusCarriesLatencyLateBlocksAndTheModelsLoad)
{
    // Its first three calls give nothing: with a buffering delay of 1024 samples and 512-sample
    // blocks the third late block is one past what the latency allows for.
    EngineHarness harness ("none_at_first", rate, 512);
    harness.callModel ("arm");
    FrameLog log;
    TelemetrySender sender (harness.processor.getEngine(), harness.processor.getInputLevels(), harness.processor.getOutputLevels(), log.emitter());

    const auto result = harness.render (TestSignals::noise (2, 40 * 512), 512);
    harness.settleMessages();
    sender.sendFrame();

    // A busy machine may make more blocks late; each one grows the latency by a block.
    const auto engine = log.frames.at (0)["engine"];
    EXPECT_GE ((int) engine["lateBlocks"], 1);
    EXPECT_EQ ((int) engine["lateBlocks"] * 512, result.extraLatencyAfter.back());
    EXPECT_EQ ((int) engine["latency"], 1024 + result.extraLatencyAfter.back());
    EXPECT_EQ ((int) engine["modelLatency"], 1024);
    EXPECT_EQ ((double) engine["sampleRate"], rate);
    EXPECT_EQ ((int) engine["blockSize"], 512);
    EXPECT_TRUE ((bool) engine["modelLoaded"]);
    EXPECT_TRUE (engine["load"].isInt() && (int) engine["load"] >= 0) << juce::JSON::toString (engine);

    // The model idle for longer than any block lasts: its load reads as null, once.
    const auto from = log.frames.size();
    for (int frame = 0; frame < 2 * TelemetrySender::framesPerSecond; ++frame)
        sender.sendFrame();
    ASSERT_EQ (log.countWith ("engine", from), 1);
    EXPECT_TRUE (log.frames[from]["engine"]["load"].isVoid());

    // New settings start the pipeline afresh, and the count with it (as a model load does).
    harness.processor.setRateAndBufferSizeDetails (44100.0, 256);
    harness.processor.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! harness.processor.getEngine().getStatus().changing; }));
    sender.sendFrame();
    EXPECT_EQ ((int) log.frames.back()["engine"]["lateBlocks"], 0);
    EXPECT_EQ ((int) log.frames.back()["engine"]["blockSize"], 256);
    EXPECT_EQ ((double) log.frames.back()["engine"]["sampleRate"], 44100.0);
}

TEST (Telemetry, TheEngineGroupCarriesTheRateAModelRunsAtBesideTheHosts)
{
    for (const auto& [fixture, modelRate] : { std::pair { "native_48k", 48000 }, std::pair { "identity", 0 } })
    {
        SCOPED_TRACE (fixture);
        EngineHarness harness (fixture, 44100.0, 512);
        FrameLog log;
        TelemetrySender sender (harness.processor.getEngine(), harness.processor.getInputLevels(), harness.processor.getOutputLevels(), log.emitter());
        sender.sendFrame();

        const auto engine = log.frames.at (0)["engine"];
        EXPECT_EQ ((int) engine["modelSampleRate"], modelRate);
        EXPECT_EQ ((double) engine["sampleRate"], 44100.0);
    }
}
