#include "TestSupport.h"

#include "state/Identifiers.h"
#include "state/LibraryFolders.h"
#include "engine/ModelEngine.h"
#include "processor/PluginProcessor.h"
#include "engine/TorchIncludes.h"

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
juce::File installModel (const juce::String& fixture, const juce::String& fileName)
{
    const auto target = LibraryFolders::getModelsFolder().getChildFile (fileName);
    target.getParentDirectory().createDirectory();
    EXPECT_TRUE (fixtureModel (fixture).copyFileTo (target)) << fixture;
    return target;
}

void chooseModel (OrmalinAudioProcessor& processor, const juce::String& pathInModelsFolder)
{
    processor.parameters.setStateValue (HiddenParameterIds::modelPath, pathInModelsFolder);
}

void waitForLoads (OrmalinAudioProcessor& processor)
{
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.loaderPool->getNumJobs() == 0; }, 60000)) << "a load never finished";
    pumpMessages (50);
}

StateChangeRecorder::StateChangeRecorder (juce::ValueTree treeToWatch, const juce::String& idToWatch)
    : tree (std::move (treeToWatch)), id (idToWatch)
{
    tree.addListener (this);
}

StateChangeRecorder::~StateChangeRecorder()
{
    tree.removeListener (this);
}

void StateChangeRecorder::valueTreePropertyChanged (juce::ValueTree& child, const juce::Identifier& property)
{
    if (property.toString() != "value" || child.getProperty ("id").toString() != id)
        return;

    values.add (child.getProperty ("value").toString());
    allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
}
} // namespace TestSupport
