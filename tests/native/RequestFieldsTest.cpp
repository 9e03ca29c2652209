/*
 * Tests how request fields sent by the page are read as text. `RequestFields::text` is first
 * checked directly: each kind of value is tried under each `Accepts` rule, along with missing keys
 * and data that is not an object. Then, through `ClientFixture`, every text field of every request
 * is run three ways: with the field removed, and with an object or array put in its place. The
 * whole outcome of each run must be the same, and no object's printed form may leak anywhere.
 * Last, numbers are shown to count as names, uids and stored values, but not as ids or addresses.
 */
#include "BrowserIntegration/RequestFields.h"
#include "ClientFixture.h"
#include "state/Identifiers.h"

#include <cmath>
#include <limits>

using tarnwick::BrowserIntegration::RequestFields::Accepts;
using TestSupport::ClientFixture;

namespace
{
namespace RequestFields = tarnwick::BrowserIntegration::RequestFields;

// Wraps `value` in an object under the key "field", the shape `RequestFields::text` looks up.
juce::var dataWith (const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("field", value);
    return juce::var (object);
}

// A var holding a native function, a kind of value with no text under any rule.
juce::var aMethod()
{
    return juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&)
                                      { return juce::var (1); });
}
} // namespace

// Each kind of value under each rule: only text, numbers and (for stored values) truths have text.
TEST (RequestFieldText, EveryKindOfValueUnderEveryRule)
{
    // Expected text under each of the three `Accepts` rules, where an empty string means the value
    // was refused.
    struct Row
    {
        const char* kind;
        juce::var value;
        const char* textOnly;
        const char* textOrNumber;
        const char* textNumberOrBool;
    };

    // Worked cases: the int64 5000000000, beyond 32 bits, keeps all its digits. Infinity and NaN
    // are refused even where numbers are accepted. Truths become "1" and "0" only under
    // `textNumberOrBool`.
    const Row rows[] = {
        { "text", "a.pt", "a.pt", "a.pt", "a.pt" },
        { "empty text", "", "", "", "" },
        { "int", 2, "", "2", "2" },
        { "int64", (juce::int64) 5000000000, "", "5000000000", "5000000000" },
        { "double", 0.5, "", "0.5", "0.5" },
        { "infinity", std::numeric_limits<double>::infinity(), "", "", "" },
        { "not a number", std::nan (""), "", "", "" },
        { "true", true, "", "", "1" },
        { "false", false, "", "", "0" },
        { "object", juce::var (new juce::DynamicObject()), "", "", "" },
        { "array", juce::var (juce::Array<juce::var> { "a.pt" }), "", "", "" },
        { "void", juce::var(), "", "", "" },
        { "undefined", juce::var::undefined(), "", "", "" },
        { "method", aMethod(), "", "", "" },
        { "binary", juce::var (juce::MemoryBlock ("ab", 2)), "", "", "" },
    };

    for (const auto& row : rows)
    {
        const auto data = dataWith (row.value);
        EXPECT_EQ (RequestFields::text (data, "field", Accepts::textOnly), row.textOnly) << row.kind;
        EXPECT_EQ (RequestFields::text (data, "field", Accepts::textOrNumber), row.textOrNumber) << row.kind;
        EXPECT_EQ (RequestFields::text (data, "field", Accepts::textNumberOrBool), row.textNumberOrBool) << row.kind;
        // A key that is not present gives empty text even under the widest rule.
        EXPECT_EQ (RequestFields::text (data, "other", Accepts::textNumberOrBool), "") << row.kind << ": a missing key";
    }

    // Data that is not an object (void, plain text, an array) gives empty text for any key.
    for (const auto& notAnObject : { juce::var(), juce::var ("field"), juce::var (juce::Array<juce::var> { 1 }) })
        EXPECT_EQ (RequestFields::text (notAnObject, "field", Accepts::textOrNumber), "");
}

//==============================================================================
namespace
{
// One text field of one request: the request name follows "Plugin::", and `field` is the key
// replaced or removed in `data`.
struct FieldCase
{
    const char* request;
    const char* field;
    const char* data; // a well-formed request
};

// Lets gtest print a case as "request.field" in failure messages.
void PrintTo (const FieldCase& c, std::ostream* out) { *out << c.request << "." << c.field; }

// Everything a request can change or answer, to compare one run with another.
struct Outcome
{
    // Event type and data of each message the page received, excluding `valueTreeStateChange`
    // messages.
    juce::StringArray answers;
    // Every file and folder under the library, as relative paths, without the log, sorted.
    juce::StringArray files;
    // `preset_id`, `model_id` and `model_path` as "id=value;" pairs.
    juce::String hiddenValues;
    // Raw value of p1 as text, so a request that moved the parameter shows up.
    juce::String p1;
    // Addresses handed to the browser launcher during the run.
    juce::StringArray opened;

