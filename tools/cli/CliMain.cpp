// ormalin-cli: renders audio files through the processor offline and checks models against the
// model contract, without a host or a window.
#include "CommandLine.h"
#include "ComparisonPlot.h"
#include "ModelContractCheck.h"
#include "OfflineRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

namespace
{
const char* const usage =
    "usage:\n"
    "  ormalin-cli render IN.wav OUT.wav --model FILE [options]   (ormalin-cli render --help)\n"
    "  ormalin-cli check MODEL [options]                        (ormalin-cli check --help)\n";

const char* const renderHelp =
    "usage: ormalin-cli render IN.wav OUT.wav --model FILE [options]\n"
    "\n"
    "Runs IN.wav (mono or stereo) through the processor offline, as the app plays it, and writes\n"
    "OUT.wav with the input's sample rate, channels and length. Values not given take the model's\n"
    "defaults.\n"
    "\n"
    "  --model FILE         the TorchScript model (required)\n"
    "  --p1 .. --p4 V       the four macro controls, 0 to 1\n"
    "  --wet V, --dry V     the wet and dry levels, 0 to 1\n"
    "  --input-gain DB      the input level, -30 to 30 dB\n"
    "  --output-gain DB     the output level, -30 to 30 dB\n"
    "  --block N            the block size the model runs at (512)\n"
    "  --keep-latency       keep the model's delay instead of shifting the output back by it\n"
    "  --plot FILE.png      also draw input and output, waveform and spectrogram, side by side\n"
    "                       (a picture of 1200 x 800 pixels)\n"
    "  --quiet              no progress bar\n";

// Fails the build if the plot's size changes while the help text above still states 1200 x 800 in
// words.
static_assert (ComparisonPlot::width == 1200 && ComparisonPlot::height == 800, "the render help names the plot's size");

const char* const checkHelp =
    "usage: ormalin-cli check MODEL [options]\n"
    "\n"
    "Loads MODEL as the engine does, calls every method of the model contract and prints what each\n"
    "returned, the latency, the default controls and the time of forward_bt per block. Exits with 2\n"
    "when the model breaks the contract.\n"
    "\n"
    "  --sample-rate HZ     the rate to check at (48000)\n"
    "  --calls N            forward_bt calls timed per block size\n"
    "  --json               the report as JSON\n";

// Help is looked for anywhere after the command, e.g. "render in.wav --help" shows the render help
// whatever else was given.
bool asksForHelp (const juce::StringArray& arguments)
{
    return arguments.contains ("--help") || arguments.contains ("-h");
}

// Prints to standard error with the program's prefix and returns the status, so callers can write
// return fail (...); the status defaults to 1.
int fail (const juce::String& message, int status = 1)
{
    std::cerr << "ormalin-cli: " << message << "\n";
    return status;
}

int runRender (const CommandLine::RenderRequest& request)
{
    // A default-constructed File stands for no --plot; the target is checked before the render, so
    // a bad path fails at once rather than after the render's time is spent.
    const auto plotWanted = request.plot != juce::File();
    if (plotWanted)
        if (const auto target = ComparisonPlot::checkTarget (request.plot); target.failed())
            return fail (target.getErrorMessage());

    const auto outcome = OfflineRenderer::render (request.settings);

    // _Exit skips static destructors and does not flush C++ streams, hence the explicit flush of
    // cout just before it; cerr flushes after each output.
    if (outcome.result.failed() && outcome.engineStalled)
    {
        // A thread still inside the model's call would run on through the program's static
        // destructors: leave without them.
        fail (outcome.result.getErrorMessage());
        std::cout << std::flush;
        std::_Exit (1);
    }

    if (outcome.result.failed())
        return fail (outcome.result.getErrorMessage());

    // Late blocks only produce a warning; the render still ends with status 0.
    if (outcome.lateBlocks > 0)
        std::cerr << "ormalin-cli: warning: " << outcome.lateBlocks << " blocks came late and are silent\n";

    // Example: "wrote /tmp/out.wav: 96000 frames, 2 channels, 48000 Hz, model latency 0 samples
    // shifted back".
    std::cout << "wrote " << request.settings.output.getFullPathName() << ": " << outcome.frames << " frames, "
              << outcome.channels << (outcome.channels == 1 ? " channel, " : " channels, ") << outcome.sampleRate << " Hz, model latency "
              << outcome.latencySamples << " samples " << (request.settings.keepLatency ? "kept" : "shifted back") << "\n";

    if (plotWanted)
    {
        // Example title: "model.pt: what in.wav becomes".
        const auto title = request.settings.model.getFileName() + ": what " + request.settings.input.getFileName() + " becomes";
        if (const auto plotted = ComparisonPlot::write (request.settings.input, request.settings.output, title, request.plot); plotted.failed())
            return fail (plotted.getErrorMessage());
        std::cout << "wrote " << request.plot.getFullPathName() << ": input and output, waveform and spectrogram\n";
    }
    return 0;
}

// Returns 2 for a broken contract and 0 otherwise, apart from the status 1 that argument errors
// get in main, so scripts can tell the cases apart.
int runCheck (const CommandLine::CheckRequest& request)
{
    const auto report = ModelContractCheck::run (request.model, request.options);
    // The JSON form gets a trailing newline added here; the text form is printed as it is.
    std::cout << (request.json ? report.toJson() + "\n" : report.toText()) << std::flush;

    // Speed is a verdict in the report, not a failure: it depends on the machine.
    return report.contractBroken() ? 2 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // A bare call prints the usage and exits 1; asking for help explicitly exits 0.
    if (arguments.isEmpty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
    {
        std::cout << usage;
        return arguments.isEmpty() ? 1 : 0;
    }

    // The processor posts its model defaults to the message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;

    // The command word is taken off, so each parser sees only its own arguments.
    const auto command = arguments[0];
    arguments.remove (0);

    // Help is handled before parsing, so it works even when the other arguments would not parse.
    if (command == "render" && asksForHelp (arguments))
    {
        std::cout << renderHelp;
        return 0;
    }

    if (command == "check" && asksForHelp (arguments))
    {
        std::cout << checkHelp;
        return 0;
    }

    if (command == "render")
    {
        const auto request = CommandLine::parseRender (arguments);
        // A parse error prints the error followed by the general usage, with status 1.
        return request.error.isNotEmpty() ? fail (request.error + "\n" + usage) : runRender (request);
    }

    if (command == "check")
    {
        const auto request = CommandLine::parseCheck (arguments);
        return request.error.isNotEmpty() ? fail (request.error + "\n" + usage) : runCheck (request);
    }

    // Any other first word is rejected together with the usage, status 1.
    return fail ("unknown command \"" + command + "\"\n" + usage);
}
