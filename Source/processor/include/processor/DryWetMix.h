#pragma once

#include "engine/InferenceEngine.h"
#include "engine/WetHighPass.h"
#include "state/ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The processor's mix: the input gain and the macro controls going to the model, the dry gain,
// and the high-passed wet signal, the model-change fade, the dry signal and the output gain
// coming back, each control smoothed over 50 ms. [audio thread, but for the set-up calls]
class DryWetMix final : public InferenceEngine::BlockMix
{
public:
    // Raw parameter values: wet, dry, input (dB), output (dB), p1..p4.
    struct Controls
    {
        std::atomic<float>* wetGain = nullptr;
        std::atomic<float>* dryGain = nullptr;
        std::atomic<float>* inputGainDecibels = nullptr;
        std::atomic<float>* outputGainDecibels = nullptr;
        std::array<std::atomic<float>*, numMacros> macros {};
    };

    explicit DryWetMix (const Controls& controls);

    // New device settings: ramp lengths and filters. [preparing thread, audio stopped]
    void prepare (double sampleRate);
    // A control changed: the next block reads the targets. [any thread]
    void controlsChanged() noexcept { changed = true; }
    // A control changed since the audio thread last read them. [any thread]
    bool hasChangesPending() const noexcept { return changed; }

    // The block's channels: the input is read from them, and then the output written into them.
    // Mono passes its one channel as both. [audio thread]
    void setBlock (float* left, float* right, bool mono) noexcept;

    //==============================================================================
    void startAtTargets() noexcept override;
    void beginBlock() noexcept override;
    void writeModelInput (float* const* rows, int offset, int count) noexcept override;
    void writeDryInput (float* const* rows, int offset, int count) noexcept override;
    void skipModelInput (int count) noexcept override;
    void skipDryInput (int count) noexcept override;
    void mixWet (const float* leftWet, const float* rightWet, int offset, int count, InferenceEngine::FadeGain& fade) noexcept override;
    void skipOutput (int count) noexcept override;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void readTargets() noexcept;
    void writeGained (Smoother& gain, float* const* rows, int offset, int count) noexcept;
    static void skip (Smoother& smoother, int count) noexcept;

    const Controls controls;
    std::atomic<bool> changed { true }; // parameter listeners set it, the audio thread clears it
    Smoother wetSmoother, drySmoother, inputSmoother, outputSmoother;
    std::array<Smoother, numMacros> macroSmoothers;
    std::array<WetHighPass, 2> highPassFilters;

    float* channels[2] {};
    bool mono = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DryWetMix)
};
