#pragma once

#include <atomic>
#include <optional>

// The model's share of the audio block: how long the worker's model call takes, divided by the
// duration of the block it processes, smoothed over about a third of a second.
class ModelLoadMeter
{
public:
    // Real-time safe, though only the inference worker calls it, after each model call.
    // [inference thread]
    void addCall (double callSeconds, double blockSeconds) noexcept;

    // The smoothed share (1 is the whole block), or nothing when the model has not been called
    // since the previous read. [the one reader thread]
    std::optional<float> read() noexcept;

private:
    static constexpr double smoothingSeconds = 0.3;

    std::atomic<float> smoothedShare { 0.0f }; // inference thread
    std::atomic<long long> calls { 0 };        // inference thread
    long long callsRead = 0;                   // reader thread
};
