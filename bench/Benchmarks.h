#pragma once

#include "support/EngineAccess.h"

#include <string>
#include <vector>

// The engine's benchmarks. Each returns its figures; BenchmarkMain prints them and writes the
// results file. Ratios and shares are fractions (1.0: the whole block, or no cost at all).
namespace Benchmarks
{
constexpr double sampleRate = 48000.0;

std::string exampleModel (const char* name);  // built from models/examples
std::string fixtureModel (const char* name);  // built from tests/models
// Stereo noise at half scale, the same on every run.
juce::AudioBuffer<float> noise (int samples, int seed);
// A processor with this model loaded, or nullptr after saying why on standard error.
std::unique_ptr<OrmalinAudioProcessor> processorWith (const std::string& modelPath);

// An offline render through the processor against a bare loop calling the model's
// "forward_bt" on the same blocks: bare time ÷ processor time, the median of half-second turns
// played side by side.
double throughputRatio (const std::string& modelPath, int blockSize, double audioSeconds, EngineAccess::Mode mode);

// processBlock's own cost when the model's output is already waiting, as a share of the block.
double overheadShare (int blockSize);

struct LateCount
{
    int late = 0;         // blocks whose output was not there in time
    int engineLate = 0;   // of those, blocks the engine made late: the pacing thread woke on time and the model's call fit
    int modelOverran = 0; // of those, blocks whose model call itself ran past 0.9 of the block
    int blocks = 0;
};

// Puts one processor's late blocks down to their cause: the pacing thread woke late (the
// machine), the model's own call ran past what the wait allows (the model, or the machine
// under it: the inference thread runs at real-time priority), or else the engine. A late block
// is judged before the next one, or at the end: by then its call has returned, or has run long
// enough to tell.
class LateBlockJudge
{
public:
    explicit LateBlockJudge (OrmalinAudioProcessor& processor);

    // Runs one block through processBlock and judges the one before.
    void processBlock (juce::AudioBuffer<float>& buffer, bool pacingWokeLate, LateCount& count);
    // Judges the last block.
    void finish (LateCount& count);

private:
    void judgePrevious (LateCount& count);

    OrmalinAudioProcessor& processor;
    juce::MidiBuffer midi;
    int overBudgetCallsSeen = 0;
    bool previousLate = false, previousWokeLate = false;
};

// The paced host threads below run at real-time priority where the system allows it, as a
// DAW's audio thread does.

// Processors driven one after another by one paced thread, as a host drives its plug-ins.
struct InstancesResult
{
    LateCount count;
    double cpuPerInstance = 0.0; // the process's CPU time ÷ wall time ÷ instances
    int droppedCycles = 0;       // host cycles missed because the previous one overran
    int lateWakes = 0;
    double longestWakeDelaySeconds = 0.0;
    double stolenShare = 0.0;   // of all cores' time, taken by the hypervisor meanwhile
    std::string workerPriority; // what the first instance's inference thread got
};
InstancesResult runInstances (const std::string& modelPath, int instances, EngineAccess::Mode mode,
                              int blockSize, double seconds);

// One processor paced at 128 samples with a model whose call takes a set share of the block.
struct RealtimeResult
{
    LateCount count;
    double measuredLoad = 0.0, fastestLoad = 0.0; // the model's calls after calibration: median and fastest, as shares of the block
    int lateWakes = 0;
    double longestWakeDelaySeconds = 0.0;
    double stolenShare = 0.0;   // of all cores' time, taken by the hypervisor meanwhile
    std::string workerPriority; // what the inference thread got
};
RealtimeResult runRealtime (double modelLoad, double seconds, EngineAccess::Mode mode);

// The model that declares 48 kHz, resampled from hostRate, against the same network declaring
// nothing and run at 48 kHz: the process's CPU time per second of audio for each, offline, best
// of three, interleaved.
struct ResampleCost
{
    double modelShare = 0.0;     // the model alone, a share of a core
    double resampledShare = 0.0; // with the resampling around it
    double addedShare = 0.0;     // what the resampling adds, a share of a core
    double ratio = 0.0;          // addedShare / modelShare
    int latencySamples = 0;      // the latency the resampling adds, in host samples
};
ResampleCost resampleCost (const std::string& declaring, const std::string& plain, double hostRate, int hostBlock, double audioSeconds);
} // namespace Benchmarks
