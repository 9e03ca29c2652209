// The audio thread's side of OrmalinAudioProcessor: hands each block to the inference worker
// through the pipeline, delays the dry signal to match the model, waits for the model's output
// as the host's mode allows and mixes. Never locks, never calls the model, never allocates.
#include "processor/PluginProcessor.h"

#include <thread>

namespace
{
constexpr float silenceThreshold = 1e-7f;

float decibelsToGain (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}
} // namespace

void OrmalinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);

    const auto numChannels = buffer.getNumChannels();

    if (numChannels != 1 && numChannels != 2)
    {
        buffer.clear();
        return;
    }

    inputLevels.measure (buffer.getArrayOfReadPointers(), numChannels, numSamples);
    bypassCrossfade.keepInput (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (numChannels - 1);
    auto& engine = *pipeline;
    engine.offline = isNonRealtime();

    if (engine.offline)
        waitOutEngineChange (startTicks);

    followFadeState();

    if (! playedSincePrepare)
        startAtTargets();

    learnHostBlockSize (numSamples);
    engine.inProcessBlock = true;

    if (playsSilence())
    {
        buffer.clear();
    }
    else
    {
        if (controlsChanged.exchange (false))
            readControlTargets();

        // With no model there is nothing to wait for: the dry path plays on its own.
        const auto modelPlays = modelEngine->loaded.load();
        handOver (left, right, numSamples, modelPlays);
        auto ready = true;

        if (modelPlays)
        {
            const auto pendingBefore = engine.pendingBlocks.fetch_add (1);
            ready = waitForOutput (numSamples, startTicks);
            engine.countBlock (pendingBefore, numSamples, ready);
        }

        mixOutput (left, right, numChannels == 1, ready, modelPlays, numSamples);

        if (fadeSmoother.getCurrentValue() < silenceThreshold)
            fadedOut = true;
    }

    // The model runs on whatever the bypass does, so its state is warm when the bypass ends.
    bypassCrossfade.mix (buffer.getArrayOfWritePointers(), numChannels, numSamples, bypassValue->load() >= 0.5f, latencyInForce());

    outputLevels.measure (buffer.getArrayOfReadPointers(), numChannels, numSamples);
    engine.inProcessBlock = false;
}

