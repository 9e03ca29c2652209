#include "engine/TorchScriptArchive.h"

#include <cstring>

namespace TorchScriptArchive
{
namespace
{
    bool startsWithLocalFileHeader (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char signature[4] = {};
        return in.openedOk() && in.read (signature, 4) == 4 && std::memcmp (signature, "PK\x03\x04", 4) == 0;
    }
} // namespace

bool hasArchiveLayout (const juce::File& file)
{
    // ZipFile would also take an archive behind other bytes; the model reader does not.
    if (! file.existsAsFile() || ! startsWithLocalFileHeader (file))
        return false;

    // Reads the central directory only. A truncated archive has none and lists no entries.
    const juce::ZipFile archive (file);

    if (archive.getNumEntries() == 0)
        return false;

    const auto top = archive.getEntry (0)->filename.upToFirstOccurrenceOf ("/", true, false);

    if (top.length() < 2 || ! top.endsWithChar ('/'))
        return false;

    bool hasData = false, hasConstants = false, hasVersion = false;

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto& name = archive.getEntry (i)->filename;

        if (! name.startsWith (top))
            return false;

        const auto inside = name.substring (top.length());
        hasData = hasData || inside == "data.pkl";
        hasConstants = hasConstants || inside == "constants.pkl";
        // Later writers keep the record under ".data/".
        hasVersion = hasVersion || inside == "version" || inside == ".data/version";
    }

    // Without constants.pkl it is a pickled checkpoint, which only the Python side can read.
    return hasData && hasConstants && hasVersion;
}

bool hasModelExtension (const juce::File& file)
{
    static const juce::StringArray modelExtensions { ".pt", ".ts", ".torchscript" };
    return modelExtensions.contains (file.getFileExtension().toLowerCase());
}
} // namespace TorchScriptArchive
