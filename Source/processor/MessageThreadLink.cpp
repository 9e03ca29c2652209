/*
 * Lets other threads hand work for the processor to the message thread without outliving it. Each
 * posted call holds a share of the link and runs only while detach has not cleared the pointer,
 * and both take the same lock, so a detach waits for a running call to finish.
 */
#include "processor/MessageThreadLink.h"

MessageThreadLink::MessageThreadLink (OrmalinAudioProcessor& p)
    : processor (&p)
{
}

MessageThreadLink::~MessageThreadLink() = default;

std::shared_ptr<MessageThreadLink> MessageThreadLink::create (OrmalinAudioProcessor& processor)
{
    return std::shared_ptr<MessageThreadLink> (new MessageThreadLink (processor));
}

void MessageThreadLink::post (Work work)
{
    juce::MessageManager::callAsync ([link = shared_from_this(), work = std::move (work)]
    { link->runWithProcessor (work); });
}

void MessageThreadLink::detach()
{
    const juce::ScopedLock sl (lock);
    processor = nullptr;
}

void MessageThreadLink::release (std::shared_ptr<MessageThreadLink> link)
{
    if (link == nullptr)
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Elsewhere posted work may already be on its way in; with no message loop left, the
    // share simply ends here.
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
        juce::MessageManager::callAsync ([shared = std::move (link)] {});
}

void MessageThreadLink::runWithProcessor (const Work& work)
{
    const juce::ScopedLock sl (lock);

    if (processor != nullptr)
        work (*processor);
}
