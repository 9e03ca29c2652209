// The plug-in's bypass, rendered offline: the input delayed by the reported latency, reached and
// left through an equal-power crossfade with the processed output, which goes on being made.
#include "EngineHarness.h"
#include "processor/BypassCrossfade.h"
#include "state/Identifiers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Sample rate and block size for every render; the fade length and the pipelined latency below
// depend on them.
constexpr double rate = 48000.0;
constexpr int block = 256;

// Blocks from which the bypass is on: in at 10, out at 40 (after a whole fade each), then in at 60
// and out again at 63, in the middle of the fade.
bool bypassedAt (int blockIndex)
{
    return (blockIndex >= 10 && blockIndex < 40) || (blockIndex >= 60 && blockIndex < 63);
}

void useEngineMode (EngineHarness& harness, bool pipelined)
{
    // Lowest latency needs no change. The pipelined mode is set through the state and counts only
    // once the engine reports it is no longer changing, so the render waits for that.
    if (! pipelined)
        return;

    harness.processor.getParameterManager().state.setProperty (StateIds::engineMode, StateIds::engineModeMostInstances, nullptr);
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { const auto status = harness.processor.getEngine().getStatus(); return status.pipelined && ! status.changing; }, 10000))
        << "the worker never took up the pipelined mode";
}

struct BypassRender
{
    juce::AudioBuffer<float> output;
    int latencyBefore = -1, latencyAfter = -1;
};

BypassRender renderWith (bool pipelined, const juce::AudioBuffer<float>& input, const std::function<bool (int)>& bypassed)
{
    // The test expects this model's latency to be 64 samples in the lowest-latency mode.
    EngineHarness harness ("delaying_64", rate, block);
    harness.processor.setNonRealtime (true);
    harness.setParameter (ParameterIds::wetGain, 1.0f);
    harness.setParameter (ParameterIds::dryGain, 0.5f);
    useEngineMode (harness, pipelined);
    harness.settleMessages();

    BypassRender result;
    result.latencyBefore = harness.processor.getLatencySamples();
    // Runs before each block with its index and sets the bypass from the given pattern; the
    // processed render passes one that is always false.
    result.output = harness.render (input, block, [&] (int index) { harness.setParameter (ParameterIds::bypass, bypassed (index) ? 1.0f : 0.0f); }).output;
    harness.settleMessages();
    // Read after messages settle, so any latency change announced during the render would show
    // here.
    result.latencyAfter = harness.processor.getLatencySamples();
    return result;
}
} // namespace

TEST (Bypass, OfflineItIsTheDelayedInputCrossfadedSampleExactlyWithTheProcessedOutputInBothEngineModes)
{
    const auto length = 80 * block;
    const auto input = TestSignals::noise (2, length);

    for (const auto pipelined : { false, true })
    {
        SCOPED_TRACE (pipelined ? "most instances" : "lowest latency");
        // The same settings and input with the bypass never on: the wet signal the bypassed render
        // fades from and back to.
        const auto processed = renderWith (pipelined, input, [] (int) { return false; });
        const auto bypassed = renderWith (pipelined, input, bypassedAt);

        const auto latency = bypassed.latencyBefore;
        // Pipelined mode adds one block. At 256 samples per block the latency is 64 + 256 = 320,
        // so output sample 320 carries input sample 0.
        EXPECT_EQ (latency, 64 + (pipelined ? block : 0));
        EXPECT_EQ (bypassed.latencyAfter, latency) << "the bypass does not change the reported latency";
        EXPECT_EQ (processed.latencyAfter, latency);

        // The fade lasts a whole number of samples. position steps by one per sample, toward fade
        // while bypassed and toward 0 otherwise, clamped at both ends. Block 10 starts at sample
        // 2560, where position first becomes 1.
        const auto fade = (int) std::lround (BypassCrossfade::fadeSeconds * rate);
        auto position = 0;
        for (int n = 0; n < length; ++n)
        {
            const auto on = bypassedAt (n / block);
            position = juce::jlimit (0, fade, position + (on ? 1 : -1));
            const auto x = (double) position / fade;

            for (int channel = 0; channel < 2; ++channel)
            {
                const auto delayed = n >= latency ? input.getSample (channel, n - latency) : 0.0f;
                const auto wet = processed.output.getSample (channel, n);
                // At the end of the fade only the delayed input is expected; elsewhere both gains
                // apply. At position 0 the gains are exactly 1 and 0, which leaves the wet sample
                // itself.
                const auto expected = position == fade ? delayed
                                                       : BypassCrossfade::processedGain (x) * wet + BypassCrossfade::bypassGain (x) * delayed;
                ASSERT_EQ (bypassed.output.getSample (channel, n), expected) << "channel " << channel << ", sample " << n << ", fade position " << position;
            }
        }
    }
}

TEST (Bypass, TheCrossfadeKeepsThePowerOfTwoUncorrelatedSignals)
{
    // Equal power: the two gains' squares add to one all through the fade, and it ends exactly.
    for (const auto x : { 0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0 })
        EXPECT_NEAR (std::pow (BypassCrossfade::processedGain (x), 2.0) + std::pow (BypassCrossfade::bypassGain (x), 2.0), 1.0, 1e-6) << x;

    EXPECT_EQ (BypassCrossfade::processedGain (0.0), 1.0f);
    EXPECT_EQ (BypassCrossfade::bypassGain (0.0), 0.0f);
}

TEST (Bypass, IsTheFrameworksBypassParameterAndAnOlderSessionLoadsUnbypassed)
{
    OrmalinAudioProcessor processor;
    // Must be a bool parameter with the bypass id, listed among the host parameters and off by
    // default.
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (processor.getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), ParameterIds::bypass);
    EXPECT_TRUE (processor.getParameters().contains (bypass)) << "a host parameter, so the wrappers map their bypass onto it";
    EXPECT_FALSE (bypass->get());

    // A session saved before the bypass existed has no child for it.
    bypass->setValueNotifyingHost (1.0f);
    // The bypass is switched on before saving, so a value carried over from the live state would
    // show after loading.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    xml->removeChildElement (xml->getChildByAttribute ("id", ParameterIds::bypass), true);
    // p1 is changed in the XML so the load can be seen to have taken effect.
    xml->getChildByAttribute ("id", ParameterIds::p1)->setAttribute ("value", "0.25");
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);

    processor.setStateInformation (older.getData(), (int) older.getSize());
    EXPECT_FLOAT_EQ (processor.getParameterManager().getRawParameterValue (ParameterIds::p1)->load(), 0.25f) << "the older session was taken";
    // The loaded session has no bypass child, yet the bypass ends off rather than keeping the on
    // value set before saving.
    EXPECT_FALSE (bypass->get());
    TestSupport::pumpMessages (100);
}
