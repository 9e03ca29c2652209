/*
 * Parses the arguments after the command word into render and check requests. Each parser walks
 * the arguments once and stops at the first error text; flags that take a value move the index
 * past that value through takeValue and takeNumber, and other arguments are collected as
 * positional paths. Render's parameter flags come from the parameter table, so each entry with a
 * matching command-line flag is accepted with that entry's range and unit. Paths are resolved
 * against the current working directory once the loop is done.
 */
#include "CommandLine.h"

#include "common/FiniteNumber.h"
#include "state/Identifiers.h"
#include "state/ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace CommandLine
{
namespace
{
    juce::File fileFromArgument (const juce::String& path)
    {
        // Relative paths are taken from the working directory; getChildFile returns an absolute
        // path as it is.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Takes the value after a flag; empty error when there is one.
    juce::String takeValue (const juce::StringArray& arguments, int& index, juce::String& value)
    {
        const auto flag = arguments[index];
        // A flag that comes last has no value: e.g. a trailing --model gives "--model needs a
        // value" and leaves the index unchanged.
        if (index + 1 >= arguments.size())
            return flag + " needs a value";
        // Pre-incrementing moves the caller's index onto the value, so the loop's own ++i then
        // steps past it.
        value = arguments[++index];
        return {};
    }

    juce::String takeNumber (const juce::StringArray& arguments, int& index, double minimum, double maximum, double& number,
                             const juce::String& unit = {})
    {
        const auto flag = arguments[index];
        juce::String text;
        if (auto error = takeValue (arguments, index, text); error.isNotEmpty())
            return error;

        // Text that parseFiniteNumber rejects is reported with the text itself quoted.
        const auto parsed = parseFiniteNumber (text);
        if (! parsed.has_value())
            return flag + " needs a number, not \"" + text + "\"";
        // Both bounds are inclusive: --block 8192 is accepted, while 8193 gives "--block must be
        // from 16 to 8192, not 8193".
        if (*parsed < minimum || *parsed > maximum)
            return flag + " must be from " + juce::String (minimum) + " to " + juce::String (maximum)
                   + (unit.isEmpty() ? "" : " " + unit) + ", not " + text;

        number = *parsed;
        return {};
    }
} // namespace

RenderRequest parseRender (const juce::StringArray& arguments)
{
    RenderRequest request;
    auto& settings = request.settings;
    juce::StringArray positional;
    juce::String modelPath, plotPath;

    // The loop ends at the first error, so only the first problem is ever reported.
    for (int i = 0; i < arguments.size() && request.error.isEmpty(); ++i)
    {
        const auto& argument = arguments[i];
        const auto& table = parameterTable();
        // Each argument is compared with every flag in the parameter table before the fixed
        // options are tried.
        const auto option = std::find_if (table.begin(), table.end(), [&argument] (const ParameterDefinition& parameter)
                                          { return argument == parameter.commandLineFlag; });

        if (option != table.end())
        {
            double value = 0.0;
            request.error = takeNumber (arguments, i, option->minimum, option->maximum, value, option->unit);
            // Values are stored as float, keyed by the parameter's id.
            settings.parameterValues[option->id] = (float) value;
        }
        else if (argument == "--model")
            request.error = takeValue (arguments, i, modelPath);
        else if (argument == "--plot")
            request.error = takeValue (arguments, i, plotPath);
        else if (argument == "--block")
        {
            double value = 0.0;
            request.error = takeNumber (arguments, i, 16, 8192, value);
            // A value inside the range can still be fractional, e.g. 512.5 passes the range check
            // but is refused here.
            if (request.error.isEmpty() && value != std::floor (value))
                request.error = "--block needs a whole number of samples";
            settings.blockSize = (int) value;
        }
        else if (argument == "--keep-latency")
            settings.keepLatency = true;
        else if (argument == "--quiet")
            settings.showProgress = false;
        else if (argument.startsWith ("-") && argument != "-")
            request.error = "unknown option " + argument;
        else
            positional.add (argument);
    }

    // Errors from the loop are returned before the positional checks, so they are not replaced by
    // a vaguer message.
    if (request.error.isNotEmpty())
        return request;
    if (positional.size() != 2)
        request.error = "render needs an input and an output file";
    else if (modelPath.isEmpty())
        request.error = "render needs --model FILE";
    else
    {
        settings.input = fileFromArgument (positional[0]);
        settings.output = fileFromArgument (positional[1]);
        settings.model = fileFromArgument (modelPath);
        request.plot = plotPath.isNotEmpty() ? fileFromArgument (plotPath) : juce::File();
        // Resolved files are compared, so "out.wav" and "./out.wav" count as the same file.
        if (settings.input == settings.output)
            request.error = "the output must not overwrite the input";
        else if (request.plot != juce::File() && (request.plot == settings.input || request.plot == settings.output))
            request.error = "the plot must not overwrite the input or the output";
    }

    return request;
}

CheckRequest parseCheck (const juce::StringArray& arguments)
{
    CheckRequest request;
    juce::StringArray positional;

    for (int i = 0; i < arguments.size() && request.error.isEmpty(); ++i)
    {
        const auto& argument = arguments[i];
        double value = 0.0;

        if (argument == "--json")
            request.json = true;
        else if (argument == "--sample-rate")
        {
            // Sample rates from 8000 to 384000 Hz are accepted; --calls takes 1 to 100000,
            // truncated to an int.
            request.error = takeNumber (arguments, i, 8000, 384000, value);
            request.options.sampleRate = value;
        }
        else if (argument == "--calls")
        {
            request.error = takeNumber (arguments, i, 1, 100000, value);
            request.options.calls = (int) value;
        }
        else if (argument.startsWith ("-"))
            request.error = "unknown option " + argument;
        else
            positional.add (argument);
    }

    // Exactly one positional argument is required, and it is only resolved when no error came
    // before.
    if (request.error.isEmpty() && positional.size() != 1)
        request.error = "check needs one model file";
    else if (request.error.isEmpty())
        request.model = fileFromArgument (positional[0]);

    return request;
}
} // namespace CommandLine
