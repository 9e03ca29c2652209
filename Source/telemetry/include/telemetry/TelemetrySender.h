#pragma once

#include <juce_events/juce_events.h>

#include "engine/InferenceEngine.h"
#include "telemetry/LevelMeter.h"

#include <array>
#include <functional>

// Sends the page what it shows live, about 30 times a second while anything moves, as one
// compact "telemetry" event: the input and output levels, and the engine's status (latency, the
// model's load, late blocks, the sample rate and block size). Sends only what changed since the
// last frame it sent, so an instrument with nothing playing sends one silent frame and then
// nothing; after half a second without a change it looks only 4 times a second, and goes back to
// 30 at the first change.
//
// Frame: { "levels": { "in": Side, "out": Side }, "engine": Engine }, either group left out when
// unchanged. Side: { "peak": [dB per channel], "rms": [dB per channel], "clip": [bool per channel] },
// dB to 0.1, -100 for silence; clip: a sample reached 0 dBFS since the last frame. Engine:
// { "latency", "modelLatency" (samples), "sampleRate", "blockSize", "load" (per cent of the
// block's time, null while the model is not being called), "lateBlocks", "modelLoaded",
// "priority" (the inference thread's scheduling), "modelSampleRate" (the rate the model declares
// it runs at, resampled from sampleRate; 0: the host's) }.
class TelemetrySender : private juce::Timer
{
public:
    using Emit = std::function<void (const juce::var& frame)>;

    static constexpr int framesPerSecond = 30;
    // How often it looks while nothing changes, and after how many unchanged frames it slows.
    static constexpr int quietLooksPerSecond = 4;
    static constexpr int framesBeforeSlowing = framesPerSecond / 2;
    static constexpr float silenceDecibels = -100.0f;

    // [message thread]
    TelemetrySender (InferenceEngine& engine, LevelMeter& inputLevels, LevelMeter& outputLevels, Emit emit);
    ~TelemetrySender() override;

    // A page has (re)started: its next frame carries everything, and frames flow from now on
    // until this object goes. [message thread]
    void pageStarted();

    // Reads the meters and the engine and emits what changed, if anything; true when it sent a
    // frame. The timer calls it; tests call it directly. [message thread]
    bool sendFrame();

private:
    struct Side
    {
        int channels = 0;
        std::array<float, 2> peak {}, rms {};
        std::array<bool, 2> clip {};

        bool operator== (const Side& other) const;
        bool hasClipped() const;
    };

    struct Levels
    {
        Side in, out;
        bool operator== (const Levels& other) const { return in == other.in && out == other.out; }
    };

    struct Engine
    {
        int latency = 0, modelLatency = 0, blockSize = 0, lateBlocks = 0, modelSampleRate = 0;
        double sampleRate = 0.0;
        int loadPercent = -1; // -1: the model is not being called
        bool modelLoaded = false;
        std::string priority;

        bool operator== (const Engine& other) const;
    };

    void timerCallback() override;
    Levels readLevels();
    Engine readEngine();
    static juce::var toVar (const Side& side);
    static juce::var toVar (const Engine& engine);

    InferenceEngine& engine;
    LevelMeter& inputLevels;
    LevelMeter& outputLevels;
    Emit emit;

    bool sendEverything = true;
    Levels lastLevels;
    Engine lastEngine;
    // The load holds between model calls: a large block is called for less often than frames go.
    int lastLoadPercent = -1;
    int framesWithoutCalls = 0; // counted in fast frames: a quiet look counts for the frames it skips
    int unchangedFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TelemetrySender)
};
