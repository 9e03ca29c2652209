/*
 * Checks that the app-data folder sits inside the isolated home, and that constructing a processor
 * creates the models folder, the presets folder and a log file beginning with "Ormalin Error Log"
 * when they are missing. It also checks that what is already there is left as it is. The processor
 * is only constructed; the folders are then inspected through LibraryFolders.
 */
#include "state/Identifiers.h"
#include "state/LibraryFolders.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

// Each test starts without a library; HOME is a temporary folder (see run-with-isolated-home.sh).
class LibraryFolderCreation : public testing::Test
{
protected:
    // Deleting the whole folder before each test makes every test start from a missing library, so
    // no creation check depends on what an earlier test left behind.
    void SetUp() override { appDataFolder.deleteRecursively(); }
};

TEST_F (LibraryFolderCreation, AppDataFolderLivesInTheIsolatedHome)
{
    EXPECT_TRUE (appDataFolder.isAChildOf (juce::File (std::getenv ("ORMALIN_ISOLATED_HOME"))));
    EXPECT_TRUE (appDataFolder.getFullPathName().endsWith ("/.config/Halvo/Ormalin"));
}

TEST_F (LibraryFolderCreation, FirstProcessorCreatesTheLibraryAndItsLogFile)
{
    ASSERT_FALSE (appDataFolder.exists());

    OrmalinAudioProcessor processor;

    EXPECT_TRUE (LibraryFolders::getModelsFolder().isDirectory());
    EXPECT_TRUE (LibraryFolders::getPresetsFolder().isDirectory());
    EXPECT_TRUE (LibraryFolders::getLogFile().loadFileAsString().contains ("Ormalin Error Log"));
}

TEST_F (LibraryFolderCreation, LaterProcessorsLeaveTheLibraryAsItIs)
{
    {
        OrmalinAudioProcessor first;
    }
    // The file is written after the first processor has gone, so only the second processor's
    // construction could overwrite it.
    const auto model = LibraryFolders::getModelsFolder().getChildFile ("mine.pt");
    ASSERT_TRUE (model.replaceWithText ("my model"));

    OrmalinAudioProcessor second;

    EXPECT_EQ (model.loadFileAsString(), "my model");
}

// A plain file stands where the models folder would go; construction must neither replace nor
// remove it, and it must still create the presets folder beside it.
TEST_F (LibraryFolderCreation, AFileNamedModelsIsLeftAlone)
{
    ASSERT_TRUE (appDataFolder.createDirectory());
    const auto modelsFile = LibraryFolders::getModelsFolder();
    ASSERT_TRUE (modelsFile.replaceWithText ("not a folder"));

    OrmalinAudioProcessor processor;

    EXPECT_TRUE (modelsFile.existsAsFile());
    EXPECT_EQ (modelsFile.loadFileAsString(), "not a folder");
    EXPECT_TRUE (LibraryFolders::getPresetsFolder().isDirectory());
}
