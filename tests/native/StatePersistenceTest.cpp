/*
 * Tests saving and restoring the processor's state: one processor writes its tree to a blob,
 * another reads it back, and each test checks whether the blob was accepted and what model loads
 * the restore queued. Helpers build blobs from XML, from text or from raw bytes in the framework's
 * binary wrapping, so that malformed shapes reach setStateInformation directly. Throughout, an
 * accepted blob from savedState shows as p1 reading 0.2 with one load request, and a refused one
 * as p1 at 0.5 with none. Tests that start loads wait for them with waitForLoads before they end.
 */
#include "state/Identifiers.h"
#include "processor/PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace TestSupport;

namespace
{
// Gives one "type id=value" string per child, in tree order, so two trees compare equal only when
// their children agree in order, type, id and value; any other property of a child is left out of
// the comparison.
juce::StringArray describeChildren (const juce::ValueTree& tree)
{
    juce::StringArray children;
    for (const auto& child : tree)
        children.add (child.getType().toString() + " " + child.getProperty ("id").toString() + "=" + child.getProperty ("value").toString());
    return children;
}

// Uses the framework's own copyXmlToBinary, so an edited tree reaches setStateInformation in the
// same wrapping as a real save.
juce::MemoryBlock blobFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

// The framework's wrapping ("VC2!", length, text, zero byte) around any text.
juce::MemoryBlock blobFromText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // The magic value comes first, then the UTF-8 byte count; the trailing zero byte is written
    // but not counted in the length.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The same wrapping around any bytes.
juce::MemoryBlock blobFromBytes (const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length is the raw byte count and the bytes go in unchanged, so sequences that are not
    // valid UTF-8 survive here, which a juce::String could not carry.
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A saved state whose "p1" is 0.2 and whose model is "saved.pt".
juce::MemoryBlock savedState()
{
    // Every other value stays at its default; p1's default of 0.5 is what the refused cases below
    // expect in place of 0.2.
    OrmalinAudioProcessor source;
    source.getParameterManager().setStateValue (ParameterIds::p1, 0.2);
    source.getParameterManager().setStateValue (HiddenParameterIds::modelPath, "saved.pt");
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (StatePersistence, SaveThenRestoreGivesTheSameTreeAndQueuesOneLoadOfTheSavedModel)
{
    // The fixture installed as saved.pt reports 256 samples of latency, which is how the end of
    // the test tells that the restore loaded this file.
    installModel ("delays_256_0", "saved.pt");
    OrmalinAudioProcessor source;
    source.getParameterManager().setStateValue (ParameterIds::p3, 0.75);
    source.getParameterManager().setStateValue (HiddenParameterIds::modelPath, "saved.pt");
    source.getParameterManager().setStateValue (HiddenParameterIds::presetId, "preset-7");
    waitForLoads (source);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    OrmalinAudioProcessor restored;
    // The restore queues its load without waiting for it: loadRequests is already 1 on the next
    // line, while isModelLoading still reads "0".
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    // The source's tree is read through copyState, and the restored one's live tree is compared
    // against it.
    EXPECT_EQ (describeChildren (restored.getParameterManager().state), describeChildren (source.getParameterManager().copyState()));
    EXPECT_EQ (restored.getEngine().getStatus().loadRequests, 1);
    EXPECT_FLOAT_EQ (restored.getParameterManager().getRawParameterValue (ParameterIds::p3)->load(), 0.75f);
    EXPECT_EQ (restored.getParameterManager().getHiddenParameter (HiddenParameterIds::isModelLoading).toString(), "0");

    waitForLoads (restored);
    EXPECT_EQ (restored.getLatencySamples(), 256) << "the saved model was loaded";
}

TEST (StatePersistence, BlobsAreAcceptedOrIgnoredByTheirShape)
{
    const auto good = savedState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (xml, nullptr);

    // Trims children from the end, or appends PARAMX children with ids "extra16", "extra17" and so
    // on. The saved tree has 16 children, so 15 removes a known one (refused) and 17 adds one
    // unknown one (accepted).
    const auto withChildren = [&] (int count)
    {
        juce::XmlElement copy (*xml);
        while (copy.getNumChildElements() > count)
            copy.removeChildElement (copy.getChildElement (copy.getNumChildElements() - 1), true);
        while (copy.getNumChildElements() < count)
            copy.createNewChildElement ("PARAMX")->setAttribute ("id", "extra" + juce::String (copy.getNumChildElements()));
        return blobFromXml (copy);
    };
    const auto withTag = [&] (const juce::String& tag)
    {
        juce::XmlElement copy (*xml);
        copy.setTagName (tag);
        return blobFromXml (copy);
    };
    // Overwrites bytes 4 to 7, the length field after the magic value, and stores it little-endian
    // whatever the machine's byte order.
    const auto withLengthField = [&] (juce::uint32 length)
    {
        auto blob = good;
        juce::ByteOrder::littleEndianInt (blob.begin() + 4);
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (blob.getData()) + 4, &littleEndian, 4);
        return blob;
    };

    // Both parse as the saved state with 16 children, but the parser recurses once per level
    // and expands entities: such blobs are refused before it runs.
    const auto savedText = xml->toString (juce::XmlElement::TextFormat().singleLine());
    // The DOCTYPE has to sit between the XML declaration and the root element, so the text is
    // split where the root tag begins.
    const auto rootStart = savedText.indexOf ("<OrmalinValueTree");
    const auto withDocumentType = blobFromText (savedText.substring (0, rootStart)
                                                + "<!DOCTYPE OrmalinValueTree [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                                + savedText.substring (rootStart));
    // The first "/>" closes the first PARAM child. Replacing it with ">" opens that child, so that
    // `<PARAM id="x" value="1"/>` becomes `<PARAM id="x" value="1"><a>…</a></PARAM>` with 300000
    // nested levels in between.
    const auto firstChildEnd = savedText.indexOf ("/>");
    const auto withDeepChild = blobFromText (savedText.substring (0, firstChildEnd) + ">"
                                             + juce::String::repeatedString ("<a>", 300000)
                                             + juce::String::repeatedString ("</a>", 300000) + "</PARAM>"
                                             + savedText.substring (firstChildEnd + 2));

    // A processing instruction before text inside an element: the framework's parser would
    // step back to it for ever (found by fuzzing).
    const auto withInstruction = blobFromText (savedText.substring (0, firstChildEnd) + "><?pi x?>[</PARAM>"
                                               + savedText.substring (firstChildEnd + 2));

    // Quotes where no attribute is, so that a scan's idea of the tags and the parser's part,
    // before the same instruction (as fuzzing found it).
    const auto withOddQuotes = blobFromText (R"(<?xml version="1.0" encoding="UTF-8"?>
<OrmalinValueTree window_width="1200" window_height="800" failed_model_path="x.pt" >
  <PARAM id="wet_gain" value="0"/>
  <PARAM id="input_gain" value="30"/>
  <PARAMX id="plugin_version" value="9.9.9"/>
  <PARAMX id="sdk_version" value="caf&#<!-- &#128512;"/>
  <PARAMX id="instance_id" value="-1"/>
  <PARAMX id="model_id" value="&quot;7&quot;"/version" value="9.9.9"/>
  <PARAMX i>
  <PARAMX id="is_model_loading" value="1"/>
  <PARAMX id="colour" value="red"><![CDATA[ <a> ]]><!-- note --><?pi x?>[/PARAMX>
</OrmalinValueTree>
)");

    // A character reference cut off at the end of the text: the framework's parser stepped over
    // the end and read past the text (found by fuzzing).
    const auto withCutReference = blobFromText (savedText.substring (0, savedText.lastIndexOf ("/>") + 1) + "&#x");

    // Bytes that are no UTF-8: inside a value of a whole state, and ending a cut-off one (the
    // framework's text steps over a broken sequence, past the end of the text).
    const auto savedBytes = savedText.toStdString();
    // Finds where preset_id's value text starts, so that bytes can be inserted right at the start
    // of that value.
    const std::string presetValue ("id=\"preset_id\" value=\"");
    const auto notUtf8Value = blobFromBytes (std::string (savedBytes).insert (savedBytes.find (presetValue) + presetValue.size(), "\xff\xc3"));
    // Keeps only the first half of the saved text, so the document is cut off, and then ends it
    // with 64 bytes of 0xff.
    const auto notUtf8End = blobFromBytes (savedBytes.substr (0, savedBytes.size() / 2) + std::string (64, '\xff'));

    // A length field that cuts a two-byte character in two: the whole blob is UTF-8, the text
    // the framework takes ends in half a character, and its parser stepped past it (found by
    // fuzzing).
    const auto withAccent = std::string (savedBytes).insert (savedBytes.find (presetValue) + presetValue.size(), "\xc3\xa9");
    auto cutInACharacter = blobFromBytes (withAccent);
    {
        // The é's first byte sits at find(...); a length of that offset plus one takes that byte
        // into the text but leaves out the second one.
        const auto cut = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (withAccent.find ("\xc3\xa9") + 1));
        std::memcpy (static_cast<char*> (cutInACharacter.getData()) + 4, &cut, 4);
    }

    // Each case pairs a blob with whether the processor should take it; the name labels failures
    // through SCOPED_TRACE.
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool accepted;
    };
    // An accepted case restores p1 to 0.2 and queues one load. Besides the intact blob, three
    // cases are accepted: one unknown extra child, a root tag differing only in letter case, and a
    // length field larger than the data.
    const Case cases[] = {
        { "as saved", good, true },
        { "15 children", withChildren (15), false },
        { "17 children, one unknown", withChildren (17), true },
        { "another root tag", withTag ("SomethingElse"), false },
        { "root tag in other letter case", withTag ("ormalinvaluetree"), true },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8), false },
        { "length field 0", withLengthField (0), false },
        { "length field beyond the data", withLengthField ((juce::uint32) good.getSize() * 4), true },
        { "empty", juce::MemoryBlock(), false },
        { "garbage", juce::MemoryBlock ("VC2!\x10\0\0\0<not xml at all", 24), false },
        { "a document type with entities", withDocumentType, false },
        { "an element nested 300000 levels deep", withDeepChild, false },
        { "a processing instruction inside an element", withInstruction, false },
        { "odd quotes before a processing instruction", withOddQuotes, false },
        { "a value that is no UTF-8", notUtf8Value, false },
        { "a cut-off text ending in bytes that are no UTF-8", notUtf8End, false },
        { "a text ending in a cut-off character reference", withCutReference, false },
        { "a length field that cuts a character in two", cutInACharacter, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        OrmalinAudioProcessor processor;

        processor.setStateInformation (testCase.blob.getData(), (int) testCase.blob.getSize());

        const auto p1 = processor.getParameterManager().getRawParameterValue (ParameterIds::p1)->load();
        EXPECT_FLOAT_EQ (p1, testCase.accepted ? 0.2f : 0.5f);
        EXPECT_EQ (processor.getEngine().getStatus().loadRequests, testCase.accepted ? 1 : 0);
        // Accepted or refused, the tree keeps exactly its 16 children afterwards.
        EXPECT_EQ (processor.getParameterManager().state.getNumChildren(), 16);
    }
}

TEST (StatePersistence, ARestoredStateWithNoModelUnloadsTheOnePlaying)
{
    installModel ("delays_256_0", "saved.pt");
    juce::MemoryBlock withModel, withoutModel;
    {
        OrmalinAudioProcessor source;
        // This blob is saved before any model is chosen, so it is the state with no model.
        source.getStateInformation (withoutModel);
        source.getParameterManager().setStateValue (HiddenParameterIds::modelPath, "saved.pt");
        waitForLoads (source);
        source.getStateInformation (withModel);
    }

    OrmalinAudioProcessor processor;
    // The processor is prepared so that a loaded model actually runs and reports its 256-sample
    // latency.
    processor.prepareToPlay (48000.0, 512);
    const auto restore = [&processor] (const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        waitForLoads (processor);
    };

    restore (withModel);
    ASSERT_EQ (processor.getLatencySamples(), 256);

    restore (withoutModel);
    // A restore without a model path has to unload what is playing, so the latency drops back to
    // 0.
    EXPECT_FALSE (processor.getEngine().getStatus().modelLoaded) << "the previous model still plays";
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // The same file again is a new choice, not a duplicate of the load before.
    restore (withModel);
    EXPECT_TRUE (processor.getEngine().getStatus().modelLoaded);
    EXPECT_EQ (processor.getLatencySamples(), 256);
    // Pairs with prepareToPlay above, so nothing is left running when the processor goes away.
    processor.releaseResources();
}

TEST (StatePersistence, OnlyModelPathChangesAndReloadRequestsQueueLoads)
{
    OrmalinAudioProcessor processor;
    // Any property change on this child queues a load, even one as unrelated as "label".
    auto modelPathChild = processor.getParameterManager().state.getChildWithProperty ("id", HiddenParameterIds::modelPath);

    processor.getParameterManager().setStateValue (ParameterIds::p1, 0.3);
    processor.getParameterManager().setStateValue (HiddenParameterIds::presetId, 4);
    // Changes to ordinary controls and to the preset id only mark control changes as pending; none
    // of them counts as a load request.
    EXPECT_EQ (processor.getEngine().getStatus().loadRequests, 0);
    EXPECT_TRUE (processor.hasControlChangesPending());

    modelPathChild.setProperty ("label", "any property of that child", nullptr);
    EXPECT_EQ (processor.getEngine().getStatus().loadRequests, 1);

    chooseModel (processor, "x.pt");
    processor.getParameterManager().state.sendPropertyChangeMessage (StateIds::hostSetStateRequest);
    // The count is 1 from the label change, 2 after chooseModel and 3 after the host's set-state
    // request.
    EXPECT_EQ (processor.getEngine().getStatus().loadRequests, 3);
    waitForLoads (processor);
}

TEST (StatePersistence, ARestoreKeepsTheSavedControlsOfAModelWithDefaults)
{
    installModel ("defaults_five", "kit.pt");
    // Every value here differs from the model's defaults (p1's is 0.1), so a restore that
    // re-applied those defaults would show up as a mismatch.
    const std::pair<juce::String, double> chosen[] = {
        { ParameterIds::p1, 0.9 },      { ParameterIds::p2, 0.8 },      { ParameterIds::p3, 0.05 },        { ParameterIds::p4, 0.6 },
        { ParameterIds::dryGain, 0.7 }, { ParameterIds::wetGain, 0.2 }, { ParameterIds::inputGain, -6.0 }, { ParameterIds::outputGain, 3.0 },
    };

    OrmalinAudioProcessor source;
    chooseModel (source, "kit.pt");
    waitForLoads (source);
    ASSERT_NEAR (source.getParameterManager().getRawParameterValue (ParameterIds::p1)->load(), 0.1f, 1e-5f) << "a choice applies the defaults";
    for (const auto& [id, value] : chosen)
        source.getParameterManager().setStateValue (id, value);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    OrmalinAudioProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    // The check runs after the load completes, so it also proves that finishing the load did not
    // overwrite the restored controls with the model's defaults.
    waitForLoads (restored);

    EXPECT_TRUE (restored.getEngine().getStatus().modelLoaded) << "the saved model was loaded";
    for (const auto& [id, value] : chosen)
        EXPECT_NEAR (restored.getParameterManager().getRawParameterValue (id)->load(), (float) value, 1e-5f) << id;
}

TEST (StatePersistence, ARestoredTreeHasEachChildOnceAndOnlyFiniteValues)
{
    const auto good = savedState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (xml, nullptr);

    const auto edited = [&] (const std::function<void (juce::XmlElement&)>& edit)
    {
        juce::XmlElement copy (*xml);
        edit (copy);
        return blobFromXml (copy);
    };
    // getChildByAttribute returns null when no child has that id, so setValue only works with ids
    // the saved tree contains.
    const auto child = [] (juce::XmlElement& root, const juce::String& id) { return root.getChildByAttribute ("id", id); };
    const auto setValue = [&] (const juce::String& id, const juce::String& value)
    {
        return edited ([&] (juce::XmlElement& root) { child (root, id)->setAttribute ("value", value); });
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool accepted;
        float p1;
    };
    // A duplicate that replaces p2 is refused, while one added alongside leaves p1 at 0.2. A p1
    // that is not finite or not a number is accepted, but p1 falls back to 0.5. A state saved
    // mid-load is accepted, and its loading flag is cleared.
    const Case cases[] = {
        { "p2 replaced by a second p1", edited ([&] (juce::XmlElement& root)
                                               {
                                                   auto* p2 = child (root, ParameterIds::p2);
                                                   p2->setAttribute ("id", ParameterIds::p1);
                                                   p2->setAttribute ("value", "0.9"); }),
          false, 0.5f },
        { "a second p1 added", edited ([&] (juce::XmlElement& root)
                                      {
                                          auto* extra = root.createNewChildElement ("PARAM");
                                          extra->setAttribute ("id", ParameterIds::p1);
                                          extra->setAttribute ("value", "0.9"); }),
          true, 0.2f },
        { "an unknown child", edited ([&] (juce::XmlElement& root) { root.createNewChildElement ("PARAMX")->setAttribute ("id", "colour"); }), true, 0.2f },
        { "a parameter stored as hidden", edited ([&] (juce::XmlElement& root) { child (root, ParameterIds::p1)->setTagName ("PARAMX"); }), false, 0.5f },
        { "p1 nan", setValue (ParameterIds::p1, "nan"), true, 0.5f },
        { "p1 -inf", setValue (ParameterIds::p1, "-inf"), true, 0.5f },
        { "p1 1e999", setValue (ParameterIds::p1, "1e999"), true, 0.5f },
        { "p1 not a number", setValue (ParameterIds::p1, "loud"), true, 0.5f },
        { "saved during a load", setValue (HiddenParameterIds::isModelLoading, "1"), true, 0.2f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        OrmalinAudioProcessor processor;
        processor.setStateInformation (testCase.blob.getData(), (int) testCase.blob.getSize());

        EXPECT_EQ (processor.getEngine().getStatus().loadRequests, testCase.accepted ? 1 : 0);
        EXPECT_FLOAT_EQ (processor.getParameterManager().getRawParameterValue (ParameterIds::p1)->load(), testCase.p1);
        // The loading flag reads "0" right after every restore, whatever the blob said and whether
        // it was accepted or not.
        EXPECT_EQ (processor.getParameterManager().getHiddenParameter (HiddenParameterIds::isModelLoading).toString(), "0");

        // What it saves next comes back whole in a fresh processor.
        juce::MemoryBlock saved;
        // A round trip: whatever state the processor ends up with, its next save must be accepted
        // and give back the same children, so even a repaired or refused blob never leaves behind
        // a state that cannot be restored.
        processor.getStateInformation (saved);
        OrmalinAudioProcessor next;
        next.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (next.getEngine().getStatus().loadRequests, 1) << "the saved state was refused";
        EXPECT_EQ (describeChildren (next.getParameterManager().state), describeChildren (processor.getParameterManager().copyState()));
        waitForLoads (processor);
        waitForLoads (next);
    }
}

TEST (StatePersistence, TheEngineModeIsSavedAndAStateFromBeforeItPlaysWithTheInBlockWait)
{
    OrmalinAudioProcessor source;
    // The mode is a property on the tree's root, not one of its children, and it still goes into
    // the saved blob.
    source.getParameterManager().state.setProperty (StateIds::engineMode, StateIds::engineModeMostInstances, nullptr);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    OrmalinAudioProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (restored.getEngine().getStatus().pipelinedRequested) << "the saved mode comes back";

    const auto older = savedState(); // saved without a mode
    // Restoring a state without the mode onto a processor that had the pipelined mode switches it
    // back off, rather than keeping the previous mode.
    restored.setStateInformation (older.getData(), (int) older.getSize());
    EXPECT_FALSE (restored.getEngine().getStatus().pipelinedRequested) << "a state without the mode waits inside the block";
    pumpMessages (100);
}
