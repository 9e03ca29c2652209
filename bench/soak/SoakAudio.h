#pragma once

#include "processor/PluginProcessor.h"

#include <atomic>
#include <thread>

// The host's audio thread for the soak: plays a looped signal through the processor in blocks
// paced like a sound card, and counts late blocks and output samples that are NaN or infinite.
class SoakAudio
{
public:
    SoakAudio (OrmalinAudioProcessor& processorToPlay, double sampleRate, int blockSize);
    ~SoakAudio();

    // [message thread]
    void start();
    void stop();

    // Read from any thread while it plays.
    std::atomic<long long> blocks { 0 }, lateBlocks { 0 }, engineLateBlocks { 0 }, nonFiniteSamples { 0 };
    std::atomic<long long> lateWakes { 0 };

private:
    void run();

    OrmalinAudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    juce::AudioBuffer<float> signal;
    std::thread thread;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoakAudio)
};
