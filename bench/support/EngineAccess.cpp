#include "EngineAccess.h"

#include "engine/TorchIncludes.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace EngineAccess
{
bool supports (Mode mode)
{
    // The engine waits inside the block only; the pipelined mode is selected here once it exists.
    return mode == Mode::inBlockWait;
}

const char* describe (Mode mode)
{
    return mode == Mode::pipelined ? "pipelined" : "in-block wait";
}

bool select (OrmalinAudioProcessor&, Mode mode)
{
    return supports (mode);
}

bool loadModel (OrmalinAudioProcessor& processor, const std::string& path, std::string& error)
{
    return processor.modelEngine->load (path, error);
}

bool prepare (OrmalinAudioProcessor& processor, double sampleRate, int blockSize, bool offline)
{
    processor.setNonRealtime (offline);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (processor.resetPending && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    return ! processor.resetPending;
}

bool processBlock (OrmalinAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A block whose output was missing stays pending: the count grows.
    const auto pendingBefore = processor.pendingBlocks.load();
    processor.processBlock (buffer, midi);
    return processor.pendingBlocks.load() > pendingBefore;
}

void callModel (OrmalinAudioProcessor& processor, const std::string& method, long long argument)
{
    c10::InferenceMode guard (true);
    processor.modelEngine->getModule().get_method (method) ({ c10::IValue ((int64_t) argument) });
}

ModelCallTimes timeModelCalls (OrmalinAudioProcessor& processor, int blockSize, int calls)
{
    using Clock = std::chrono::steady_clock;
    auto& module = processor.modelEngine->getModule();
    std::vector<c10::IValue> inputs { torch::zeros ({ 2, blockSize }), torch::zeros ({ 4, blockSize }) };
    std::vector<double> seconds;
    c10::InferenceMode guard (true);

    for (int call = 0; call < calls; ++call)
    {
        const auto start = Clock::now();
        module.get_method ("forward_bt") (inputs);
        seconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    std::sort (seconds.begin(), seconds.end());
    return { seconds[seconds.size() / 2], seconds.front() };
}

void stopWorker (OrmalinAudioProcessor& processor)
{
    processor.inferencePool->removeAllJobs (true, 2000);
}

void queueReadyOutput (OrmalinAudioProcessor& processor, int samples)
{
    for (auto& queue : processor.outputQueues)
        for (int n = 0; n < samples; ++n)
            queue->enqueue (0.1f);
    processor.outputSamplesWaiting += samples;
}

void discardQueuedInput (OrmalinAudioProcessor& processor)
{
    float discard;
    for (auto* list : { &processor.inputQueues, &processor.controlQueues, &processor.dryQueues })
        for (auto& queue : *list)
            while (queue->try_dequeue (discard)) {}
}
} // namespace EngineAccess
