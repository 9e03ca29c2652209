#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

class OfflineSession;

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

    // What renders through one model can share: its load. Given to each render, it keeps the
    // session open while the model file stays as it was and the values, block size and latency
    // setting stay the same; each render prepares it afresh at the input's rate, as a session
    // of its own would start. A session whose model stalled is never kept.
    class SharedLoad
    {
    public:
        SharedLoad();
        ~SharedLoad();

    private:
        friend class OfflineRenderer;
        std::unique_ptr<OfflineSession> session;
        Settings settings;
        juce::Time modelModified;
        juce::int64 modelSize = -1;
    };

    // Without a SharedLoad, the model is checked and loaded afresh for this render.
    static Outcome render (const Settings& settings, SharedLoad* shared = nullptr);
};
