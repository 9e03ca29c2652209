#pragma once

#include "processor/PluginProcessor.h"

#include <string>

// The one place where the benchmarks and the soak reach past the processor's host-facing
// interface (prepareToPlay, processBlock, state, parameters): loading a model without the
// loader's round trip, telling whether a block came late, choosing the engine's mode and
// feeding the engine directly for the overhead figure. When the engine's inside changes, this
// file follows and the programs stay as they are.
namespace EngineAccess
{
// How the audio thread meets the worker: waiting inside the block for that block's output, or
// handing the block over and taking the previous block's output without waiting.
enum class Mode
{
    inBlockWait,
    pipelined
};

const char* describe (Mode mode);
// Selects the mode before prepare, as the page does. [message thread]
void select (OrmalinAudioProcessor& processor, Mode mode);

// Loads a model file into the engine, as a finished load leaves it. [before prepare]
bool loadModel (OrmalinAudioProcessor& processor, const std::string& path, std::string& error);

// Prepares as a host does and waits until the worker has reset the pipeline; false when it
// never did within 10 s. [message thread]
bool prepare (OrmalinAudioProcessor& processor, double sampleRate, int blockSize, bool offline = false);

// Runs processBlock; true when the block's output was not there in time (a late block).
// [audio thread]
bool processBlock (OrmalinAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

// Calls one of the loaded model's own methods with one integer. [while the worker is stopped
// or between calls: the benchmark's fixtures allow it]
void callModel (OrmalinAudioProcessor& processor, const std::string& method, long long argument);
// The time of the model's "forward_bt" on zero blocks of this size, called directly: the median,
// and the fastest call, which a busy machine's interruptions do not stretch.
struct ModelCallTimes
{
    double median = 0.0, fastest = 0.0;
};
ModelCallTimes timeModelCalls (OrmalinAudioProcessor& processor, int blockSize, int calls = 60);

// For processBlock's own cost: stops the worker, then puts ready output in front of the audio
// thread and takes away what it queued, so that no block waits.
void stopWorker (OrmalinAudioProcessor& processor);
void queueReadyOutput (OrmalinAudioProcessor& processor, int samples);
void discardQueuedInput (OrmalinAudioProcessor& processor);
} // namespace EngineAccess
