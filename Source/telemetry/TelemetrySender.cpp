/*
 * Turns the two level meters' readings and the inference engine's status into frames for the page,
 * handed to the Emit callback. Each sendFrame reads both meters and the engine, compares each
 * group with the group read last time, and builds a var holding only the groups that changed. The
 * timer runs only after pageStarted, which also makes the next frame carry both groups.
 * timerCallback moves between 30 and 4 looks a second: it slows after 15 unchanged looks and
 * speeds up again at the first frame sent.
 */
#include "telemetry/TelemetrySender.h"

#include <cmath>

namespace
{
// Frames without a model call before the load reads as idle: longer than the largest block lasts.
constexpr int idleAfterFrames = TelemetrySender::framesPerSecond;

// Rounds to 0.1 dB and never goes below silenceDecibels. For example, gain 0.5 gives 20·log10(0.5)
// = -6.0206, then -60.206 after the ×10, which rounds to -60, so the result is -6.0. Gain 1e-6
// gives -120 and is raised to -100.
float roundedDecibels (float gain)
{
    // Written as a negated comparison so that NaN also lands here, since NaN > 0 is false. Zero
    // and negative gains return silence before log10 can give -inf or NaN.
    if (! (gain > 0.0f))
        return TelemetrySender::silenceDecibels;

    const auto decibels = 20.0f * std::log10 (gain);
    return juce::jmax (TelemetrySender::silenceDecibels, std::round (decibels * 10.0f) / 10.0f);
}
} // namespace

// Exact float comparison is enough because the values were already rounded to 0.1 dB: a level that
// moves by less than the rounding step does not count as a change.
bool TelemetrySender::Side::operator== (const Side& other) const
{
    return channels == other.channels && peak == other.peak && rms == other.rms && clip == other.clip;
}

// Only entries for the channels actually read can be true; the rest keep the default false.
bool TelemetrySender::Side::hasClipped() const
{
    return clip[0] || clip[1];
}

// The sample rate is a double and is compared approximately; every other field must match exactly,
// including the priority text.
bool TelemetrySender::Engine::operator== (const Engine& other) const
{
    return latency == other.latency && modelLatency == other.modelLatency && blockSize == other.blockSize
           && modelSampleRate == other.modelSampleRate
           && lateBlocks == other.lateBlocks && juce::approximatelyEqual (sampleRate, other.sampleRate)
           && loadPercent == other.loadPercent && modelLoaded == other.modelLoaded && priority == other.priority;
}

//==============================================================================
TelemetrySender::TelemetrySender (InferenceEngine& engineToWatch, LevelMeter& input, LevelMeter& output, Emit emitFrame)
    : engine (engineToWatch), inputLevels (input), outputLevels (output), emit (std::move (emitFrame))
{
}

TelemetrySender::~TelemetrySender()
{
    stopTimer();
}

// If the timer already runs, possibly at the slow rate, only the flag is set. The forced frame
// goes out at the next look, and because it is sent, timerCallback then returns to 30 looks a
// second.
void TelemetrySender::pageStarted()
{
    sendEverything = true;

    if (! isTimerRunning())
        startTimerHz (framesPerSecond);
}

void TelemetrySender::timerCallback()
{
    // Fast while anything moves; a quiet page costs a look now and then, not 30 wakes a second.
    unchangedFrames = sendFrame() ? 0 : unchangedFrames + 1;
    // For example, after 15 unchanged looks (half a second at 30 a second) the wanted rate drops
    // to 4, so the interval goes from 1000/30 = 33 ms to 250 ms.
    const auto wanted = unchangedFrames < framesBeforeSlowing ? framesPerSecond : quietLooksPerSecond;

    // The timer is restarted only when the whole-millisecond interval differs, so a steady rate is
    // not reset on every tick.
    if (getTimerInterval() != 1000 / wanted)
        startTimerHz (wanted);
}

