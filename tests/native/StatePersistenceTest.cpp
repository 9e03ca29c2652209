#include "Identifiers.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
juce::StringArray describeChildren (const juce::ValueTree& tree)
{
    juce::StringArray children;
    for (const auto& child : tree)
        children.add (child.getType().toString() + " " + child.getProperty ("id").toString() + "=" + child.getProperty ("value").toString());
    return children;
}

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
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A saved state whose "p1" is 0.2 and whose model is "saved.pt".
juce::MemoryBlock savedState()
{
    OrmalinAudioProcessor source;
    source.parameters.setStateValue (ParameterIds::p1, 0.2);
    source.parameters.setStateValue (HiddenParameterIds::modelPath, "saved.pt");
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (StatePersistence, SaveThenRestoreGivesTheSameTreeAndQueuesOneLoadOfTheSavedModel)
{
    installModel ("delays_256_0", "saved.pt");
    OrmalinAudioProcessor source;
    source.parameters.setStateValue (ParameterIds::p3, 0.75);
    source.parameters.setStateValue (HiddenParameterIds::modelPath, "saved.pt");
    source.parameters.setStateValue (HiddenParameterIds::presetId, "preset-7");
    waitForLoads (source);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    OrmalinAudioProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (describeChildren (restored.parameters.state), describeChildren (source.parameters.copyState()));
    EXPECT_EQ (restored.modelLoadRequests.load(), 1);
    EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue (ParameterIds::p3)->load(), 0.75f);
    EXPECT_EQ (restored.parameters.getHiddenParameter (HiddenParameterIds::isModelLoading).toString(), "0");

    waitForLoads (restored);
    EXPECT_EQ (restored.getLatencySamples(), 256) << "the saved model was loaded";
}

TEST (StatePersistence, BlobsAreAcceptedOrIgnoredByTheirShape)
{
    const auto good = savedState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (xml, nullptr);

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
    const auto withLengthField = [&] (juce::uint32 length)
    {
        auto blob = good;
        juce::ByteOrder::littleEndianInt (blob.begin() + 4);
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (blob.getData()) + 4, &littleEndian, 4);
        return blob;
    };

    // Both parse as the saved state with 15 children, but the parser recurses once per level
    // and expands entities: such blobs are refused before it runs.
    const auto savedText = xml->toString (juce::XmlElement::TextFormat().singleLine());
    const auto rootStart = savedText.indexOf ("<OrmalinValueTree");
    const auto withDocumentType = blobFromText (savedText.substring (0, rootStart)
                                                + "<!DOCTYPE OrmalinValueTree [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                                + savedText.substring (rootStart));
    const auto firstChildEnd = savedText.indexOf ("/>");
    const auto withDeepChild = blobFromText (savedText.substring (0, firstChildEnd) + ">"
                                             + juce::String::repeatedString ("<a>", 300000)
                                             + juce::String::repeatedString ("</a>", 300000) + "</PARAM>"
                                             + savedText.substring (firstChildEnd + 2));

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool accepted;
    };
    const Case cases[] = {
        { "as saved", good, true },
        { "14 children", withChildren (14), false },
        { "16 children", withChildren (16), false },
        { "another root tag", withTag ("SomethingElse"), false },
        { "root tag in other letter case", withTag ("ormalinvaluetree"), true },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8), false },
        { "length field 0", withLengthField (0), false },
        { "length field beyond the data", withLengthField ((juce::uint32) good.getSize() * 4), true },
        { "empty", juce::MemoryBlock(), false },
        { "garbage", juce::MemoryBlock ("VC2!\x10\0\0\0<not xml at all", 24), false },
        { "a document type with entities", withDocumentType, false },
        { "an element nested 300000 levels deep", withDeepChild, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        OrmalinAudioProcessor processor;

        processor.setStateInformation (testCase.blob.getData(), (int) testCase.blob.getSize());

        const auto p1 = processor.parameters.getRawParameterValue (ParameterIds::p1)->load();
        EXPECT_FLOAT_EQ (p1, testCase.accepted ? 0.2f : 0.5f);
        EXPECT_EQ (processor.modelLoadRequests.load(), testCase.accepted ? 1 : 0);
        EXPECT_EQ (processor.parameters.state.getNumChildren(), 15);
    }
}

TEST (StatePersistence, OnlyModelPathChangesAndReloadRequestsQueueLoads)
{
    OrmalinAudioProcessor processor;
    auto modelPathChild = processor.parameters.state.getChildWithProperty ("id", HiddenParameterIds::modelPath);

    processor.parameters.setStateValue (ParameterIds::p1, 0.3);
    processor.parameters.setStateValue (HiddenParameterIds::presetId, 4);
    EXPECT_EQ (processor.modelLoadRequests.load(), 0);
    EXPECT_TRUE (processor.controlsChanged);

    modelPathChild.setProperty ("label", "any property of that child", nullptr);
    EXPECT_EQ (processor.modelLoadRequests.load(), 1);

    chooseModel (processor, "x.pt");
    processor.parameters.state.sendPropertyChangeMessage (StateIds::hostSetStateRequest);
    EXPECT_EQ (processor.modelLoadRequests.load(), 3);
    waitForLoads (processor);
}
