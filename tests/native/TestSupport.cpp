#include "TestSupport.h"

#include "ModelEngine.h"
#include "PluginProcessor.h"
#include "TorchIncludes.h"

#include <gtest/gtest.h>

namespace TestSupport
{
juce::File fixtureModel (const juce::String& name)
{
    return juce::File (ORMALIN_TEST_MODELS_DIR).getChildFile (name + ".pt");
}

std::string fixturePath (const juce::String& name)
{
    return fixtureModel (name).getFullPathName().toStdString();
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

long long callModelIntegerMethod (ModelEngine& engine, const std::string& methodName)
{
    c10::InferenceMode guard (true);
    return engine.getModule().get_method (methodName) ({}).toInt();
}

void loadFixtureIntoEngine (OrmalinAudioProcessor& processor, const juce::String& name)
{
    std::string error;
    ASSERT_TRUE (fixtureModel (name).existsAsFile()) << name;
    ASSERT_TRUE (processor.modelEngine->load (fixturePath (name), error)) << error;
}
} // namespace TestSupport
