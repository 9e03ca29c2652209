#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>

class OrmalinAudioProcessor;

// The real processor in the host's offline mode, as a stream: the model loads as in the app, its
// defaults apply, given values override them, and every block waits for the worker. Audio goes
// in as pieces of any length and is cut into whole blocks of the prepared size, so the result
// depends only on the samples, never on how they were cut; the output is shifted back by the
// model's latency unless it is kept. `ormalin-cli render` and the Python module both run this.
//
// Threads: open(), set() and reset() need a JUCE message thread, which may be the calling one
// (it is then run while they wait) or another one already running its loop. process() and
// finish() run the processor on the calling thread as its audio thread. One thread at a time.
class OfflineSession
{
public:
    struct Settings
    {
        juce::File model;
        std::map<juce::String, float> parameterValues; // parameter id -> plain value
        double sampleRate = 44100.0;
        int blockSize = 512;
        bool keepLatency = false;
    };

    // Takes the output frames as they are made: channel pointers, the frame count.
    using Sink = std::function<juce::Result (const float* const* channels, int numFrames)>;

    // Loads and prepares; on failure nothing is returned and result says why, in the command
    // line's words. stalled is set when the failure is a model call that never returned; such a
    // processor is left to its thread, never destroyed (its destructor would wait for the call).
    static std::unique_ptr<OfflineSession> open (const Settings& settings, juce::Result& result, bool& stalled);

    ~OfflineSession();

    // Runs the given frames; whole blocks go through the processor at once, the rest waits for
    // the next piece. A stream keeps the channel count (1 or 2) of its first piece.
    juce::Result process (const float* const* channels, int numChannels, int numFrames, const Sink& sink);
    // Ends the stream: the last partial block is filled with silence and what lags behind by the
    // latency comes out, so the stream's output has as many frames as its input. Then the
    // processor is prepared afresh for the next stream.
    juce::Result finish (const Sink& sink);
    // Drops the stream in progress and prepares the processor afresh.
    juce::Result reset();
    // As reset(), at another sample rate: the stream after it plays as one of a session opened
    // at that rate, without loading the model again.
    juce::Result resetAt (double sampleRate);

    // New values from the next block on, ramped as a host's changes are. [between calls]
    juce::Result set (const std::map<juce::String, float>& values);

    int latencySamples() const noexcept { return latency; }
    int blockSize() const noexcept { return settings.blockSize; }
    double sampleRate() const noexcept { return settings.sampleRate; }
    // Blocks run since open(), and those among them whose model output came late (silent).
    juce::int64 blocksRun() const noexcept { return blocks; }
    int lateBlocks() const noexcept { return late; }
    // A model call never returned: its thread is still running it and the session is unusable.
    bool engineStalled() const noexcept { return stalled; }
    // Frames taken and given in the stream in progress.
    juce::int64 framesIn() const noexcept { return taken; }
    juce::int64 framesOut() const noexcept { return given; }

    static juce::String stallMessage();

private:
    explicit OfflineSession (const Settings& settings);
    juce::Result load();
    juce::Result prepareStream (bool again);
    juce::Result runBlock (const Sink& sink, juce::int64 limit);

    Settings settings;
    std::unique_ptr<OrmalinAudioProcessor> processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int latency = 0;
    int channels = 0; // of the stream in progress; 0 before its first piece
    bool preparedAfresh = false; // nothing has played since the last prepare
    int filled = 0; // frames waiting in block
    juce::int64 taken = 0, given = 0, produced = 0, blocks = 0;
    int late = 0;
    bool stalled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflineSession)
};
