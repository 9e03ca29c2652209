#include "BrowserIntegration/ConfinedFolder.h"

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
    return resolveInside (juce::File (folder.getFullPathName() + "/" + directory), true);
}

std::optional<juce::File> ConfinedFolder::fileTarget (const juce::String& directory, const juce::String& fileName) const
{
    return resolveInside (juce::File (folder.getFullPathName() + "/" + directory + "/" + fileName), false);
}

bool ConfinedFolder::contains (const juce::File& file, bool allowFolderItself) const
{
    return resolveInside (file, allowFolderItself).has_value();
}

std::optional<juce::File> ConfinedFolder::resolveInside (const juce::File& file, bool allowFolderItself) const
{
    namespace fs = std::filesystem;
    std::error_code error;

    const auto resolvedFolder = fs::weakly_canonical (fs::path (folder.getFullPathName().toStdString()), error);

    if (error)
        return std::nullopt;

    // weakly_canonical follows links only where their target exists: follow a last component
    // that is a link by hand, so a dangling link is judged by where it points.
    fs::path path (file.getFullPathName().toStdString());

    for (int hops = 0; fs::is_symlink (fs::symlink_status (path, error)); ++hops)
    {
        if (hops == 40)
            return std::nullopt;

        const auto target = fs::read_symlink (path, error);

        if (error)
            return std::nullopt;

        path = target.is_absolute() ? target : path.parent_path() / target;
    }

    const auto resolvedFile = fs::weakly_canonical (path, error);

    if (error)
        return std::nullopt;

    const auto relative = resolvedFile.lexically_relative (resolvedFolder);

    if (relative.empty() || *relative.begin() == ".." || (! allowFolderItself && relative == fs::path (".")))
        return std::nullopt;

    return juce::File (juce::String::fromUTF8 (resolvedFile.c_str()));
}
} // namespace tarnwick::BrowserIntegration