void OrmalinAudioProcessor::waitOutEngineChange (juce::int64 startTicks) const noexcept
{
    const auto limit = juce::Time::secondsToHighResolutionTicks (engineChangeLimitSeconds);

    // A fade out finished while fadeState stays 1: a load is about to pause the engine.
    // inProcessBlock stays clear meanwhile, so the worker may reset the pipeline.
    while ((pipeline->engineChangeInProgress() || (fadedOut && fadeState == 1))
           && juce::Time::getHighResolutionTicks() - startTicks < limit)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

bool OrmalinAudioProcessor::playsSilence() const noexcept
{
    return fadedOut || pipeline->engineBusy || pipeline->resetPending;
}

void OrmalinAudioProcessor::followFadeState() noexcept
{
    if (fadeState == 1)
    {
        fadeSmoother.setTargetValue (0.0f);
    }
    else if (fadeState == 2)
    {
        fadeSmoother.setTargetValue (1.0f);
        fadedOut = false;
    }
}

void OrmalinAudioProcessor::startAtTargets() noexcept
{
    // Nothing has played since the prepare: there is nothing to ramp or fade from, so a render
    // that starts after its model has loaded plays at the values set from its first sample.
    readControlTargets();
    blockSizeLearner.reset();
    controlsChanged = false;

    for (auto* smoother : { &fadeSmoother, &wetSmoother, &drySmoother, &inputSmoother, &outputSmoother })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    for (auto& smoother : macroSmoothers)
        smoother.setCurrentAndTargetValue (smoother.getTargetValue());

    playedSincePrepare = true;
}

void OrmalinAudioProcessor::learnHostBlockSize (int numSamples) noexcept
{
    // The worker tells the model once the size is known, or when it changed for good.
    if (const auto learned = blockSizeLearner.observe (numSamples); learned > 0 && learned != pipeline->hostBlockSize.load())
    {
        pipeline->hostBlockSize = learned;
        wakeWorker();
    }
}

void OrmalinAudioProcessor::readControlTargets() noexcept
{
    wetSmoother.setTargetValue (wetGainValue->load());
    drySmoother.setTargetValue (dryGainValue->load());
    inputSmoother.setTargetValue (decibelsToGain (inputGainValue->load()));
    outputSmoother.setTargetValue (decibelsToGain (outputGainValue->load()));

    for (size_t i = 0; i < macroSmoothers.size(); ++i)
        macroSmoothers[i].setTargetValue (macroValues[i]->load());
}

void OrmalinAudioProcessor::handOver (const float* left, const float* right, int numSamples, bool toModel) noexcept
{
    auto& engine = *pipeline;
    const float* channels[] = { left, right };

    // What a full ring cannot take is dropped from the input and the dry path alike, so the two
    // stay paired; the block then counts as late.
    const auto admitted = engine.admissibleSamples (numSamples);

    // The delay lines hold at most length - 1 samples; a model asking for more gets the most.
    const auto dryDelay = (float) juce::jlimit (0, InferencePipeline::delayLineLength - 1, engine.modelDelaySamples.load());

    engine.dry.write (admitted, [&] (float* const* rows, int offset, int count)
    {
        for (int n = 0; n < count; ++n)
        {
            const auto gain = drySmoother.getNextValue();
            for (int channel = 0; channel < ModelContract::audioRows; ++channel)
                rows[channel][n] = engine.dryDelayLines[(size_t) channel].process (gain * channels[channel][offset + n], dryDelay);
        }
    });

    const auto toInput = toModel ? admitted : 0;

    engine.input.write (toInput, [&] (float* const* rows, int offset, int count)
    {
        for (int n = 0; n < count; ++n)
        {
            const auto gain = inputSmoother.getNextValue();
            for (int channel = 0; channel < ModelContract::audioRows; ++channel)
                rows[channel][n] = gain * channels[channel][offset + n];
            for (size_t control = 0; control < macroSmoothers.size(); ++control)
                rows[ModelContract::audioRows + (int) control][n] = macroSmoothers[control].getNextValue();
        }
    });

    // Samples dropped, or not for a model, still move the controls on, so they keep the host's time.
    for (int n = admitted; n < numSamples; ++n)
        drySmoother.getNextValue();

    for (int n = toInput; n < numSamples; ++n)
    {
        inputSmoother.getNextValue();
        for (auto& smoother : macroSmoothers)
            smoother.getNextValue();
    }

    engine.droppedInputSamples += numSamples - admitted;

    if (toInput > 0)
    {
        engine.handedOverBlocks.push (toInput);
        engine.inputSamplesQueued += toInput;
        wakeWorker();
    }
}

bool OrmalinAudioProcessor::waitForOutput (int numSamples, juce::int64 startTicks) noexcept
{
    // Pipelined, the output was made during the blocks before: the audio thread never waits.
    const auto hostSampleRate = getSampleRate();
    const auto budgetTicks = hostSampleRate > 0.0 && ! pipeline->pipelined
                                 ? juce::Time::secondsToHighResolutionTicks (0.9 * numSamples / hostSampleRate)
                                 : juce::int64 { 0 };
    const auto policy = pipeline->offline ? InferencePipeline::WaitPolicy::offline : InferencePipeline::WaitPolicy::realtime;

    return pipeline->waitForOutput (numSamples, policy, startTicks, budgetTicks, *modelEngine);
}

void OrmalinAudioProcessor::mixOutput (float* left, float* right, bool mono, bool ready, bool withWet, int numSamples) noexcept
{
    auto& engine = *pipeline;

    if (! ready)
    {
        // The gains move on through a late block as through any other.
        for (int n = 0; n < numSamples; ++n)
        {
            wetSmoother.getNextValue();
            fadeSmoother.getNextValue();
            outputSmoother.getNextValue();
        }

        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return;
    }

    // Dry and wet go in step: dry sample k was handed over with input sample k. The dry
    // samples land in the buffer first, the wet ones are added through the high-pass.
    float* channels[] = { left, right };
    const auto dryTaken = engine.dry.read (numSamples, [&] (float* const* dryRows, int offset, int count)
    {
        for (int channel = mono ? 1 : 0; channel < ModelContract::audioRows; ++channel)
            std::copy (dryRows[channel], dryRows[channel] + count, channels[channel] + offset);
    });

    for (int channel = mono ? 1 : 0; channel < ModelContract::audioRows; ++channel)
        juce::FloatVectorOperations::clear (channels[channel] + dryTaken, numSamples - dryTaken);

    const auto mixSample = [&] (int i, float leftModel, float rightModel)
    {
        const auto wetScale = wetSmoother.getNextValue() * fadeSmoother.getNextValue();
        const auto outputGain = outputSmoother.getNextValue();
        const auto leftWet = highPassFilters[0].process (leftModel * wetScale);
        const auto rightWet = highPassFilters[1].process (rightModel * wetScale);

        // Mono: the one channel takes the right path's result; the left path still runs.
        if (! mono)
            left[i] = (leftWet + left[i]) * outputGain;

        right[i] = (rightWet + right[i]) * outputGain;
    };

    if (! withWet)
    {
        // No model: the wet path plays silence through its filters, as a silent model would.
        for (int i = 0; i < numSamples; ++i)
            mixSample (i, 0.0f, 0.0f);
        return;
    }

    engine.output.read (numSamples, [&] (float* const* wetRows, int offset, int count)
    {
        for (int n = 0; n < count; ++n)
            mixSample (offset + n, wetRows[0][n], wetRows[1][n]);
    });
}
