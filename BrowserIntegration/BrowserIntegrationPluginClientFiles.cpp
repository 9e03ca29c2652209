// The client's file and link requests. Every target is confined to the library folder; a
// refused target gets the request's failure reply.
#include "BrowserIntegration/BrowserIntegrationPluginClient.h"

#include "BrowserIntegration/RequestFields.h"
#include "BrowserIntegration/SystemBrowser.h"
#include "engine/TorchScriptArchive.h"

#include <filesystem>
#include <optional>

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

    const juce::String modelFileRefusedEvent { "model_file_refused" };

    // In the curly quotes the page uses for file names.
    juce::String quoted (const juce::String& name)
    {
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
    }

    enum class SaveOutcome
    {
        saved,
        failed,
        notAModel
    };

    // Decodes beside the target and renames over it, so the previous file survives any failure.
    // The bytes go straight from the Base64 text into the file, never whole into memory. A model
    // file must have the archive's layout before it takes the target's place.
    SaveOutcome decodeInPlaceOf (const juce::File& target, juce::StringRef base64, bool mustBeModel)
    {
        if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return SaveOutcome::failed;

        const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (out.failedToOpen() || ! juce::Base64::convertFromBase64 (out, base64))
                return SaveOutcome::failed;

            out.flush();

            if (out.getStatus().failed())
                return SaveOutcome::failed;
        }

        if (mustBeModel && ! TorchScriptArchive::hasArchiveLayout (temporary.getFile()))
            return SaveOutcome::notAModel;

        std::error_code error;
        std::filesystem::rename (temporary.getFile().getFullPathName().toStdString(),
                                 target.getFullPathName().toStdString(),
                                 error);
        return error ? SaveOutcome::failed : SaveOutcome::saved;
    }

    // As decodeInPlaceOf; the folders it had to create go again when nothing was saved.
    SaveOutcome replaceFileContent (const juce::File& target, juce::StringRef base64, bool mustBeModel)
    {
        auto outermostNew = target.getParentDirectory();

        while (! outermostNew.getParentDirectory().exists() && outermostNew.getParentDirectory() != outermostNew)
            outermostNew = outermostNew.getParentDirectory();

        const auto createsFolders = ! outermostNew.exists();
        const auto outcome = decodeInPlaceOf (target, base64, mustBeModel);

        if (outcome != SaveOutcome::saved && createsFolders)
            outermostNew.deleteRecursively();

        return outcome;
    }

    // The file's bytes as Base64 text, read in pieces; nothing when it is not a regular file (a
    // pipe would block the message thread for good) or holds more than the limit.
    std::optional<juce::String> readAsBase64 (const juce::File& file)
    {
        std::error_code error;

        if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error)
            || file.getSize() > BrowserIntegrationPluginClient::maxFileBytes)
            return std::nullopt;

        juce::FileInputStream in (file);

        if (in.failedToOpen())
            return std::nullopt;

        // Whole groups of three bytes per piece, so that only the last piece is padded.
        constexpr size_t pieceBytes = 3 * 65536;
        juce::HeapBlock<char> piece (pieceBytes);
        juce::MemoryOutputStream text ((size_t) in.getTotalLength() / 3 * 4 + 4);
        juce::int64 total = 0;

        for (;;)
        {
            size_t filled = 0;

            while (filled < pieceBytes)
            {
                const auto got = in.read (piece + filled, (int) (pieceBytes - filled));

                if (got <= 0)
                    break;

                filled += (size_t) got;
            }

            // The file may have grown since its size was asked.
            total += (juce::int64) filled;

            if (total > BrowserIntegrationPluginClient::maxFileBytes || in.getStatus().failed())
                return std::nullopt;

            if (filled > 0 && ! juce::Base64::convertToBase64 (text, piece, filled))
                return std::nullopt;

            if (filled < pieceBytes)
                break;
        }

        return text.toString();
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
    const auto text = file.has_value() ? readAsBase64 (*file) : std::nullopt;

    // The empty text is this request's failure reply (and the Base64 of an empty file).
    emitEvent (uid, text.value_or (juce::String()));
}

void BrowserIntegrationPluginClient::saveFileHandler (juce::var data)
{
    const auto uid = nameOf (data, "uid");
    const auto file = library.fileTarget (nameOf (data, "directory"), nameOf (data, "filename"));

    // "data" is a data URL: only the Base64 text after the first comma matters. It is read in
    // place: the page's text may be hundreds of megabytes.
    const auto dataUrl = RequestFields::text (data, "data");
    const auto comma = dataUrl.indexOfChar (',');
    const auto payload = comma >= 0 ? dataUrl.getCharPointer() + (comma + 1) : dataUrl.getCharPointer().findTerminatingNull();
    const auto payloadBytes = (size_t) (payload.findTerminatingNull().getAddress() - payload.getAddress());

    if (! file.has_value() || (juce::int64) (payloadBytes / 4 * 3) > maxFileBytes)
    {
        emitEvent (uid, "failed");
        return;
    }

    // The engine loads whatever model file the library holds: only a real archive may land there.
    const auto mustBeModel = TorchScriptArchive::hasModelExtension (*file) && isInModelsFolder (*file);

    switch (replaceFileContent (*file, juce::StringRef (payload), mustBeModel))
    {
        case SaveOutcome::saved:
            emitEvent (uid, "success");
            break;
        case SaveOutcome::failed:
            emitEvent (uid, "failed");
            break;
        case SaveOutcome::notAModel:
            // The reply stays the plain failure the page and older pages know; why comes in an
            // event just before it, which the page shows.
            emitEvent (modelFileRefusedEvent, quoted (file->getFileName()) + " is not a model file (TorchScript archive)");
            emitEvent (uid, "failed");
            break;
    }
}

bool BrowserIntegrationPluginClient::isInModelsFolder (const juce::File& resolvedFile) const
{
    const auto models = library.resolveInside (library.getFolder().getChildFile ("models"), false);
    return models.has_value() && resolvedFile.isAChildOf (*models);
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
