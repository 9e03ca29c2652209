/*
 * Measures how long the model call in progress has run, from a shared start tick where 0 means no
 * call is running, and logs only the first failure in a row.
 */
#include "engine/ModelEngine.h"

double ModelEngine::currentCallSeconds() const noexcept
{
    const auto started = callsOf->callStartedTicks.load();

    if (started == 0)
        return 0.0;

    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started);
}

bool ModelEngine::isStalled() const noexcept
{
    return currentCallSeconds() > stallBoundSeconds;
}

void ModelEngine::logFailedCall (const std::string& text)
{
    // The post-increment tests the old count, so only a failure following a reset count is logged.
    if (failedCallsInARow++ == 0 && log)
        log (juce::String::fromUTF8 (text.c_str()) + "\nerror running the model (later failures in a row are not logged)");
}
