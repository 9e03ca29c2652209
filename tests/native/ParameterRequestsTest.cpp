/*
 * Exercises the page-facing requests of the browser plugin client. init sends parameter metadata
 * at once and the whole tree in the next batch; setParameter and setHiddenParameter change the
 * tree without answering; model_path answers before its tree changes go out. Tree changes reach
 * the page as ValueTreeSynchroniser records batched into later events, and the helpers rebuild a
 * tree from those records for comparison with the processor's state. The hostile cases check that
 * malformed JSON, non-finite numbers and deep nesting leave every parameter as it was.
 */
#include "BrowserIntegration/BrowserMessageCodec.h"
#include "ClientFixture.h"
#include "state/Identifiers.h"
#include "state/LibraryFolders.h"

#include <algorithm>

using tarnwick::BrowserIntegration::BrowserEventRouter;
using tarnwick::BrowserIntegration::BrowserIntegrationPluginClient;
using TestSupport::ClientFixture;

namespace
{
// Expects an array of objects and collects each entry's "id" as text, in array order.
juce::StringArray idsOf (const juce::var& entries)
{
    juce::StringArray ids;
    for (const auto& entry : *entries.getArray())
        ids.add (entry["id"].toString());
    return ids;
}

// Joins the property names of one object in their stored order, so a test checks both which keys
// exist and their order.
juce::String keysOf (const juce::var& entry)
{
    juce::StringArray keys;
    for (const auto& property : entry.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys.joinIntoString (",");
}

// Applies the records in order to the mirror, which is empty by default. The first record must
// therefore describe the whole tree for the result to match.
juce::ValueTree treeFromRecords (const std::vector<juce::MemoryBlock>& records, juce::ValueTree mirror = {})
{
    for (const auto& record : records)
        EXPECT_TRUE (juce::ValueTreeSynchroniser::applyChange (mirror, record.getData(), record.getSize(), nullptr));
    return mirror;
}

// A processor with one parameter of each kind, for the metadata format.
class LayoutProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "layout"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Processing does nothing. This processor exists only to own the parameters that everyKind
    // lays out for the metadata tests.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Adds one parameter of each type, with a label each, in an order that is not sorted by ID. The
// test below expects the metadata ordered by ID, with range and step given only for the int and
// the float.
juce::AudioProcessorValueTreeState::ParameterLayout everyKind()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "steps", 1 }, "Steps", -5, 10, 0, juce::AudioParameterIntAttributes().withLabel ("st")));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false, juce::AudioParameterBoolAttributes().withLabel ("on")));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "soft", "hard" }, 0, juce::AudioParameterChoiceAttributes().withLabel ("m")));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.5f), 0.0f, juce::AudioParameterFloatAttributes().withLabel ("dB")));
    return layout;
}
} // namespace

//==============================================================================
using InitRequest = ClientFixture;

TEST_F (InitRequest, SendsMetadataOfAFreshProcessorThenTheWholeTreeInTheNextBatch)
{
    send ("Plugin::init");
    ASSERT_EQ (page.sent.size(), 1u) << "the metadata goes out at once, the snapshot waits for the batch";
    EXPECT_EQ (page.sent[0]["eventType"].toString(), "Plugin::parameterMetadata");

    // Entries follow the tree's child order: host parameters sorted by ID, then the hidden ones.
    const auto entries = page.sent[0]["data"];
    EXPECT_EQ (idsOf (entries), (juce::StringArray { "bypass", "dry_gain", "input_gain", "output_gain", "p1", "p2", "p3", "p4", "wet_gain", "plugin_version", "sdk_version", "instance_id", "model_id", "preset_id", "model_path", "is_model_loading" }));

    // Float entries carry the single-precision range widened to double: 0.01f is not 0.01.
    const auto& p1 = entries[4];
    EXPECT_EQ (keysOf (p1), "id,type,label,min,max,step");
    EXPECT_EQ (p1["type"].toString(), "float");
    EXPECT_TRUE (p1["label"].isString() && p1["label"].toString().isEmpty());
    EXPECT_EQ ((double) p1["min"], 0.0);
    EXPECT_EQ ((double) p1["max"], 1.0);
    EXPECT_EQ ((double) p1["step"], (double) 0.01f);
    EXPECT_NE ((double) p1["step"], 0.01);
    EXPECT_EQ ((double) entries[2]["min"], -30.0);
    EXPECT_EQ ((double) entries[2]["max"], 30.0);
    // A bool entry carries only id, type and label, with no range.
    EXPECT_EQ (jsonOf (entries[0]), R"({"id": "bypass", "type": "bool", "label": ""})");

    // The hidden entries, indices 9 to 15, carry nothing but their id.
    for (int i = 9; i < 16; ++i)
        EXPECT_EQ (jsonOf (entries[i]), "{\"id\": \"" + entries[i]["id"].toString() + "\"}");

    // The second event is the batch holding the snapshot.
    waitForEvents (2);
    const auto records = recordsOf (page.sent[1]);
    // A single record of type 2, the whole-tree record in ValueTreeSynchroniser's change types.
    ASSERT_EQ (recordTypesOf (page.sent[1]), std::vector<int> { 2 });
    EXPECT_TRUE (treeFromRecords (records).isEquivalentTo (stateTree())) << "the page's copy is the whole state tree";
}

