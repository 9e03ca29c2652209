#pragma once

#include <juce_data_structures/juce_data_structures.h>

class OrmalinAudioProcessor;

// What every native fuzz target shares. The targets run on libFuzzer's thread, which is made the
// framework's message thread. [message thread]
namespace FuzzSupport
{
// Starts the framework. Exits unless HOME is the isolated one the runner made: the targets create
// the user's library folders and write files there.
void initialise();

// Stops the run with a reason: libFuzzer keeps the input that caused it as a crash.
[[noreturn]] void fail (const juce::String& what);

// Runs posted calls until everything posted before this point has run.
void runPostedCalls();

// Waits until no model load is queued or running, then runs the calls the loads posted.
void waitForLoads (OrmalinAudioProcessor& processor);

// Fails unless every parameter holds a finite position from 0 to 1 and the state tree has the
// children a new processor has, in any order, each once.
void checkParameters (OrmalinAudioProcessor& processor, const char* after);

// Sets the processor's state tree to a copy of one taken after a restore, as restoring that
// blob again would leave it, without parsing the blob; waits for the load it starts.
void restoreTree (OrmalinAudioProcessor& processor, const juce::ValueTree& tree);

// Tells whether the processor's state tree changed in any way (replaced, a property, a child)
// since it was last cleared. [message thread]
class TreeWatch : private juce::ValueTree::Listener
{
public:
    explicit TreeWatch (OrmalinAudioProcessor& processor);
    ~TreeWatch() override;

    bool changed() const noexcept { return sawChange; }
    void clear() noexcept { sawChange = false; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sawChange = true; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sawChange = true; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sawChange = true; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sawChange = true; }
    void valueTreeParentChanged (juce::ValueTree&) override { sawChange = true; }
    void valueTreeRedirected (juce::ValueTree&) override { sawChange = true; }

    // The processor's own handle: a restore redirects it, and its listeners with it.
    juce::ValueTree& state;
    bool sawChange = false;
};

// A per-process folder below the temporary folder, emptied at the start.
juce::File scratchFolder (const juce::String& name);
} // namespace FuzzSupport
