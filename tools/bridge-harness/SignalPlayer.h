#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

// Plays a sine through the processor on a thread of its own, block by block and paced like a
// sound card, standing in for a host's audio thread.
class SignalPlayer
{
public:
    explicit SignalPlayer (juce::AudioProcessor& processorToPlay);
    ~SignalPlayer();

    // Plays for the given time, replacing what was playing. An amplitude of 1 or more reaches
    // 0 dBFS. [message thread]
    void play (double seconds, double frequency, float amplitude);
    void stop();

private:
    void run (double seconds, double frequency, float amplitude);

    juce::AudioProcessor& processor;
    std::thread thread;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalPlayer)
};