TEST_F (InitRequest, TwoRequestsInOneBatchGiveTwoMetadataEventsAndOneBatchOfTwoSnapshots)
{
    send ("Plugin::init");
    send ("Plugin::init");
    ASSERT_EQ (page.sent.size(), 2u);
    // Two metadata events, then one batch. Each init queues its own whole-tree record, so the
    // batch holds two.
    waitForEvents (3);
    EXPECT_EQ (recordTypesOf (page.sent[2]), (std::vector<int> { 2, 2 }));
}

TEST_F (InitRequest, ListsTheLastTouchedHiddenParameterLast)
{
    // Setting preset_id moves its child last, and the metadata follows the tree's current child
    // order.
    send ("Plugin::setHiddenParameter", R"({"id":"preset_id","value":"12"})");
    send ("Plugin::init");
    ASSERT_FALSE (page.sent.empty());
    EXPECT_EQ (idsOf (page.sent.back()["data"]).joinIntoString (","),
               "bypass,dry_gain,input_gain,output_gain,p1,p2,p3,p4,wet_gain,plugin_version,sdk_version,instance_id,model_id,model_path,is_model_loading,preset_id");
}

TEST (ParameterMetadata, DescribesEveryKindOfParameterAndEveryChild)
{
    LayoutProcessor layoutProcessor;
    // Built directly on the minimal processor with the layout from everyKind, so no
    // plugin-specific parameters are present.
    ParameterManager manager (layoutProcessor, nullptr, "LayoutTree", everyKind());
    manager.addHiddenParameter ("hidden", 1);
    // A PARAMX child without an id property appears as an entry with an empty id.
    manager.state.appendChild (juce::ValueTree ("PARAMX"), nullptr);

    TestSupport::RecordingPage page;
    BrowserEventRouter router (page);
    BrowserIntegrationPluginClient client (router, manager);
    client.sendParameterMetadata();

    ASSERT_EQ (page.sent.size(), 1u);
    // The host parameters appear sorted by ID, unlike the order everyKind added them. The choice
    // entry lists its choices before its label, and the int entry gives its bounds and step as
    // whole numbers.
    const auto expected = juce::JSON::parse (R"([
        {"id":"bypass","type":"bool","label":"on"},
        {"id":"gain","type":"float","label":"dB","min":-12.0,"max":12.0,"step":0.5},
        {"id":"mode","type":"choice","choices":["soft","hard"],"label":"m"},
        {"id":"steps","type":"int","label":"st","min":-5,"max":10,"step":1},
        {"id":"hidden"},
        {"id":""}])");
    EXPECT_EQ (ClientFixture::jsonOf (page.sent[0]["data"]), ClientFixture::jsonOf (expected));
}

TEST (ParameterMetadata, ATreeWithoutChildrenGivesAnEmptyArray)
{
    LayoutProcessor layoutProcessor;
    // An empty layout and no hidden parameters: the event is still sent, carrying an empty data
    // array.
    ParameterManager manager (layoutProcessor, nullptr, "LayoutTree", {});

    TestSupport::RecordingPage page;
    BrowserEventRouter router (page);
    BrowserIntegrationPluginClient client (router, manager);
    client.sendParameterMetadata();

    ASSERT_EQ (page.sent.size(), 1u);
    EXPECT_EQ (ClientFixture::jsonOf (page.sent[0]), R"({"eventType": "Plugin::parameterMetadata", "data": []})");
}

//==============================================================================
using SetParameterRequest = ClientFixture;

