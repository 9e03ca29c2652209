#include "Identifiers.h"
#include "LibraryFolders.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

// Each test process starts with an empty temporary HOME (see run-with-isolated-home.sh).

TEST (LibraryFolders, AppDataFolderLivesInTheIsolatedHome)
{
    EXPECT_TRUE (appDataFolder.isAChildOf (juce::File (std::getenv ("ORMALIN_ISOLATED_HOME"))));
    EXPECT_TRUE (appDataFolder.getFullPathName().endsWith ("/.config/Halvo/Ormalin"));
}

TEST (LibraryFolders, FirstProcessorCreatesTheLibraryAndItsLogFile)
{
    ASSERT_FALSE (appDataFolder.exists());

    OrmalinAudioProcessor processor;

    EXPECT_TRUE (LibraryFolders::getModelsFolder().isDirectory());
    EXPECT_TRUE (LibraryFolders::getPresetsFolder().isDirectory());
    EXPECT_TRUE (LibraryFolders::getLogFile().loadFileAsString().contains ("Ormalin Error Log"));
}

TEST (LibraryFolders, LaterProcessorsLeaveTheLibraryAsItIs)
{
    {
        OrmalinAudioProcessor first;
    }
    const auto model = LibraryFolders::getModelsFolder().getChildFile ("mine.pt");
    ASSERT_TRUE (model.replaceWithText ("my model"));

    OrmalinAudioProcessor second;

    EXPECT_EQ (model.loadFileAsString(), "my model");
}

TEST (LibraryFolders, AFileNamedModelsIsLeftAlone)
{
    ASSERT_TRUE (appDataFolder.createDirectory());
    const auto modelsFile = LibraryFolders::getModelsFolder();
    ASSERT_TRUE (modelsFile.replaceWithText ("not a folder"));

    OrmalinAudioProcessor processor;

    EXPECT_TRUE (modelsFile.existsAsFile());
    EXPECT_EQ (modelsFile.loadFileAsString(), "not a folder");
    EXPECT_TRUE (LibraryFolders::getPresetsFolder().isDirectory());
}
