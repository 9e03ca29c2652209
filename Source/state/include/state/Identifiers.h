#pragma once

#include <juce_core/juce_core.h>

// Texts shared by the engine, the state and the page: parameter ids, hidden-parameter ids and
// the one notification name. Created during static initialisation and never changed.
namespace ParameterIds
{
extern const juce::String p1;
extern const juce::String p2;
extern const juce::String p3;
extern const juce::String p4;
extern const juce::String wetGain;
extern const juce::String dryGain;
extern const juce::String outputGain;
extern const juce::String inputGain;
// The plug-in's own bypass: a host parameter outside the table of the eight controls, since no
// model gives it a default and the command line has no use for it.
extern const juce::String bypass;
} // namespace ParameterIds

namespace HiddenParameterIds
{
extern const juce::String pluginVersion;
extern const juce::String sdkVersion;
extern const juce::String instanceId;
extern const juce::String modelId;
extern const juce::String presetId;
extern const juce::String modelPath;
extern const juce::String isModelLoading;
} // namespace HiddenParameterIds

namespace StateIds
{
extern const juce::String treeType;       // "OrmalinValueTree"
extern const juce::Identifier hostSetStateRequest;
// The type of a hidden parameter's child: "PARAMX" (a host parameter's is "PARAM").
extern const juce::Identifier hiddenParameterType;
// The editor's last size, properties of the root so that the child count stays as it was.
extern const juce::Identifier windowWidth;
extern const juce::Identifier windowHeight;
// How the audio thread meets the model's worker: engineModeLowestLatency (the default, also for
// states saved without it) or engineModeMostInstances. A root property, as the window's size.
extern const juce::Identifier engineMode;
extern const juce::String engineModeLowestLatency; // "lowest_latency": waits inside each block
extern const juce::String engineModeMostInstances; // "most_instances": pipelined, one block of latency
// The model whose load failed last (its path inside the models folder) and why, in a few lines;
// absent once a load succeeds. Root properties for the page's sake, never saved.
extern const juce::Identifier failedModelPath;
extern const juce::Identifier failedModelReason;
// A/B compare: which slot the live controls belong to ("a", also when absent, or "b") and the
// other slot's model and eight values as JSON text (absent: the same as the live ones). Root
// properties, saved with the session; an older session has neither and plays as slot A.
extern const juce::Identifier compareSlot;
extern const juce::Identifier compareOtherSlot;
} // namespace StateIds

// Per-user folder holding the model and preset libraries and the engine's log file.
extern const juce::File appDataFolder;
// Where the web view's loader library would sit beside the executable, or inside a plug-in
// bundle. Kept for the page's host record; the Linux web view does not use them.
extern const juce::File webViewLoaderBesideExecutable;
extern const juce::File webViewLoaderInBundle;
