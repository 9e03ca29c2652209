#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

struct HarnessRun
{
    juce::StringArray lines; // standard output
    juce::String errors; // standard error
    int exitCode = -1;
};

// Runs the real harness binary in a HOME of its own on a scripted conversation.
HarnessRun runHarness (const juce::StringArray& input, const std::function<void (const juce::File& library)>& prepareLibrary = {})
{
    const auto harnessHome = home().getChildFile ("harness-home");
    harnessHome.deleteRecursively();
    const auto library = harnessHome.getChildFile (".config/Halvo/Ormalin");
    library.getChildFile ("models").createDirectory();

    if (prepareLibrary)
        prepareLibrary (library);

    const auto script = home().getChildFile ("conversation.jsonl");
    const auto errors = home().getChildFile ("harness-errors.txt");
    script.replaceWithText (input.joinIntoString ("\n") + "\n");

    // Not exec'd: the shell gives a harness killed by a signal the status 128 + its number, which
    // the framework would report as 0.
    juce::ChildProcess harness;
    HarnessRun run;
    const juce::StringArray command { "/bin/sh", "-c", "HOME=\"$1\" \"$2\" < \"$3\" 2> \"$4\"; status=$?; exit $status", "sh", harnessHome.getFullPathName(), ORMALIN_BRIDGE_HARNESS, script.getFullPathName(), errors.getFullPathName() };

    if (! harness.start (command, juce::ChildProcess::wantStdOut))
        return run;

    run.lines = juce::StringArray::fromLines (harness.readAllProcessOutput().trimEnd());
    EXPECT_TRUE (harness.waitForProcessToFinish (60000));
    run.exitCode = (int) harness.getExitCode();
    run.errors = errors.loadFileAsString();
    return run;
}

juce::String json (const juce::String& eventType, const juce::var& data)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("eventType", eventType);
    object->setProperty ("data", data);
    return juce::JSON::toString (juce::var (object), true, 15);
}

// What the page holds: its copy of the state tree, rebuilt from the change records, and the
// other events in order. Runs of tree events count as one step, since their batching depends
// on timing.
struct PageView
{
    explicit PageView (const juce::StringArray& lines)
    {
        for (const auto& line : lines)
        {
            const auto message = juce::JSON::parse (line);
            EXPECT_TRUE (message.isObject()) << line;

            // Where loading events fall among the tree events depends on timing: kept apart.
            if (message["eventType"].toString() == "is_model_loading")
            {
                loadingEvents.add (message["data"].toString());
                continue;
            }

            // So do the telemetry frames, which go out on a timer once the page has said init.
            if (message["eventType"].toString() == "telemetry")
            {
                telemetryFrames.add (message["data"]);
                continue;
            }

            if (message["eventType"].toString() != "valueTreeStateChange")
            {
                steps.add (line);
                continue;
            }

            if (! steps.isEmpty() && steps[steps.size() - 1] == "<tree>")
                ++treeEventsMerged;
            else
                steps.add ("<tree>");

            for (const auto& change : *message["data"]["changes"].getArray())
            {
                juce::MemoryOutputStream bytes;
                EXPECT_TRUE (juce::Base64::convertFromBase64 (bytes, change.toString()));
                EXPECT_TRUE (juce::ValueTreeSynchroniser::applyChange (tree, bytes.getData(), bytes.getDataSize(), nullptr));
            }
        }
    }

    juce::StringArray steps, loadingEvents;
    juce::Array<juce::var> telemetryFrames;
    juce::ValueTree tree;
    int treeEventsMerged = 0;
};
} // namespace

