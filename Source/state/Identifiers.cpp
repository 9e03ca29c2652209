/*
 * Defines the string and identifier constants shared by the parameters, the hidden children and
 * the root properties of the state tree, and the files derived from the running module and the
 * user's data folder. Saved sessions match children and properties by these strings, so changing
 * one makes older sessions lose that value.
 */
#include "state/Identifiers.h"

namespace ParameterIds
{
// Host parameter ids; the parameter table and the state's children use them.
const juce::String p1 { "p1" };
const juce::String p2 { "p2" };
const juce::String p3 { "p3" };
const juce::String p4 { "p4" };
const juce::String wetGain { "wet_gain" };
const juce::String dryGain { "dry_gain" };
const juce::String outputGain { "output_gain" };
const juce::String inputGain { "input_gain" };
const juce::String bypass { "bypass" };
} // namespace ParameterIds

namespace HiddenParameterIds
{
// Hidden parameters live as PARAMX children holding an "id" and a "value".
const juce::String pluginVersion { "plugin_version" };
const juce::String sdkVersion { "sdk_version" };
const juce::String instanceId { "instance_id" };
const juce::String modelId { "model_id" };
const juce::String presetId { "preset_id" };
const juce::String modelPath { "model_path" };
const juce::String isModelLoading { "is_model_loading" };
} // namespace HiddenParameterIds

namespace StateIds
{
const juce::String treeType { "OrmalinValueTree" };
const juce::Identifier hostSetStateRequest { "HOST_SETSTATE_REQUEST" };
const juce::Identifier hiddenParameterType { "PARAMX" };
const juce::Identifier windowWidth { "window_width" };
const juce::Identifier windowHeight { "window_height" };
const juce::Identifier engineMode { "engine_mode" };
// The two values stored under "engine_mode".
const juce::String engineModeLowestLatency { "lowest_latency" };
const juce::String engineModeMostInstances { "most_instances" };
const juce::Identifier failedModelPath { "failed_model_path" };
const juce::Identifier failedModelReason { "failed_model_reason" };
const juce::Identifier compareSlot { "compare_slot" };
// Holds the other compare slot as JSON text.
const juce::Identifier compareOtherSlot { "compare_other_slot" };
} // namespace StateIds

static juce::File folderOfRunningModule()
{
    // In a plug-in this is the shared library, not the host's executable.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

// LibraryFolders appends "/models", "/presets" and the log file name to this path.
const juce::File appDataFolder {
    juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName() + "/Halvo/Ormalin"
};

const juce::File webViewLoaderBesideExecutable { folderOfRunningModule().getChildFile ("WebView2Loader.dll") };

// One folder above the module's own, then into Resources/webview.
const juce::File webViewLoaderInBundle {
    folderOfRunningModule().getParentDirectory().getFullPathName() + "/Resources/webview/WebView2Loader.dll"
};
