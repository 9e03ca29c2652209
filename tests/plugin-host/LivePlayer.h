#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>
#include <vector>

// Plays a known stereo signal through a hosted plug-in as a sound card would: one block every
// block period on a thread of its own, while the test's thread runs the message loop. Records
// what comes out. A host that splits its cycle plays a pattern of block sizes, repeated; an
// offline render plays them back to back, unpaced.
class LivePlayer
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    enum class Pacing
    {
        soundCard,
        backToBack
    };

    explicit LivePlayer (juce::AudioProcessor& processorToPlay, int maximumSeconds = 90,
                         std::vector<int> blockPattern = { blockSize }, Pacing pacing = Pacing::soundCard);
    ~LivePlayer();

    void start();
    // Returns once the playing thread has left processBlock for good.
    void stop();

    // [any thread]
    int getBlocksDone() const noexcept { return blocksDone.load(); }
    // How many blocks in a row have had sound since the given block (late or muted blocks are
    // wholly silent). [any thread]
    int getSoundingBlocksSince (int block) const noexcept;

    // The input signal: deterministic broadband noise without low frequencies (the wet path's
    // high-pass would shape them), different on each channel.
    static float input (int channel, int sample);

    struct Match
    {
        int delay = -1;
        double relativeError = 1.0; // rms of (output - expected) relative to the rms of expected
    };

    // The delay, up to maximumDelay, at which the last `length` recorded samples of both channels
    // best match gain × input. Call after stop().
    Match matchLastOutput (float gain, int length, int maximumDelay) const;

private:
    void play();

    juce::AudioProcessor& processor;
    const std::vector<int> pattern;
    const Pacing pacing;
    const int capacitySamples;
    std::vector<float> recorded[2]; // written by the playing thread, read after stop()
    std::atomic<int> blocksDone { 0 };
    std::atomic<int> samplesDone { 0 };
    std::atomic<int> lastSilentBlock { -1 };
    std::atomic<bool> stopRequested { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePlayer)
};
