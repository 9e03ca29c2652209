#include "state/LibraryFolders.h"

#include "state/Identifiers.h"

namespace LibraryFolders
{
juce::File getModelsFolder() { return juce::File (appDataFolder.getFullPathName() + "/models"); }
juce::File getPresetsFolder() { return juce::File (appDataFolder.getFullPathName() + "/presets"); }
juce::File getLogFile() { return juce::File (appDataFolder.getFullPathName() + "/ormalin.log"); }
} // namespace LibraryFolders

void createLibraryFolders()
{
    for (const auto& folder : { LibraryFolders::getModelsFolder(), LibraryFolders::getPresetsFolder() })
    {
        // An existing file of that name counts as existing and is left alone.
        if (folder.getFullPathName().isEmpty() || ! folder.exists())
            folder.createDirectory();
    }
}

int drawInstanceIdentity()
{
    juce::Random random;
    random.setSeedRandomly();
    const auto drawn = random.nextInt();
    // Two's-complement absolute value: the one value INT_MIN stays as it is.
    return (int) (drawn < 0 ? 0u - (juce::uint32) drawn : (juce::uint32) drawn);
}
