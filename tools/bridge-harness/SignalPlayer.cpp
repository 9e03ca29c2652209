/*
 * Feeds a stereo sine through the given processor on a worker thread, one block at a time,
 * sleeping after each block until the time that block would take to play at the sample rate. play
 * first stops any running thread and then starts run with the new settings. stop raises the shared
 * stopping flag, which run checks before each block, and joins the thread. The destructor calls
 * stop, so the thread is joined before the object goes away.
 */
#include "SignalPlayer.h"

#include <chrono>

SignalPlayer::SignalPlayer (juce::AudioProcessor& processorToPlay) : processor (processorToPlay) {}

SignalPlayer::~SignalPlayer()
{
    stop();
}

void SignalPlayer::stop()
{
    stopping = true;

    if (thread.joinable())
        thread.join();

    stopping = false;
}

void SignalPlayer::play (double seconds, double frequency, float amplitude)
{
    stop();
    thread = std::thread ([this, seconds, frequency, amplitude]
                          { run (seconds, frequency, amplitude); });
}

void SignalPlayer::run (double seconds, double frequency, float amplitude)
{
    // Falls back to 48000 Hz and 512 samples when the processor reports no positive rate or block
    // size, as before it is prepared.
    const auto sampleRate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    const auto blockSize = processor.getBlockSize() > 0 ? processor.getBlockSize() : 512;
    const auto totalSamples = (juce::int64) (seconds * sampleRate);
    const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
    const auto phaseStep = juce::MathConstants<double>::twoPi * frequency / sampleRate;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Deadlines advance from one fixed start rather than from each wake-up, so oversleeping one
    // block shortens the next sleep instead of drifting; at 48000 Hz and 512 samples each step is
    // about 10.67 ms.
    auto next = std::chrono::steady_clock::now();

    for (juce::int64 done = 0; done < totalSamples && ! stopping; done += blockSize)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            // The phase comes from the absolute sample index, so the sine stays continuous across
            // blocks; the last block is always full, e.g. 1000 samples at 512 play as two blocks,
            // 1024 samples.
            const auto sample = amplitude * (float) std::sin (phaseStep * (double) (done + n));
            buffer.setSample (0, n, sample);
            buffer.setSample (1, n, sample);
        }

        processor.processBlock (buffer, midi);
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
        std::this_thread::sleep_until (next);
    }
}
