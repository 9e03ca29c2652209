#include "engine/DuplicateLoadFilter.h"

DuplicateLoadFilter::Identity DuplicateLoadFilter::identify (const juce::File& model)
{
    return { model.getFullPathName(), model.getSize(), model.getLastModificationTime().toMilliseconds() };
}

bool DuplicateLoadFilter::admit (const juce::File& model)
{
    // A request that names no file is let through: it loads nothing.
    if (model.getFullPathName().isEmpty() || ! model.existsAsFile())
        return true;

    const auto identity = identify (model);
    const std::lock_guard<std::mutex> scope (lock);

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

void DuplicateLoadFilter::forgetAll()
{
    const std::lock_guard<std::mutex> scope (lock);
    lastAdmitted.reset();
}
