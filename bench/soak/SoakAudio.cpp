/*
 * Plays the soak's looped test signal through the processor on a thread of its own, one block for
 * each period of a paced clock. start launches run on that thread, and stop raises the flag and
 * joins it; the destructor calls stop, so the thread ends before the members it reads are
 * destroyed. Each pass copies the next block, processes it and adds to the counters that the
 * message thread reads while the audio plays.
 */
#include "SoakAudio.h"

#include "support/EngineAccess.h"
#include "support/PacedClock.h"

#include <cmath>

namespace
{
// Ten seconds of plucked tones over quiet noise: level changes, silence between notes and
// broadband content, the same on every run.
juce::AudioBuffer<float> makeSignal (double sampleRate)
{
    // The signal lasts ten seconds at the given rate: 480000 samples at 48 kHz.
    const auto length = (int) (10.0 * sampleRate);
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (11);
    const auto noteLength = (int) (0.5 * sampleRate);

    for (int n = 0; n < length; ++n)
    {
        const auto note = n / noteLength;
        // Each note is one semitone above the last, starting at 110 Hz and wrapping after twelve
        // notes. Note 3 is about 130.8 Hz, and note 12 is 110 Hz again.
        const auto frequency = 110.0 * std::pow (2.0, (note % 12) / 12.0);
        // The age is in seconds since the note began, so exp(-6 * age) has fallen to about 0.05 by
        // the note's end at half a second.
        const auto age = (n % noteLength) / sampleRate;
        const auto pluck = 0.6 * std::exp (-6.0 * age) * std::sin (juce::MathConstants<double>::twoPi * frequency * n / sampleRate);

        // Both channels carry the same pluck plus noise of at most ±0.005. The fixed seed gives
        // the same noise on every run.
        for (int channel = 0; channel < 2; ++channel)
            buffer.setSample (channel, n, (float) pluck + 0.01f * (random.nextFloat() - 0.5f));
    }

    return buffer;
}
} // namespace

SoakAudio::SoakAudio (OrmalinAudioProcessor& processorToPlay, double rate, int size)
    : processor (processorToPlay), sampleRate (rate), blockSize (size), signal (makeSignal (rate))
{
}

SoakAudio::~SoakAudio()
{
    stop();
}

void SoakAudio::start()
{
    stopping = false;
    thread = std::thread ([this] { run(); });
}

void SoakAudio::stop()
{
    // The flag is raised first so that run's loop ends after its current period, and join then
    // waits for it. A second call finds the thread not joinable and does nothing more.
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void SoakAudio::run()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // One period is the duration of one block: 128 / 48000 s, about 2.67 ms.
    PacedClock clock (blockSize / sampleRate);
    int position = 0;

    while (! stopping)
    {
        const auto tick = clock.waitForNextPeriod();

        // The position wraps before the copy, so the copy never reads past the end. At 48 kHz with
        // 128 samples, exactly 3750 blocks fit before the wrap.
        if (position + blockSize > signal.getNumSamples())
            position = 0;
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, signal, channel, position, blockSize);
        position += blockSize;

        // A true result counts the block as late. It counts as engine-caused only when this thread
        // woke on time, so a late wake is not blamed on the engine.
        if (EngineAccess::processBlock (processor, buffer, midi))
        {
            ++lateBlocks;
            engineLateBlocks += tick.wokeLate ? 0 : 1;
        }

        long long nonFinite = 0;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            for (int n = 0; n < blockSize; ++n)
                nonFinite += std::isfinite (samples[n]) ? 0 : 1;
        }

        nonFiniteSamples += nonFinite;
        lateWakes += tick.wokeLate ? 1 : 0;
        ++blocks;
    }
}