TEST_F (SetParameterRequest, TakesNumbersAndTextsInTheParametersOwnRangeAndAnswersNothing)
{
    // Both a number and numeric text are accepted, and each is taken in the parameter's plain
    // range. For example, -12.5 sets input_gain to -12.5, not to a normalised value.
    send ("Plugin::setParameter", R"({"id":"p1","value":0.25})");
    send ("Plugin::setParameter", R"({"id":"input_gain","value":"-12.5"})");

    // setParameter sends no answer event.
    EXPECT_TRUE (page.sent.empty());
    EXPECT_FLOAT_EQ (processor.getParameterManager().getRawParameterValue ("p1")->load(), 0.25f);
    EXPECT_FLOAT_EQ (processor.getParameterManager().getRawParameterValue ("input_gain")->load(), -12.5f);

    waitForEvents (1);
    // Two property records of type 1, one per parameter, arrive in the next batch.
    EXPECT_EQ (recordTypesOf (page.sent[0]), (std::vector<int> { 1, 1 })) << "the page learns the changes from the tree";
}

TEST_F (SetParameterRequest, AnUnknownIdOrAValueThatIsNoNumberTextOrTruthChangesNothing)
{
    // A deep copy is taken first, so the tree after the sends can be compared with the untouched
    // one.
    const auto before = stateTree().createCopy();
    send ("Plugin::setParameter", R"({"id":"nope","value":1})");
    send ("Plugin::setParameter", R"({"value":1})");
    send ("Plugin::setParameter", R"({"id":"p1"})");
    send ("Plugin::setParameter", R"({"id":"p1","value":{"a":1}})");
    send ("Plugin::setParameter", R"({"id":"p1","value":[1]})");
    send ("Plugin::setParameter", R"({"id":"p1","value":null})");
    send ("Plugin::setParameter");
    // Pumps the message loop long enough that any batched records would have arrived.
    TestSupport::pumpMessages (60);

    EXPECT_TRUE (page.sent.empty());
    EXPECT_TRUE (stateTree().isEquivalentTo (before));
}

TEST_F (SetParameterRequest, HostilePageMessagesLeaveEveryParameterAsItWas)
{
    // Wraps 0.5 in depth pairs of brackets; depth 2 gives [[0.5]].
    const auto nested = [] (int depth)
    { return juce::String::repeatedString ("[", depth) + "0.5" + juce::String::repeatedString ("]", depth); };
    // Parses raw text with the same codec the page's messages go through, so parse failures are
    // part of what is checked.
    const auto viaText = [] (const juce::String& json)
    { return tarnwick::BrowserIntegration::BrowserMessageCodec::parseMessage (json); };
    // Builds the message as a var directly, which can carry NaN and infinities that JSON text
    // cannot express.
    const auto setWet = [] (const juce::var& value)
    {
        auto* data = new juce::DynamicObject();
        data->setProperty ("id", "wet_gain");
        data->setProperty ("value", value);
        return event ("Plugin::setParameter", juce::var (data));
    };

    struct Case
    {
        const char* name;
        juce::var message;
    };
    // Each case must leave the three watched parameters finite and the tree unchanged. An "its
    // text" case repeats the value of the case before it as a string.
    const Case cases[] = {
        { "NaN as a number", setWet (std::numeric_limits<double>::quiet_NaN()) },
        { "infinity as a number", setWet (std::numeric_limits<double>::infinity()) },
        { "minus infinity as a number", setWet (-std::numeric_limits<double>::infinity()) },
        { "\"nan\" as text", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"wet_gain","value":"nan"}})") },
        { "\"inf\" as text", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"wet_gain","value":"inf"}})") },
        { "\"-inf\" as text", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"dry_gain","value":"-inf"}})") },
        { "a number too large for a double", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"wet_gain","value":1e999}})") },
        { "its text", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":"-1e999"}})") },
        { "an exponent past int, which must not wrap round to 10", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":1e4294967297}})") },
        { "its text", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":"1e4294967297"}})") },
        { "a minus sign before no digit, which must not run past int64", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":-+444444444444444444444444}})") },
        { "a bare NaN, which is no JSON", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":NaN}})") },
        { "the value nested a million levels deep", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":)" + nested (1000000) + "}}") },
        { "the whole message nested deep", viaText (nested (300000)) },
        { "deep nesting after a double quote inside a single-quoted string", viaText ("['\"', " + nested (300000) + "]") },
        { "an object as the value", setWet (juce::var (new juce::DynamicObject())) },
        { "an array as the value", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":[0.5]}})") },
        { "a number as the id", viaText (R"({"eventType":"Plugin::setParameter","data":{"id":7,"value":0.5}})") },
        { "the data as text", viaText (R"({"eventType":"Plugin::setParameter","data":"p1=0.5"})") },
    };

    const auto before = stateTree().createCopy();
    const auto p1Before = processor.getParameterManager().getRawParameterValue ("p1")->load();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Delivered straight to the page's message entry point, as if the page had sent it.
        page.onMessage (c.message);

        for (const auto* id : { "p1", "wet_gain", "dry_gain" })
            EXPECT_TRUE (std::isfinite (processor.getParameterManager().getRawParameterValue (id)->load())) << id;
        EXPECT_TRUE (stateTree().isEquivalentTo (before)) << stateTree().toXmlString();
    }

    // Compared exactly rather than nearly, since no case should have touched p1 at all.
    EXPECT_EQ (processor.getParameterManager().getRawParameterValue ("p1")->load(), p1Before);
    TestSupport::pumpMessages (60);
    EXPECT_TRUE (page.sent.empty());

    // Brackets inside a text are no nesting, and a huge finite number only reaches the range's top.
    const auto brackets = juce::String::repeatedString ("[{", 5000);
    // The brackets sit inside a JSON string, so they are no nesting. The trailing escapes decode
    // to a backslash, a quote and a closing bracket, which must be stored as they are.
    page.onMessage (viaText (R"({"eventType":"Plugin::setHiddenParameter","data":{"id":"preset_id","value":")" + brackets + R"(\\\"]"}})"));
    EXPECT_EQ (processor.getParameterManager().getHiddenParameter ("preset_id").toString(), brackets + R"(\"])");
    // 1e300 is finite but far above wet_gain's 0 to 1 range, so it is clamped to 1.
    page.onMessage (viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"wet_gain","value":1e300}})"));
    EXPECT_FLOAT_EQ (processor.getParameterManager().getRawParameterValue ("wet_gain")->load(), 1.0f);

    // A whole number past int64 is as large, not wrapped round to a negative one.
    page.onMessage (viaText (R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":18446744073709551615}})"));
    // The unsigned 64-bit maximum reads as a huge positive number and is clamped to p1's top of 1.
    EXPECT_FLOAT_EQ (processor.getParameterManager().getRawParameterValue ("p1")->load(), 1.0f);
}

