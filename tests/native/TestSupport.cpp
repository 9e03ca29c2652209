/*
 * Shared helpers for the native tests that find the build's fixture models, put them in front of
 * the processor, wait on its loader, find threads by name and record state changes. A fixture
 * reaches the engine either directly through loadFixtureIntoEngine, or the way a user's choice
 * would: installModel copies it into the models folder, chooseModel writes the hidden model path,
 * and waitForLoads blocks until the loader is idle. The integer-method helpers return -1 when the
 * call gives nothing, after recording a non-fatal test failure.
 */
#include "TestSupport.h"

#include "state/Identifiers.h"
#include "state/LibraryFolders.h"
#include "engine/ModelEngine.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace TestSupport
{
juce::File fixtureModel (const juce::String& name)
{
    // ORMALIN_TEST_MODELS_DIR comes from the build; ".pt" is appended to the name, and the file is
    // not checked for here.
    return juce::File (ORMALIN_TEST_MODELS_DIR).getChildFile (name + ".pt");
}

std::string fixturePath (const juce::String& name)
{
    return fixtureModel (name).getFullPathName().toStdString();
}

long long callModelIntegerMethod (InferenceEngine& engine, const std::string& methodName)
{
    const auto value = engine.callModelMethod (methodName);
    // EXPECT rather than ASSERT, so the test goes on and the -1 below makes any comparison with a
    // real count fail too.
    EXPECT_TRUE (value.has_value()) << methodName;
    return value.value_or (-1);
}

long long callModelIntegerMethod (ModelEngine& model, const std::string& methodName)
{
    const auto value = model.callIntegerMethod (methodName);
    EXPECT_TRUE (value.has_value()) << methodName;
    return value.value_or (-1);
}

void loadFixtureIntoEngine (OrmalinAudioProcessor& processor, const juce::String& name)
{
    ASSERT_TRUE (fixtureModel (name).existsAsFile()) << name;
    ModelEngine::LoadResult result;
    // The path is copied into the lambda, and result is read on the next line, so this relies on
    // the lambda having run by the time runOnModel reports true.
    ASSERT_TRUE (processor.getEngine().runOnModel ([&result, path = fixturePath (name)] (ModelEngine& engine) { result = engine.load (path); }));
    ASSERT_TRUE (result.ok) << result.errorText;
}
juce::File installModel (const juce::String& fixture, const juce::String& fileName)
{
    const auto target = LibraryFolders::getModelsFolder().getChildFile (fileName);
    // A freshly isolated HOME may not have a models folder yet, and the copy would fail without
    // it.
    target.getParentDirectory().createDirectory();
    EXPECT_TRUE (fixtureModel (fixture).copyFileTo (target)) << fixture;
    return target;
}

void chooseModel (OrmalinAudioProcessor& processor, const juce::String& pathInModelsFolder)
{
    processor.getParameterManager().setStateValue (HiddenParameterIds::modelPath, pathInModelsFolder);
}

void waitForLoads (OrmalinAudioProcessor& processor)
{
    // Gives up after 60 s; the extra 50 ms of pumping lets calls posted as the load finished run
    // before the test looks at the state.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.getEngine().isLoaderIdle(); }, 60000)) << "a load never finished";
    pumpMessages (50);
}

std::vector<int> threadIdsNamed (const juce::String& name)
{
    std::vector<int> ids;

    // On Linux each thread of the process is a directory under /proc/self/task named by its kernel
    // id, whose "comm" file holds the thread's name followed by a newline, which trim removes.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ids.push_back (entry.getFile().getFileName().getIntValue());

    return ids;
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
    // Only writes of the "value" property on a child whose "id" matches are kept; every other
    // change in the tree is ignored.
    if (property.toString() != "value" || child.getProperty ("id").toString() != id)
        return;

    values.add (child.getProperty ("value").toString());
    // Once a change arrives off the message thread this stays false for the rest of the recorder's
    // life.
    allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
}
} // namespace TestSupport
