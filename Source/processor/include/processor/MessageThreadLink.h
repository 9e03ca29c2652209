#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class OrmalinAudioProcessor;

// The processor's way onto the message thread: the engine's news, posted from its threads. A host may destroy the processor on a thread of its own
// while the framework's message thread runs these (the LV2 wrapper does), so each callback holds
// the link's lock while it uses the processor, and detach() waits for one in progress and turns
// the later ones into nothing. The link itself is shared with the posted work and is destroyed
// on the message thread, where its timer may be about to fire.
class MessageThreadLink final : public std::enable_shared_from_this<MessageThreadLink>
{
public:
    using Work = std::function<void (OrmalinAudioProcessor&)>;

    static std::shared_ptr<MessageThreadLink> create (OrmalinAudioProcessor& processor);

    // Runs work on the message thread, if the processor still lives then. [any thread]
    void post (Work work);

    // The processor is going: waits out a callback in progress; none runs after. [any thread]
    void detach();

    // Gives up the processor's share so that the link ends on the message thread. [any thread]
    static void release (std::shared_ptr<MessageThreadLink> link);

    ~MessageThreadLink();

private:
    explicit MessageThreadLink (OrmalinAudioProcessor& processor);
    void runWithProcessor (const Work& work);

    juce::CriticalSection lock;
    OrmalinAudioProcessor* processor; // null once detached; guarded by lock
};
