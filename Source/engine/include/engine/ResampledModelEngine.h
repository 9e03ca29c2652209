#pragma once

#include "engine/ModelEngine.h"

#include <memory>

// A model that declares its own sample rate runs at it: this engine wraps another, resamples the
// audio and the control rows from the host's rate to the model's, runs the model there in whole
// blocks of its own size and resamples its output back. Every call returns as many samples as it
// was given: a fixed stretch of output waits in front (silence after a reset), and its length is
// reported with the model's delay, so the dry path is delayed to match. A model that declares no
// rate, or the host's, passes straight through. [inference thread, as every ModelEngine]
std::shared_ptr<ModelEngine> makeResampledModelEngine (std::shared_ptr<ModelEngine> inner);

namespace Resampling
{
// Host samples of output the engine keeps in front so that no call ever waits for a model block
// or for the resamplers: the most the host's input can run ahead of the model's output once
// through both resamplers and a model block, found by running the resamplers one host sample at
// a time over more than their whole pattern. The resamplers themselves are zero-phase: this is
// all of the latency they add.
int transportSamples (double hostRate, double modelRate, int modelBlock);

// The model's block for a host block: the same stretch of time, rounded up.
int modelBlockFor (double hostRate, double modelRate, int hostBlock);
} // namespace Resampling
