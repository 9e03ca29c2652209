#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The processor's whole state: the framework's parameter tree, extended with hidden parameters
// ("PARAMX" children) that live in the same tree but are not host parameters.
class ParameterManager : public juce::AudioProcessorValueTreeState
{
public:
    ParameterManager (juce::AudioProcessor& processorToControl,
                      juce::UndoManager* undoManagerToUse,
                      const juce::Identifier& treeType,
                      ParameterLayout layout);
    ~ParameterManager() override;

    // Appends a "PARAMX" child unless one with this id exists. Takes no lock: used while the
    // processor is built and under the tree lock by getHiddenParameter. [message thread]
    void addHiddenParameter (const juce::Identifier& id, const juce::var& initialValue);

    // Writes "value" of the child with this id (hidden or not); listeners run on the calling
    // thread, only when the value changes. A NaN or infinite number is not written: the child
    // keeps its value. [any thread; takes the tree lock]
    void setStateValue (const juce::Identifier& id, const juce::var& value);

    // Copy of the child's "value"; adds an empty child when none has this id. [any thread; takes
    // the tree lock]
    juce::var getHiddenParameter (const juce::Identifier& id);

    // Held by whoever changes or walks the tree off the audio thread: a host saving or restoring
    // on a thread of its own, the loader's news and the page's requests on the message thread.
    // A tree's listener list may not be walked by two threads at once. Take it before anything
    // else the tree's listeners take; the framework's own flush is serialised with replaceState
    // and copyState by its lock and never takes this one.
    juce::CriticalSection& getTreeLock() const noexcept { return treeLock; }

    // True once the tree has been replaced (a restored state), whoever heard of it first: a
    // mirror built after that must send the page the whole tree. [message thread]
    bool holdsReplacedState() const { return state != builtState; }

    // While one lives, a change of "model_path" loads the model keeping the values the tree holds,
    // as a restore does, instead of applying the model's defaults as a user's choice does.
    // [message thread, under the tree lock]
    struct ModelChangeKeepsValues
    {
        explicit ModelChangeKeepsValues (ParameterManager& m) : manager (m) { manager.keepValuesOnModelChange = true; }
        ~ModelChangeKeepsValues() { manager.keepValuesOnModelChange = false; }
        ParameterManager& manager;
    };
    bool modelChangeKeepsValues() const noexcept { return keepValuesOnModelChange; }

private:
    bool keepValuesOnModelChange = false;
    mutable juce::CriticalSection treeLock;
    juce::ValueTree builtState; // the tree made with the processor; kept only to compare with

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterManager)
};
