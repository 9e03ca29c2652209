#include "ConfinedFolder.h"

#include <filesystem>

namespace tarnwick::BrowserIntegration
{
ConfinedFolder::ConfinedFolder (const juce::File& folderToUse)
    : folder (folderToUse)
{
}

std::optional<juce::File> ConfinedFolder::folderTarget (const juce::String& directory) const
{
    // The framework's File collapses doubled separators and steps up at "..", so an absolute
    // "directory" lands below the folder and only ".." or links can lead out.
    const juce::File target (folder.getFullPathName() + "/" + directory);

    if (! contains (target, true))
        return std::nullopt;

    return target;
}

std::optional<juce::File> ConfinedFolder::fileTarget (const juce::String& directory, const juce::String& fileName) const
{
    const juce::File target (folder.getFullPathName() + "/" + directory + "/" + fileName);

    if (! contains (target, false))
        return std::nullopt;

    return target;
}

bool ConfinedFolder::contains (const juce::File& file, bool allowFolderItself) const
{
    namespace fs = std::filesystem;
    std::error_code error;

    // weakly_canonical follows every link of the part that exists; the missing rest is joined as is.
    const auto resolvedFolder = fs::weakly_canonical (fs::path (folder.getFullPathName().toStdString()), error);

    if (error)
        return false;

    const auto resolvedFile = fs::weakly_canonical (fs::path (file.getFullPathName().toStdString()), error);

    if (error)
        return false;

    const auto relative = resolvedFile.lexically_relative (resolvedFolder);

    if (relative.empty() || *relative.begin() == "..")
        return false;

    return allowFolderItself || relative != fs::path (".");
}
} // namespace tarnwick::BrowserIntegration
