// ormalin-record-fixtures OUTPUT.json
//
// Records the change records that the framework's value-tree synchroniser writes for a set of
// scripted tree changes, and writes them as JSON for the page's decoder tests:
//
//   { "cases": [ { "name", "changes": [Base64 record, ...], "kinds": [kind of each record, ...],
//                  "expected": tree after all the changes, or null for an empty tree } ] }
//
//   tree:  { "type", "properties": [ { "name", "value": typed value }, ... ], "children": [tree, ...] }
//   typed value: { "type": "void" | "undefined" }, { "type": "int" | "bool" | "text", "value" },
//                { "type": "double", "value": number, or "NaN" / "Infinity" / "-Infinity" },
//                { "type": "int64", "value": decimal text }, { "type": "binary", "value": Base64 },
//                { "type": "array", "value": [typed value, ...] }
//
// Each case starts with a full sync, so the page's copy has a root to apply the rest to.

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Captures the records as Base64, as the plug-in's synchroniser does.
class RecordingSynchroniser : public juce::ValueTreeSynchroniser
{
public:
    using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;

    // Called once for each change record and once for each full sync; the bytes are kept as Base64
    // so that they fit in a JSON string.
    void stateChanged (const void* encodedChange, size_t encodedChangeSize) override
    {
        records.add (juce::Base64::toBase64 (encodedChange, encodedChangeSize));
    }

    // One entry per stateChanged call, in the order the calls came.
    juce::StringArray records;
};

// Names the kind of each record from the tree notification that caused it, independently of the
// bytes the page decodes. Registered after the synchroniser, so it hears every change right after it.
class KindRecorder : private juce::ValueTree::Listener
{
public:
    // The ValueTree handle is copied, but it shares the caller's tree, so the script's changes
    // reach this listener.
    explicit KindRecorder (juce::ValueTree& treeToWatch)
        : tree (treeToWatch) { tree.addListener (this); }
    ~KindRecorder() override { tree.removeListener (this); }

