#include "EngineAccess.h"

#include "state/Identifiers.h"


#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace EngineAccess
{
const char* describe (Mode mode)
{
    return mode == Mode::pipelined ? "pipelined" : "in-block wait";
}

void select (OrmalinAudioProcessor& processor, Mode mode)
{
    // As the page chooses it: through the state, which the worker follows.
    processor.parameters.state.setProperty (StateIds::engineMode,
                                            mode == Mode::pipelined ? StateIds::engineModeMostInstances : StateIds::engineModeLowestLatency,
                                            nullptr);
}

bool loadModel (OrmalinAudioProcessor& processor, const std::string& path, std::string& error)
{
    // On the inference thread, as the loader does: it alone calls the model.
    auto result = std::make_shared<ModelEngine::LoadResult>();
    if (! processor.worker->run ([result, path] (ModelEngine& engine) { *result = engine.load (path); }))
    {
        error = "the model did not load within the stall bound";
        return false;
    }

    error = result->errorText;
    return result->ok;
}

bool prepare (OrmalinAudioProcessor& processor, double sampleRate, int blockSize, bool offline)
{
    processor.setNonRealtime (offline);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (processor.pipeline->resetPending && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    return ! processor.pipeline->resetPending;
}

bool processBlock (OrmalinAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A block whose output was missing stays pending: the count grows.
    const auto pendingBefore = processor.pipeline->pendingBlocks.load();
    processor.processBlock (buffer, midi);
    return processor.pipeline->pendingBlocks.load() > pendingBefore;
}

void callModel (OrmalinAudioProcessor& processor, const std::string& method, long long argument)
{
    processor.modelEngine->callIntegerMethod (method, { argument });
}

ModelCallTimes timeModelCalls (OrmalinAudioProcessor& processor, int blockSize, int calls)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<float> silence ((size_t) blockSize, 0.0f);
    const std::vector<const float*> rows ((size_t) InferencePipeline::inputRows, silence.data());
    std::vector<double> seconds;

    for (int call = 0; call < calls; ++call)
    {
        const auto start = Clock::now();
        processor.modelEngine->forward (rows.data(), rows.data(), blockSize);
        seconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    std::sort (seconds.begin(), seconds.end());
    return { seconds[seconds.size() / 2], seconds.front() };
}

void stopWorker (OrmalinAudioProcessor& processor)
{
    processor.worker->stop();
}

void queueReadyOutput (OrmalinAudioProcessor& processor, int samples)
{
    processor.pipeline->output.write (samples, [] (float* const* rows, int, int count)
    {
        for (int row = 0; row < ModelContract::audioRows; ++row)
            std::fill_n (rows[row], count, 0.1f);
    });
}

void discardQueuedInput (OrmalinAudioProcessor& processor)
{
    processor.pipeline->input.discard (InferencePipeline::ringCapacity);
    processor.pipeline->dry.discard (InferencePipeline::ringCapacity);
}
} // namespace EngineAccess
