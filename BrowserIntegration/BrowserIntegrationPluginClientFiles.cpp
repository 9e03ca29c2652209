// The client's file and link requests. Every target is confined to the library folder; a
// refused target gets the request's failure reply.
#include "BrowserIntegrationPluginClient.h"

#include "RequestFields.h"
#include "SystemBrowser.h"

#include <filesystem>

namespace tarnwick::BrowserIntegration
{
namespace
{
    using RequestFields::Accepts;

    // Folder and file names may be all digits; a uid may be a number.
    juce::String nameOf (const juce::var& data, const char* key)
    {
        return RequestFields::text (data, key, Accepts::textOrNumber);
    }

    // Writes beside the target and renames over it, so the previous file survives any failure.
    bool replaceFileContent (const juce::File& target, const juce::MemoryBlock& content)
    {
        if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return false;

        const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (out.failedToOpen() || (! content.isEmpty() && ! out.write (content.getData(), content.getSize())))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        std::error_code error;
        std::filesystem::rename (temporary.getFile().getFullPathName().toStdString(),
                                 target.getFullPathName().toStdString(),
                                 error);
        return ! error;
    }
} // namespace

void BrowserIntegrationPluginClient::fileListHandler (juce::var data)
{
    const auto uid = nameOf (data, "uid");
    const auto folder = library.folderTarget (nameOf (data, "directory"));

    if (! folder.has_value() || ! folder->isDirectory())
    {
        emitEvent (uid, "not a valid directory");
        return;
    }

    // Links to folders are not entered; a file link is listed only when it resolves inside.
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (*folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
        if (! entry.isHidden() && library.contains (entry.getFile(), false))
            names.add (entry.getFile().getFileName());

    emitEvent (uid, names.joinIntoString (","));
}

void BrowserIntegrationPluginClient::readFileHandler (juce::var data)
{
    const auto uid = nameOf (data, "uid");
    const auto file = library.fileTarget (nameOf (data, "directory"), nameOf (data, "filename"));
    juce::MemoryBlock content;

    if (file.has_value() && file->existsAsFile())
        file->loadFileAsData (content);

    emitEvent (uid, juce::Base64::toBase64 (content.getData(), content.getSize()));
}

void BrowserIntegrationPluginClient::saveFileHandler (juce::var data)
{
    const auto uid = nameOf (data, "uid");
    const auto file = library.fileTarget (nameOf (data, "directory"), nameOf (data, "filename"));

    // "data" is a data URL: only the Base64 text after the first comma matters.
    const auto payload = RequestFields::text (data, "data").fromFirstOccurrenceOf (",", false, false);
    juce::MemoryOutputStream decoded;

    const auto saved = file.has_value()
                       && juce::Base64::convertFromBase64 (decoded, payload)
                       && replaceFileContent (*file, decoded.getMemoryBlock());

    emitEvent (uid, saved ? "success" : "failed");
}

void BrowserIntegrationPluginClient::deleteFileHandler (juce::var data)
{
    const auto uid = nameOf (data, "uid");
    const auto file = library.fileTarget (nameOf (data, "directory"), nameOf (data, "filename"));

    const auto deleted = file.has_value() && file->existsAsFile() && file->deleteFile() && ! file->exists();

    emitEvent (uid, deleted ? "success" : "failed");
}

void BrowserIntegrationPluginClient::openBrowser (juce::var data)
{
    const auto uid = nameOf (data, "uid");
    const auto address = SystemBrowser::allowedAddress (RequestFields::text (data, "url"));

    const auto opened = address.isNotEmpty() && launchBrowser != nullptr && launchBrowser (address);

    emitEvent (uid, opened ? "Opened system browser succesfully" : "Failed to open system browser");
}
} // namespace tarnwick::BrowserIntegration
