#pragma once

#include <juce_core/juce_core.h>

// The user's model and preset libraries below appDataFolder, shared by every instance.
namespace LibraryFolders
{
juce::File getModelsFolder();
juce::File getPresetsFolder();
juce::File getLogFile();
} // namespace LibraryFolders

// Creates the models and presets folders (and appDataFolder) where nothing exists yet.
// Failures are not reported: loads then find no files and file requests fail on their own.
void createLibraryFolders();

// A random non-negative identity for a processor instance (abs of a signed 32-bit draw).
int drawInstanceIdentity();
