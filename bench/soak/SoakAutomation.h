#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

// A host's automation for the soak: from a thread of its own, moves the processor's parameters
// in short change gestures, one step every few milliseconds, from a fixed seed.
class SoakAutomation
{
public:
    explicit SoakAutomation (juce::AudioProcessor& processorToAutomate);
    ~SoakAutomation();

    // [message thread]
    void start();
    void stop();

    std::atomic<long long> changes { 0 };

private:
    void run();

    juce::AudioProcessor& processor;
    std::thread thread;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoakAutomation)
};
