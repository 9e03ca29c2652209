/*
 * Renders an audio file through a model offline into a WAV file. The input is checked and opened,
 * its true length is measured, and an OfflineSession is opened or reused from a SharedLoad. The
 * frames are then fed block by block, with a sink that writes whatever the session emits. Output
 * goes to a TemporaryFile that replaces the target only after the session finishes and the writer
 * is closed, so a failed render leaves the target as it was.
 */
#include "OfflineRenderer.h"

#include "OfflineSession.h"
#include "engine/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <optional>

namespace
{
juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }

class ProgressBar
{
public:
    explicit ProgressBar (bool shown)
        : visible (shown) {}

    void show (juce::int64 done, juce::int64 total)
    {
        // Prints only when the whole percent changes, and each # stands for 4 %: 50 % shows 12
        // marks and 13 spaces.
        const auto percent = total > 0 ? (int) (100 * done / total) : 100;
        if (! visible || percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent / 4;
        std::cerr << "\rrendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (25 - filled), ' ')
                  << "] " << percent << "%" << std::flush;
        if (percent == 100)
            std::cerr << "\n";
    }

private:
    bool visible;
    int lastPercent = -1;
};

// How many sample frames the input really holds. The readers trust the length in the header,
// so a file claiming more would render silence for as long as the header says. For the
// uncompressed formats, mapping the claimed frames shows where the file really ends (a mapping
// stops at the end of the file). Nothing when that cannot be told.
std::optional<juce::int64> framesHeld (juce::AudioFormatManager& formats, const juce::File& file, const juce::AudioFormatReader& reader)
{
    // A negative header length counts as 0.
    const auto claimed = juce::jmax<juce::int64> (0, reader.lengthInSamples);

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        // Only the format that produced the reader can map the file in the same layout.
        if (format->getFormatName() != reader.getFormatName())
            continue;

        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));

        // A format that cannot create a mapped reader ends the search, and the claimed length is
        // used.
        if (mapped == nullptr)
            break;

        // A frame takes at least a byte, so this range never overflows a file position.
        const auto bound = juce::jmin (claimed, file.getSize());

        if (bound == 0)
            return 0;
        if (! mapped->mapSectionOfFile ({ 0, bound }))
            return std::nullopt;

        // The section ends where the data ends: a header claiming 1,000,000 frames over data for
        // 600,000 maps to 600,000.
        return mapped->getMappedSection().getEnd();
    }

    // Reached when no registered format matches the reader's name.
    return claimed;
}
} // namespace

OfflineRenderer::SharedLoad::SharedLoad() = default;
OfflineRenderer::SharedLoad::~SharedLoad() = default;

