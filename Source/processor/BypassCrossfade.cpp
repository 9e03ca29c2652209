#include "processor/BypassCrossfade.h"

#include <cmath>
#include <cstring>

BypassCrossfade::BypassCrossfade()
{
    prepare (48000.0, 0, 4096);
}

void BypassCrossfade::prepare (double sampleRate, int maxDelaySamples, int blockSize)
{
    // Room for the delay and a whole block written ahead of the sample read.
    const auto needed = juce::jmax (0, maxDelaySamples) + juce::jmax (blockSize, 4096) + 1;

    for (auto& channel : history)
    {
        if ((int) channel.size() < needed)
            channel.resize ((size_t) needed);
        // A second of history or more: cleared as a whole, which an instrumented build's loop
        // would make the larger part of an offline render's prepare.
        std::memset (channel.data(), 0, channel.size() * sizeof (float));
    }

    length = (int) history[0].size();
    writeIndex = blockStart = 0;
    fadeSamples = juce::jmax (1, (int) std::lround (fadeSeconds * (sampleRate > 0.0 ? sampleRate : 48000.0)));
    position = position > 0 ? fadeSamples : 0;
}

void BypassCrossfade::keepInput (const float* const* channels, int numChannels, int numSamples) noexcept
{
    blockStart = writeIndex;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* source = channels[juce::jmin (channel, numChannels - 1)];
        auto* line = history[(size_t) channel].data();

        if (numSamples <= length)
        {
            // Up to the end of the line, then on from its start.
            const auto first = juce::jmin (numSamples, length - writeIndex);
            std::memcpy (line + writeIndex, source, (size_t) first * sizeof (float));
            std::memcpy (line, source + first, (size_t) (numSamples - first) * sizeof (float));
            continue;
        }

        // A block longer than the line wraps round it more than once.
        for (int n = 0, index = writeIndex; n < numSamples; ++n)
        {
            line[index] = source[n];
            if (++index == length)
                index = 0;
        }
    }

    writeIndex = (writeIndex + numSamples) % length;
}

float BypassCrossfade::processedGain (double position) noexcept
{
    return (float) std::cos (position * juce::MathConstants<double>::halfPi);
}

float BypassCrossfade::bypassGain (double position) noexcept
{
    return (float) std::sin (position * juce::MathConstants<double>::halfPi);
}

void BypassCrossfade::mix (float* const* channels, int numChannels, int numSamples, bool bypassed, int delaySamples) noexcept
{
    if (! bypassed && position == 0)
        return;

    // A block longer than the line was sized for cannot have the whole delay: it gets the most.
    const auto delay = juce::jlimit (0, juce::jmax (0, length - numSamples), delaySamples);
    auto readIndex = ((blockStart - delay) % length + length) % length;

    for (int n = 0; n < numSamples; ++n)
    {
        // The position moves first, so a fade's first sample already differs from the block before.
        if (bypassed && position < fadeSamples)
            ++position;
        else if (! bypassed && position > 0)
            --position;

        const auto whole = position == fadeSamples;
        const auto x = (double) position / fadeSamples;
        const auto keep = whole ? 0.0f : processedGain (x);
        const auto add = whole ? 1.0f : bypassGain (x);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto delayed = history[(size_t) (numChannels == 1 ? 0 : channel)][(size_t) readIndex];
            channels[channel][n] = whole ? delayed : keep * channels[channel][n] + add * delayed;
        }

        if (++readIndex == length)
            readIndex = 0;
    }
}
