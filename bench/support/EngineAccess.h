#pragma once

#include "processor/PluginProcessor.h"

#include <string>

// What the benchmarks and the soak need of the engine beyond the processor's host-facing
// interface (prepareToPlay, processBlock, state, parameters), through the engine's API:
// loading a model without the loader's round trip, telling whether a block came late, choosing
// the engine's mode and timing the model's own calls.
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

// Model calls so far that took longer than 0.9 of their block, and whether the call under way
// has already run longer than that.
struct ModelOverruns
{
    int finishedCalls = 0;
    bool callUnderWay = false;
};
ModelOverruns modelOverruns (OrmalinAudioProcessor& processor);

// What the inference thread's scheduling became, e.g. "SCHED_FIFO 69" or "normal".
std::string workerPriority (OrmalinAudioProcessor& processor);

// Calls one of the loaded model's own methods with one integer, at once on the calling thread.
void callModel (OrmalinAudioProcessor& processor, const std::string& method, long long argument);
// The time of the model's "forward_bt" on zero blocks of this size, called on the inference
// thread: the median, and the fastest call, which a busy machine's interruptions do not stretch.
struct ModelCallTimes
{
    double median = 0.0, fastest = 0.0;
};
ModelCallTimes timeModelCalls (OrmalinAudioProcessor& processor, int blockSize, int calls = 60);

} // namespace EngineAccess
