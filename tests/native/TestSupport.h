#pragma once

#include "MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

class InferenceEngine;
class ModelEngine;
class OrmalinAudioProcessor;

namespace TestSupport
{
// A TorchScript fixture made at build time from tests/models.
juce::File fixtureModel (const juce::String& name);
std::string fixturePath (const juce::String& name);

// Calls a fixture model's own integer method (counters and stored settings).
long long callModelIntegerMethod (InferenceEngine& engine, const std::string& methodName);
long long callModelIntegerMethod (ModelEngine& model, const std::string& methodName);

// Loads a fixture straight into the processor's engine, as a finished load leaves it.
void loadFixtureIntoEngine (OrmalinAudioProcessor& processor, const juce::String& name);

// Copies a fixture into the user's models folder under the given file name.
juce::File installModel (const juce::String& fixture, const juce::String& fileName);
// Chooses a model as the page does: writes "model_path". [message thread]
void chooseModel (OrmalinAudioProcessor& processor, const juce::String& pathInModelsFolder);
// Waits until no load is queued or running, then runs the posted calls.
void waitForLoads (OrmalinAudioProcessor& processor);

// The kernel ids of this process's threads of that name.
std::vector<int> threadIdsNamed (const juce::String& name);

// Records every change of one property of the state tree, and whether the message thread made it.
struct StateChangeRecorder : juce::ValueTree::Listener
{
    StateChangeRecorder (juce::ValueTree tree, const juce::String& idToWatch);
    ~StateChangeRecorder() override;
    void valueTreePropertyChanged (juce::ValueTree& child, const juce::Identifier& property) override;

    juce::ValueTree tree;
    juce::String id;
    juce::StringArray values;
    bool allOnMessageThread = true;
};
} // namespace TestSupport
