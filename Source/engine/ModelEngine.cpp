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
