#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

// Renders an audio file through the real processor in the host's offline mode: the model loads
// as in the app, its defaults apply, given values override them, and every block waits for the
// worker. Runs on the calling thread, which acts as the message thread. [main thread]
class OfflineRenderer
{
public:
    struct Settings
    {
        juce::File input, output, model;
        std::map<juce::String, float> parameterValues; // parameter id -> plain value
        int blockSize = 512;
        bool keepLatency = false;
        bool showProgress = true;
    };

    struct Outcome
    {
        juce::Result result = juce::Result::ok();
        int latencySamples = 0;
        int lateBlocks = 0;
        // A model call never returned: its thread is still running it.
        bool engineStalled = false;
        // What was written: sample frames, channels and rate.
        juce::int64 frames = 0;
        int channels = 0;
        double sampleRate = 0.0;
    };

    static Outcome render (const Settings& settings);
};
