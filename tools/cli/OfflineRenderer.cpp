#include "OfflineRenderer.h"

#include "ModelContractCheck.h"
#include "engine/RegularFile.h"
#include "processor/ModelLoadAlert.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <optional>

namespace
{
juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }

// Runs posted calls until everything posted before this point has run (the queue is in order).
void runPostedCalls()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done]
                                     { *done = true; });
    while (! *done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

class ProgressBar
{
public:
    explicit ProgressBar (bool shown)
        : visible (shown) {}

    void show (juce::int64 done, juce::int64 total)
    {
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

// Loads the model as the app does (the loader job) and waits for its defaults to be applied.
juce::Result loadModel (OrmalinAudioProcessor& processor, const juce::File& model)
{
    juce::String loadError;
    const auto previous = ModelLoadAlert::setPresenter ([&loadError] (const juce::String&, const juce::String& message)
                                                        { loadError = message; });

    processor.getEngine().requestLoad (model.getFullPathName().toStdString(), true);
    while (! processor.getEngine().isLoaderIdle())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    runPostedCalls();

    ModelLoadAlert::setPresenter (previous);

    if (! processor.getEngine().getStatus().modelLoaded)
        return fail ("cannot load the model " + model.getFullPathName() + (loadError.isNotEmpty() ? "\n" + loadError : juce::String()));

    return juce::Result::ok();
}

// How many sample frames the input really holds. The readers trust the length in the header,
// so a file claiming more would render silence for as long as the header says. For the
// uncompressed formats, mapping the claimed frames shows where the file really ends (a mapping
// stops at the end of the file). Nothing when that cannot be told.
std::optional<juce::int64> framesHeld (juce::AudioFormatManager& formats, const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto claimed = juce::jmax<juce::int64> (0, reader.lengthInSamples);

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (format->getFormatName() != reader.getFormatName())
            continue;

        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));

        if (mapped == nullptr)
            break;

        // A frame takes at least a byte, so this range never overflows a file position.
        const auto bound = juce::jmin (claimed, file.getSize());

        if (bound == 0)
            return 0;
        if (! mapped->mapSectionOfFile ({ 0, bound }))
            return std::nullopt;

        return mapped->getMappedSection().getEnd();
    }

    return claimed;
}

juce::Result applyParameterValues (OrmalinAudioProcessor& processor, const std::map<juce::String, float>& values)
{
    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.getParameterManager().getParameter (id);
        if (parameter == nullptr)
            return fail ("unknown parameter " + id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return juce::Result::ok();
}
} // namespace

OfflineRenderer::Outcome OfflineRenderer::render (const Settings& settings)
{
    Outcome outcome;
    const auto failWith = [&outcome] (const juce::String& message)
    {
        outcome.result = fail (message);
        return outcome;
    };
    const auto stalled = [&outcome, &failWith]
    {
        outcome.engineStalled = true;
        return failWith ("the model has not answered for " + juce::String (ModelEngine::stallBoundSeconds)
                         + " s; the render stops and writes nothing");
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

    if (length < reader->lengthInSamples)
        std::cerr << "the input's header claims " << reader->lengthInSamples << " sample frames; the file holds "
                  << length << ", which are rendered\n";

    if (channels < 1 || channels > 2)
        return failWith ("the input has " + juce::String (channels) + " channels; only mono and stereo are supported");
    if (sampleRate < 8000.0 || sampleRate > 384000.0)
        return failWith ("unsupported sample rate " + juce::String (sampleRate));

    if (const auto usable = ModelContractCheck::checkUsable (settings.model); usable.failed())
        return failWith (usable.getErrorMessage());

    OrmalinAudioProcessor processor;
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, settings.blockSize);

    if (const auto loaded = loadModel (processor, settings.model); loaded.failed())
        return failWith (loaded.getErrorMessage());
    if (const auto applied = applyParameterValues (processor, settings.parameterValues); applied.failed())
        return failWith (applied.getErrorMessage());

    processor.prepareToPlay (sampleRate, settings.blockSize);
    outcome.latencySamples = processor.getLatencySamples();

    if (processor.getEngine().isStalled())
        return stalled();

    // The load refuses such a model; a latency that changes with the sample rate is caught here.
    if (outcome.latencySamples < 0 || outcome.latencySamples > ModelContract::maxLatencySamples)
        return failWith ("the model's latency of " + juce::String (outcome.latencySamples) + " samples at "
                         + juce::String (sampleRate) + " Hz cannot be aligned: the dry path delays at most "
                         + juce::String (ModelContract::maxLatencySamples) + " samples");

    // Whole blocks only: the input is followed by silence, so the latency's worth of output
    // that lags behind the input comes out, and a last partial block is never left unanswered.
    const juce::int64 skip = settings.keepLatency ? 0 : outcome.latencySamples;
    const auto wanted = length;
    const auto totalBlocks = (wanted + skip + settings.blockSize - 1) / settings.blockSize;

    const auto outputFile = settings.output.getFullPathName().isNotEmpty() ? settings.output : juce::File();
    if (! outputFile.getParentDirectory().isDirectory())
        return failWith ("the output folder does not exist: " + outputFile.getParentDirectory().getFullPathName());

    juce::TemporaryFile temporary (outputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return failWith ("cannot write " + outputFile.getFullPathName());

        juce::WavAudioFormat wav;
        const auto bits = juce::jlimit (16, 32, (int) reader->bitsPerSample);
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            return failWith ("cannot write a WAV file of " + juce::String (bits) + " bits");
        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> block (channels, settings.blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress (settings.showProgress && length > (juce::int64) (20.0 * sampleRate));
    juce::int64 readPosition = 0, written = 0, produced = 0;

    for (juce::int64 index = 0; index < totalBlocks; ++index)
    {
        block.clear();
        const auto toRead = (int) juce::jmin<juce::int64> (settings.blockSize, length - readPosition);
        if (toRead > 0)
        {
            reader->read (&block, 0, toRead, readPosition, true, channels > 1);
            readPosition += toRead;
        }

        const auto pendingBefore = processor.getEngine().getStatus().pendingBlocks;
        processor.processBlock (block, midi);
        outcome.lateBlocks += processor.getEngine().getStatus().pendingBlocks > pendingBefore ? 1 : 0;

        // What was rendered so far is no render of the file: nothing is written.
        if (processor.getEngine().isStalled())
            return stalled();

        // Drop the first `skip` samples of output; keep `wanted` samples in all.
        const auto start = (int) juce::jlimit<juce::int64> (0, settings.blockSize, skip - produced);
        produced += settings.blockSize;
        const auto count = (int) juce::jmin<juce::int64> (settings.blockSize - start, wanted - written);

        if (count > 0)
        {
            if (! writer->writeFromAudioSampleBuffer (block, start, count))
                return failWith ("cannot write " + outputFile.getFullPathName());
            written += count;
        }

        progress.show (index + 1, totalBlocks);
    }

    writer.reset();
    processor.setNonRealtime (false);

    if (! temporary.overwriteTargetFileWithTemporary())
        return failWith ("cannot write " + outputFile.getFullPathName());

    outcome.frames = written;
    outcome.channels = channels;
    outcome.sampleRate = sampleRate;
    return outcome;
}
