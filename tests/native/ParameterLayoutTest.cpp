/*
 * Checks the parameter layout a host sees from the processor: eight linear float parameters with a
 * 0.01 step in a fixed order, then a bool bypass at index 8. It also checks the hidden version and
 * instance values each processor carries, and which mono or stereo bus layouts it accepts. Each
 * test builds its own processor, so no state carries over between tests.
 */
#include "state/Identifiers.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One row of the expected host layout. The parameter ID doubles as the expected display name, and
// the range ends and default are in plain units, not normalised ones.
struct ExpectedParameter
{
    const char* id;
    float minimum, maximum, defaultValue;
};

// Rows are indexed by host parameter position, so their order is the order the host must see. The
// two gains use a symmetric -30 to 30 range; the other six use 0 to 1.
const ExpectedParameter expectedLayout[] = {
    { "p1", 0.0f, 1.0f, 0.5f },          { "p2", 0.0f, 1.0f, 0.5f },         { "p3", 0.0f, 1.0f, 0.5f },
    { "p4", 0.0f, 1.0f, 0.5f },          { "wet_gain", 0.0f, 1.0f, 1.0f },   { "dry_gain", 0.0f, 1.0f, 0.5f },
    { "output_gain", -30.0f, 30.0f, 0.0f }, { "input_gain", -30.0f, 30.0f, 0.0f },
};
} // namespace

TEST (ParameterLayout, HostSeesEightFloatParametersInOrderWithRangesAndDefaultsThenTheBypass)
{
    OrmalinAudioProcessor processor;
    const auto& hostParameters = processor.getParameters();
    // Eight floats plus the bypass. This is an assertion so the fixed indices below cannot read
    // past the array.
    ASSERT_EQ (hostParameters.size(), 9);

    // Last, so the eight keep the indices hosts saved automation under.
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (hostParameters[8]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    // The processor's bypass must be this same object, not merely a parameter with the same ID.
    EXPECT_EQ (processor.getBypassParameter(), bypass);
    EXPECT_FALSE (bypass->get());

    for (int index = 0; index < 8; ++index)
    {
        const auto& expected = expectedLayout[index];
        // dynamic_cast gives null for a parameter of any other type, and the next assertion turns
        // that into a failure naming the index.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (hostParameters[index]);
        ASSERT_NE (parameter, nullptr) << index;
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        // Up to 100 characters are allowed, so truncation cannot hide a mismatch with the ID.
        EXPECT_EQ (parameter->getName (100), expected.id);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FLOAT_EQ (parameter->range.start, expected.minimum);
        EXPECT_FLOAT_EQ (parameter->range.end, expected.maximum);
        // A 0.01 step with skew 1 means a linear mapping that snaps to the step, which the next
        // test exercises.
        EXPECT_FLOAT_EQ (parameter->range.interval, 0.01f);
        EXPECT_FLOAT_EQ (parameter->range.skew, 1.0f);
        EXPECT_FLOAT_EQ (parameter->get(), expected.defaultValue);
    }
}

TEST (ParameterLayout, NormalisedValuesMapLinearlyAndSnapToTheStep)
{
    OrmalinAudioProcessor processor;
    auto* inputGain = dynamic_cast<juce::AudioParameterFloat*> (processor.getParameterManager().getParameter (ParameterIds::inputGain));
    ASSERT_NE (inputGain, nullptr);

    // With range -30 to 30 and skew 1, normalised n maps to -30 + 60n; for example, 0.5 gives 0.
    const std::pair<float, float> normalisedToDecibels[] = { { 0.0f, -30.0f }, { 0.5f, 0.0f }, { 1.0f, 30.0f } };
    for (const auto& [normalised, decibels] : normalisedToDecibels)
    {
        inputGain->setValueNotifyingHost (normalised);
        EXPECT_NEAR (inputGain->get(), decibels, 1e-5f) << normalised;
    }

    *inputGain = 12.344f;
    // Assigning 12.344 in plain units snaps to the nearest 0.01 step, so the read-back value is
    // 12.34.
    EXPECT_NEAR (inputGain->get(), 12.34f, 1e-5f);
}

TEST (ParameterLayout, EveryInstanceCarriesTheVersionsAndItsOwnIdentity)
{
    // Two processors in one process, so each must get a distinct instance_id of its own.
    OrmalinAudioProcessor first, second;

    for (auto* processor : { &first, &second })
    {
        EXPECT_EQ (processor->getParameterManager().getHiddenParameter (HiddenParameterIds::pluginVersion).toString(), "1.4.0");
        EXPECT_EQ (processor->getParameterManager().getHiddenParameter (HiddenParameterIds::sdkVersion).toString(), "0.2.3");
        // instance_id must be stored as an int, not text, because the lines below convert it to
        // int and compare.
        EXPECT_TRUE (processor->getParameterManager().getHiddenParameter (HiddenParameterIds::instanceId).isInt());
    }

    const int firstId = first.getParameterManager().getHiddenParameter (HiddenParameterIds::instanceId);
    const int secondId = second.getParameterManager().getHiddenParameter (HiddenParameterIds::instanceId);
    EXPECT_NE (firstId, secondId);
}

TEST (ParameterLayout, BusLayoutsAcceptMonoOrStereoWithMatchingInput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool supported;
    };
    // Only matching mono or stereo pairs are supported. A channel mismatch, a 5.1 pair and a
    // disabled input are all refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },           { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), false },
    };

    OrmalinAudioProcessor processor;
    for (const auto& testCase : cases)
    {
        // Each layout has exactly one input bus and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (testCase.input);
        layout.outputBuses.add (testCase.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), testCase.supported)
            << testCase.input.getDescription() << " -> " << testCase.output.getDescription();
    }
}