//==============================================================================
using SetHiddenParameterRequest = ClientFixture;

TEST_F (SetHiddenParameterRequest, StoresTextAndMovesTheChildLast)
{
    // A number is stored as its text, "2", and true as "1". Each request moves its child to the
    // end.
    send ("Plugin::setHiddenParameter", R"({"id":"model_id","value":2})");
    send ("Plugin::setHiddenParameter", R"({"id":"preset_id","value":true})");

    EXPECT_TRUE (page.sent.empty());
    const auto tree = stateTree();
    const auto count = tree.getNumChildren();
    EXPECT_EQ (tree.getChild (count - 2)["id"].toString(), "model_id");
    EXPECT_TRUE (tree.getChild (count - 2)["value"].isString());
    EXPECT_EQ (tree.getChild (count - 2)["value"].toString(), "2");
    EXPECT_EQ (tree.getChild (count - 1)["id"].toString(), "preset_id");
    EXPECT_EQ (tree.getChild (count - 1)["value"].toString(), "1");
}

TEST_F (SetHiddenParameterRequest, TheSameValueStillMovesTheChildAndThePageSeesItRemovedAndAdded)
{
    send ("Plugin::setHiddenParameter", R"({"id":"preset_id","value":5})");
    send ("Plugin::setHiddenParameter", R"({"id":"model_id","value":"7"})");
    // Waits for the first batch, so the next request's records arrive in a batch of their own.
    waitForEvents (1);

    // Text "5" equals the stored value, so no property record goes out. The child is still moved
    // last, which the page sees as a removal then an addition (types 4 and 3).
    send ("Plugin::setHiddenParameter", R"({"id":"preset_id","value":"5"})");
    EXPECT_EQ (stateTree().getChild (stateTree().getNumChildren() - 1)["id"].toString(), "preset_id");
    waitForEvents (2);
    EXPECT_EQ (recordTypesOf (page.sent[1]), (std::vector<int> { 4, 3 })) << "no property record: the value is the same";
}

TEST_F (SetHiddenParameterRequest, TheEngineModeTakesOnlyItsTwoValuesAndKeepsTheChildCount)
{
    // engine_mode is a property on the root, not a child, so the child count must stay the same.
    const auto children = stateTree().getNumChildren();
    // Only the two known mode names are accepted. "fastest" and a number leave the previous value
    // in place.
    const std::pair<const char*, const char*> requests[] = {
        { R"({"id":"engine_mode","value":"most_instances"})", "most_instances" },
        { R"({"id":"engine_mode","value":"fastest"})", "most_instances" },
        { R"({"id":"engine_mode","value":1})", "most_instances" },
        { R"({"id":"engine_mode","value":"lowest_latency"})", "lowest_latency" },
    };

    for (const auto& [request, expected] : requests)
    {
        SCOPED_TRACE (request);
        send ("Plugin::setHiddenParameter", request);
        EXPECT_EQ (stateTree()["engine_mode"].toString(), expected);
        // The engine's pipelined request is true exactly when the mode is most_instances.
        EXPECT_EQ (processor.getEngine().getStatus().pipelinedRequested, juce::String (expected) == "most_instances");
    }

    EXPECT_EQ (stateTree().getNumChildren(), children);
}

