/*
 * Shared helpers for the benchmarks: model paths built from the build's directories, repeatable
 * noise, a processor with a model already loaded, and LateBlockJudge, which sorts late blocks by
 * cause. The judge runs each block through EngineAccess::processBlock but judges it only at the
 * next block or at finish, comparing the model's finished over-budget calls with the count it last
 * saw. Call finish after the last block, or that block is never judged.
 */
#include "Benchmarks.h"

#include <cstdio>

namespace Benchmarks
{
std::string exampleModel (const char* name)
{
    return std::string (ORMALIN_EXAMPLE_MODELS_DIR) + "/" + name + ".pt";
}

std::string fixtureModel (const char* name)
{
    return std::string (ORMALIN_TEST_MODELS_DIR) + "/" + name + ".pt";
}

juce::AudioBuffer<float> noise (int samples, int seed)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (seed);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < samples; ++n)
            buffer.setSample (channel, n, 0.5f * (random.nextFloat() - 0.5f));
    return buffer;
}

std::unique_ptr<OrmalinAudioProcessor> processorWith (const std::string& modelPath)
{
    auto processor = std::make_unique<OrmalinAudioProcessor>();
    std::string error;

    if (! EngineAccess::loadModel (*processor, modelPath, error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", modelPath.c_str(), error.c_str());
        return nullptr;
    }

    return processor;
}

LateBlockJudge::LateBlockJudge (OrmalinAudioProcessor& p)
    : processor (p), overBudgetCallsSeen (EngineAccess::modelOverruns (p).finishedCalls)
{
}

void LateBlockJudge::processBlock (juce::AudioBuffer<float>& buffer, bool pacingWokeLate, LateCount& count)
{
    judgePrevious (count);
    previousLate = EngineAccess::processBlock (processor, buffer, midi);
    previousWokeLate = pacingWokeLate;
    ++count.blocks;
}

void LateBlockJudge::finish (LateCount& count)
{
    judgePrevious (count);
    // Cleared so that a second call to finish does not count the last block again.
    previousLate = false;
}

void LateBlockJudge::judgePrevious (LateCount& count)
{
    const auto overruns = EngineAccess::modelOverruns (processor);

    if (previousLate)
    {
        ++count.late;

        // A call still under way past the budget is the model's too: it made this block late,
        // and is counted among the over-budget calls only once it returns.
        if (overruns.finishedCalls > overBudgetCallsSeen || overruns.callUnderWay)
            ++count.modelOverran;
        else if (! previousWokeLate)
            ++count.engineLate;
    }

    // Moved on after every block, late or not, so each over-budget call is charged to at most one
    // block.
    overBudgetCallsSeen = overruns.finishedCalls;
}
} // namespace Benchmarks
