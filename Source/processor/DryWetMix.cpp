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
    for (auto& filter : highPassFilters)
        filter.setSampleRate (constructionSampleRate);
}

void DryWetMix::prepare (double sampleRate)
{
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
    if (changed.exchange (false))
        readTargets();
}

void DryWetMix::writeModelInput (float* const* rows, int offset, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        const auto gain = inputSmoother.getNextValue();
        for (int channel = 0; channel < ModelContract::audioRows; ++channel)
            rows[channel][n] = gain * channels[channel][offset + n];
        for (size_t control = 0; control < macroSmoothers.size(); ++control)
            rows[ModelContract::audioRows + (int) control][n] = macroSmoothers[control].getNextValue();
    }
}

void DryWetMix::writeDryInput (float* const* rows, int offset, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        const auto gain = drySmoother.getNextValue();
        for (int channel = 0; channel < ModelContract::audioRows; ++channel)
            rows[channel][n] = gain * channels[channel][offset + n];
    }
}

void DryWetMix::skipModelInput (int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        inputSmoother.getNextValue();
        for (auto& smoother : macroSmoothers)
            smoother.getNextValue();
    }
}

void DryWetMix::skipDryInput (int count) noexcept
{
    for (int n = 0; n < count; ++n)
        drySmoother.getNextValue();
}

void DryWetMix::mixSample (int i, float leftWet, float rightWet, float fade) noexcept
{
    const auto wetScale = wetSmoother.getNextValue() * fade;
    const auto outputGain = outputSmoother.getNextValue();
    const auto leftFiltered = highPassFilters[0].process (leftWet * wetScale);
    const auto rightFiltered = highPassFilters[1].process (rightWet * wetScale);

    // Mono: the one channel takes the right path's result; the left path still runs.
    if (! mono)
        channels[0][i] = (leftFiltered + channels[0][i]) * outputGain;

    channels[1][i] = (rightFiltered + channels[1][i]) * outputGain;
}

void DryWetMix::skipOutput (int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        wetSmoother.getNextValue();
        outputSmoother.getNextValue();
    }
}
