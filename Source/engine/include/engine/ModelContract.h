#pragma once

#include "state/ParameterTable.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// The methods a model offers the engine, and the checks the engine applies to their answers.
// The engine and `ormalin-cli check` both take them from here.
namespace ModelContract
{
inline constexpr const char* forward = "forward_bt";
inline constexpr const char* reset = "reset";
inline constexpr const char* setSettings = "set_daw_sample_rate_and_buffer_size";
inline constexpr const char* bufferingDelay = "calc_buffering_delay_samples";
inline constexpr const char* modelDelay = "calc_model_delay_samples";
inline constexpr const char* macroDefaults = "get_default_param_values";
inline constexpr const char* dryDefault = "get_dry_default_value";
inline constexpr const char* wetDefault = "get_wet_default_value";
inline constexpr const char* inputGainDefault = "get_input_gain_default_value";
inline constexpr const char* outputGainDefault = "get_output_gain_default_value";
// Optional: the rate the model runs at; 0 (or no such method) for the host's rate.
inline constexpr const char* nativeSampleRate = "get_native_sample_rate";

inline constexpr const char* defaultMethods[] = { macroDefaults, dryDefault, wetDefault, inputGainDefault, outputGainDefault };

// Audio rows in and out of "forward_bt", and the control rows (p1..p4) beside them.
inline constexpr int audioRows = 2;
inline constexpr int controlRows = numMacros;

// The longest latency the dry path can align: its delay line holds 96000 samples.
inline constexpr int maxLatencySamples = 95999;

// Both delays are known and the dry path can match their sum. In 64 bits, so that two large
// answers never overflow into an acceptable sum.
inline bool latencyIsAlignable (int64_t buffering, int64_t model) noexcept
{
    return buffering >= 0 && model >= 0 && buffering <= maxLatencySamples && model <= maxLatencySamples - buffering;
}

inline std::string describeUnalignableLatency (int64_t buffering, int64_t model)
{
    return "the model's latency cannot be aligned: buffering delay " + std::to_string (buffering) + " + model delay "
           + std::to_string (model) + " = " + std::to_string (buffering + model) + " samples; the dry path delays 0 to "
           + std::to_string (maxLatencySamples) + " samples";
}

// The rates a model may declare besides 0; the engine resamples between it and the host's.
inline constexpr int64_t minNativeSampleRate = 8000;
inline constexpr int64_t maxNativeSampleRate = 384000;

inline bool nativeSampleRateIsValid (int64_t rate) noexcept
{
    return rate == 0 || (rate >= minNativeSampleRate && rate <= maxNativeSampleRate);
}

inline std::string describeInvalidNativeSampleRate (int64_t rate)
{
    return "the model declares a sample rate of " + std::to_string (rate) + " Hz; it must be 0 (the host's rate) or "
           + std::to_string (minNativeSampleRate) + " to " + std::to_string (maxNativeSampleRate) + " Hz";
}

// A default that is NaN or infinite is not applied: it becomes NaN, which the state refuses.
inline float asDefault (double value) noexcept
{
    return std::isfinite (value) ? (float) value : std::numeric_limits<float>::quiet_NaN();
}

// What the engine plays of a model's output sample: NaN and infinity as silence (they would
// latch in the wet path's high-pass), anything past this bound clipped to it (3e38 would
// overflow the gains into infinity).
inline constexpr float outputBound = 1.0e4f;

inline float playable (float sample) noexcept
{
    if (! std::isfinite (sample))
        return 0.0f;
    return sample > outputBound ? outputBound : (sample < -outputBound ? -outputBound : sample);
}
} // namespace ModelContract