OfflineRenderer::Outcome OfflineRenderer::render (const Settings& settings, SharedLoad* shared)
{
    Outcome outcome;
    // Returns a copy of the outcome with the failure set, so fields such as engineStalled already
    // filled go back with it.
    const auto failWith = [&outcome] (const juce::String& message)
    {
        outcome.result = fail (message);
        return outcome;
    };

    if (! settings.input.existsAsFile())
        return failWith ("input file not found: " + settings.input.getFullPathName());

    // Reading a pipe or a device could wait for ever.
    if (const auto refusal = describeNonRegularFile (settings.input.getFullPathName().toStdString()); ! refusal.empty())
        return failWith (juce::String::fromUTF8 (refusal.c_str()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (settings.input));

    if (reader == nullptr)
        return failWith ("cannot read the input as audio: " + settings.input.getFullPathName());

    const auto channels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    const auto held = framesHeld (formats, settings.input, *reader);

    if (! held.has_value())
        return failWith ("cannot tell how much audio the input holds: " + settings.input.getFullPathName());

    const auto length = *held;

    // Only reported; the shorter, real length is what gets rendered.
    if (length < reader->lengthInSamples)
        std::cerr << "the input's header claims " << reader->lengthInSamples << " sample frames; the file holds "
                  << length << ", which are rendered\n";

    if (channels < 1 || channels > 2)
        return failWith ("the input has " + juce::String (channels) + " channels; only mono and stereo are supported");
    if (sampleRate < 8000.0 || sampleRate > 384000.0)
        return failWith ("unsupported sample rate " + juce::String (sampleRate));

    OfflineSession::Settings sessionSettings;
    sessionSettings.model = settings.model;
    sessionSettings.parameterValues = settings.parameterValues;
    sessionSettings.sampleRate = sampleRate;
    sessionSettings.blockSize = settings.blockSize;
    sessionSettings.keepLatency = settings.keepLatency;

    std::unique_ptr<OfflineSession> ownSession;
    // kept refers to the shared slot when one is given, so the session outlives this call;
    // otherwise it is local and is destroyed on return.
    auto& kept = shared != nullptr ? shared->session : ownSession;
    const auto modelModified = settings.model.getLastModificationTime();
    const auto modelSize = settings.model.getSize();
    // The file's time and size detect a model replaced at the same path. The sample rate is not
    // compared because resetAt adapts a reused session to it.
    const auto sameLoad = shared != nullptr && kept != nullptr && shared->settings.model == settings.model
                          && shared->modelModified == modelModified && shared->modelSize == modelSize
                          && shared->settings.parameterValues == settings.parameterValues
                          && shared->settings.blockSize == settings.blockSize && shared->settings.keepLatency == settings.keepLatency;

    if (sameLoad)
    {
        if (const auto reset = kept->resetAt (sampleRate); reset.failed())
        {
            // As open() does: a processor whose model call never returned is left to that call.
            outcome.engineStalled = kept->engineStalled();
            // Releasing through kept also empties the shared slot, so the next render opens a
            // fresh session.
            if (outcome.engineStalled)
                kept.release();
            return failWith (reset.getErrorMessage());
        }
    }
    else
    {
        // The old session is destroyed before the new one opens, so two are never held at once.
        kept.reset();
        auto opened = juce::Result::ok();
        kept = OfflineSession::open (sessionSettings, opened, outcome.engineStalled);
        if (kept == nullptr)
            return failWith (opened.getErrorMessage());

        if (shared != nullptr)
        {
            // Recorded only after open succeeded, so a failed open never marks a load as reusable.
            shared->settings = settings;
            shared->modelModified = modelModified;
            shared->modelSize = modelSize;
        }
    }

    auto* session = kept.get();
    const auto lateBefore = session->lateBlocks();
    outcome.latencySamples = session->latencySamples();
    const juce::int64 skip = settings.keepLatency ? 0 : outcome.latencySamples;
    // Blocks include the skipped latency: 48000 frames, 480 skipped and blocks of 512 give (48480
    // + 511) / 512 = 95.
    const auto totalBlocks = (length + skip + settings.blockSize - 1) / settings.blockSize;

    const auto outputFile = settings.output.getFullPathName().isNotEmpty() ? settings.output : juce::File();
    if (! outputFile.getParentDirectory().isDirectory())
        return failWith ("the output folder does not exist: " + outputFile.getParentDirectory().getFullPathName());

    // The temporary file sits beside the target and is deleted on return unless it has replaced
    // the target.
    juce::TemporaryFile temporary (outputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return failWith ("cannot write " + outputFile.getFullPathName());

        juce::WavAudioFormat wav;
        // 8-bit input is written as 16-bit; 24 and 32 bits are kept.
        const auto bits = juce::jlimit (16, 32, (int) reader->bitsPerSample);
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            return failWith ("cannot write a WAV file of " + juce::String (bits) + " bits");
        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> piece (channels, settings.blockSize);
    // Shown only for input longer than 20 seconds, for example more than 960000 frames at 48000
    // Hz.
    ProgressBar progress (settings.showProgress && length > (juce::int64) (20.0 * sampleRate));
    juce::int64 readPosition = 0, written = 0;

    // The session may call this any number of times per block; written counts every frame that
    // reaches the file.
    const OfflineSession::Sink write = [&] (const float* const* rows, int count)
    {
        if (! writer->writeFromFloatArrays (rows, channels, count))
            return fail ("cannot write " + outputFile.getFullPathName());
        written += count;
        return juce::Result::ok();
    };
    const auto stop = [&] (const juce::Result& result)
    {
        // Stall and late-block counts are reported on failure too, taken as differences from
        // before this render.
        outcome.engineStalled = session->engineStalled();
        outcome.lateBlocks = session->lateBlocks() - lateBefore;
        // As open() does: a processor whose model call never returned is left to that call.
        if (outcome.engineStalled)
            kept.release();
        return failWith (result.getErrorMessage());
    };

    while (readPosition < length)
    {
        const auto toRead = (int) juce::jmin<juce::int64> (settings.blockSize, length - readPosition);
        // Mono input reads only the left channel; stereo reads both.
        reader->read (&piece, 0, toRead, readPosition, true, channels > 1);
        readPosition += toRead;

        if (const auto processed = session->process (piece.getArrayOfReadPointers(), channels, toRead, write); processed.failed())
            return stop (processed);

        // Progress follows blocks the session has run, counted against totalBlocks, which includes
        // the skipped latency.
        progress.show (session->blocksRun(), totalBlocks);
    }

    // finish is given the same sink, so it can still write output, and it must run before the
    // writer is closed.
    if (const auto finished = session->finish (write); finished.failed())
        return stop (finished);

    progress.show (totalBlocks, totalBlocks);
    outcome.lateBlocks = session->lateBlocks() - lateBefore;

    // Deleting the writer completes the WAV file before it replaces the target.
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        return failWith ("cannot write " + outputFile.getFullPathName());

    // frames counts what the sink wrote, which can differ from the input length by the latency
    // kept or skipped.
    outcome.frames = written;
    outcome.channels = channels;
    outcome.sampleRate = sampleRate;
    return outcome;
}
