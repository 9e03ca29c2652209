// ormalin-cli as a user runs it: a separate process, its exit status, its messages and its files.
#include "EngineHarness.h"
#include "ExpectedRender.h"
#include "OfflineRenderer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <set>
#include <sys/stat.h>

namespace
{
// What one child process left behind: its status and what it printed.
struct Run
{
    // Stays -1 when the shell cannot be started or the process has not ended within the two-minute
    // wait, so an expectation of 0, 1 or 2 then fails instead of passing.
    int exitCode = -1;
    juce::String output; // standard output and standard error together, unless asked otherwise
};

// Through a shell, which gives a process killed by a signal the status 128 + its number: the
// framework reports such a process as having exited with 0.
Run runCommand (const juce::StringArray& command, int streams)
{
    // The script runs its arguments as one command and exits with that command's status. "sh"
    // fills $0, so the command and its arguments arrive as "$@" unchanged, and paths with spaces
    // are never split or quoted again.
    juce::StringArray shell { "/bin/sh", "-c", "\"$@\"; status=$?; exit $status", "sh" };
    shell.addArray (command);

    juce::ChildProcess process;
    Run run;
    // If the shell cannot be started, the run comes back with no output and status -1.
    if (! process.start (shell, streams))
        return run;

    // Reads until the child closes its output, so the wait below mostly collects the status of a
    // process that has already ended.
    run.output = process.readAllProcessOutput();
    // 120000 ms. A render still running after two minutes leaves exitCode at -1.
    if (process.waitForProcessToFinish (120000))
        run.exitCode = (int) process.getExitCode();
    return run;
}

// By default standard output and standard error are read together, since most messages the tests
// look for are errors.
Run runCli (const juce::StringArray& arguments, int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    // ORMALIN_CLI is the path of the program under test, given by the build. The test's arguments
    // follow it as they are.
    juce::StringArray command { ORMALIN_CLI };
    command.addArray (arguments);
    return runCommand (command, streams);
}

// A render as on a machine that refuses allocations past 3 GB of address space, where what a
// file claims must not turn into an allocation. The sanitizers reserve far more address space for
// themselves: there the limit is left out.
Run runCliWithinThreeGigabytes (const juce::StringArray& arguments)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return runCli (arguments);
#else
    // prlimit sets the address-space limit in bytes for the command after "--" and then runs it.
    // The limit binds the program under test, not the test process.
    juce::StringArray command { "prlimit", "--as=3000000000", "--", ORMALIN_CLI };
    command.addArray (arguments);
    return runCommand (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
#endif
}

// The JSON report is standard output alone: messages on standard error (a debug build of the
// framework prints its version there) are no part of it.
Run runCliForReport (const juce::StringArray& arguments)
{
    return runCli (arguments, juce::ChildProcess::wantStdOut);
}

// One folder per test process, made on the first call and returned on every later one.
// getNonexistentChildFile picks a fresh name, so separate runs never share files. Within a run,
// files keep fixed names: a test that reuses a name replaces the earlier file.
juce::File scratchFolder()
{
    // The function-local static runs the lambda once, even when several threads call at the same
    // time, as the language guarantees.
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ormalin-cli-test", "");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Writes the buffer at the given rate and bit depth into the scratch folder and returns the file.
// The writer owns the stream, and the file is finished when the writer is destroyed on return.
juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 32)
{
    const auto file = scratchFolder().getChildFile (name);
    // A JUCE file output stream opened on an existing file writes at its end. Without this delete,
    // a second write under the same name would append to the old bytes.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// What readWav found. An unreadable file leaves the buffer empty and the rate and bits at 0.
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
};

Audio readWav (const juce::File& file)
{
    Audio audio;
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream (the true argument) and deletes it with itself.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    // A file that is not a readable WAV gives the empty result, so callers' size assertions fail
    // rather than dereference null.
    if (reader == nullptr)
        return audio;
    audio.sampleRate = reader->sampleRate;
    audio.bits = (int) reader->bitsPerSample;
    // The buffer is sized to every channel and frame of the file. The length is cast to int, ample
    // for the test files here, which hold at most 48000 frames.
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Reads from the file's first frame into the whole buffer. The two trues take both the left
    // and right channels of the file.
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

// Runs of spaces become one, so that report lines compare without their column padding.
juce::String collapseSpaces (const juce::String& text)
{
    // Each pass halves every run of spaces. Four spaces become two on the first pass and one on
    // the second, and the loop ends once no two spaces stand together.
    auto result = text;
    while (result.contains ("  "))
        result = result.replace ("  ", " ");
    return result;
}

// Path of a named test model, as TestSupport resolves it.
juce::String fixture (const char* name) { return TestSupport::fixturePath (name); }

// One frame of silence in an extensible 16-bit WAV file of this many channels and no channel
// mask: the reader names each channel (a discrete one past the mask's), more than there are names.
juce::File writeManyChannelWav (const juce::String& name, int channels)
{
    // The fmt body is built on its own first, so its size is known before the chunk header is
    // written.
    juce::MemoryOutputStream format;
    format.writeShort ((short) 0xfffe);
    format.writeShort ((short) channels);
    format.writeInt (48000);
    // Bytes a second: 48000 frames × 2 bytes × channels, which is 28 800 000 for 300 channels and
    // still fits an int.
    format.writeInt (48000 * 2 * channels);
    // Bytes per frame: 2 per channel, 600 for 300 channels.
    format.writeShort ((short) (2 * channels));
    format.writeShort (16);
    format.writeShort (22);
    format.writeShort (16);
    format.writeInt (0); // no channel mask
    const juce::uint8 pcmFormat[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    // The fmt body totals 40 bytes: 24 bytes of fields written above plus these 16.
    format.write (pcmFormat, sizeof (pcmFormat));

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after itself: "WAVE" (4), the fmt header (8), the fmt body,
    // the data header (8) and one frame of 2 bytes per channel. For 300 channels that is 4 + 8 +
    // 40 + 8 + 600 = 660.
    out.writeInt ((int) (4 + 8 + format.getDataSize() + 8 + 2 * (size_t) channels));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt ((int) format.getDataSize());
    out << format.getMemoryBlock();
    out.write ("data", 4);
    // The data chunk holds one frame of 16-bit zeros, 2 bytes per channel.
    out.writeInt (2 * channels);
    out.writeRepeatedByte (0, 2 * (size_t) channels);

    const auto file = scratchFolder().getChildFile (name);
    // replaceWithData replaces any earlier file of that name whole, so no old bytes remain.
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// A 16-bit stereo file at 48 kHz holding `frames` frames of a ramp, whose header claims
// `claimedBytes` of data: a plain WAV (32-bit length) or an RF64 (64-bit length in "ds64").
juce::File writeLyingWav (const juce::String& name, bool rf64, int frames, juce::uint64 claimedBytes)
{
    juce::MemoryOutputStream out;
    // Writes a four-character ID and a 32-bit size. JUCE's writeInt writes little-endian, and the
    // cast keeps the bit pattern, so 0xffffffff goes out as four 0xff bytes.
    const auto chunk = [&out] (const char* id, juce::uint32 size)
    {
        out.write (id, 4);
        out.writeInt ((int) size);
    };

    // For a plain WAV the RIFF size is the claim plus the 36 header bytes after the size field,
    // clamped to 32 bits. A claim of 0x7ffffff0 gives 0x80000014. RF64 puts 0xffffffff here and
    // its real sizes in ds64.
    chunk (rf64 ? "RF64" : "RIFF", rf64 ? 0xffffffffu : (juce::uint32) juce::jmin<juce::uint64> (claimedBytes + 36, 0xffffffffu));
    out.write ("WAVE", 4);
    if (rf64)
    {
        // The ds64 body is 28 bytes: three 64-bit sizes and a 32-bit table count.
        chunk ("ds64", 28);
        out.writeInt64 ((juce::int64) (claimedBytes + 64)); // the RIFF size
        out.writeInt64 ((juce::int64) claimedBytes); // the data size
        // Each frame is 4 bytes (two 16-bit channels), so a claim of 2^60 bytes states 2^58
        // frames.
        out.writeInt64 ((juce::int64) (claimedBytes / 4)); // the frame count
        // The table that may follow ds64 has no entries.
        out.writeInt (0);
    }
    chunk ("fmt ", 16);
    // PCM format code 1, 2 channels, 48000 Hz, 192000 bytes a second, 4-byte frames, 16 bits.
    // These agree with the frames written below.
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);
    // A plain WAV states the claim, truncated to 32 bits, as its data size. RF64 writes the
    // 0xffffffff marker and leaves the size to ds64.
    chunk ("data", rf64 ? 0xffffffffu : (juce::uint32) claimedBytes);
    for (int n = 0; n < frames; ++n)
        for (int channel = 0; channel < 2; ++channel)
            out.writeShort ((short) ((n % 200) * 100 - 10000));

    const auto file = scratchFolder().getChildFile (name);
    // Whatever the header claims, the data the file holds is only the frames written above, 4
    // bytes each.
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// An honest 4800-frame file followed by one more chunk, written by writeChunk; the RIFF size
// covers it, so only the chunk lies.
juce::File writeWavWithTrailingChunk (const juce::String& name, const std::function<void (juce::MemoryOutputStream&)>& writeChunk)
{
    // A claim of 4800 × 4 = 19200 bytes matches the 4800 frames exactly. Header and data agree: 44
    // header bytes + 19200 = 19244 bytes before the extra chunk.
    const auto file = writeLyingWav (name, false, 4800, 4800 * 4);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    {
        // The true argument appends to the loaded bytes. The inner scope ends the stream before
        // the block's size is read below, so the block holds just the file plus the new chunk.
        juce::MemoryOutputStream out (bytes, true);
        writeChunk (out);
    }
    // The RIFF size is the whole file less the 8 bytes of "RIFF" and the size field itself. It is
    // stored little-endian: swapIfBigEndian converts only on big-endian hosts.
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 8);
    // Offset 4 is the RIFF size field, overwritten in place.
    bytes.copyFrom (&riffSize, 4, 4);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A cue list ("LIST" "adtl") that claims 16 KB more than the file holds.
juce::File writeWavWithOverlongCueList (const juce::String& name)
{
    return writeWavWithTrailingChunk (name, [] (juce::MemoryOutputStream& out)
    {
        out.write ("LIST", 4);
        // The list claims 0x4016 bytes, while only 16 follow: "adtl", "labl" and the label's two
        // 32-bit fields.
        out.writeInt (0x4016);
        out.write ("adtl", 4);
        out.write ("labl", 4);
        // The label subchunk claims 9 bytes, and the file ends after the 4 written next.
        out.writeInt (9);
        out.writeInt (1);
    });
}

// A sampler chunk ("smpl") that claims 4 GB and as many loops as its count can say: reading its
// loops must stop where the file does.
juce::File writeWavWithOverlongSamplerChunk (const juce::String& name)
{
    return writeWavWithTrailingChunk (name, [] (juce::MemoryOutputStream& out)
    {
        out.write ("smpl", 4);
        // The chunk claims 0xfffffff0 bytes, far past the end of the file.
        out.writeInt ((int) 0xfffffff0u);
        // Seven zero fields come before the loop count.
        for (int field = 0; field < 7; ++field)
            out.writeInt (0);
        out.writeInt ((int) 0xffffffffu); // loops
        // A zero field, then six fields that make up a single loop record. The file ends after one
        // loop of the four billion claimed.
        out.writeInt (0);
        for (int loopField = 0; loopField < 6; ++loopField)
            out.writeInt (loopField);
    });
}

// A chunk whose fixed fields the reader copies out ("bext", "inst") that claims 4 GB: the reader
// must allocate and read only what the file holds.
juce::File writeWavWithOverlongChunk (const juce::String& name, const char* chunkType)
{
    // chunkType is captured by value. At both call sites it points to a string literal, so it
    // outlives the write.
    return writeWavWithTrailingChunk (name, [chunkType] (juce::MemoryOutputStream& out)
    {
        out.write (chunkType, 4);
        out.writeInt ((int) 0xfffffff0u);
        // Eight 32-bit fields, 32 bytes in all, are every byte of the chunk that the file holds.
        for (int field = 0; field < 8; ++field)
            out.writeInt (field);
    });
}

// An iXML chunk, which the reader parses as XML, whose text is not UTF-8 and ends in a byte
// announcing a character of four bytes: reading it must stop at the end of the text.
juce::File writeWavWithBrokenTextChunk (const juce::String& name)
{
    return writeWavWithTrailingChunk (name, [] (juce::MemoryOutputStream& out)
    {
        out.write ("iXML", 4);
        // The chunk claims 0x7ffffff0 bytes, and only the four bytes below follow.
        out.writeInt (0x7ffffff0);
        out.write ("<a>\xfc", 4);
    });
}

// 24000 frames of stereo noise, half a second at the 48 kHz the tests write it at. It is built
// once and shared by several tests.
const auto stereoNoise = TestSignals::noise (2, 24000);
} // namespace

//==============================================================================
TEST (CliRender, OutputLinesUpWithTheInputExactlyAndKeepLatencyLeavesTheDelay)
{
    // Written as 32-bit stereo at 48 kHz.
    const auto input = writeWav ("noise.wav", stereoNoise, 48000.0);
    // The reference is computed in this process for the command line below: 64 matches the shift
    // checked below, and 1.0 and 0.5 are the --wet and --dry passed.
    const auto expected = ExpectedRender::expectedRender (stereoNoise, 48000.0, 64, 1.0f, 0.5f);

    for (const auto keepLatency : { false, true })
    {
        SCOPED_TRACE (keepLatency ? "--keep-latency" : "latency removed");
        // Both passes use the same output name, so the second render replaces the first.
        const auto output = scratchFolder().getChildFile ("aligned.wav");
        juce::StringArray arguments { "render", input.getFullPathName(), output.getFullPathName(), "--model", fixture ("delaying_64"), "--wet", "1", "--dry", "0.5", "--block", "256", "--quiet" };
        if (keepLatency)
            arguments.add ("--keep-latency");

        const auto run = runCli (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The summary must state the input's 24000 frames in either mode, so removing latency
        // keeps the length.
        EXPECT_TRUE (run.output.contains ("wrote " + output.getFullPathName() + ": " + juce::String (stereoNoise.getNumSamples()) + " frames, 2 channels"))
            << run.output;

        const auto result = readWav (output);
        ASSERT_EQ (result.samples.getNumChannels(), 2);
        ASSERT_EQ (result.samples.getNumSamples(), stereoNoise.getNumSamples());
        EXPECT_EQ (result.sampleRate, 48000.0);
        EXPECT_EQ (result.bits, 32);

        // Without --keep-latency the output leads the reference by 64 frames: output frame n
        // equals reference frame n + 64, and the last 64 output frames go unchecked. With it,
        // every frame is compared at the same index.
        const auto shift = keepLatency ? 0 : 64;
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n + shift < stereoNoise.getNumSamples(); ++n)
                ASSERT_EQ (result.samples.getSample (channel, n), expected.getSample (channel, n + shift)) << "channel " << channel << ", sample " << n;
    }
}

TEST (CliRender, MonoInputGivesMonoOutputAtItsSampleRateAndRendersAreByteIdentical)
{
    const auto mono = TestSignals::noise (1, 30000, 7);
    // Written as 16-bit at 44.1 kHz, so the output must take its rate and depth from the input
    // rather than from fixed values.
    const auto input = writeWav ("mono.wav", mono, 44100.0, 16);
    const auto first = scratchFolder().getChildFile ("mono-1.wav");
    const auto second = scratchFolder().getChildFile ("mono-2.wav");

    // The same input and options render twice into two files, so the runs can be compared byte for
    // byte.
    for (const auto& output : { first, second })
    {
        const auto run = runCli ({ "render", input.getFullPathName(), output.getFullPathName(), "--model", fixture ("offline_slow"), "--block", "100" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    const auto result = readWav (first);
    EXPECT_EQ (result.samples.getNumChannels(), 1);
    EXPECT_EQ (result.samples.getNumSamples(), 30000);
    EXPECT_EQ (result.sampleRate, 44100.0);
    EXPECT_EQ (result.bits, 16);
    // The RMS of samples 20000 to 29999 must exceed half the input's RMS there, so the end of the
    // output carries the signal.
    EXPECT_GT (result.samples.getRMSLevel (0, 20000, 10000), 0.5f * mono.getRMSLevel (0, 20000, 10000));

    juce::MemoryBlock a, b;
    first.loadFileAsData (a);
    second.loadFileAsData (b);
    // The comparison covers header and samples alike, so any difference between the two runs
    // shows.
    EXPECT_TRUE (a == b);
}

TEST (CliRender, ModelDefaultsApplyAndGivenValuesOverrideThem)
{
    // The fixture's defaults: wet 0.5, dry 0, unity gains.
    const auto input = writeWav ("defaults-in.wav", stereoNoise, 48000.0);
    const auto output = scratchFolder().getChildFile ("defaults-out.wav");
    // Renders with the extra options into one shared output file. Returns channel 0's RMS over
    // frames 14400 to 23999 (0.3 s to 0.5 s at 48 kHz) divided by the input's RMS there, well past
    // the start.
    const auto steadyLevel = [&] (const juce::StringArray& extra)
    {
        juce::StringArray arguments { "render", input.getFullPathName(), output.getFullPathName(), "--model", fixture ("half_wet_defaults") };
        arguments.addArray (extra);
        const auto run = runCli (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // An unreadable output yields an empty buffer here, so a failed render also fails the
        // level check.
        return readWav (output).samples.getRMSLevel (0, 14400, 9600) / stereoNoise.getRMSLevel (0, 14400, 9600);
    };

    // No options: the fixture's own wet 0.5 and dry 0 give half the level.
    EXPECT_NEAR (steadyLevel ({}), 0.5f, 0.02f);
    EXPECT_NEAR (steadyLevel ({ "--wet", "1" }), 1.0f, 0.02f);
    // -6.0206 dB is a factor of 10^(-6.0206/20) ≈ 0.5, so full wet with this output gain comes
    // back to half the level.
    EXPECT_NEAR (steadyLevel ({ "--wet", "1", "--output-gain", "-6.0206" }), 0.5f, 0.02f);
}

TEST (CliRender, BadInputGetsAClearMessageAndNoOutput)
{
    const auto input = writeWav ("ok.wav", stereoNoise, 48000.0);
    const auto notAudio = scratchFolder().getChildFile ("not-audio.wav");
    notAudio.replaceWithText ("just text");
    const auto threeChannels = writeWav ("three.wav", TestSignals::noise (3, 4800), 48000.0);
    // 300 channels with no channel mask. The three-channel file above goes through the ordinary
    // writer.
    const auto manyChannels = writeManyChannelWav ("many.wav", 300);
    const auto in = input.getFullPathName();
    const auto model = fixture ("identity");

    // One command line that must fail: a label, the arguments and a fragment of the message it
    // must print.
    struct Case
    {
        const char* name;
        juce::StringArray arguments; // after "render", before the output file
        const char* message;
    };

    // Each case must exit with 1, print its message and leave no output file behind.
    const Case cases[] = {
        { "missing input", { scratchFolder().getChildFile ("nothing.wav").getFullPathName(), "--model", model }, "input file not found" },
        { "input is not audio", { notAudio.getFullPathName(), "--model", model }, "cannot read the input as audio" },
        { "three channels", { threeChannels.getFullPathName(), "--model", model }, "only mono and stereo" },
        { "300 channels without a channel mask", { manyChannels.getFullPathName(), "--model", model }, "the input has 300 channels" },
        { "no model option", { in }, "render needs --model FILE" },
        { "missing model", { in, "--model", scratchFolder().getChildFile ("none.pt").getFullPathName() }, "model file not found" },
        { "model is not a model", { in, "--model", notAudio.getFullPathName() }, "cannot load the model" },
        { "model without forward_bt", { in, "--model", fixture ("no_forward") }, "no \"forward_bt\" method" },
        { "wet out of range", { in, "--model", model, "--wet", "1.5" }, "--wet must be from 0 to 1, not 1.5" },
        { "gain out of range", { in, "--model", model, "--input-gain", "-31" }, "--input-gain must be from -30 to 30" },
        { "not a number", { in, "--model", model, "--p1", "abc" }, "--p1 needs a number, not \"abc\"" },
        { "not finite", { in, "--model", model, "--p2", "nan" }, "--p2 needs a number" },
        { "missing value", { in, "--model", model, "--p3" }, "--p3 needs a value" },
        { "fractional block", { in, "--model", model, "--block", "100.5" }, "--block needs a whole number" },
        { "block too small", { in, "--model", model, "--block", "0" }, "--block must be from 16 to 8192" },
        { "unknown option", { in, "--model", model, "--fast" }, "unknown option --fast" },
        { "plot without a file", { in, "--model", model, "--plot" }, "--plot needs a value" },
        { "plot into a missing folder", { in, "--model", model, "--plot", scratchFolder().getChildFile ("no-such-folder/plot.png").getFullPathName() }, "the plot's folder does not exist" },
        { "plot not a PNG", { in, "--model", model, "--plot", scratchFolder().getChildFile ("plot.jpg").getFullPathName() }, "the plot must be a .png file" },
        { "plot over the input", { in, "--model", model, "--plot", in }, "the plot must not overwrite the input" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = scratchFolder().getChildFile ("should-not-exist.wav");
        auto arguments = juce::StringArray { "render" };
        arguments.addArray (c.arguments);
        // Inserting at index 2 puts the output path after "render" and the first argument. For "no
        // model option" the list becomes: render, input, output.
        arguments.insert (2, output.getFullPathName());

        const auto run = runCli (arguments);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (output.exists());
    }

    // With no arguments at all, the usage text is printed and the status is 1.
    const auto noArguments = runCli ({});
    EXPECT_EQ (noArguments.exitCode, 1);
    EXPECT_TRUE (noArguments.output.contains ("usage:"));

    // Each command lists its own options.
    const auto renderHelp = runCli ({ "render", "--help" });
    EXPECT_EQ (renderHelp.exitCode, 0);
    // Each help text is checked for options that belong to its own command.
    EXPECT_TRUE (renderHelp.output.contains ("--keep-latency") && renderHelp.output.contains ("--output-gain") && renderHelp.output.contains ("--plot FILE.png"))
        << renderHelp.output;
    const auto checkHelp = runCli ({ "check", "-h" });
    EXPECT_EQ (checkHelp.exitCode, 0);
    EXPECT_TRUE (checkHelp.output.contains ("--sample-rate")) << checkHelp.output;
    // An unknown command also exits with 1.
    EXPECT_EQ (runCli ({ "bounce" }).exitCode, 1);
}

TEST (CliRender, AnInputIsReadOnlyAsFarAsTheFileHoldsWhateverItsHeaderClaims)
{
    struct Case
    {
        const char* name;
        juce::File input;
    };
    // Each input holds 4800 frames of the ramp. Only the claims of their headers or trailing
    // chunks differ.
    const Case cases[] = {
        { "WAV claiming 2 GB", writeLyingWav ("wav-2gb.wav", false, 4800, 0x7ffffff0u) },
        { "RF64 claiming an exabyte", writeLyingWav ("rf64-exabyte.wav", true, 4800, (juce::uint64) 1 << 60) },
        { "a cue list claiming more than the file holds", writeWavWithOverlongCueList ("overlong-cue-list.wav") },
        { "a sampler chunk claiming more loops than the file holds", writeWavWithOverlongSamplerChunk ("overlong-sampler-chunk.wav") },
        { "a broadcast chunk claiming 4 GB", writeWavWithOverlongChunk ("overlong-broadcast-chunk.wav", "bext") },
        { "an instrument chunk claiming 4 GB", writeWavWithOverlongChunk ("overlong-instrument-chunk.wav", "inst") },
        { "an XML chunk whose text is not UTF-8", writeWavWithBrokenTextChunk ("broken-text-chunk.wav") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = scratchFolder().getChildFile ("lying-out.wav");
        // Deleted first, so readWav below sees this case's render and not the previous one's.
        output.deleteFile();

        // --wet 0 --dry 1 lets only the dry path reach the output. The 3 GB limit makes a
        // claim-sized allocation fail the run.
        const auto run = runCliWithinThreeGigabytes ({ "render", c.input.getFullPathName(), output.getFullPathName(), "--model", fixture ("identity"), "--wet", "0", "--dry", "1", "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The dry path, past its gain's ramp, carries the file's own samples.
        const auto result = readWav (output);
        // Exactly 4800 frames: reading stops where the data stops.
        ASSERT_EQ (result.samples.getNumSamples(), 4800);
        // Frame 4750 of the ramp holds 5000, which reads as 5000 / 32768 ≈ 0.1526. Channel 1
        // carries the same ramp as channel 0.
        EXPECT_NEAR (result.samples.getSample (1, 4750), (150 * 100 - 10000) / 32768.0f, 1e-4f);
    }

    // Run without the limit and with the model's own mix, the 2 GB case must name the 4800 frames
    // the file really holds.
    EXPECT_TRUE (runCli ({ "render", cases[0].input.getFullPathName(), scratchFolder().getChildFile ("lying-out.wav").getFullPathName(), "--model", fixture ("identity"), "--quiet" })
                     .output.contains ("the file holds 4800"));
}

TEST (CliRender, AModelTheEngineRefusesOrCannotReadFailsOrRendersSilenceWithoutCrashing)
{
    const auto input = writeWav ("short.wav", TestSignals::noise (2, 4800), 48000.0);
    const auto output = scratchFolder().getChildFile ("refused.wav");
    output.deleteFile();

    // The check tests report this fixture's model delay of 1000000000, beyond the 95999 samples
    // the dry path can align. Loading fails with status 1.
    const auto refused = runCli ({ "render", input.getFullPathName(), output.getFullPathName(), "--model", fixture ("latency_1e9"), "--quiet" });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("cannot load the model")) << refused.output;
    EXPECT_TRUE (refused.output.contains ("model delay 1000000000")) << refused.output;
    EXPECT_FALSE (output.exists());

    // Tensors without readable samples are handled like a failed call: the wet path is silent.
    for (const auto* model : { "meta_output", "sparse_output" })
    {
        SCOPED_TRACE (model);
        // --wet 1 --dry 0 means anything in the output comes from the wet path alone.
        const auto run = runCli ({ "render", input.getFullPathName(), output.getFullPathName(), "--model", fixture (model), "--wet", "1", "--dry", "0", "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto result = readWav (output);
        ASSERT_EQ (result.samples.getNumSamples(), 4800);
        // This overload of getMagnitude covers both channels, so 0 means exact silence throughout.
        EXPECT_EQ (result.samples.getMagnitude (0, 4800), 0.0f);
        // Removed so the next model's run cannot pass on this file.
        output.deleteFile();
    }
}

// A model that never answers, in its warm-up or in the middle of the render: the render gives
// up after the stall bound, says why, exits with 1 and leaves no file.
TEST (CliRender, AModelThatHangsFailsTheRenderWithAClearMessageAndNoFile)
{
    // One second of stereo noise, long enough that a stall in mid-render comes after the warm-up.
    const auto input = writeWav ("hang.wav", TestSignals::noise (2, 48000), 48000.0);
    const auto output = scratchFolder().getChildFile ("hung.wav");

    // Two runs: hangs_always alone, and hangs_on_p4 with --p4 set to 1.
    const juce::StringArray runs[] = { { "--model", fixture ("hangs_always") }, { "--model", fixture ("hangs_on_p4"), "--p4", "1" } };

    for (const auto& modelArguments : runs)
    {
        SCOPED_TRACE (modelArguments.joinIntoString (" "));
        // Deleted before each run, so exists() below tells whether this run wrote a file.
        output.deleteFile();
        juce::StringArray arguments { "render", input.getFullPathName(), output.getFullPathName(), "--quiet" };
        arguments.addArray (modelArguments);

        const auto run = runCli (arguments);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains ("the model has not answered for 2 s")) << run.output;
        EXPECT_FALSE (output.exists());
    }
}

TEST (CliRender, RendersSharingAModelsLoadEachGiveWhatARenderOfItsOwnGives)
{
    // As the audio-file fuzz target renders: one load, then files of other rates and channel
    // counts, one with other values (a load of its own). A model of its own rate resamples, so
    // its latency differs with the file's. Each must come out byte for byte as from a load of
    // its own, with the latency its own reports.
    struct Render
    {
        const char* model;
        juce::File input;
        std::map<juce::String, float> values;
    };
    // One SharedLoad serves all six renders in this order. Each render after the first meets a
    // load already used for other rates, channel counts or values, and the last two switch model
    // and host rate.
    const Render renders[] = {
        { "delaying_64", writeWav ("shared-stereo.wav", TestSignals::noise (2, 9000, 4), 48000.0), {} },
        { "delaying_64", writeWav ("shared-mono.wav", TestSignals::noise (1, 7000, 5), 22050.0, 16), {} },
        { "delaying_64", writeWav ("shared-values.wav", TestSignals::noise (1, 7000, 5), 22050.0, 16), { { "wet_gain", 0.25f }, { "dry_gain", 1.0f } } },
        { "delaying_64", writeWav ("shared-stereo-again.wav", TestSignals::noise (2, 9000, 4), 96000.0), {} },
        { "native_48k", writeWav ("shared-native-44.wav", TestSignals::noise (2, 9000, 6), 44100.0), {} },
        { "native_48k", writeWav ("shared-native-96.wav", TestSignals::noise (2, 9000, 6), 96000.0), {} },
    };

    // Renders in this process with a fixed block of 300 and no progress. Returns the bytes written
    // and the latency reported. A null shared pointer gives a load of its own.
    const auto render = [] (const Render& r, const juce::String& outputName, OfflineRenderer::SharedLoad* shared)
    {
        OfflineRenderer::Settings settings;
        settings.input = r.input;
        settings.output = scratchFolder().getChildFile (outputName);
        settings.model = juce::File (fixture (r.model));
        settings.parameterValues = r.values;
        settings.blockSize = 300;
        settings.showProgress = false;
        const auto outcome = OfflineRenderer::render (settings, shared);
        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        juce::MemoryBlock written;
        settings.output.loadFileAsData (written);
        return std::make_pair (written, outcome.latencySamples);
    };

    // Kept for the whole loop, unlike the null passed for each own render.
    OfflineRenderer::SharedLoad shared;

    for (const auto& r : renders)
    {
        SCOPED_TRACE (r.input.getFileName());
        // The own render comes first and the shared one second, into separate files.
        const auto [own, ownLatency] = render (r, "shared-own.wav", nullptr);
        const auto [sharedOutput, sharedLatency] = render (r, "shared-shared.wav", &shared);
        // More than 1000 bytes, so two empty or near-empty files cannot pass as a match.
        EXPECT_GT (own.getSize(), 1000u);
        EXPECT_TRUE (sharedOutput == own);
        // For native_48k, the latency reported differs between the 44.1 kHz and 96 kHz files, and
        // each shared render must give its own render's value.
        EXPECT_EQ (sharedLatency, ownLatency);
    }
}

TEST (CliRender, PlotDrawsTheInputOnTheLeftAndTheOutputOnTheRightInAPngOfTheStatedSize)
{
    // A loud input and a silent output: what the picture shows must differ between the halves.
    const auto input = writeWav ("plot-in.wav", TestSignals::sine (2, 48000, 1000.0, 48000.0, 0.5f), 48000.0);
    const auto output = scratchFolder().getChildFile ("plot-out.wav");
    const auto plot = scratchFolder().getChildFile ("plot.png");
    plot.deleteFile();

    // --wet 0 --dry 0 makes the output silent, while the input is a half-amplitude 1 kHz sine.
    const auto run = runCli ({ "render", input.getFullPathName(), output.getFullPathName(), "--model", fixture ("identity"), "--wet", "0", "--dry", "0", "--quiet", "--plot", plot.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("wrote " + plot.getFullPathName())) << run.output;

    juce::FileInputStream stream (plot);
    // canUnderstand reads the file's opening bytes, so the file must really be a PNG and not just
    // carry the name.
    ASSERT_TRUE (juce::PNGImageFormat().canUnderstand (stream));
    const auto image = juce::ImageFileFormat::loadFrom (plot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 800);

    // Distinct colours over the whole image, and summed brightness for each half.
    std::set<juce::uint32> colours;
    double brightness[2] = {};
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            colours.insert (pixel.getARGB());
            // Columns 0 to 599 add to the left half, 600 to 1199 to the right.
            brightness[x < image.getWidth() / 2 ? 0 : 1] += pixel.getPerceivedBrightness();
        }

    EXPECT_GT (colours.size(), 50u) << "a waveform, a spectrogram and labels, not one flat colour";
    // The left half must be at least 1.5 times brighter, since only the input holds any signal.
    EXPECT_GT (brightness[0], 1.5 * brightness[1]) << "the input's waveform and spectrum on the left, the silent output on the right";
}

//==============================================================================
TEST (CliCheck, ReportsEachMethodTheLatencyAndTheDefaultsOfGoodAndBrokenModels)
{
    // One check run: the fixture, its status (0 when the contract holds, 2 when it is broken) and
    // lines the report must contain.
    struct Case
    {
        const char* fixture;
        int exitCode;
        std::vector<const char*> lines; // each must appear in the report
    };

    // The latency cases bound alignment at 95999 samples: 48000 + 47999 = 95999 passes, 64 + 95936
    // = 96000 fails. 2147483647 + 2147483647 = 4294967294 must be printed in full, and 4294967424
    // is 2^32 + 128.
    const Case cases[] = {
        { "delays_1024_256", 0, { "forward_bt                            ok       Tensor Float [2, 1024]", "latency: buffering 1024 + model 256 = 1280 samples", "defaults: none", "verdict: ", "contract: ok" } },
        { "defaults_five", 0, { "defaults: p1 0.1, p2 0.2, p3 0.3, p4 0.4, dry 0.25, wet 0.75", "contract: ok" } },
        { "no_forward", 2, { "forward_bt                            MISSING  missing", "set_daw_sample_rate_and_buffer_size   MISSING", "reset                                 missing  missing (optional)", "contract: broken" } },
        { "string_delays", 2, { "calc_model_delay_samples              BROKEN   must return an integer, returns String", "forward_bt                            BROKEN   must return a float tensor [2, N] or None, returns GenericList", "contract: broken" } },
        { "defaults_three", 2, { "get_default_param_values              BROKEN   must return a tensor of at least four numbers" } },
        { "defaults_integer_dry", 2, { "get_dry_default_value                 BROKEN   must return a float, returns Int" } },
        { "throwing", 2, { "forward_bt BROKEN fails: builtins.RuntimeError: forward_bt always fails", "reset BROKEN fails:" } },
        { "left_row_only", 2, { "must return Float [2, 1024] for a block of 1024 at 48000 Hz, returns Float [1024]" } },
        { "meta_output", 2, { "forward_bt BROKEN must return a float tensor [2, N] or None, returns a meta tensor (no data)", "get_default_param_values BROKEN must return a tensor of at least four numbers, returns a meta tensor (no data)", "contract: broken" } },
        { "sparse_output", 2, { "forward_bt BROKEN must return a float tensor [2, N] or None, returns a tensor of layout Sparse", "get_default_param_values BROKEN must return a tensor of at least four numbers, returns a tensor of layout Sparse" } },
        { "defaults_not_finite", 2, { "get_default_param_values BROKEN element 1 is nan; the engine does not apply it", "get_dry_default_value BROKEN returns nan; the engine does not apply it", "get_wet_default_value BROKEN returns inf; the engine does not apply it", "get_output_gain_default_value BROKEN returns -inf" } },
        { "latency_1e9", 2, { "calc_model_delay_samples BROKEN buffering 0 + model 1000000000 samples cannot be aligned: the dry path delays at most 95999 samples", "latency: buffering 0 + model 1000000000 = 1000000000 samples", "contract: broken" } },
        { "latency_sum_overflows", 2, { "buffering 2147483647 + model 2147483647 samples cannot be aligned", "= 4294967294 samples" } },
        { "latency_beyond_32_bits", 2, { "buffering 0 + model 4294967424 samples cannot be aligned" } },
        { "latency_96000", 2, { "buffering 64 + model 95936 samples cannot be aligned" } },
        { "latency_95999", 0, { "latency: buffering 48000 + model 47999 = 95999 samples", "contract: ok" } },
        { "native_48k", 0, { "get_native_sample_rate ok Int 48000", "sample rate: 48000 Hz, its own; the engine resamples", "contract: ok" } },
        { "native_host_rate", 0, { "get_native_sample_rate ok Int 0", "sample rate: the host's", "contract: ok" } },
        { "identity", 0, { "get_native_sample_rate missing missing (optional)", "sample rate: the host's", "contract: ok" } },
        { "native_absurd_high", 2, { "get_native_sample_rate BROKEN the model declares a sample rate of 1000000 Hz; it must be 0 (the host's rate) or 8000 to 384000 Hz", "sample rate: 1000000 Hz, which the engine refuses", "contract: broken" } },
        { "native_absurd_low", 2, { "a sample rate of 4000 Hz", "contract: broken" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        const auto run = runCli ({ "check", fixture (c.fixture), "--calls", "20" });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        // Both sides are collapsed, so the column padding in these lines need not match the
        // report's.
        for (const auto* line : c.lines)
            EXPECT_TRUE (collapseSpaces (run.output).contains (collapseSpaces (line))) << "missing: " << line << "\n"
                                                                                       << run.output;
    }
}

TEST (CliCheck, UnreadableModelsAndBadOptionsFail)
{
    const auto notAModel = scratchFolder().getChildFile ("not-a-model.pt");
    notAModel.replaceWithText ("text");

    const auto unreadable = runCli ({ "check", notAModel.getFullPathName() });
    // A file that does not load as a model, or a path with no file, is reported with status 2. A
    // missing path argument or a sample rate that is not a number is a usage error with status 1.
    EXPECT_EQ (unreadable.exitCode, 2);
    EXPECT_TRUE (unreadable.output.contains ("cannot load the model")) << unreadable.output;

    EXPECT_EQ (runCli ({ "check", scratchFolder().getChildFile ("none.pt").getFullPathName() }).exitCode, 2);
    EXPECT_EQ (runCli ({ "check" }).exitCode, 1);
    EXPECT_EQ (runCli ({ "check", fixture ("identity"), "--sample-rate", "fast" }).exitCode, 1);
}

TEST (CliCheck, JsonReportCarriesTheSameFacts)
{
    // Three models, each broken in its own way: non-finite defaults, a latency that cannot be
    // aligned, and meta tensors.
    for (const auto* model : { "defaults_not_finite", "latency_1e9", "meta_output" })
    {
        SCOPED_TRACE (model);
        const auto broken = runCliForReport ({ "check", fixture (model), "--json", "--calls", "20" });
        EXPECT_EQ (broken.exitCode, 2) << broken.output;
        const auto report = juce::JSON::parse (broken.output);
        EXPECT_FALSE ((bool) report["contract_ok"]) << broken.output;
        // Output that is not the report (a crash message, say) fails here rather than crashing.
        ASSERT_TRUE (report["methods"].isArray()) << broken.output;
        juce::StringArray problems;
        for (const auto& method : *report["methods"].getArray())
            problems.add (method["problem"].toString());
        const auto text = problems.joinIntoString ("\n");
        // Any one of the phrases suffices, since each model shows just one of these faults.
        EXPECT_TRUE (text.contains ("the engine does not apply it") || text.contains ("cannot be aligned") || text.contains ("meta tensor")) << broken.output;
    }

    // The --sample-rate given must come back in the report as sample_rate.
    const auto run = runCliForReport ({ "check", fixture ("defaults_five"), "--json", "--calls", "20", "--sample-rate", "44100" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto report = juce::JSON::parse (run.output);
    EXPECT_TRUE ((bool) report["contract_ok"]);
    EXPECT_EQ ((double) report["sample_rate"], 44100.0);
    // Eight default values. The first is p1's 0.1, as the text report gives it.
    ASSERT_EQ (report["defaults"].size(), 8);
    EXPECT_NEAR ((double) report["defaults"][0], 0.1, 1e-6);
    // Five timing entries, the first for a block of 64 frames.
    ASSERT_EQ (report["timings"].size(), 5);
    EXPECT_EQ ((int) report["timings"][0]["block_size"], 64);
    EXPECT_GT ((double) report["timings"][0]["median_fraction"], 0.0);
    EXPECT_TRUE (report.hasProperty ("smallest_realtime_block"));
}

TEST (CliCheck, AModelWithAFixedCostPerCallFitsOnlyFromLargerBlocks)
{
    // The same work on every call: the share of the block shrinks as the block grows, by the
    // ratio of the block sizes, whatever the machine's speed. How large the share is at any one
    // size is the machine's business, so the verdicts are checked against the shares reported.
    const auto run = runCliForReport ({ "check", fixture ("cost_per_call"), "--json", "--calls", "40" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto report = juce::JSON::parse (run.output);
    const auto* timings = report["timings"].getArray();
    ASSERT_NE (timings, nullptr) << run.output;
    ASSERT_EQ (timings->size(), 5) << run.output;

    // The first and last entries, for blocks of 64 and 1024 frames.
    const auto& smallest = timings->getReference (0);
    const auto& largest = timings->getReference (4);
    ASSERT_EQ ((int) smallest["block_size"], 64);
    ASSERT_EQ ((int) largest["block_size"], 1024);
    // 16 x the block: about 1/16 of the share. Medians, with a wide margin for a busy machine.
    EXPECT_GT ((double) smallest["median_fraction"], 4.0 * (double) largest["median_fraction"]) << run.output;

    // The first block size, in report order, that fits. It stays 0 when none fits, and the report
    // must then give 0 as well.
    auto expectedSmallest = 0;
    for (const auto& timing : *timings)
    {
        // A block size fits exactly when its p99_fraction is at most 0.9. For example, 0.95 must
        // be reported as not fitting.
        EXPECT_EQ ((bool) timing["fits"], (double) timing["p99_fraction"] <= 0.9) << run.output;
        if (expectedSmallest == 0 && (bool) timing["fits"])
            expectedSmallest = (int) timing["block_size"];
    }
    EXPECT_EQ ((int) report["smallest_realtime_block"], expectedSmallest) << run.output;
}

//==============================================================================
TEST (ExampleModels, EachPassesCheckAndRendersATestSignalWithoutNaN)
{
    // One second of a 220 Hz sine at amplitude 0.8, in stereo at 48 kHz.
    const auto input = writeWav ("examples-in.wav", TestSignals::sine (2, 48000, 220.0, 48000.0, 0.8f), 48000.0);

    for (const auto* name : { "passthrough", "saturator", "tremolo", "neural_drive" })
    {
        SCOPED_TRACE (name);
        // ORMALIN_EXAMPLE_MODELS_DIR comes from the build. Each example is a .pt file with a .json
        // file of the same name beside it.
        const auto model = juce::File (ORMALIN_EXAMPLE_MODELS_DIR).getChildFile (juce::String (name) + ".pt");
        ASSERT_TRUE (model.existsAsFile());
        EXPECT_TRUE (model.withFileExtension ("json").existsAsFile());

        const auto check = runCli ({ "check", model.getFullPathName(), "--calls", "20" });
        EXPECT_EQ (check.exitCode, 0) << check.output;
        EXPECT_TRUE (check.output.contains ("contract: ok")) << check.output;

        const auto output = scratchFolder().getChildFile (juce::String (name) + ".wav");
        // Rendered with the model's own defaults, with no mix options.
        const auto render = runCli ({ "render", input.getFullPathName(), output.getFullPathName(), "--model", model.getFullPathName() });
        ASSERT_EQ (render.exitCode, 0) << render.output;

        const auto result = readWav (output);
        ASSERT_EQ (result.samples.getNumSamples(), 48000);
        // finite stays true only while every sample of both channels is finite. Once it is false,
        // && skips the remaining isfinite calls.
        auto finite = true;
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < 48000; ++n)
                finite = finite && std::isfinite (result.samples.getSample (channel, n));
        EXPECT_TRUE (finite);
        // Channel 0's RMS over the second half (frames 24000 to 47999) must exceed 0.01.
        EXPECT_GT (result.samples.getRMSLevel (0, 24000, 24000), 0.01f) << "the model plays something";
    }
}

TEST (ExampleModels, ThePassThroughPlaysTheInputFromItsFirstSample)
{
    const auto signal = TestSignals::noise (2, 24000, 3);
    const auto input = writeWav ("passthrough-in.wav", signal, 48000.0);
    const auto output = scratchFolder().getChildFile ("passthrough-out.wav");
    const auto model = juce::File (ORMALIN_EXAMPLE_MODELS_DIR).getChildFile ("passthrough.pt");

    const auto run = runCli ({ "render", input.getFullPathName(), output.getFullPathName(), "--model", model.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Its defaults are all wet, no dry: the input through the wet path's high-pass, nothing lost,
    // nothing shifted, no fade at the start.
    const auto result = readWav (output);
    // The reference with latency 0, wet 1 and dry 0, the defaults named above.
    const auto expected = ExpectedRender::expectedRender (signal, 48000.0, 0, 1.0f, 0.0f);
    ASSERT_EQ (result.samples.getNumSamples(), signal.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
    {
        // The first sample must lie within 1e-3 of the input's, so the output starts without a
        // fade-in.
        EXPECT_NEAR (result.samples.getSample (channel, 0), signal.getSample (channel, 0), 1.0e-3f);
        for (int n = 0; n < signal.getNumSamples(); ++n)
        {
            // An exact match to the reference, and within 0.01 of the raw input, so the high-pass
            // takes little from this noise.
            ASSERT_EQ (result.samples.getSample (channel, n), expected.getSample (channel, n)) << "channel " << channel << ", sample " << n;
            ASSERT_NEAR (result.samples.getSample (channel, n), signal.getSample (channel, n), 0.01f) << "channel " << channel << ", sample " << n;
        }
    }
}

// A pipe, a device or a folder given as the model or the input ends the command at once with a
// clear message, instead of waiting for ever on a read.
TEST (CliRender, PathsToAnythingButARegularFileEndAtOnce)
{
    // Deleted first, since mkfifo fails on a path that already exists.
    const auto pipe = scratchFolder().getChildFile ("pipe.wav");
    pipe.deleteFile();
    // A FIFO readable and writable by its owner. The assertion stops the test without one, since
    // several cases below need it.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto input = writeWav ("regular-input.wav", TestSignals::noise (2, 4800), 48000.0);
    const auto output = scratchFolder().getChildFile ("never-written.wav");

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };
    // render ends with 1 and check with 2 on these paths. The folder case names no message, so
    // only its status and the missing output are checked.
    const Case cases[] = {
        { "render, the model a pipe", { "render", input.getFullPathName(), output.getFullPathName(), "--model", pipe.getFullPathName(), "--quiet" }, 1, "a named pipe" },
        { "render, the model a device", { "render", input.getFullPathName(), output.getFullPathName(), "--model", "/dev/zero", "--quiet" }, 1, "a device" },
        { "render, the model a folder", { "render", input.getFullPathName(), output.getFullPathName(), "--model", scratchFolder().getFullPathName(), "--quiet" }, 1, "" },
        { "render, the input a pipe", { "render", pipe.getFullPathName(), output.getFullPathName(), "--model", fixture ("identity"), "--quiet" }, 1, "a named pipe" },
        { "check, a pipe", { "check", pipe.getFullPathName() }, 2, "a named pipe" },
        { "check, a device", { "check", "/dev/zero" }, 2, "a device" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runCli (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        // No case may create the output, whatever its status.
        EXPECT_FALSE (output.exists());
    }
}
