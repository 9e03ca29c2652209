#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace juce
{
// The framework's one step of its message loop, as its plug-in wrappers declare it: runs one
// posted call, or returns false at once when none waits. runDispatchLoopUntil sleeps a
// millisecond whenever the queue is empty, which was most of an input's time.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void dispatchOrYield()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        std::this_thread::yield();
}
} // namespace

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
        dispatchOrYield();
}

void waitForLoads (OrmalinAudioProcessor& processor)
{
    while (! processor.getEngine().isLoaderIdle())
        dispatchOrYield();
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

    // The processor's own tree names the children every state must have. Compared child by
    // child, without building their names: this runs several times per input.
    using Child = std::pair<juce::Identifier, juce::String>;
    static const auto expected = []
    {
        std::vector<Child> children;
        OrmalinAudioProcessor fresh;
        for (const auto& child : fresh.getParameterManager().state)
            children.emplace_back (child.getType(), child.getProperty ("id").toString());
        return children;
    }();

    static const juce::Identifier idProperty ("id");
    const auto& state = processor.getParameterManager().state;
    std::vector<bool> seen (expected.size(), false);
    auto matches = state.getNumChildren() == (int) expected.size();

    for (int i = 0; matches && i < state.getNumChildren(); ++i)
    {
        const auto child = state.getChild (i);
        const auto id = child.getProperty (idProperty).toString();
        const auto found = std::find_if (expected.begin(), expected.end(), [&] (const Child& e)
                                         { return e.first == child.getType() && e.second == id; });
        const auto index = (size_t) (found - expected.begin());
        matches = found != expected.end() && ! seen[index];
        if (matches)
            seen[index] = true;
    }

    if (! matches)
    {
        juce::StringArray ids;
        for (const auto& child : state)
            ids.add (child.getType().toString() + "/" + child.getProperty ("id").toString());
        ids.sort (false);
        fail (juce::String ("after ") + after + ": the state tree's children are " + ids.joinIntoString (", "));
    }
}

void restoreTree (OrmalinAudioProcessor& processor, const juce::ValueTree& tree)
{
    auto& parameters = processor.getParameterManager();
    {
        const juce::ScopedLock lock (parameters.getTreeLock());
        parameters.replaceState (tree.createCopy());
    }
    waitForLoads (processor);
}

TreeWatch::TreeWatch (OrmalinAudioProcessor& processor)
    : state (processor.getParameterManager().state)
{
    state.addListener (this);
}

TreeWatch::~TreeWatch()
{
    state.removeListener (this);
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
