#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwick::BrowserIntegration
{
// The folder that the page's file requests may reach. A request names its target by texts that
// are joined below the folder; the target is accepted only when it still lies inside the folder
// once ".." components and symbolic links are resolved, and the resolved path is what the
// request then works on, so the check and the file work see the same place. Any thread.
class ConfinedFolder
{
public:
    explicit ConfinedFolder (const juce::File& folder);

    const juce::File& getFolder() const noexcept { return folder; }

    // The resolved folder itself (empty text) or a folder below it; nothing when it would lie outside.
    std::optional<juce::File> folderTarget (const juce::String& directory) const;

    // A resolved file strictly below the folder; nothing when it would lie outside or be the folder itself.
    std::optional<juce::File> fileTarget (const juce::String& directory, const juce::String& fileName) const;

    // True when the path, fully resolved, is the folder or lies below it.
    bool contains (const juce::File& file, bool allowFolderItself) const;

    // The path with its links and ".." resolved, when that lies inside.
    std::optional<juce::File> resolveInside (const juce::File& file, bool allowFolderItself) const;

private:
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfinedFolder)
};
} // namespace tarnwick::BrowserIntegration
