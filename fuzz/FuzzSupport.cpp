#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace FuzzSupport
{
void initialise()
{
    const auto* isolatedHome = std::getenv ("ORMALIN_ISOLATED_HOME");
    const auto* home = std::getenv ("HOME");

    if (isolatedHome == nullptr || home == nullptr || juce::String (isolatedHome) != juce::String (home))
    {
        std::fputs ("fuzz targets must run with an isolated HOME: use tests/run-with-isolated-home.sh\n", stderr);
        std::exit (2);
    }

    // Kept for the life of the process: libFuzzer ends it with exit() from its own thread.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

void fail (const juce::String& what)
{
    std::fprintf (stderr, "\n==fuzz== %s\n", what.toRawUTF8());
    std::abort();
}

void runPostedCalls()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done]
                                     { *done = true; });
    while (! *done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void waitForLoads (OrmalinAudioProcessor& processor)
{
    while (! processor.getEngine().isLoaderIdle())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    runPostedCalls();
}

void checkParameters (OrmalinAudioProcessor& processor, const char* after)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();

        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            fail (juce::String ("after ") + after + ": parameter " + parameter->getName (64) + " holds " + juce::String (value));
    }

    // The processor's own tree names the children every state must have.
    static const auto expected = []
    {
        juce::StringArray ids;
        OrmalinAudioProcessor fresh;
        for (const auto& child : fresh.getParameterManager().state)
            ids.add (child.getType().toString() + "/" + child.getProperty ("id").toString());
        ids.sort (false);
        return ids;
    }();

    juce::StringArray ids;
    for (const auto& child : processor.getParameterManager().state)
        ids.add (child.getType().toString() + "/" + child.getProperty ("id").toString());
    ids.sort (false);

    if (ids != expected)
        fail (juce::String ("after ") + after + ": the state tree's children are " + ids.joinIntoString (", "));
}

juce::File scratchFolder (const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ormalin-fuzz-" + name + "-" + juce::String ((int) getpid()));
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace FuzzSupport