bool TelemetrySender::sendFrame()
{
    // Every look reads the meters, including looks that send nothing. A read takes the peaks back
    // to 0 and moves the RMS window on, so the next reading covers only the samples after this
    // one.
    const auto levels = readLevels();
    const auto engineNow = readEngine();

    // A clip is news every time: the page may have cleared its mark since the last one.
    const auto sendLevels = sendEverything || ! (levels == lastLevels) || levels.in.hasClipped() || levels.out.hasClipped();
    const auto sendEngine = sendEverything || ! (engineNow == lastEngine);

    // The last values are stored even when nothing is sent, so each comparison is always against
    // the previous look.
    sendEverything = false;
    lastLevels = levels;
    lastEngine = engineNow;

    if (! sendLevels && ! sendEngine)
        return false;

    auto* frame = new juce::DynamicObject();

    if (sendLevels)
    {
        auto* sides = new juce::DynamicObject();
        sides->setProperty ("in", toVar (levels.in));
        sides->setProperty ("out", toVar (levels.out));
        frame->setProperty ("levels", juce::var (sides));
    }

    if (sendEngine)
        frame->setProperty ("engine", toVar (engineNow));

    emit (juce::var (frame));
    return true;
}

TelemetrySender::Levels TelemetrySender::readLevels()
{
    const auto toSide = [] (const LevelMeter::Reading& reading)
    {
        Side side;
        side.channels = reading.numChannels;

        // Only the channels read are filled in. toVar emits the same count, so the unfilled
        // default zeros never reach the page.
        for (size_t channel = 0; channel < (size_t) reading.numChannels; ++channel)
        {
            side.peak[channel] = roundedDecibels (reading.peak[channel]);
            side.rms[channel] = roundedDecibels (reading.rms[channel]);
            // Judged on the linear peak before rounding: 1.0 is 0 dBFS.
            side.clip[channel] = reading.peak[channel] >= 1.0f;
        }

        return side;
    };

    Levels levels;
    levels.in = toSide (inputLevels.read());
    levels.out = toSide (outputLevels.read());
    return levels;
}

TelemetrySender::Engine TelemetrySender::readEngine()
{
    // True when the timer runs at the quiet rate. A quiet look then counts for the fast frames it
    // skipped.
    const auto looksSlowly = isTimerRunning() && getTimerInterval() > 1000 / framesPerSecond;

    if (const auto share = engine.takeModelLoad())
    {
        lastLoadPercent = juce::roundToInt (*share * 100.0f);
        framesWithoutCalls = 0;
    }
    else if ((framesWithoutCalls += looksSlowly ? framesPerSecond / quietLooksPerSecond : 1) > idleAfterFrames)
    {
        lastLoadPercent = -1;
    }

    const auto status = engine.getStatus();
    Engine reading;
    reading.latency = status.reportedLatency;
    reading.modelLatency = status.modelLatency();
    reading.sampleRate = status.sampleRate;
    // The block the model is told and runs on: the host's real one once learned, not the
    // maximum it announced.
    reading.blockSize = status.workerBlockSize > 0 ? status.workerBlockSize : status.preparedBlockSize;
    reading.lateBlocks = status.lateBlocks;
    reading.loadPercent = lastLoadPercent;
    reading.modelLoaded = status.modelLoaded;
    reading.priority = engine.getWorkerPriority();
    // A rate is reported only while a model is loaded; otherwise 0.
    reading.modelSampleRate = status.modelLoaded ? status.modelSampleRate : 0;
    return reading;
}

juce::var TelemetrySender::toVar (const Side& side)
{
    // The arrays are as long as the channels read, so a mono reading gives arrays of one element
    // each.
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
    // The -1 meaning "not being called" goes out as a void var, which becomes JSON null.
    object->setProperty ("load", engine.loadPercent >= 0 ? juce::var (engine.loadPercent) : juce::var());
    object->setProperty ("lateBlocks", engine.lateBlocks);
    object->setProperty ("modelLoaded", engine.modelLoaded);
    object->setProperty ("priority", juce::String (engine.priority));
    object->setProperty ("modelSampleRate", engine.modelSampleRate);
    return juce::var (object);
}