    juce::StringArray kinds;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& name) override
    {
        // Setting and removing a property both arrive here; whether the property is still present
        // afterwards tells them apart. A change message for a property the tree never held, such
        // as "never_stored", therefore counts as "propertyRemoved".
        kinds.add (changed.hasProperty (name) ? "propertyChanged" : "propertyRemoved");
    }

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { kinds.add ("childAdded"); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { kinds.add ("childRemoved"); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { kinds.add ("childMoved"); }

    juce::ValueTree tree;
};

// What a case's script gets: the tree, and a full sync that is recorded like any other change.
struct Recorder
{
    // Members are built in declaration order, so the synchroniser adds its listener before
    // kindRecorder does; swapping the two declarations below would reverse the order in which they
    // hear each change.
    explicit Recorder (juce::ValueTree& tree)
        : synchroniser (tree), kindRecorder (tree) {}

    void fullSync()
    {
        // Added before the callback so the "fullSync" kind takes the same position in kinds as its
        // record takes in records.
        kindRecorder.kinds.add ("fullSync");
        synchroniser.sendFullSyncCallback();
    }

    RecordingSynchroniser synchroniser;
    KindRecorder kindRecorder;
};

//==================================================================================================
juce::String quoted (const juce::String& text)
{
    std::string result ("\"");

    for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
    {
        const auto c = (unsigned char) *byte;

        if (c == '"' || c == '\\')
        {
            result += '\\';
            result += (char) c;
        }
        else if (c < 0x20)
        {
            char escape[8];
            std::snprintf (escape, sizeof (escape), "\\u%04x", c);
            result += escape;
        }
        else
        {
            result += (char) c; // UTF-8 goes through as it is
        }
    }

    result += '"';
    // Built from the byte count, so the escaped bytes are read back as UTF-8 exactly.
    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

juce::String doubleToJson (double value)
{
    // JSON has no literals for NaN or the infinities, so these go out as the strings named in the
    // format above.
    if (std::isnan (value))
        return "\"NaN\"";

    if (std::isinf (value))
        return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";

    char text[32];
    // 17 significant digits bring the same double back, so 0.1 is written as 0.10000000000000001.
    std::snprintf (text, sizeof (text), "%.17g", value); // enough digits to give back the same double
    return text;
}

juce::String typed (const char* type, const juce::String& valueJson = {})
{
    juce::String result ("{\"type\":\"");
    result << type << "\"";

    // Only void and undefined pass no value; every other kind passes JSON that is never empty,
    // since even empty text is quoted as "\"\"".
    if (valueJson.isNotEmpty())
        result << ",\"value\":" << valueJson;

    return result + "}";
}

juce::String valueToJson (const juce::var& value)
{
    if (value.isVoid())
        return typed ("void");
    if (value.isUndefined())
        return typed ("undefined");
    if (value.isInt())
        return typed ("int", juce::String ((int) value));
    // Written as quoted decimal text because a JSON number is read as a double: int64_unsafe is
    // 2^53 + 1, which a double cannot hold.
    if (value.isInt64())
        return typed ("int64", quoted (juce::String ((juce::int64) value)));
    if (value.isBool())
        return typed ("bool", (bool) value ? "true" : "false");
    if (value.isDouble())
        return typed ("double", doubleToJson ((double) value));
    if (value.isString())
        return typed ("text", quoted (value.toString()));

    // Binary data is Base64 inside a JSON string; an empty block gives an empty string, but still
    // with a "value".
    if (auto* block = value.getBinaryData())
        return typed ("binary", quoted (juce::Base64::toBase64 (block->getData(), block->getSize())));

    // Each element goes through the same function, so arrays can nest to any depth and hold any
    // kind.
    if (auto* elements = value.getArray())
    {
        juce::StringArray parts;

        for (auto& element : *elements)
            parts.add (valueToJson (element));

        return typed ("array", "[" + parts.joinIntoString (",") + "]");
    }

    // Any other kind (an object, for example) ends the program here, before main writes anything,
    // so no incomplete fixture file is left behind.
    std::cerr << "a property holds a value kind that the fixtures do not cover\n";
    std::exit (1);
}

juce::String treeToJson (const juce::ValueTree& tree)
{
    // The format uses null for an invalid tree, which is what the empty-tree case expects.
    if (! tree.isValid())
        return "null";

    juce::StringArray properties, children;

    // Properties are listed in the tree's own order, so the page can check where each change left
    // them.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        properties.add ("{\"name\":" + quoted (name.toString()) + ",\"value\":" + valueToJson (tree[name]) + "}");
    }

    for (const auto& child : tree)
        children.add (treeToJson (child));

    return "{\"type\":" + quoted (tree.getType().toString())
           + ",\"properties\":[" + properties.joinIntoString (",")
           + "],\"children\":[" + children.joinIntoString (",") + "]}";
}

//==================================================================================================
juce::StringArray cases;

// Records one case: a full sync first, then the script's changes, then the tree as it stands
// afterwards as the expected result. The script gets the recorder so it can ask for another full
// sync part of the way through.
void addCase (const juce::String& name, juce::ValueTree tree, const std::function<void (juce::ValueTree&, Recorder&)>& change)
{
    // The recorder is destroyed when addCase returns, so its listeners leave the tree before the
    // next case starts.
    Recorder recorder (tree);
    recorder.fullSync();
    change (tree, recorder);

    juce::StringArray records, kinds;

    for (auto& record : recorder.synchroniser.records)
        records.add (quoted (record));

    for (auto& kind : recorder.kindRecorder.kinds)
        kinds.add (quoted (kind));

    cases.add ("{\"name\":" + quoted (name) + ",\"changes\":[" + records.joinIntoString (",") + "],\"kinds\":["
               + kinds.joinIntoString (",") + "],\"expected\":" + treeToJson (tree) + "}");
}

// The same id/value shape that the processor's parameter nodes have.
juce::ValueTree parameter (const juce::String& type, const juce::String& id, const juce::var& value)
{
    return juce::ValueTree (type, { { "id", id }, { "value", value } });
}

juce::ValueTree processorLikeTree()
{
    // Eight PARAM children holding doubles, then seven PARAMX children holding text.
    juce::ValueTree tree ("OrmalinValueTree");

    const std::initializer_list<std::pair<const char*, double>> parameters {
        { "dry_gain", 0.0 }, { "input_gain", 0.0 }, { "output_gain", 0.0 }, { "p1", 0.5 }, { "p2", 0.5 }, { "p3", 0.5 }, { "p4", 0.5 }, { "wet_gain", 1.0 }
    };

    const std::initializer_list<std::pair<const char*, const char*>> hiddenParameters {
        { "plugin_version", "1.0.0" }, { "sdk_version", "1" }, { "instance_id", "a1b2c3" }, { "model_id", "" }, { "preset_id", "" }, { "model_path", "" }, { "is_model_loading", "0" }
    };

    for (auto& [id, value] : parameters)
        tree.appendChild (parameter ("PARAM", id, value), nullptr);

    for (auto& [id, value] : hiddenParameters)
        tree.appendChild (parameter ("PARAMX", id, value), nullptr);

    return tree;
}

juce::var binary (std::initializer_list<unsigned char> bytes)
{
    // An empty list gives an empty block, which is the binary_empty value.
    return juce::var (juce::MemoryBlock (std::data (bytes), bytes.size()));
}

juce::var array (std::initializer_list<juce::var> elements)
{
    return juce::var (juce::Array<juce::var> (elements));
}

// One of every value kind, and the edges of each.
const std::vector<std::pair<const char*, juce::var>> everyValue {
    { "void", juce::var() },
    { "undefined", juce::var::undefined() },
    { "int_zero", 0 },
    { "int_negative", -42 },
    { "int_min", std::numeric_limits<int>::min() },
    { "int_max", std::numeric_limits<int>::max() },
    { "bool_true", true },
    { "bool_false", false },
    { "double", 0.1 },
    { "double_negative_huge", -1.5e300 },
    { "double_tiny", 5e-324 },
    { "double_negative_zero", -0.0 },
    { "double_nan", std::numeric_limits<double>::quiet_NaN() },
    { "double_infinity", std::numeric_limits<double>::infinity() },
    { "double_negative_infinity", -std::numeric_limits<double>::infinity() },
    { "text", "plain" },
    { "text_empty", "" },
    { "text_non_ascii", juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9llo \xe2\x98\x83 \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac")) },
    { "text_escapes", "quote \" backslash \\ tab \t newline \n percent %22 plus +" },
    { "int64_small", (juce::int64) 42 },
    { "int64_unsafe", (juce::int64) 9007199254740993LL },
    { "int64_min", std::numeric_limits<juce::int64>::min() },
    { "int64_max", std::numeric_limits<juce::int64>::max() },
    { "array_empty", array ({}) },
    { "array_mixed", array ({ 1, "two", 3.5, true, juce::var(), (juce::int64) -7 }) },
    { "array_nested", array ({ array ({ 1, array ({ "deep", array ({}) }) }), binary ({ 9, 8 }), juce::var::undefined() }) },
    { "binary", binary ({ 0, 1, 127, 128, 254, 255, 0 }) },
    { "binary_empty", binary ({}) },
};

// The cases appear in the output in the order they are added here.
void recordCases()
{
    addCase ("processor state", processorLikeTree(), [] (juce::ValueTree& tree, Recorder&)
             {
        // A parameter moved by the host, a hidden parameter written by the page (it moves to the
        // end), the model-path notification for a property the root does not hold.
        tree.getChildWithProperty ("id", "p2").setProperty ("value", 0.75, nullptr);
        auto presetId = tree.getChildWithProperty ("id", "preset_id");
        presetId.setProperty ("value", "2", nullptr);
        // Removing preset_id and appending it again moves it to the end, giving a childRemoved
        // record followed by a childAdded record.
        tree.removeChild (presetId, nullptr);
        tree.appendChild (presetId, nullptr);
        // The root has no such property, so this is the notification-only record, and KindRecorder
        // names it "propertyRemoved".
        tree.sendPropertyChangeMessage ("HOST_SETSTATE_REQUEST");
        tree.getChildWithProperty ("id", "is_model_loading").setProperty ("value", "1", nullptr); });

    // Every value is set before addCase attaches the recorder, so the full sync is the only record
    // that carries them.
    juce::ValueTree valuesTree ("Values");

    for (auto& [name, value] : everyValue)
        valuesTree.setProperty (name, value, nullptr);

    addCase ("every value in a full sync", valuesTree, [] (juce::ValueTree&, Recorder&) {});

    // The values are written into a child rather than the root, so each record also carries a
    // path.
    addCase ("every value as a property change", juce::ValueTree ("Values", {}, { juce::ValueTree ("Holder") }), [] (juce::ValueTree& tree, Recorder&)
             {
        auto holder = tree.getChild (0);

        for (auto& [name, value] : everyValue)
            holder.setProperty (name, value, nullptr); });

    addCase ("property changes keep their place; removal, and removal of a missing property",
             juce::ValueTree ("Root", { { "first", 1 }, { "second", 2 }, { "third", 3 }, { juce::String::fromUTF8 ("n\xc3\xa4me"), "x" } }),
             [] (juce::ValueTree& tree, Recorder&)
             {
                 // Changes "first" from an int to text.
                 tree.setProperty ("first", "changed type", nullptr);
                 // The removal and the setting again of "second" become two records,
                 // propertyRemoved and then propertyChanged; the expected tree shows where
                 // "second" ends up in the order.
                 tree.removeProperty ("second", nullptr);
                 tree.setProperty ("second", 22, nullptr);
                 tree.setProperty (juce::String::fromUTF8 ("n\xc3\xa4me"), juce::String::fromUTF8 ("\xe2\x82\xac"), nullptr);
                 tree.sendPropertyChangeMessage ("never_stored");
             });

    addCase ("nested paths", juce::ValueTree ("Root", {}, { juce::ValueTree ("A"), juce::ValueTree ("B", {}, { juce::ValueTree ("B0") }) }), [] (juce::ValueTree& tree, Recorder&)
             {
        // B starts with [B0], becomes [B0, B1] after the append and [Bfirst, B0, B1] after the
        // insert, so getChild (2) below is B1 and its child 0 is B1a.
        auto b = tree.getChild (1);
        b.appendChild (juce::ValueTree ("B1", { { "id", "grandchild" } }, { juce::ValueTree ("B1a") }), nullptr);
        b.addChild (juce::ValueTree ("Bfirst"), 0, nullptr);
        b.getChild (2).getChild (0).setProperty ("deep", "great-grandchild", nullptr);
        b.getChild (2).setProperty ("value", 1.25, nullptr);
        // Moving Bfirst from 0 to 2 leaves [B0, B1, Bfirst], so from here on getChild (1) is B1.
        b.moveChild (0, 2, nullptr);
        b.getChild (1).appendChild (juce::ValueTree ("B1b", { { "n", 1 } }, { juce::ValueTree ("leaf") }), nullptr);
        // B1 now holds [B1a, B1b]; child 1 is B1b, and its child is the leaf four levels below the
        // root.
        b.getChild (1).getChild (1).getChild (0).setProperty ("at", "depth four", nullptr);
        // Removes B1a, leaving B1 with only B1b.
        b.getChild (1).removeChild (0, nullptr);
        b.getChild (1).removeProperty ("id", nullptr);
        tree.getChild (0).setProperty ("untouched", false, nullptr); });

    addCase ("child order", juce::ValueTree ("Root", {}, { juce::ValueTree ("c0"), juce::ValueTree ("c1"), juce::ValueTree ("c2"), juce::ValueTree ("c3") }), [] (juce::ValueTree& tree, Recorder&)
             {
        // Starting from c0 c1 c2 c3, moving 0 to 3 and back restores the order, and moving 2 to 1
        // gives c0 c2 c1 c3.
        tree.moveChild (0, 3, nullptr);
        tree.moveChild (3, 0, nullptr);
        tree.moveChild (2, 1, nullptr);
        // An index of -1 appends; the insertion at 2 then gives c0 c2 inserted c1 c3 appended.
        tree.addChild (juce::ValueTree ("appended"), -1, nullptr);
        tree.addChild (juce::ValueTree ("inserted"), 2, nullptr);
        // Dropping the first and the last leaves c2 inserted c1 c3.
        tree.removeChild (0, nullptr);
        tree.removeChild (tree.getNumChildren() - 1, nullptr); });

    juce::ValueTree wide ("Wide");

    // 300 children, so the indexes used below go past 255.
    for (int i = 0; i < 300; ++i)
        wide.appendChild (juce::ValueTree ("Item", { { "id", "item" + juce::String (i) }, { "value", i } }), nullptr);

    addCase ("child indices above 255", wide, [] (juce::ValueTree& tree, Recorder&)
             {
        tree.getChild (299).setProperty ("value", "last", nullptr);
        // The move only touches indexes 260 to 270, so item256 is still at index 256 in the last
        // two steps.
        tree.moveChild (260, 270, nullptr);
        tree.removeChild (280, nullptr);
        tree.addChild (juce::ValueTree ("Inserted", { { "id", "at 290" } }), 290, nullptr);
        tree.getChild (256).appendChild (juce::ValueTree ("Sub"), nullptr);
        tree.getChild (256).getChild (0).setProperty ("value", -300, nullptr); });

    addCase ("a second full sync replaces the copy", juce::ValueTree ("Root", { { "v", 1 } }, { juce::ValueTree ("old") }), [] (juce::ValueTree& tree, Recorder& recorder)
             {
        // These changes are recorded one by one, and then the second full sync sends the whole new
        // tree.
        tree.removeAllChildren (nullptr);
        tree.setProperty ("v", 2, nullptr);
        tree.appendChild (juce::ValueTree ("new", { { "id", "fresh" } }), nullptr);
        recorder.fullSync();
        // Applied after the resync, so it has to land on the "new" child of the replaced copy.
        tree.getChild (0).setProperty ("value", "after resync", nullptr); });

    // An invalid tree, whose expected result is null.
    addCase ("an empty tree", juce::ValueTree(), [] (juce::ValueTree&, Recorder&) {});
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output path; a usage error returns 2, and a failed write returns
    // 1.
    if (argc != 2)
    {
        std::cerr << "usage: ormalin-record-fixtures OUTPUT.json\n";
        return 2;
    }

    recordCases();

    // A relative output path is resolved against the current directory.
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    // Creates the parent folder so the output can go into a folder that does not exist yet.
    output.getParentDirectory().createDirectory();

    // One case per line, so a change to a fixture shows up as a change to one line.
    const auto json = "{\"cases\":[\n" + cases.joinIntoString (",\n") + "\n]}\n";

    if (! output.replaceWithData (json.toRawUTF8(), json.getNumBytesAsUTF8()))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