TEST (BridgeHarness, AnswersAScriptedConversationAsTheAppWould)
{
    const juce::StringArray conversation {
        R"({"eventType":"Plugin::init"})",
        R"(this line is not JSON)",
        R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":0.25}})",
        R"({"eventType":"Plugin::model_path","data":{"path":"identity.pt","uid":"m1"}})",
        R"({"eventType":"Plugin::saveFileHandler","data":{"directory":"presets","filename":"a.json","data":"data:application/json;base64,eyJhIjoxfQ==","uid":"s1"}})",
        R"({"eventType":"Plugin::fileListHandler","data":{"directory":"presets","uid":"l1"}})",
        R"({"eventType":"Plugin::readFileHandler","data":{"directory":"presets","filename":"a.json","uid":"r1"}})",
        R"({"eventType":"Plugin::deleteFileHandler","data":{"directory":"presets","filename":"a.json","uid":"d1"}})",
        R"({"eventType":"Plugin::fileListHandler","data":{"directory":"presets","uid":"l2"}})",
    };

    const auto run = runHarness (conversation, [] (const juce::File& library)
                                 { ASSERT_TRUE (TestSupport::fixtureModel ("identity").copyFileTo (library.getChildFile ("models/identity.pt"))); });

    EXPECT_EQ (run.exitCode, 0) << run.errors;
    EXPECT_TRUE (run.errors.contains ("line 2 is not JSON")) << run.errors;
    ASSERT_FALSE (run.lines.isEmpty());

    const auto metadata = juce::JSON::parse (run.lines[0]);
    EXPECT_EQ (metadata["eventType"].toString(), "Plugin::parameterMetadata");
    EXPECT_EQ (metadata["data"].size(), 16);

    PageView page (run.lines);
    const juce::StringArray expectedSteps {
        run.lines[0],
        "<tree>", // init's snapshot and setParameter's change
        json ("Plugin::m1", "set model_path parameter"),
        "<tree>", // model_path moved last, the notification, the loading flag up and down twice
        json ("Plugin::s1", "success"),
        json ("Plugin::l1", "a.json"),
        json ("Plugin::r1", "eyJhIjoxfQ=="),
        json ("Plugin::d1", "success"),
        json ("Plugin::l2", ""),
    };
    EXPECT_EQ (page.steps, expectedSteps) << run.lines.joinIntoString ("\n");
    // The path changes and the notification follows: two loads are asked for, and the second
    // replaces the first unless that has started. Each load is announced up, then down.
    EXPECT_TRUE (page.loadingEvents == juce::StringArray ({ "1", "0" })
                 || page.loadingEvents == juce::StringArray ({ "1", "0", "1", "0" }))
        << page.loadingEvents.joinIntoString (", ");

    const auto lastChild = page.tree.getChild (page.tree.getNumChildren() - 1);
    EXPECT_EQ (page.tree.getType().toString(), "OrmalinValueTree");
    EXPECT_EQ (page.tree.getNumChildren(), 16);
    EXPECT_EQ ((double) page.tree.getChildWithProperty ("id", "p1")["value"], 0.25);
    EXPECT_EQ (lastChild["id"].toString(), "model_path");
    EXPECT_EQ (lastChild["value"].toString(), "identity.pt");
    EXPECT_EQ (page.tree.getChildWithProperty ("id", "is_model_loading")["value"].toString(), "0");

    // The first frame tells everything; the last engine status seen has the model loaded.
    ASSERT_FALSE (page.telemetryFrames.isEmpty());
    EXPECT_TRUE (page.telemetryFrames.getFirst().hasProperty ("levels"));
    EXPECT_EQ ((int) page.telemetryFrames.getFirst()["engine"]["blockSize"], 512);
    juce::var lastEngine;
    for (const auto& frame : page.telemetryFrames)
        if (frame.hasProperty ("engine"))
            lastEngine = frame["engine"];
    EXPECT_TRUE ((bool) lastEngine["modelLoaded"]);
}

TEST (BridgeHarness, SkipsWhatIsNotAPageMessageAndQuitsAtEndOfInput)
{
    const auto deep = juce::String::repeatedString ("[", 500000) + juce::String::repeatedString ("]", 500000);
    const auto run = runHarness ({ "", "{", "[1,2]", "null", R"({"eventType":"Plugin::nothing"})", deep, R"({"eventType":"Plugin::fileListHandler","data":{"directory":"models","uid":"7"}})" });

    EXPECT_EQ (run.exitCode, 0) << run.errors;
    EXPECT_TRUE (run.errors.contains ("line 2 is not JSON")) << run.errors;
    EXPECT_TRUE (run.errors.contains ("line 6 is nested too deeply, skipped")) << run.errors;
    EXPECT_EQ (run.lines, juce::StringArray { json ("Plugin::7", "") });
}
