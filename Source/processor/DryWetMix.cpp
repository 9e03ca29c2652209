/*
 * Shapes the audio around the model: it smooths the wet, dry, input, output and macro gains read
 * from the host's parameter values, writes gained input rows plus control rows for the model and
 * gained dry rows for the dry path, then sums the high-passed wet output back into the host block.
 * setBlock must come before any write or mixWet in a block, and beginBlock reloads targets only
 * after the changed flag was raised. The skip methods move the same smoothers on for samples that
 * are not written, so ramps stay in step with the time that passed.
 */
#include "processor/DryWetMix.h"

#include "engine/ModelContract.h"

namespace
{
constexpr double constructionSampleRate = 48000.0;
constexpr double controlRampSeconds = 0.05;

float decibelsToGain (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}
} // namespace

DryWetMix::DryWetMix (const Controls& c)
    : controls (c)
{
    // Gives the filters a rate before any prepare; prepare replaces it with the stream's.
    for (auto& filter : highPassFilters)
        filter.setSampleRate (constructionSampleRate);
}

void DryWetMix::prepare (double sampleRate)
{
    // A ramp lasts 50 ms at any rate: at 48000 Hz that is floor (0.05 * 48000) = 2400 steps.
    const auto rampSteps = (int) std::floor (controlRampSeconds * sampleRate);
    for (auto* smoother : { &wetSmoother, &drySmoother, &inputSmoother, &outputSmoother })
        smoother->reset (rampSteps);
    for (auto& smoother : macroSmoothers)
        smoother.reset (rampSteps);

    // A new stream owes nothing to the last one's wet signal.
    for (auto& filter : highPassFilters)
    {
        filter.setSampleRate (sampleRate);
        filter.reset();
    }
}

void DryWetMix::setBlock (float* left, float* right, bool isMono) noexcept
{
    // The pointers point into the host's buffer and hold only for the current block; writeGained
    // and mixWet read and write through them.
    channels[0] = left;
    channels[1] = right;
    mono = isMono;
}

void DryWetMix::readTargets() noexcept
{
    wetSmoother.setTargetValue (controls.wetGain->load());
    drySmoother.setTargetValue (controls.dryGain->load());
    inputSmoother.setTargetValue (decibelsToGain (controls.inputGainDecibels->load()));
    outputSmoother.setTargetValue (decibelsToGain (controls.outputGainDecibels->load()));

    for (size_t i = 0; i < macroSmoothers.size(); ++i)
        macroSmoothers[i].setTargetValue (controls.macros[i]->load());
}

// Clearing the flag after the read keeps the next beginBlock from starting ramps toward the values
// just taken; every smoother is then placed at its target, so a fresh start plays without a ramp.
void DryWetMix::startAtTargets() noexcept
{
    readTargets();
    changed = false;

    for (auto* smoother : { &wetSmoother, &drySmoother, &inputSmoother, &outputSmoother })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    for (auto& smoother : macroSmoothers)
        smoother.setCurrentAndTargetValue (smoother.getTargetValue());
}

void DryWetMix::beginBlock() noexcept
{
    // Clears the flag and learns whether it was set in one step, so a change raised while the
    // targets are being read sets it again and is picked up on the next block.
    if (changed.exchange (false))
        readTargets();
}

// The smoothed gain times count samples of both channels. A ramp goes sample by sample, so its
// values never depend on where blocks were cut; a steady gain is one vector multiply.
void DryWetMix::writeGained (Smoother& gain, float* const* rows, int offset, int count) noexcept
{
    if (! gain.isSmoothing())
    {
        for (int channel = 0; channel < ModelContract::audioRows; ++channel)
            juce::FloatVectorOperations::multiply (rows[channel], channels[channel] + offset, gain.getTargetValue(), count);
        return;
    }

    for (int n = 0; n < count; ++n)
    {
        const auto value = gain.getNextValue();
        for (int channel = 0; channel < ModelContract::audioRows; ++channel)
            rows[channel][n] = value * channels[channel][offset + n];
    }
}

void DryWetMix::writeModelInput (float* const* rows, int offset, int count) noexcept
{
    writeGained (inputSmoother, rows, offset, count);

    // Control rows follow the audio rows, one per macro; while a macro ramps each sample gets its
    // own value, otherwise the row is one constant.
    for (size_t control = 0; control < macroSmoothers.size(); ++control)
    {
        auto& smoother = macroSmoothers[control];
        auto* row = rows[ModelContract::audioRows + (int) control];

        if (smoother.isSmoothing())
            for (int n = 0; n < count; ++n)
                row[n] = smoother.getNextValue();
        else
            juce::FloatVectorOperations::fill (row, smoother.getTargetValue(), count);
    }
}

void DryWetMix::writeDryInput (float* const* rows, int offset, int count) noexcept
{
    writeGained (drySmoother, rows, offset, count);
}

void DryWetMix::skipModelInput (int count) noexcept
{
    skip (inputSmoother, count);
    for (auto& smoother : macroSmoothers)
        skip (smoother, count);
}

void DryWetMix::skipDryInput (int count) noexcept
{
    skip (drySmoother, count);
}

void DryWetMix::mixWet (const float* leftWet, const float* rightWet, int offset, int count, InferenceEngine::FadeGain& fade) noexcept
{
    auto* left = channels[0] + offset;
    auto* right = channels[1] + offset;
    // A missing wet row counts as silence, so the dry and output gain still apply.
    const auto wetAt = [] (const float* wet, int n) { return wet != nullptr ? wet[n] : 0.0f; };

    // Mono: the one channel takes the right path's result; the left path still runs.
    const auto mixOne = [&] (int n, float wetScale, float outputGain)
    {
        const auto leftFiltered = highPassFilters[0].process (wetAt (leftWet, n) * wetScale);
        const auto rightFiltered = highPassFilters[1].process (wetAt (rightWet, n) * wetScale);

        // The wet is added to what the channel already holds, then both are scaled by the output
        // gain.
        if (! mono)
            left[n] = (leftFiltered + left[n]) * outputGain;

        right[n] = (rightFiltered + right[n]) * outputGain;
    };

    // If any of the three gains is ramping, every sample takes its own step from each; the fade
    // scales the wet only.
    if (wetSmoother.isSmoothing() || outputSmoother.isSmoothing() || fade.isSmoothing())
    {
        for (int n = 0; n < count; ++n)
        {
            const auto wetScale = wetSmoother.getNextValue() * fade.getNextValue();
            mixOne (n, wetScale, outputSmoother.getNextValue());
        }
        return;
    }

    // Steady gains, the usual case: the same sums with the gains read once.
    const auto wetScale = wetSmoother.getTargetValue() * fade.getTargetValue();
    const auto outputGain = outputSmoother.getTargetValue();

    for (int n = 0; n < count; ++n)
        mixOne (n, wetScale, outputGain);
}

void DryWetMix::skipOutput (int count) noexcept
{
    skip (wetSmoother, count);
    skip (outputSmoother, count);
}

// Moves a smoother on by count samples, one at a time so the ramp lands where a played block
// would have left it.
void DryWetMix::skip (Smoother& smoother, int count) noexcept
{
    // Stops once the ramp has ended, so a long skip costs no more than the rest of the ramp.
    for (int n = 0; n < count && smoother.isSmoothing(); ++n)
        smoother.getNextValue();
}
