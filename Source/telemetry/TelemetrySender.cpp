#include "telemetry/TelemetrySender.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
// Frames without a model call before the load reads as idle: longer than the largest block lasts.
constexpr int idleAfterFrames = TelemetrySender::framesPerSecond;

float roundedDecibels (float gain)
{
    if (! (gain > 0.0f))
        return TelemetrySender::silenceDecibels;

    const auto decibels = 20.0f * std::log10 (gain);
    return juce::jmax (TelemetrySender::silenceDecibels, std::round (decibels * 10.0f) / 10.0f);
}
} // namespace

bool TelemetrySender::Side::operator== (const Side& other) const
{
    return channels == other.channels && peak == other.peak && rms == other.rms && clip == other.clip;
}

bool TelemetrySender::Side::hasClipped() const
{
    return clip[0] || clip[1];
}

bool TelemetrySender::Engine::operator== (const Engine& other) const
{
    return latency == other.latency && modelLatency == other.modelLatency && blockSize == other.blockSize
           && modelSampleRate == other.modelSampleRate
           && lateBlocks == other.lateBlocks && juce::approximatelyEqual (sampleRate, other.sampleRate)
           && loadPercent == other.loadPercent && modelLoaded == other.modelLoaded;
}

//==============================================================================
TelemetrySender::TelemetrySender (OrmalinAudioProcessor& processorToWatch, Emit emitFrame)
    : processor (processorToWatch), emit (std::move (emitFrame))
{
}

TelemetrySender::~TelemetrySender()
{
    stopTimer();
}

void TelemetrySender::pageStarted()
{
    sendEverything = true;

    if (! isTimerRunning())
        startTimerHz (framesPerSecond);
}

void TelemetrySender::timerCallback()
{
    sendFrame();
}

void TelemetrySender::sendFrame()
{
    const auto levels = readLevels();
    const auto engine = readEngine();

    // A clip is news every time: the page may have cleared its mark since the last one.
    const auto sendLevels = sendEverything || ! (levels == lastLevels) || levels.in.hasClipped() || levels.out.hasClipped();
    const auto sendEngine = sendEverything || ! (engine == lastEngine);

    sendEverything = false;
    lastLevels = levels;
    lastEngine = engine;

    if (! sendLevels && ! sendEngine)
        return;

    auto* frame = new juce::DynamicObject();

    if (sendLevels)
    {
        auto* sides = new juce::DynamicObject();
        sides->setProperty ("in", toVar (levels.in));
        sides->setProperty ("out", toVar (levels.out));
        frame->setProperty ("levels", juce::var (sides));
    }

    if (sendEngine)
        frame->setProperty ("engine", toVar (engine));

    emit (juce::var (frame));
}

TelemetrySender::Levels TelemetrySender::readLevels()
{
    const auto toSide = [] (const LevelMeter::Reading& reading)
    {
        Side side;
        side.channels = reading.numChannels;

        for (size_t channel = 0; channel < (size_t) reading.numChannels; ++channel)
        {
            side.peak[channel] = roundedDecibels (reading.peak[channel]);
            side.rms[channel] = roundedDecibels (reading.rms[channel]);
            side.clip[channel] = reading.peak[channel] >= 1.0f;
        }

        return side;
    };

    Levels levels;
    levels.in = toSide (processor.inputLevels.read());
    levels.out = toSide (processor.outputLevels.read());
    return levels;
}

TelemetrySender::Engine TelemetrySender::readEngine()
{
    if (const auto share = processor.pipeline->modelLoad.read())
    {
        lastLoadPercent = juce::roundToInt (*share * 100.0f);
        framesWithoutCalls = 0;
    }
    else if (++framesWithoutCalls > idleAfterFrames)
    {
        lastLoadPercent = -1;
    }

    Engine engine;
    engine.latency = processor.reportedLatencySamples();
    engine.modelLatency = processor.pipeline->bufferingDelaySamples + processor.pipeline->modelDelaySamples;
    engine.sampleRate = juce::jmax (0.0, processor.preparedSampleRate.load());
    // The block the model is told and runs on: the host's real one once learned, not the
    // maximum it announced.
    const auto workerBlock = processor.pipeline->workerBlockSize.load();
    engine.blockSize = juce::jmax (0, workerBlock > 0 ? workerBlock : processor.preparedBlockSize.load());
    engine.lateBlocks = processor.pipeline->lateBlocks;
    engine.loadPercent = lastLoadPercent;
    engine.modelLoaded = processor.modelEngine != nullptr && processor.modelEngine->loaded;
    engine.modelSampleRate = engine.modelLoaded ? processor.modelEngine->nativeSampleRate.load() : 0;
    return engine;
}

juce::var TelemetrySender::toVar (const Side& side)
{
    juce::Array<juce::var> peak, rms, clip;

    for (size_t channel = 0; channel < (size_t) side.channels; ++channel)
    {
        peak.add (side.peak[channel]);
        rms.add (side.rms[channel]);
        clip.add (side.clip[channel]);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("peak", peak);
    object->setProperty ("rms", rms);
    object->setProperty ("clip", clip);
    return juce::var (object);
}

juce::var TelemetrySender::toVar (const Engine& engine)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("latency", engine.latency);
    object->setProperty ("modelLatency", engine.modelLatency);
    object->setProperty ("sampleRate", engine.sampleRate);
    object->setProperty ("blockSize", engine.blockSize);
    object->setProperty ("load", engine.loadPercent >= 0 ? juce::var (engine.loadPercent) : juce::var());
    object->setProperty ("lateBlocks", engine.lateBlocks);
    object->setProperty ("modelLoaded", engine.modelLoaded);
    object->setProperty ("modelSampleRate", engine.modelSampleRate);
    return juce::var (object);
}
