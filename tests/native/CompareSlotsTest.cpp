/*
 * Tests the A/B compare slots kept in the parameter state. Switching swaps the live values with a
 * stored JSON slot, copying overwrites the stored slot with the live one, and an unreadable stored
 * slot acts as a copy of the live one. Each test builds its own processor and then reads back raw
 * parameter values and the engine's load-request count.
 */
#include "processor/PluginProcessor.h"
#include "state/CompareSlots.h"
#include "state/Identifiers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
// Reads the raw value the audio side sees, rather than the state property.
float valueOf (OrmalinAudioProcessor& processor, const juce::String& id)
{
    return processor.getParameterManager().getRawParameterValue (id)->load();
}
} // namespace

TEST (CompareSlots, SwitchSwapsTheLiveAndStoredSlotsAndCopyOverwritesTheOther)
{
    OrmalinAudioProcessor processor;
    auto& parameters = processor.getParameterManager();
    parameters.setStateValue (ParameterIds::p1, 0.8);

    // No stored slot yet: B begins as a copy of A.
    CompareSlots::switchSlots (parameters);
    EXPECT_EQ (CompareSlots::currentSlotName (parameters), "b");
    EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::p1), 0.8f);

    // These edits are made in slot B; switching back must restore A's 0.8 and 0.0 and keep B's
    // edits as the stored slot.
    parameters.setStateValue (ParameterIds::p1, 0.2);
    parameters.setStateValue (ParameterIds::outputGain, -6.0);
    CompareSlots::switchSlots (parameters);
    EXPECT_EQ (CompareSlots::currentSlotName (parameters), "a");
    EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::p1), 0.8f);
    EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::outputGain), 0.0f);
    ASSERT_TRUE (CompareSlots::storedOther (parameters).has_value());
    EXPECT_FALSE (*CompareSlots::storedOther (parameters) == CompareSlots::live (parameters)) << "the slots differ";

    // After the copy, switching lands on p1 0.8 again, and both slots name the same model path.
    CompareSlots::copyToOther (parameters);
    EXPECT_TRUE (*CompareSlots::storedOther (parameters) == CompareSlots::live (parameters));
    CompareSlots::switchSlots (parameters);
    EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::p1), 0.8f);
    EXPECT_EQ (processor.getEngine().getStatus().loadRequests, 0) << "the same model in both slots loads nothing";
}

TEST (CompareSlots, AStoredSlotThatCannotBeReadCountsAsACopyOfTheLiveOne)
{
    // The texts are non-JSON, a non-object, a non-string model path, missing values and a
    // non-numeric value; each must leave storedOther empty.
    const juce::String texts[] = {
        "not json",
        "[1, 2]",
        R"({"model_path": 3, "values": {}})",
        R"({"model_path": "m.pt", "values": {"p1": 0.1}})",                       // seven values missing
        R"({"model_path": "m.pt", "values": {"p1": "loud", "p2": 0, "p3": 0, "p4": 0, "wet_gain": 0, "dry_gain": 0, "output_gain": 0, "input_gain": 0}})",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        OrmalinAudioProcessor processor;
        processor.getParameterManager().setStateValue (ParameterIds::p1, 0.7);
        // Writes the slot text straight into the state tree, so the parser sees exactly this text.
        processor.getParameterManager().state.setProperty (StateIds::compareOtherSlot, text, nullptr);

        EXPECT_FALSE (CompareSlots::storedOther (processor.getParameterManager()).has_value());
        // With no readable slot, switching keeps the live values: p1 stays 0.7 and no load is
        // requested.
        CompareSlots::switchSlots (processor.getParameterManager());
        EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::p1), 0.7f);
        EXPECT_EQ (processor.getEngine().getStatus().loadRequests, 0);
    }

    // Values beyond a range are held to it.
    const auto clamped = CompareSlots::fromJson (R"({"model_path": "", "values": {"p1": 7, "p2": 0, "p3": 0, "p4": 0, "wet_gain": 0, "dry_gain": 0, "output_gain": -99, "input_gain": 0}})");
    ASSERT_TRUE (clamped.has_value());
    // values[0] holds p1, clamped from 7 to 1.0; values[6] holds output gain, clamped from -99 to
    // -30.0.
    EXPECT_EQ (clamped->values[0], 1.0);
    EXPECT_EQ (clamped->values[6], -30.0);
}

TEST (CompareSlots, SwitchingToTheOtherModelLoadsItKeepingTheSlotsValues)
{
    installModel ("defaults_five", "kit.pt"); // its default p1 is 0.1
    OrmalinAudioProcessor processor;
    auto& parameters = processor.getParameterManager();
    // p1 is 0.15 rather than the model's default 0.1, so the last check can tell slot values from
    // model defaults.
    CompareSlots::Slot other;
    other.modelPath = "kit.pt";
    for (size_t i = 0; i < other.values.size(); ++i)
        other.values[i] = parameterTable()[i].defaultValue;
    other.values[0] = 0.15;
    parameters.state.setProperty (StateIds::compareOtherSlot, CompareSlots::toJson (other), nullptr);

    CompareSlots::switchSlots (parameters);

    EXPECT_EQ (parameters.getHiddenParameter (HiddenParameterIds::modelPath).toString(), "kit.pt");
    EXPECT_EQ (processor.getEngine().getStatus().loadRequests, 1);
    EXPECT_FALSE (parameters.modelChangeKeepsValues()) << "only the switch's own change keeps the values";
    // Waits for the load and pumps messages so values applied after loading have landed before p1
    // is read.
    waitForLoads (processor);
    pumpMessages (100);
    EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded);
    EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::p1), 0.15f) << "not the model's default";
}