    // Two runs match only if all five parts match.
    bool operator== (const Outcome& other) const
    {
        return answers == other.answers && files == other.files && hiddenValues == other.hiddenValues && p1 == other.p1 && opened == other.opened;
    }
};

// Gives gtest a readable form of an `Outcome` for a failed `EXPECT_EQ`.
std::ostream& operator<< (std::ostream& out, const Outcome& o)
{
    return out << "answers [" << o.answers.joinIntoString (" | ") << "] files [" << o.files.joinIntoString (",")
               << "] hidden [" << o.hiddenValues << "] p1 " << o.p1 << " opened [" << o.opened.joinIntoString (",") << "]";
}

class MistypedField : public ClientFixture,
                      public ::testing::WithParamInterface<FieldCase>
{
protected:
    // Records each address given to the launcher and reports success, so `openBrowser` outcomes
    // can be compared.
    MistypedField()
    {
        client.setBrowserLauncher ([this] (const juce::String& address)
                                   {
                                       opened.add (address);
                                       return true; });
    }

    // One run from the same library, with the field replaced (or removed when `value` is void).
    Outcome run (const juce::var& value, bool remove)
    {
        // Rebuilds the presets folder before every run so each starts alike: reading finds a.json,
        // deleting finds c.json, and saving writes b.json, which is not there yet.
        const auto library = appDataFolder;
        library.getChildFile ("presets").deleteRecursively();
        library.getChildFile ("presets/a.json").replaceWithText ("{}");
        library.getChildFile ("presets/c.json").replaceWithText ("{}");

        // Parses the well-formed request, then either drops the field or puts `value` in its
        // place.
        auto data = juce::JSON::parse (GetParam().data);
        if (remove)
            data.getDynamicObject()->removeProperty (GetParam().field);
        else
            data.getDynamicObject()->setProperty (GetParam().field, value);

        // Cleared so the outcome holds only what this run sent and opened.
        page.sent.clear();
        opened.clear();
        page.onMessage (event (juce::String ("Plugin::") + GetParam().request, data));
        // A `model_path` request can start a model load, so waits for it before reading hidden
        // values.
        TestSupport::waitForLoads (processor);

        Outcome outcome;
        for (const auto& sent : page.sent)
            if (sent["eventType"].toString() != "valueTreeStateChange")
                outcome.answers.add (sent["eventType"].toString() + " " + sent["data"].toString());

        // Recursive listing of files and folders, so a stray name in any sub-folder is caught.
        for (const auto& entry : juce::RangedDirectoryIterator (library, true, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != "ormalin.log")
                outcome.files.add (entry.getFile().getRelativePathFrom (library));
        // Sorted so the comparison does not depend on directory iteration order.
        outcome.files.sort (false);

        for (const auto* id : { "preset_id", "model_id", "model_path" })
            outcome.hiddenValues << id << "=" << processor.getParameterManager().getHiddenParameter (id).toString() << ";";

        outcome.p1 = juce::String (processor.getParameterManager().getRawParameterValue ("p1")->load());
        outcome.opened = opened;
        return outcome;
    }

    juce::StringArray opened;
};
} // namespace

// An object or array in a text field does what the field missing does: no "Object 0x…" becomes a
// file name, a stored value or the event type of an answer.
TEST_P (MistypedField, ReadsAsEmptyTextAsAMissingFieldDoes)
{
    // Baseline run with the field removed entirely.
    const auto missing = run ({}, true);

    // An object, and an array that even holds a valid file name; both must read as missing.
    for (const auto& mistyped : { juce::var (new juce::DynamicObject()), juce::var (juce::Array<juce::var> { "a.json" }) })
    {
        const auto outcome = run (mistyped, false);
        EXPECT_EQ (outcome, missing) << juce::JSON::toString (mistyped, true);

        // Answers, file names and stored values must show no printed object, address or array
        // bracket.
        for (const auto& text : { outcome.answers.joinIntoString ("\n"), outcome.files.joinIntoString ("\n"), outcome.hiddenValues })
            EXPECT_FALSE (text.contains ("Object") || text.contains ("0x") || text.contains ("[")) << text;
    }
}

// Each case's data is well-formed, so only the one replaced field differs from a normal request.
INSTANTIATE_TEST_SUITE_P (EveryTextField, MistypedField,
                          ::testing::Values (
                              FieldCase { "readFileHandler", "filename", R"({"directory":"presets","filename":"a.json","uid":"u"})" },
                              FieldCase { "readFileHandler", "directory", R"({"directory":"presets","filename":"a.json","uid":"u"})" },
                              FieldCase { "readFileHandler", "uid", R"({"directory":"presets","filename":"a.json","uid":"u"})" },
                              FieldCase { "saveFileHandler", "filename", R"({"directory":"presets","filename":"b.json","data":"data:application/json;base64,e30=","uid":"u"})" },
                              FieldCase { "saveFileHandler", "directory", R"({"directory":"presets","filename":"b.json","data":"data:application/json;base64,e30=","uid":"u"})" },
                              FieldCase { "saveFileHandler", "data", R"({"directory":"presets","filename":"b.json","data":"data:application/json;base64,e30=","uid":"u"})" },
                              FieldCase { "saveFileHandler", "uid", R"({"directory":"presets","filename":"b.json","data":"data:application/json;base64,e30=","uid":"u"})" },
                              FieldCase { "deleteFileHandler", "filename", R"({"directory":"presets","filename":"c.json","uid":"u"})" },
                              FieldCase { "deleteFileHandler", "directory", R"({"directory":"presets","filename":"c.json","uid":"u"})" },
                              FieldCase { "deleteFileHandler", "uid", R"({"directory":"presets","filename":"c.json","uid":"u"})" },
                              FieldCase { "fileListHandler", "directory", R"({"directory":"presets","uid":"u"})" },
                              FieldCase { "fileListHandler", "uid", R"({"directory":"presets","uid":"u"})" },
                              FieldCase { "openBrowser", "url", R"({"url":"https://example.org","uid":"u"})" },
                              FieldCase { "openBrowser", "uid", R"({"url":"https://example.org","uid":"u"})" },
                              FieldCase { "model_path", "path", R"({"path":"m.pt","uid":"u"})" },
                              FieldCase { "model_path", "uid", R"({"path":"m.pt","uid":"u"})" },
                              FieldCase { "setParameter", "id", R"({"id":"p1","value":0.75})" },
                              FieldCase { "setHiddenParameter", "id", R"({"id":"preset_id","value":"x"})" },
                              FieldCase { "setHiddenParameter", "value", R"({"id":"preset_id","value":"x"})" },
                              FieldCase { "parameterGesture", "id", R"({"id":"p1","gesture":"begin"})" },
                              FieldCase { "parameterGesture", "gesture", R"({"id":"p1","gesture":"begin"})" }));

//==============================================================================
// Numbers keep their text where a name or a stored value is expected, and nowhere else.
using NumberField = ClientFixture;

TEST_F (NumberField, NamesUidsAndStoredValuesTakeNumbersIdsAndAddressesDoNot)
{
    // A preset file named "2", so a numeric file name has something to find.
    appDataFolder.getChildFile ("presets/2").replaceWithText ("two");
    // A folder named "7" holding x, so a numeric directory can be listed.
    appDataFolder.getChildFile ("7/x").create();
    int launches = 0;
    client.setBrowserLauncher ([&] (const juce::String&)
                               { ++launches; return true; });

    struct Row
    {
        const char* request;
        const char* data;
        const char* answerType;
        juce::String answer;
    };

    // Filename 2 reads presets/2 and answers the Base64 of "two". Directory 7 lists x under the
    // uid 3, and uid 0.5 becomes "Plugin::0.5". Path 2 is stored as "2", but url 2 is refused, so
    // the launcher is never called.
    const Row rows[] = {
        { "readFileHandler", R"({"directory":"presets","filename":2,"uid":"u"})", "Plugin::u", juce::Base64::toBase64 ("two") },
        { "fileListHandler", R"({"directory":7,"uid":3})", "Plugin::3", "x" },
        { "model_path", R"({"path":2,"uid":0.5})", "Plugin::0.5", "set model_path parameter" },
        { "openBrowser", R"({"url":2,"uid":"u"})", "Plugin::u", "Failed to open system browser" },
    };

    for (const auto& row : rows)
    {
        page.sent.clear();
        send (juce::String ("Plugin::") + row.request, row.data);
        ASSERT_FALSE (page.sent.empty()) << row.request;
        EXPECT_EQ (page.sent[0]["eventType"].toString(), row.answerType) << row.request;
        EXPECT_EQ (page.sent[0]["data"].toString(), row.answer) << row.request;
    }

    // The number sent as a path is kept as the text "2".
    EXPECT_EQ (processor.getParameterManager().getHiddenParameter ("model_path").toString(), "2");
    EXPECT_EQ (launches, 0);
    // Lets the load that the `model_path` request started finish before the fixture is torn down.
    TestSupport::waitForLoads (processor);
}