TEST_F (SetHiddenParameterRequest, IdsThatAreNoHiddenParameterChangeNothing)
{
    const auto before = stateTree().createCopy();
    send ("Plugin::setHiddenParameter", R"({"id":"nope","value":"x"})");
    // A host parameter ID is refused here; host parameters change only through setParameter.
    send ("Plugin::setHiddenParameter", R"({"id":"p1","value":"0.7"})"); // a host parameter
    send ("Plugin::setHiddenParameter", R"({"value":"x"})");
    send ("Plugin::setHiddenParameter", R"({"id":{"a":1},"value":"x"})");
    TestSupport::pumpMessages (60);

    EXPECT_TRUE (page.sent.empty());
    EXPECT_TRUE (stateTree().isEquivalentTo (before));
}

//==============================================================================
using ModelPathRequest = ClientFixture;

TEST_F (ModelPathRequest, AnswersBeforeTheTreeChangesItCausedReachThePage)
{
    // The answer goes out at once under the uid, even though absent.pt cannot be loaded. The path
    // is still stored and its child moved last.
    send ("Plugin::model_path", R"({"path":"absent.pt","uid":"m1"})");

    ASSERT_EQ (page.sent.size(), 1u);
    EXPECT_EQ (jsonOf (page.sent[0]), jsonOf (event ("Plugin::m1", "set model_path parameter")));
    EXPECT_EQ (stateTree().getChild (stateTree().getNumChildren() - 1)["id"].toString(), "model_path");
    EXPECT_EQ (processor.getParameterManager().getHiddenParameter ("model_path").toString(), "absent.pt");

    waitForEvents (2);
    // The batch holds the property change, the move as a removal plus an addition, and a property
    // removal (type 6) used as a notification.
    EXPECT_EQ (recordTypesOf (page.sent[1]), (std::vector<int> { 1, 4, 3, 6 }));

    // The notification reaches the page as the removal of a property the root never held.
    juce::MemoryOutputStream expected;
    // The expected record is the change type 6, then a 0, then the property name as
    // MemoryOutputStream writes strings.
    expected.writeByte (6);
    expected.writeByte (0);
    expected.writeString ("HOST_SETSTATE_REQUEST");
    EXPECT_EQ (recordsOf (page.sent[1]).back(), expected.getMemoryBlock());
    // Waits for the load this request started to finish before the fixture is torn down.
    TestSupport::waitForLoads (processor);
}

TEST_F (ModelPathRequest, OneChoiceLoadsOnceAndAChangedFileLoadsAgain)
{
    TestSupport::installModel ("identity", "model.pt");
    // Records each value is_model_loading takes, so each "1" marks one load starting.
    TestSupport::StateChangeRecorder loading (processor.getParameterManager().state, HiddenParameterIds::isModelLoading);
    const auto loads = [&] { return (int) std::count (loading.values.begin(), loading.values.end(), juce::String ("1")); };

    // The value change and the reload notification of one request, then the same choice again.
    send ("Plugin::model_path", R"({"path":"model.pt","uid":"a"})");
    // The same path again: this request is answered but starts no second load.
    send ("Plugin::model_path", R"({"path":"model.pt","uid":"b"})");
    ASSERT_GE (page.sent.size(), 2u);
    EXPECT_EQ (page.sent[0]["eventType"].toString(), "Plugin::a");
    EXPECT_EQ (page.sent[1]["eventType"].toString(), "Plugin::b");
    TestSupport::waitForLoads (processor);
    EXPECT_EQ (loads(), 1) << loading.values.joinIntoString (" ");
    // The identity model adds no latency. The delays model installed next reports 256 samples.
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // Another model saved under the same name: choosing it loads it.
    TestSupport::installModel ("delays_256_0", "model.pt");
    // Same path, but the file's content has changed, so this request loads again.
    send ("Plugin::model_path", R"({"path":"model.pt","uid":"c"})");
    TestSupport::waitForLoads (processor);
    EXPECT_EQ (loads(), 2) << loading.values.joinIntoString (" ");
    EXPECT_EQ (processor.getLatencySamples(), 256);
}
