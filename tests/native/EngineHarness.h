#pragma once

#include "processor/PluginProcessor.h"

#include <functional>
#include <vector>

// A processor with a fixture model, prepared as a host prepares it, and driven from a separate
// thread that stands in for the audio thread.
class EngineHarness
{
public:
    struct Render
    {
        juce::AudioBuffer<float> output;
        std::vector<bool> lateBlocks;        // one per host block: the worker missed it
        std::vector<int> lateBlocksBefore;   // one per host block: late blocks up to and including it
        std::vector<int> extraLatencyAfter;  // one per host block: the processor's late-block latency
        std::vector<double> blockSeconds;    // one per host block: how long processBlock took
        int hostBlockSize = 0;

        int countLateBlocks() const;
        // How far the pipeline has shifted the signal at this output sample, beyond the model.
        int shiftAt (int sample) const { return lateBlocksBefore[(size_t) (sample / hostBlockSize)] * hostBlockSize; }
        bool isLate (int sample) const { return lateBlocks[(size_t) (sample / hostBlockSize)]; }
    };

    // An empty fixture name leaves the engine without a model.
    EngineHarness (const juce::String& fixture, double sampleRate, int preparedBlockSize);
    ~EngineHarness();

    // Sets a parameter to a plain value, as the host or the page would.
    void setParameter (const juce::String& id, float plainValue);
    // Calls one of the fixture's own integer methods (while the worker is not using the model).
    long long callModel (const std::string& method);

    // Processes the input block by block on the audio-thread stand-in. beforeBlock runs on that
    // thread before each block; aroundProcess (true, then false) right around each processBlock.
    Render render (const juce::AudioBuffer<float>& input, int hostBlockSize,
                   const std::function<void (int blockIndex)>& beforeBlock = {},
                   const std::function<void (bool entering)>& aroundProcess = {});

    // Processes in real time, paced like a sound card, while this (the message) thread runs its
    // loop and calls messageThreadTask with the number of blocks done so far.
    Render renderLive (const juce::AudioBuffer<float>& input, int hostBlockSize,
                       const std::function<void (int blocksDone)>& messageThreadTask);

    // Runs the message loop for a while and until the late-block latency has been passed to the
    // host (which happens there, on a timer: a busy machine may run it late).
    void settleMessages();

    // The processor's model, for tests that watch it.
    std::shared_ptr<ModelEngine> model = makeResampledModelEngine (makeTorchModelEngine());
    OrmalinAudioProcessor processor { model };
    double sampleRate;

private:
    void processBlocks (Render& result, const juce::AudioBuffer<float>& input, int hostBlockSize,
                        const std::function<void (int)>& beforeBlock,
                        const std::function<void (bool)>& aroundProcess,
                        bool paced, std::atomic<int>* blocksDone);
};

namespace TestSignals
{
// Renders in host blocks of the given sizes, cycled, on a stand-in audio thread; beforeBlock runs
// on that thread before each block.
juce::AudioBuffer<float> renderInBlocks (OrmalinAudioProcessor& processor, const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                                         const std::function<void (int blockIndex)>& beforeBlock = {});

// Deterministic broadband noise without low-frequency content (the wet path's high-pass would
// otherwise shape it), different on each channel.
juce::AudioBuffer<float> noise (int channels, int samples, int seed = 1);
juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate, float amplitude = 0.5f);

// Root-mean-square of (actual - expected) over [start, end), relative to the rms of expected.
double relativeError (const float* actual, const std::function<float (int)>& expected, int start, int end);
} // namespace TestSignals
