#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

class ModelEngine;
class OrmalinAudioProcessor;

namespace TestSupport
{
// A TorchScript fixture made at build time from tests/models.
juce::File fixtureModel (const juce::String& name);
std::string fixturePath (const juce::String& name);

// Runs the message loop until the condition holds or the time-out passes; true when it held.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000);
void pumpMessages (int milliseconds);

// Calls a fixture model's own integer method (counters and stored settings).
long long callModelIntegerMethod (ModelEngine& engine, const std::string& methodName);

// Loads a fixture straight into the processor's engine, as a finished load leaves it.
void loadFixtureIntoEngine (OrmalinAudioProcessor& processor, const juce::String& name);
} // namespace TestSupport
