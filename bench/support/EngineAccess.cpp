/*
 * Drives the processor's engine from outside its host interface: the mode goes in through the
 * state tree, model loads and timings run as closures on the inference thread through runOnModel,
 * and readiness, late blocks and overruns are read back from getStatus(). A benchmark loads and
 * selects first, then prepares, then calls processBlock.
 */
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
    processor.getParameterManager().state.setProperty (StateIds::engineMode,
                                            mode == Mode::pipelined ? StateIds::engineModeMostInstances : StateIds::engineModeLowestLatency,
                                            nullptr);
}

// The result sits in a shared_ptr so the closure run on the inference thread and this function
// read the same LoadResult; when runOnModel reports false the result is never read and only the
// fixed message reaches error.
bool loadModel (OrmalinAudioProcessor& processor, const std::string& path, std::string& error)
{
    // On the inference thread, as the loader does: it alone calls the model.
    auto result = std::make_shared<ModelEngine::LoadResult>();
    if (! processor.getEngine().runOnModel ([result, path] (ModelEngine& engine) { *result = engine.load (path); }))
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

    // Polls every 200 µs for at most 10 s until the status's changing flag clears; the return
    // reads the flag again, so a reset that ends on the last poll still counts as ready.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (processor.getEngine().getStatus().changing && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    return ! processor.getEngine().getStatus().changing;
}

bool processBlock (OrmalinAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A block whose output was missing stays pending: the count grows.
    const auto pendingBefore = processor.getEngine().getStatus().pendingBlocks;
    processor.processBlock (buffer, midi);
    // E.g. 3 pending before and 4 after means this block's output was missing.
    return processor.getEngine().getStatus().pendingBlocks > pendingBefore;
}

ModelOverruns modelOverruns (OrmalinAudioProcessor& processor)
{
    const auto status = processor.getEngine().getStatus();
    return { status.overBudgetModelCalls, status.modelCallOverBudget };
}

std::string workerPriority (OrmalinAudioProcessor& processor)
{
    return processor.getEngine().getWorkerPriority();
}

void callModel (OrmalinAudioProcessor& processor, const std::string& method, long long argument)
{
    processor.getEngine().callModelMethod (method, { argument });
}

ModelCallTimes timeModelCalls (OrmalinAudioProcessor& processor, int blockSize, int calls)
{
    // Timed on the inference thread, between blocks, as the worker calls the model.
    auto seconds = std::make_shared<std::vector<double>>();
    processor.getEngine().runOnModel ([seconds, blockSize, calls] (ModelEngine& model)
    {
        using Clock = std::chrono::steady_clock;
        const std::vector<float> silence ((size_t) blockSize, 0.0f);
        const std::vector<const float*> rows ((size_t) (ModelContract::audioRows + ModelContract::controlRows), silence.data());

        for (int call = 0; call < calls; ++call)
        {
            const auto start = Clock::now();
            model.forward (rows.data(), rows.data(), blockSize);
            seconds->push_back (std::chrono::duration<double> (Clock::now() - start).count());
        }
    });

    if (seconds->empty())
        return {};

    // After sorting, the median is the element at size/2 (index 30 of the default 60 calls, the
    // upper of the middle two) and the fastest is the first; when no call ran, both stay 0.
    std::sort (seconds->begin(), seconds->end());
    return { (*seconds)[seconds->size() / 2], seconds->front() };
}
} // namespace EngineAccess
