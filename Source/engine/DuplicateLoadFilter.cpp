#include "engine/DuplicateLoadFilter.h"

DuplicateLoadFilter::Identity DuplicateLoadFilter::identify (const juce::File& model)
{
    return { model.getFullPathName(), model.getSize(), model.getLastModificationTime().toMilliseconds() };
}

bool DuplicateLoadFilter::admit (const juce::File& model)
{
    const std::lock_guard<std::mutex> scope (lock);

    // A request that names no file goes ahead and loads none. It may unload the model, or
    // replace an admitted load still waiting: either way the next request for that file must
    // go ahead.
    if (model.getFullPathName().isEmpty() || ! model.existsAsFile())
    {
        lastAdmitted.reset();
        return true;
    }

    const auto identity = identify (model);

    if (lastAdmitted == identity)
        return false;

    lastAdmitted = identity;
    return true;
}

void DuplicateLoadFilter::forgetFailed (const juce::File& model)
{
    const std::lock_guard<std::mutex> scope (lock);

    if (lastAdmitted.has_value() && lastAdmitted->path == model.getFullPathName())
        lastAdmitted.reset();
}

