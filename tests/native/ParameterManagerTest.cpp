/*
 * Checks the parameter manager's tree: its type, the order of its children, and how hidden PARAMX
 * children are added and read. It also checks which setStateValue calls reach listeners. A
 * ValueTree listener counts property changes, so tests can tell real changes from no-ops.
 */
#include "state/Identifiers.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Counts each property change reported on the tree or its children. It is attached only for one
// test body and removed before the processor is destroyed.
struct ChangeCounter : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    int changes = 0;
};

// Flattens each child to "id:type", so both order and kind can be compared as one StringArray.
juce::StringArray childIds (const juce::ValueTree& tree)
{
    juce::StringArray ids;
    for (const auto& child : tree)
        ids.add (child.getProperty ("id").toString() + ":" + child.getType().toString());
    return ids;
}
} // namespace

TEST (ParameterManager, FreshTreeHasParametersThenHiddenParametersInOrder)
{
    OrmalinAudioProcessor processor;
    const auto& state = processor.getParameterManager().state;

    EXPECT_EQ (state.getType().toString(), "OrmalinValueTree");
    EXPECT_EQ (state.getNumProperties(), 0);
    // Host parameters come first, ordered by ID rather than by host index. The PARAMX hidden
    // children follow in the order they were added.
    EXPECT_EQ (childIds (state),
               juce::StringArray ({ "bypass:PARAM", "dry_gain:PARAM", "input_gain:PARAM", "output_gain:PARAM", "p1:PARAM", "p2:PARAM",
                                    "p3:PARAM", "p4:PARAM", "wet_gain:PARAM", "plugin_version:PARAMX",
                                    "sdk_version:PARAMX", "instance_id:PARAMX", "model_id:PARAMX", "preset_id:PARAMX",
                                    "model_path:PARAMX", "is_model_loading:PARAMX" }));
    // A fresh is_model_loading holds a bool, and a fresh model_path holds empty text.
    EXPECT_TRUE (processor.getParameterManager().getHiddenParameter (HiddenParameterIds::isModelLoading).isBool());
    EXPECT_EQ (processor.getParameterManager().getHiddenParameter (HiddenParameterIds::modelPath).toString(), "");
}

TEST (ParameterManager, AddingAnExistingHiddenParameterKeepsTheFirstValue)
{
    OrmalinAudioProcessor processor;
    auto& parameters = processor.getParameterManager();
    parameters.setStateValue (HiddenParameterIds::modelPath, "first.pt");

    // model_path already exists, so this add changes neither the stored value nor the child count
    // of 16.
    parameters.addHiddenParameter (HiddenParameterIds::modelPath, "second.pt");

    EXPECT_EQ (parameters.getHiddenParameter (HiddenParameterIds::modelPath).toString(), "first.pt");
    EXPECT_EQ (parameters.state.getNumChildren(), 16);
}

TEST (ParameterManager, SetStateValueNotifiesOnlyRealChangesOfExistingChildren)
{
    OrmalinAudioProcessor processor;
    auto& parameters = processor.getParameterManager();
    ChangeCounter counter;
    parameters.state.addListener (&counter);

    // An unknown ID creates no child and sends no notification.
    parameters.setStateValue ("no_such_id", 1);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (parameters.state.getNumChildren(), 16);

    parameters.setStateValue (HiddenParameterIds::isModelLoading, true);
    // The second write stores the same value, so only the first one notifies.
    parameters.setStateValue (HiddenParameterIds::isModelLoading, true);
    EXPECT_EQ (counter.changes, 1);

    parameters.state.removeListener (&counter);
}

TEST (ParameterManager, SetStateValueMovesAHostParameter)
{
    OrmalinAudioProcessor processor;
    // A host parameter ID moves the parameter itself, and its raw value reads back in plain units.
    processor.getParameterManager().setStateValue (ParameterIds::p2, 0.25);
    EXPECT_FLOAT_EQ (processor.getParameterManager().getRawParameterValue (ParameterIds::p2)->load(), 0.25f);
}

TEST (ParameterManager, ReadingAMissingHiddenParameterAppendsAnEmptyOne)
{
    OrmalinAudioProcessor processor;
    auto& parameters = processor.getParameterManager();

    // Reading an unknown ID appends a new PARAMX child, the 17th at index 16, with no value set.
    const auto value = parameters.getHiddenParameter ("not_there_yet");

    EXPECT_TRUE (value.isVoid() || value.toString().isEmpty());
    EXPECT_EQ (parameters.state.getNumChildren(), 17);
    const auto last = parameters.state.getChild (16);
    EXPECT_EQ (last.getType().toString(), "PARAMX");
    EXPECT_EQ (last.getProperty ("id").toString(), "not_there_yet");
}
