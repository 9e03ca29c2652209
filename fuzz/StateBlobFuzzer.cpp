// The host's state blob: any bytes, and any text as the XML of a well-formed blob, restored into
// the real processor. Nothing may crash, every parameter stays finite, and whatever state the
// processor holds afterwards saves and restores to the same blob.
#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

namespace
{
juce::MemoryBlock saved (OrmalinAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restore (OrmalinAudioProcessor& processor, const juce::MemoryBlock& blob, const char* what)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    FuzzSupport::waitForLoads (processor);
    FuzzSupport::checkParameters (processor, what);
}

// Whatever state the processor holds saves and restores to the same blob.
void checkRoundTrip (OrmalinAudioProcessor& processor)
{
    const auto first = saved (processor);
    restore (processor, first, "restoring a saved state");

    if (const auto second = saved (processor); second != first)
        FuzzSupport::fail ("a saved state does not restore to itself:\n" + first.toString() + "\n---\n" + second.toString());
}

// The framework's binary form of XML text: a magic number, the text's length, the text and a zero.
juce::MemoryBlock blobOfText (const uint8_t* data, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) size + 1);
    out.write (data, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One processor for the run, as a host keeps one and restores into it many times. Each
    // input starts from the tree a restore of the initial state leaves, copied in; that tree's
    // round trip is checked once, here.
    static auto* processor = new OrmalinAudioProcessor();
    static const auto initialTree = []
    {
        restore (*processor, saved (*processor), "the initial state");
        auto tree = processor->getParameterManager().state.createCopy();
        checkRoundTrip (*processor);
        return tree;
    }();
    static auto* watch = new FuzzSupport::TreeWatch (*processor);

    // A tree no input has changed since it was copied in is the initial one still.
    static auto laidOut = false;

    if (! laidOut || watch->changed())
    {
        FuzzSupport::restoreTree (*processor, initialTree);
        FuzzSupport::checkParameters (*processor, "the initial state");
        laidOut = true;
    }

    watch->clear();

    restore (*processor, juce::MemoryBlock (data, size), "restoring the raw bytes");
    restore (*processor, blobOfText (data, size), "restoring the bytes as XML");

    // Most inputs are refused and leave the initial tree untouched, whose round trip is known.
    if (watch->changed())
        checkRoundTrip (*processor);

    return 0;
}
