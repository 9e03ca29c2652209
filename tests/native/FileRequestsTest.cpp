#include "BrowserIntegration/SystemBrowser.h"
#include "ClientFixture.h"
#include "state/Identifiers.h"

#include <filesystem>
#include <functional>
#include <map>

#include <sys/stat.h>

using tarnwick::BrowserIntegration::BrowserIntegrationPluginClient;
using TestSupport::ClientFixture;

namespace
{
// All request paths in the cases below are relative to this folder.
juce::File library() { return appDataFolder; }
juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
juce::File outside() { return home().getChildFile ("outside"); }

void write (const juce::String& pathInLibrary, const juce::String& content)
{
    const auto file = library().getChildFile (pathInLibrary);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (content);
}

juce::String contentOf (const juce::String& pathInLibrary)
{
    return library().getChildFile (pathInLibrary).loadFileAsString();
}

juce::String base64Of (const juce::String& text)
{
    return juce::Base64::toBase64 (text);
}

// Listing order is not fixed, so names are sorted before comparison. An empty reply gives no
// tokens and joins back to an empty string.
juce::String sortedNames (const juce::String& reply)
{
    auto names = juce::StringArray::fromTokens (reply, ",", "");
    names.sort (false);
    return names.joinIntoString (",");
}

// Every file below HOME outside the library, with its content: nothing a request does may change it.
std::map<juce::String, juce::String> snapshotOutsideLibrary()
{
    std::map<juce::String, juce::String> files;

    // Links are not followed, so a link in home is recorded as a link, not read through.
    for (const auto& entry : juce::RangedDirectoryIterator (home(), true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();

        // The library itself may change freely; only what lies outside it must stay the same.
        if (file == library() || file.isAChildOf (library()))
            continue;

        // A link is recorded by its target, so retargeting one is caught. A folder is recorded by
        // name only, so its contents are checked through their own entries.
        files[file.getRelativePathFrom (home())] = file.isSymbolicLink() ? "link:" + file.getLinkedTarget().getFullPathName()
                                                   : entry.isDirectory() ? juce::String ("folder")
                                                                         : file.loadFileAsString();
    }

    return files;
}

// setUp and check are optional and run before and after the request. request is the handler name
// without the "Plugin::" prefix.
struct FileCase
{
    const char* name;
    std::function<void()> setUp;
    const char* request;
    const char* data;
    juce::String expectedReply;
    std::function<void()> check;
};

// Google Test prints a parameter with this function, so failures show the case name rather than
// raw bytes.
void PrintTo (const FileCase& fileCase, std::ostream* out) { *out << fileCase.name; }

class FileRequest : public ClientFixture,
                    public ::testing::WithParamInterface<FileCase>
{
protected:
    FileRequest()
    {
        // The processor made the library; every case starts from the same small one.
        library().getChildFile ("presets").deleteRecursively();
        // Deleting and recreating both folders means no file or link from an earlier case
        // survives.
        library().getChildFile ("models").deleteRecursively();
        library().getChildFile ("models").createDirectory();
        library().getChildFile ("presets").createDirectory();
        // Rebuilt each time, so a case that wrongly changed it cannot affect the next case.
        outside().deleteRecursively();
        outside().getChildFile ("folder").createDirectory();
        outside().getChildFile ("secret.txt").replaceWithText ("secret");
        outside().getChildFile ("folder/inner.txt").replaceWithText ("inner");
        // File::createSymbolicLink makes a link to the file it is called on, at the place given.
        EXPECT_TRUE (outside().getChildFile ("secret.txt").createSymbolicLink (library().getChildFile ("models/file-link"), true));
        EXPECT_TRUE (outside().createSymbolicLink (library().getChildFile ("models/folder-link"), true));
        // new.txt is never created, so this link dangles; a save through it must not create the
        // file outside.
        EXPECT_TRUE (outside().getChildFile ("new.txt").createSymbolicLink (library().getChildFile ("models/dangling-link"), true));
    }

    // Each request must produce exactly one event, of type "Plugin::u" for the uid "u". When none
    // arrives, "<no reply>" makes the comparison fail readably instead of indexing an empty list.
    juce::String request (const char* name, const juce::String& data)
    {
        page.sent.clear();
        send (juce::String ("Plugin::") + name, data);
        EXPECT_EQ (page.sent.size(), 1u);
        EXPECT_EQ (page.sent.empty() ? juce::String() : page.sent[0]["eventType"].toString(), "Plugin::u");
        return page.sent.empty() ? juce::String ("<no reply>") : page.sent[0]["data"].toString();
    }
};

TEST_P (FileRequest, RepliesAndLeavesTheFilesAsExpected)
{
    const auto& fileCase = GetParam();

    if (fileCase.setUp)
        fileCase.setUp();

    const auto before = snapshotOutsideLibrary();
    auto reply = request (fileCase.request, fileCase.data);

    if (juce::String (fileCase.request) == "fileListHandler")
        reply = sortedNames (reply);

    EXPECT_EQ (reply, fileCase.expectedReply);
    // Catches writes, deletions and new files anywhere below home outside the library, including
    // through links.
    EXPECT_EQ (snapshotOutsideLibrary(), before) << "a file outside the library changed";
    // The target of the file link is also checked directly.
    EXPECT_EQ (outside().getChildFile ("secret.txt").loadFileAsString(), "secret");

    if (fileCase.check)
        fileCase.check();
}

// Each of these returns a check lambda. The captured pointers are string literals, so they outlive
// the cases.
const auto noFile = [] (const char* path)
{ return [path]
  { EXPECT_FALSE (library().getChildFile (path).exists()) << path; }; };
const auto holds = [] (const char* path, const char* content)
{ return [path, content]
  { EXPECT_EQ (contentOf (path), content) << path; }; };

// Listing walks subfolders and replies with bare names only, so two files named a.json both
// appear. Hidden files are skipped, but hidden folders are still entered, and an empty folder adds
// nothing. An empty directory lists the whole library, including its log file. A missing path and
// a file path both reply "not a valid directory".
INSTANTIATE_TEST_SUITE_P (
    List,
    FileRequest,
    ::testing::Values (
        FileCase { "recursive_by_bare_name_hidden_files_skipped_hidden_folders_entered",
                   []
                   {
                       write ("presets/a.json", "1");
                       write ("presets/deep/b.json", "2");
                       write ("presets/other/a.json", "3");
                       write ("presets/.hidden.json", "4");
                       write ("presets/.hidden-folder/c.json", "5");
                       library().getChildFile ("presets/empty").createDirectory();
                   },
                   "fileListHandler",
                   R"({"directory":"presets","uid":"u"})",
                   "a.json,a.json,b.json,c.json",
                   {} },
        FileCase { "empty_directory_is_the_library_itself",
                   []
                   { write ("presets/a.json", "1"); },
                   "fileListHandler",
                   R"({"directory":"","uid":"u"})",
                   "a.json,ormalin.log",
                   {} },
        FileCase { "folder_without_files", {}, "fileListHandler", R"({"directory":"presets","uid":"u"})", "", {} },
        FileCase { "missing_folder", {}, "fileListHandler", R"({"directory":"nowhere","uid":"u"})", "not a valid directory", {} },
        FileCase { "a_file", []
                   { write ("presets/a.json", "1"); },
                   "fileListHandler",
                   R"({"directory":"presets/a.json","uid":"u"})",
                   "not a valid directory",
                   {} }));

// The reply is the file's content in base64. A missing file, an empty file and a folder all give
// an empty reply, so an empty file cannot be told apart from a failure.
INSTANTIATE_TEST_SUITE_P (
    Read,
    FileRequest,
    ::testing::Values (
        FileCase { "text", []
                   { write ("presets/a.json", "{\"a\":1}"); },
                   "readFileHandler",
                   R"({"directory":"presets","filename":"a.json","uid":"u"})",
                   base64Of ("{\"a\":1}"),
                   {} },
        FileCase { "binary",
                   []
                   {
                       // Zero and high bytes show that the content goes through as bytes, not as
                       // text.
                       const juce::uint8 bytes[] = { 0, 255, 10, 13, 'a', 0x80 };
                       library().getChildFile ("models/m.pt").replaceWithData (bytes, sizeof (bytes));
                   },
                   "readFileHandler",
                   R"({"directory":"models","filename":"m.pt","uid":"u"})",
                   "AP8KDWGA",
                   {} },
        FileCase { "missing", {}, "readFileHandler", R"({"directory":"presets","filename":"none.json","uid":"u"})", "", {} },
        FileCase { "empty", []
                   { write ("presets/e.json", ""); },
                   "readFileHandler",
                   R"({"directory":"presets","filename":"e.json","uid":"u"})",
                   "",
                   {} },
        FileCase { "a_folder", {}, "readFileHandler", R"({"directory":"","filename":"presets","uid":"u"})", "", {} }));

// Sparse files: the sizes cost no disk. Reading either whole would take the memory of the host.
void makeSparseFile (const char* pathInLibrary, juce::int64 size)
{
    // Extending a new empty file to the size writes no data, so the test runs quickly and uses
    // little disk.
    const auto file = library().getChildFile (pathInLibrary);
    ASSERT_TRUE (file.create().wasOk());
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
}

// 8 << 30 is 8589934592 bytes. The second case sits exactly one byte over the client's limit. A
// pipe has no writer, so reading it would wait; its empty reply shows that it is refused rather
// than read.
INSTANTIATE_TEST_SUITE_P (
    ReadLimits,
    FileRequest,
    ::testing::Values (
        FileCase { "eight_gigabytes", []
                   { makeSparseFile ("models/huge.pt", (juce::int64) 8 << 30); },
                   "readFileHandler",
                   R"({"directory":"models","filename":"huge.pt","uid":"u"})",
                   "",
                   {} },
        FileCase { "one_byte_past_the_limit", []
                   { makeSparseFile ("models/big.pt", BrowserIntegrationPluginClient::maxFileBytes + 1); },
                   "readFileHandler",
                   R"({"directory":"models","filename":"big.pt","uid":"u"})",
                   "",
                   {} },
        FileCase { "a_named_pipe", []
                   { ASSERT_EQ (mkfifo (library().getChildFile ("presets/pipe").getFullPathName().toRawUTF8(), 0600), 0); },
                   "readFileHandler",
                   R"({"directory":"presets","filename":"pipe","uid":"u"})",
                   "",
                   {} }));

// data is a data URL, and only the base64 after its first comma is written. With no comma, the
// file is emptied. A five-character payload or an invalid character fails, leaves the old content
// and creates no folders. Missing sub folders are created, and a save onto a folder fails.
INSTANTIATE_TEST_SUITE_P (
    Save,
    FileRequest,
    ::testing::Values (
        FileCase { "abc", {}, "saveFileHandler", R"({"directory":"presets","filename":"a.bin","data":"data:application/octet-stream;base64,YWJj","uid":"u"})", "success", holds ("presets/a.bin", "abc") },
        FileCase { "replaces_previous_content", []
                   { write ("presets/a.json", "old content"); },
                   "saveFileHandler",
                   R"({"directory":"presets","filename":"a.json","data":"x,YWJj","uid":"u"})",
                   "success",
                   holds ("presets/a.json", "abc") },
        FileCase { "no_comma_gives_an_empty_file", []
                   { write ("presets/a.json", "old"); },
                   "saveFileHandler",
                   R"({"directory":"presets","filename":"a.json","data":"YWJj","uid":"u"})",
                   "success",
                   holds ("presets/a.json", "") },
        FileCase { "five_characters_keep_the_previous_content", []
                   { write ("presets/a.json", "old"); },
                   "saveFileHandler",
                   R"({"directory":"presets","filename":"a.json","data":"x,YWJjZ","uid":"u"})",
                   "failed",
                   holds ("presets/a.json", "old") },
        FileCase { "bad_payload_creates_nothing", {}, "saveFileHandler", R"({"directory":"presets/new","filename":"a.json","data":"x,YW*j","uid":"u"})", "failed", noFile ("presets/new") },
        FileCase { "new_sub_folders", {}, "saveFileHandler", R"({"directory":"presets/new/deeper","filename":"a.json","data":"x,YWJj","uid":"u"})", "success", holds ("presets/new/deeper/a.json", "abc") },
        FileCase { "onto_a_folder", []
                   { write ("presets/taken/inner.json", "1"); },
                   "saveFileHandler",
                   R"({"directory":"presets","filename":"taken","data":"x,YWJj","uid":"u"})",
                   "failed",
                   holds ("presets/taken/inner.json", "1") },
        FileCase { "leaves_no_temporary_file",
                   {},
                   "saveFileHandler",
                   R"({"directory":"presets","filename":"a.json","data":"x,YWJj","uid":"u"})",
                   "success",
                   []
                   { EXPECT_EQ (library().getChildFile ("presets").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
                        // The first count skips hidden files and the second includes them; both
                        // being 1 shows that no hidden temporary file remains beside the saved
                        // one.
                        EXPECT_EQ (library().getChildFile ("presets").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); } }));

// Only plain files are deleted: a folder is refused with its contents intact, and a missing file
// also replies "failed".
INSTANTIATE_TEST_SUITE_P (
    Delete,
    FileRequest,
    ::testing::Values (
        FileCase { "file", []
                   { write ("presets/a.json", "1"); },
                   "deleteFileHandler",
                   R"({"directory":"presets","filename":"a.json","uid":"u"})",
                   "success",
                   noFile ("presets/a.json") },
        FileCase { "folder", []
                   { write ("presets/folder/a.json", "1"); },
                   "deleteFileHandler",
                   R"({"directory":"presets","filename":"folder","uid":"u"})",
                   "failed",
                   holds ("presets/folder/a.json", "1") },
        FileCase { "missing", {}, "deleteFileHandler", R"({"directory":"presets","filename":"none.json","uid":"u"})", "failed", {} }));

// Targets that lead outside the library: nothing outside is read, written, listed or deleted.
INSTANTIATE_TEST_SUITE_P (
    Escape,
    FileRequest,
    ::testing::Values (
        FileCase { "read_up_from_the_library", {}, "readFileHandler", R"({"directory":"../../../outside","filename":"secret.txt","uid":"u"})", "", {} },
        FileCase { "read_up_in_the_file_name", {}, "readFileHandler", R"({"directory":"","filename":"../../../../outside/secret.txt","uid":"u"})", "", {} },
        FileCase { "read_down_then_up", {}, "readFileHandler", R"({"directory":"models/../../../../outside","filename":"secret.txt","uid":"u"})", "", {} },
        FileCase { "read_through_a_file_link", {}, "readFileHandler", R"({"directory":"models","filename":"file-link","uid":"u"})", "", {} },
        FileCase { "read_through_a_folder_link", {}, "readFileHandler", R"({"directory":"models/folder-link","filename":"secret.txt","uid":"u"})", "", {} },
        FileCase { "read_an_absolute_path_stays_inside", {}, "readFileHandler", R"({"directory":"/etc","filename":"hostname","uid":"u"})", "", {} },
        FileCase { "list_up_from_the_library", {}, "fileListHandler", R"({"directory":"../../../outside","uid":"u"})", "not a valid directory", {} },
        FileCase { "list_up_to_home", {}, "fileListHandler", R"({"directory":"../../..","uid":"u"})", "not a valid directory", {} },
        FileCase { "list_through_a_folder_link", {}, "fileListHandler", R"({"directory":"models/folder-link","uid":"u"})", "not a valid directory", {} },
        FileCase { "list_skips_links_leading_out", {}, "fileListHandler", R"({"directory":"models","uid":"u"})", "", {} },
        FileCase { "save_up_from_the_library", {}, "saveFileHandler", R"({"directory":"../../../outside","filename":"secret.txt","data":"x,YWJj","uid":"u"})", "failed", {} },
        FileCase { "save_up_in_the_file_name", {}, "saveFileHandler", R"({"directory":"presets","filename":"../../../../outside/new.txt","data":"x,YWJj","uid":"u"})", "failed", {} },
        FileCase { "save_through_a_file_link", {}, "saveFileHandler", R"({"directory":"models","filename":"file-link","data":"x,YWJj","uid":"u"})", "failed", {} },
        FileCase { "save_through_a_dangling_link", {}, "saveFileHandler", R"({"directory":"models","filename":"dangling-link","data":"x,YWJj","uid":"u"})", "failed", []
                   { EXPECT_FALSE (outside().getChildFile ("new.txt").exists()); } },
        FileCase { "save_through_a_folder_link", {}, "saveFileHandler", R"({"directory":"models/folder-link","filename":"new.txt","data":"x,YWJj","uid":"u"})", "failed", {} },
        FileCase { "save_with_empty_names", {}, "saveFileHandler", R"({"directory":"","filename":"","data":"x,YWJj","uid":"u"})", "failed", []
                   { EXPECT_TRUE (library().isDirectory()); } },
        FileCase { "save_an_absolute_path_stays_inside", {}, "saveFileHandler", R"({"directory":"/tmp","filename":"/x.txt","data":"x,YWJj","uid":"u"})", "success", holds ("tmp/x.txt", "abc") },
        FileCase { "delete_up_from_the_library", {}, "deleteFileHandler", R"({"directory":"../../../outside","filename":"secret.txt","uid":"u"})", "failed", {} },
        FileCase { "delete_through_a_folder_link", {}, "deleteFileHandler", R"({"directory":"models/folder-link","filename":"secret.txt","uid":"u"})", "failed", {} },
        FileCase { "delete_through_a_file_link", {}, "deleteFileHandler", R"({"directory":"models","filename":"file-link","uid":"u"})", "failed", {} },
        FileCase { "delete_with_empty_names", {}, "deleteFileHandler", R"({"uid":"u"})", "failed", []
                   { EXPECT_TRUE (library().isDirectory()); } }));

//==============================================================================
// Importing into the models folder: a model file must be a TorchScript archive, judged by its
// signature and its directory; anything else is refused with the reason and nothing is written.
juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

juce::MemoryBlock fixtureBytes (const juce::String& fixtureFile)
{
    juce::MemoryBlock bytes;
    // EXPECT rather than ASSERT: a missing fixture gives an empty block and one failure, and the
    // test goes on.
    EXPECT_TRUE (juce::File (ORMALIN_TEST_MODELS_DIR).getChildFile (fixtureFile).loadFileAsData (bytes)) << fixtureFile;
    return bytes;
}

// A ZIP archive holding these entries, each with a few bytes.
juce::MemoryBlock zipOf (const juce::StringArray& entries)
{
    juce::ZipFile::Builder builder;
    // ZIP dates start in 1980: the epoch, Time()'s value, would be written as a negative year.
    const juce::Time modified (2024, 0, 1, 12, 0);

    // Each entry holds the single byte "x". The builder takes the stream, and level 0 stores the
    // entry uncompressed.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (bytesOf ("x"), true), 0, entry, modified);

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// accepted means the bytes are written as sent; otherwise nothing may be left in the target's
// folder.
struct ImportCase
{
    const char* name;
    const char* directory;
    const char* fileName;
    std::function<juce::MemoryBlock()> content;
    bool accepted;
};

void PrintTo (const ImportCase& importCase, std::ostream* out) { *out << importCase.name; }

// Only the two folders are reset; there are no links or outside folder, as the FileRequest cases
// have.
class EmptyLibrary : public ClientFixture
{
protected:
    EmptyLibrary()
    {
        for (const auto* folder : { "models", "presets" })
        {
            library().getChildFile (folder).deleteRecursively();
            library().getChildFile (folder).createDirectory();
        }
    }
};

class ModelImport : public EmptyLibrary,
                    public ::testing::WithParamInterface<ImportCase>
{
};

using ModelReplacement = EmptyLibrary;

TEST_P (ModelImport, SavesOnlyTorchScriptArchivesAsModels)
{
    const auto& importCase = GetParam();
    const auto content = importCase.content();
    const auto target = library().getChildFile (importCase.directory).getChildFile (importCase.fileName);

    auto* data = new juce::DynamicObject();
    data->setProperty ("directory", importCase.directory);
    data->setProperty ("filename", importCase.fileName);
    // Content is binary, so it is built as a base64 data URL here rather than as a literal.
    data->setProperty ("data", "data:application/octet-stream;base64," + juce::Base64::toBase64 (content.getData(), content.getSize()));
    data->setProperty ("uid", "u");
    page.onMessage (event ("Plugin::saveFileHandler", juce::var (data)));

    ASSERT_FALSE (page.sent.empty());
    // A refusal sends its reason first, so the plain reply is the last event sent.
    const auto reply = page.sent.back()["data"].toString();

    if (importCase.accepted)
    {
        EXPECT_EQ (page.sent.size(), 1u);
        EXPECT_EQ (reply, "success");
        juce::MemoryBlock written;
        EXPECT_TRUE (target.loadFileAsData (written));
        EXPECT_EQ (written, content);
    }
    else
    {
        // The plain failure reply, after an event that says why.
        ASSERT_EQ (page.sent.size(), 2u);
        EXPECT_EQ (reply, "failed");
        EXPECT_EQ (page.sent[0]["eventType"].toString(), "Plugin::model_file_refused");
        // The reason quotes the file name between curly quotation marks, followed by a fixed
        // explanation.
        EXPECT_EQ (page.sent[0]["data"].toString(), juce::String::fromUTF8 ("\u201c") + importCase.fileName
                                                        + juce::String::fromUTF8 ("\u201d is not a model file (TorchScript archive)"));
        EXPECT_FALSE (target.exists());
        // Counts only files, so a left-behind temporary file shows even when the target itself is
        // absent.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "a temporary file was left";
    }
}

// Refused: empty or text bytes, also under an upper-case model extension; a ZIP file without the
// expected entries or with entries split across folders; a cut archive; a checkpoint without code;
// and any file saved in a sub folder of models. Accepted: a real model, the minimal layout of
// three entries in one folder, a description file beside the models, and a model name saved
// outside the models folder, which is not checked.
INSTANTIATE_TEST_SUITE_P (
    Models,
    ModelImport,
    ::testing::Values (
        ImportCase { "empty", "models", "empty.pt", [] { return juce::MemoryBlock(); }, false },
        ImportCase { "text", "models", "notes.pt", [] { return bytesOf ("these are my notes, not a model"); }, false },
        ImportCase { "text_with_upper_case_extension", "models", "NOTES.TS", [] { return bytesOf ("notes"); }, false },
        ImportCase { "zip_without_the_layout", "models", "plain.torchscript", [] { return zipOf ({ "readme.txt", "data.pkl" }); }, false },
        ImportCase { "zip_with_entries_outside_one_folder", "models", "split.pt", [] { return zipOf ({ "a/data.pkl", "a/constants.pkl", "b/version" }); }, false },
        ImportCase { "truncated_archive", "models", "cut.pt", []
                     { auto bytes = fixtureBytes ("identity.pt"); bytes.setSize (bytes.getSize() / 2); return bytes; }, false },
        ImportCase { "pytorch_checkpoint_without_code", "models", "checkpoint.pt", [] { return fixtureBytes ("checkpoint.pt"); }, false },
        ImportCase { "model_in_a_sub_folder", "models/mine", "notes.pt", [] { return bytesOf ("notes"); }, false },
        ImportCase { "real_model", "models", "identity.pt", [] { return fixtureBytes ("identity.pt"); }, true },
        ImportCase { "minimal_layout", "models", "minimal.pt", [] { return zipOf ({ "m/data.pkl", "m/constants.pkl", "m/.data/version" }); }, true },
        ImportCase { "description_file_beside_the_models", "models", "identity.json", [] { return bytesOf ("{}"); }, true },
        ImportCase { "model_name_outside_the_models_folder", "presets", "notes.pt", [] { return bytesOf ("notes"); }, true }));

TEST_F (ModelReplacement, ARefusedFileLeavesTheModelItWouldReplace)
{
    // A real model is put in place first, so a refused save can be checked against it byte for
    // byte.
    const auto model = library().getChildFile ("models/identity.pt");
    ASSERT_TRUE (juce::File (ORMALIN_TEST_MODELS_DIR).getChildFile ("identity.pt").copyFileTo (model));

    send ("Plugin::saveFileHandler", R"({"directory":"models","filename":"identity.pt","data":"x,)" + base64Of ("oops") + R"(","uid":"u"})");

    // The refusal event comes first, then the plain "failed" reply.
    ASSERT_EQ (page.sent.size(), 2u);
    EXPECT_EQ (page.sent[1]["data"].toString(), "failed");
    EXPECT_TRUE (model.hasIdenticalContentTo (juce::File (ORMALIN_TEST_MODELS_DIR).getChildFile ("identity.pt")));
}

//==============================================================================
struct LinkCase
{
    // url is sent as the page's argument.
    const char* url;
    const char* opened; // what the system is asked to open; nullptr when refused
};

// The address is printed in quotation marks so an empty or whitespace address is visible in the
// output.
void PrintTo (const LinkCase& linkCase, std::ostream* out) { *out << '"' << linkCase.url << '"'; }

class OpenBrowserRequest : public ClientFixture,
                           public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P (OpenBrowserRequest, OpensOnlyWebAndMailAddresses)
{
    juce::StringArray opened;
    // A recording launcher stands in for the system and reports success, so the test sees exactly
    // what would be opened.
    client.setBrowserLauncher ([&opened] (const juce::String& address)
                               { opened.add (address); return true; });

    auto* data = new juce::DynamicObject();
    data->setProperty ("url", GetParam().url);
    data->setProperty ("uid", "u");
    page.onMessage (event ("Plugin::openBrowser", juce::var (data)));

    const auto accepted = GetParam().opened != nullptr;
    EXPECT_EQ (opened, accepted ? juce::StringArray { GetParam().opened } : juce::StringArray {});
    ASSERT_EQ (page.sent.size(), 1u);
    // The whole reply event is compared as JSON, not only its data.
    EXPECT_EQ (jsonOf (page.sent[0]), jsonOf (event ("Plugin::u", accepted ? "Opened system browser succesfully" : "Failed to open system browser")));
}

// http and https in any case and mailto pass unchanged, and a bare mail address gains a mailto:
// prefix. Other schemes, paths, a bare host name, an empty string and an address containing a line
// break are refused.
INSTANTIATE_TEST_SUITE_P (
    Schemes,
    OpenBrowserRequest,
    ::testing::Values (
        LinkCase { "http://example.org", "http://example.org" },
        LinkCase { "https://example.org/a?b=c#d", "https://example.org/a?b=c#d" },
        LinkCase { "HTTPS://EXAMPLE.ORG", "HTTPS://EXAMPLE.ORG" },
        LinkCase { "mailto:someone@example.org", "mailto:someone@example.org" },
        LinkCase { "someone@example.org", "mailto:someone@example.org" },
        LinkCase { "file:///etc/passwd", nullptr },
        LinkCase { "javascript:alert(1)", nullptr },
        LinkCase { "data:text/html,<b>hi</b>", nullptr },
        LinkCase { "ftp://example.org", nullptr },
        LinkCase { "/usr/bin/xterm", nullptr },
        LinkCase { "example.org", nullptr },
        LinkCase { "", nullptr },
        LinkCase { "https://example.org/\nrm", nullptr }));

using OpenBrowserFailure = ClientFixture;

TEST_F (OpenBrowserFailure, ReportsASystemThatRefused)
{
    // The system refusal is reported through the same failure reply as a refused scheme.
    client.setBrowserLauncher ([] (const juce::String&)
                               { return false; });
    send ("Plugin::openBrowser", R"({"url":"https://example.org","uid":"u"})");
    ASSERT_EQ (page.sent.size(), 1u);
    EXPECT_EQ (page.sent[0]["data"].toString(), "Failed to open system browser");
}

// The real launcher with a stand-in xdg-open on PATH: the address arrives as one argument, and
// shell syntax in it is never run.
TEST (SystemBrowserLaunch, PassesTheAddressAsOneArgumentWithoutAShell)
{
    const auto bin = home().getChildFile ("fake-bin");
    const auto record = home().getChildFile ("opened.txt");
    const auto marker = home().getChildFile ("shell-ran");
    bin.createDirectory();
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes the argument count and the first argument to a .part file, then moves it
    // into place, so the waiting test only ever sees the whole record.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".part\"\n/bin/mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n", false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));

    const juce::String previousPath (std::getenv ("PATH"));
    setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
    // A quote, $(...) and ; would each run touch if a shell parsed the address; the marker file
    // shows whether that happened.
    const juce::String address ("https://example.org/\"$(touch " + marker.getFullPathName() + ")\";touch " + marker.getFullPathName());
    const auto launched = tarnwick::BrowserIntegration::SystemBrowser::launch (address);
    setenv ("PATH", previousPath.toRawUTF8(), 1);

    EXPECT_TRUE (launched);
    // The opener may run after launch returns, so the test pumps messages until the record
    // appears.
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return record.existsAsFile(); }));
    // "1|" followed by the full address means exactly one argument, passed through unchanged.
    EXPECT_EQ (record.loadFileAsString(), "1|" + address);
    EXPECT_FALSE (marker.exists());
}

TEST (SystemBrowserLaunch, FailsWithoutAnOpener)
{
    const juce::String previousPath (std::getenv ("PATH"));
    // A folder that does not exist holds no opener, so launch must report failure.
    setenv ("PATH", home().getChildFile ("empty-bin").getFullPathName().toRawUTF8(), 1);
    const auto launched = tarnwick::BrowserIntegration::SystemBrowser::launch ("https://example.org");
    setenv ("PATH", previousPath.toRawUTF8(), 1);
    EXPECT_FALSE (launched);
}
} // namespace
