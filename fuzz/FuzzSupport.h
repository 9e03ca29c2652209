#pragma once

#include <juce_events/juce_events.h>

class OrmalinAudioProcessor;

// What every native fuzz target shares. The targets run on libFuzzer's thread, which is made the
// framework's message thread. [message thread]
namespace FuzzSupport
{
// Starts the framework. Exits unless HOME is the isolated one the runner made: the targets create
// the user's library folders and write files there.
void initialise();

// Stops the run with a reason: libFuzzer keeps the input that caused it as a crash.
[[noreturn]] void fail (const juce::String& what);

// Runs posted calls until everything posted before this point has run.
void runPostedCalls();

// Waits until no model load is queued or running, then runs the calls the loads posted.
void waitForLoads (OrmalinAudioProcessor& processor);

// Fails unless every parameter holds a finite position from 0 to 1 and the state tree has the
// children a new processor has, in any order, each once.
void checkParameters (OrmalinAudioProcessor& processor, const char* after);

// A per-process folder below the temporary folder, emptied at the start.
juce::File scratchFolder (const juce::String& name);
} // namespace FuzzSupport
