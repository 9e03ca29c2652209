/*
 * Keeps an exponentially smoothed share of each block's time spent in the model call. A reader
 * picks up a new value only when a call has been added since its last read.
 */
#include "engine/ModelLoadMeter.h"

#include <cmath>

void ModelLoadMeter::addCall (double callSeconds, double blockSeconds) noexcept
{
    // Written as a negation so that a NaN block length is skipped too.
    if (! (blockSeconds > 0.0))
        return;

    const auto share = callSeconds / blockSeconds;
    // The first call starts the average instead of ramping up to it from 0.
    const auto weight = calls.load() == 0 ? 1.0 : 1.0 - std::exp (-blockSeconds / smoothingSeconds);
    const auto previous = (double) smoothedShare.load();

    smoothedShare.store ((float) (previous + weight * (share - previous)));
    calls.store (calls.load() + 1);
}

std::optional<float> ModelLoadMeter::read() noexcept
{
    const auto made = calls.load();

    // Nothing new since the previous read gives nullopt.
    if (made == callsRead)
        return std::nullopt;

    callsRead = made;
    return smoothedShare.load();
}
