#include "processor/MessageThreadLink.h"

MessageThreadLink::MessageThreadLink (OrmalinAudioProcessor& p, Work tickWork)
    : processor (&p), tick (std::move (tickWork))
{
}

MessageThreadLink::~MessageThreadLink()
{
    stopTimer();
}

std::shared_ptr<MessageThreadLink> MessageThreadLink::create (OrmalinAudioProcessor& processor, int intervalMs, Work tick)
{
    std::shared_ptr<MessageThreadLink> link (new MessageThreadLink (processor, std::move (tick)));
    link->startTimer (intervalMs);
    return link;
}

void MessageThreadLink::post (Work work)
{
    juce::MessageManager::callAsync ([link = shared_from_this(), work = std::move (work)]
    { link->runWithProcessor (work); });
}

void MessageThreadLink::detach()
{
    stopTimer();
    const juce::ScopedLock sl (lock);
    processor = nullptr;
}

void MessageThreadLink::release (std::shared_ptr<MessageThreadLink> link)
{
    if (link == nullptr)
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Elsewhere a timer callback may already be on its way in; with no message loop left, the
    // share simply ends here.
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
        juce::MessageManager::callAsync ([shared = std::move (link)] {});
}

void MessageThreadLink::timerCallback()
{
    runWithProcessor (tick);
}

void MessageThreadLink::runWithProcessor (const Work& work)
{
    const juce::ScopedLock sl (lock);

    if (processor != nullptr)
        work (*processor);
}
