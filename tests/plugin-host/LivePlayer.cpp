/*
 * Feeds a fixed stereo noise signal through the processor one block at a time on a thread of its
 * own, records every output sample, and afterwards finds the delay at which the recording best
 * matches a scaled copy of the input. start resets the counters and launches play; stop raises the
 * flag and joins. Only the playing thread writes blocksDone, samplesDone and lastSilentBlock, and
 * they are atomic so other threads can watch progress. The recording is read only after stop.
 */
#include "LivePlayer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace
{
// Ten seconds at 48 kHz; input wraps at this length, so a longer recording repeats the same
// signal.
constexpr int signalLength = 10 * 48000;

const std::vector<float>& noiseTable (int channel)
{
    // Built once, on first use, through the language's thread-safe static initialisation; both
    // tables draw from one generator in turn, so the two channels differ.
    static const auto tables = []
    {
        std::array<std::vector<float>, 2> result;
        juce::Random random (5);

        for (auto& table : result)
        {
            table.resize ((size_t) signalLength);
            float previous = 0.0f;

            for (auto& sample : table)
            {
                const auto white = random.nextFloat() - 0.5f;
                // white lies in [-0.5, 0.5), so each sample stays within (-0.5, 0.5).
                sample = 0.5f * (white - previous); // differenced: no low frequencies
                previous = white;
            }
        }

        return result;
    }();

    // channel must be 0 or 1; it is not checked.
    return tables[(size_t) channel];
}
} // namespace

LivePlayer::LivePlayer (juce::AudioProcessor& processorToPlay, int maximumSeconds, std::vector<int> blockPattern, Pacing pacingToUse)
    : processor (processorToPlay), pattern (std::move (blockPattern)), pacing (pacingToUse),
      capacitySamples ((int) (maximumSeconds * sampleRate))
{
    // Allocated here so that the playing thread only copies into it and never resizes it.
    for (auto& channel : recorded)
        channel.resize ((size_t) capacitySamples);
}

LivePlayer::~LivePlayer()
{
    stop();
}

void LivePlayer::start()
{
    // Any earlier run is joined first, so no thread is writing the counters while they are reset.
    stop();
    stopRequested = false;
    blocksDone = 0;
    samplesDone = 0;
    // -1 means no block has been silent yet, so the count in getSoundingBlocksSince starts at
    // block 0.
    lastSilentBlock = -1;
    thread = std::thread ([this]
                          { play(); });
}

void LivePlayer::stop()
{
    stopRequested = true;

    if (thread.joinable())
        thread.join();
}

int LivePlayer::getSoundingBlocksSince (int block) const noexcept
{
    // Example: 150 blocks done, asked since 100, last silent block 120: 150 - max(100, 121) = 29.
    // If the newest block was silent, the result is 0.
    return blocksDone.load() - juce::jmax (block, lastSilentBlock.load() + 1);
}

float LivePlayer::input (int channel, int sample)
{
    return noiseTable (channel)[(size_t) (sample % signalLength)];
}

void LivePlayer::play()
{
    // pattern must not be empty.
    const auto largest = *std::max_element (pattern.begin(), pattern.end());
    auto due = std::chrono::steady_clock::now();
    // Sized for the largest block; each block wraps a view of these channels at its own size, so
    // no block allocates.
    juce::AudioBuffer<float> storage (2, largest);
    juce::MidiBuffer midi;
    int first = 0;

    for (int block = 0; ! stopRequested; ++block)
    {
        const auto size = pattern[(size_t) block % pattern.size()];

        // The thread ends by itself when the recording is full: 90 s is 4,320,000 samples, which
        // is 8437 whole blocks of 512.
        if (first + size > capacitySamples)
            break;

        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, size);

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < size; ++n)
                buffer.setSample (channel, n, input (channel, first + n));

        processor.processBlock (buffer, midi);
        // Cleared so that events written by processBlock are not fed back in with the next block.
        midi.clear();

        bool sounding = false;

        for (int channel = 0; channel < 2; ++channel)
        {
            std::copy (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + size, recorded[channel].begin() + first);
            // A block counts as sounding when any sample on either channel is nonzero.
            sounding = sounding || buffer.getMagnitude (channel, 0, size) > 0.0f;
        }

        if (! sounding)
            lastSilentBlock = block;

        first += size;
        samplesDone = first;
        blocksDone = block + 1;

        if (pacing == Pacing::soundCard)
        {
            // due advances from the start time, not from now, so overslept time does not add up;
            // after a late block, sleep_until returns at once until playback catches up. A block
            // of 512 is about 10.7 ms.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (size / sampleRate));
            std::this_thread::sleep_until (due);
        }
    }
}

LivePlayer::Match LivePlayer::matchLastOutput (float gain, int length, int maximumDelay) const
{
    const auto end = samplesDone.load();
    const auto start = end - length;
    Match best;

    // Needs length + maximumDelay recorded samples; otherwise the default Match (delay -1, error
    // 1.0) is returned.
    if (start - maximumDelay < 0)
        return best;

    for (int delay = 0; delay <= maximumDelay; ++delay)
    {
        double errorEnergy = 0.0, expectedEnergy = 0.0;

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int n = start; n < end; ++n)
            {
                const auto expected = (double) gain * input (channel, n - delay);
                const auto difference = (double) recorded[channel][(size_t) n] - expected;
                errorEnergy += difference * difference;
                expectedEnergy += expected * expected;
            }
        }

        const auto error = std::sqrt (errorEnergy / expectedEnergy);

        // A strict comparison keeps the smallest delay on ties, and only an error below 1.0
        // replaces the default.
        if (error < best.relativeError)
            best = { delay, error };
    }

    return best;
}
