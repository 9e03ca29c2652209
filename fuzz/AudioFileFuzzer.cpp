// Audio files for `ormalin-cli render`: any bytes as the input file, rendered offline through the
// pass-through example model as the command line does, the model loaded once for the run (each
// render prepares it afresh at the file's rate). Nothing may crash; a render that fails leaves no
// output file; one that succeeds writes a WAV file that the framework reads back with the frames
// it reported, never more frames than the input file has bytes.
#include "FuzzSupport.h"

#include "OfflineRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = FuzzSupport::scratchFolder ("audio");
    static auto* shared = new OfflineRenderer::SharedLoad();

    OfflineRenderer::Settings settings;
    settings.input = folder.getChildFile ("input.wav");
    settings.output = folder.getChildFile ("output.wav");
    settings.model = juce::File (ORMALIN_FUZZ_MODEL);
    settings.showProgress = false;

    settings.output.deleteFile();

    // Written in place: replacing it through a temporary file cost more than many renders.
    {
        juce::FileOutputStream out (settings.input);
        const auto written = out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (data, size);
        out.flush();

        if (! written || out.getStatus().failed())
            FuzzSupport::fail ("cannot write " + settings.input.getFullPathName());
    }

    const auto outcome = OfflineRenderer::render (settings, shared);

    if (outcome.result.failed())
    {
        if (settings.output.exists())
            FuzzSupport::fail ("a failed render (" + outcome.result.getErrorMessage() + ") left its output behind");
        return 0;
    }

    if (outcome.frames > (juce::int64) size)
        FuzzSupport::fail ("rendered " + juce::String (outcome.frames) + " frames from a file of " + juce::String ((juce::int64) size) + " bytes");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> written (wav.createReaderFor (settings.output.createInputStream().release(), true));

    if (written == nullptr || written->lengthInSamples != outcome.frames || (int) written->numChannels != outcome.channels)
        FuzzSupport::fail ("the output does not hold the " + juce::String (outcome.frames) + " frames reported");

    return 0;
}
