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

    const auto resolvedFolder = fs::weakly_canonical (fs::path (folder.getFullPathName().toStdString()), error);

    if (error)
        return false;

    // weakly_canonical follows links only where their target exists: follow a last component
    // that is a link by hand, so a dangling link is judged by where it points.
    fs::path path (file.getFullPathName().toStdString());

    for (int hops = 0; fs::is_symlink (fs::symlink_status (path, error)); ++hops)
    {
        if (hops == 40)
            return false;

        const auto target = fs::read_symlink (path, error);

        if (error)
            return false;

        path = target.is_absolute() ? target : path.parent_path() / target;
    }

    const auto resolvedFile = fs::weakly_canonical (path, error);

    if (error)
        return false;

    const auto relative = resolvedFile.lexically_relative (resolvedFolder);

    if (relative.empty() || *relative.begin() == "..")
        return false;

    return allowFolderItself || relative != fs::path (".");
}
} // namespace tarnwick::BrowserIntegration
