// ormalin-cli: renders audio files through the processor offline and checks models against the
// model contract, without a host or a window.
#include "CommandLine.h"
#include "ModelContractCheck.h"
#include "OfflineRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
const char* const usage =
    "usage:\n"
    "  ormalin-cli render IN.wav OUT.wav --model FILE [--p1 V] [--p2 V] [--p3 V] [--p4 V] [--wet V] [--dry V]\n"
    "                     [--input-gain DB] [--output-gain DB] [--block N] [--keep-latency] [--quiet]\n"
    "  ormalin-cli check MODEL [--sample-rate HZ] [--calls N] [--json]\n"
    "\n"
    "render runs the processor offline; values not given take the model's defaults. The output is\n"
    "shifted back by the model's latency unless --keep-latency is given.\n"
    "check exits with 2 when the model breaks the contract.\n";

int fail (const juce::String& message, int status = 1)
{
    std::cerr << "ormalin-cli: " << message << "\n";
    return status;
}

int runRender (const CommandLine::RenderRequest& request)
{
    const auto outcome = OfflineRenderer::render (request.settings);

    if (outcome.result.failed())
        return fail (outcome.result.getErrorMessage());

    if (outcome.lateBlocks > 0)
        std::cerr << "ormalin-cli: warning: " << outcome.lateBlocks << " blocks came late and are silent\n";

    return 0;
}

int runCheck (const CommandLine::CheckRequest& request)
{
    const auto report = ModelContractCheck::run (request.model, request.options);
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

    if (arguments.isEmpty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
    {
        std::cout << usage;
        return arguments.isEmpty() ? 1 : 0;
    }

    // The processor posts its model defaults to the message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;

    const auto command = arguments[0];
    arguments.remove (0);

    if (command == "render")
    {
        const auto request = CommandLine::parseRender (arguments);
        return request.error.isNotEmpty() ? fail (request.error + "\n" + usage) : runRender (request);
    }

    if (command == "check")
    {
        const auto request = CommandLine::parseCheck (arguments);
        return request.error.isNotEmpty() ? fail (request.error + "\n" + usage) : runCheck (request);
    }

    return fail ("unknown command \"" + command + "\"\n" + usage);
}
