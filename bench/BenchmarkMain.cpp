// The engine's benchmarks: prints the tables (what the processor costs, many instances, real
// time) and writes the figures as JSON for comparison from run to run. The many-instance and
// real-time tables run twice: on the machine as it is, then with one busy process per core.
//   ormalin_engine_benchmarks [--seconds S] [--instance-seconds S] [--only GROUP] [--machine M] [--results FILE]
// --seconds: each real-time run (default 30); --instance-seconds: each many-instance run
// (default 10); GROUP: throughput, overhead, resample, instances or realtime; M: quiet, busy or
// both (default both).
#include "Benchmarks.h"

#include "support/HostConditions.h"
#include "support/PacedClock.h"

#include <cstdio>
#include <optional>

namespace
{
using namespace Benchmarks;
using EngineAccess::Mode;

// An empty only runs every group. The default, empty results file means no JSON is written.
struct Options
{
    double realtimeSeconds = 30.0, instanceSeconds = 10.0;
    juce::String only, machine { "both" };
    juce::File results;
};

// The figures' keys and headings for the machine as it is and for the busy one.
struct Machine
{
    bool busy = false;

    // Busy runs store their figures under a separate key: for example "instances" becomes
    // "instances_loaded".
    juce::String key (const char* base) const { return juce::String (base) + (busy ? "_loaded" : ""); }
    const char* describe() const { return busy ? "one busy process per core at normal priority" : "the machine as it is"; }
};

// Reads the arguments as flag/value pairs. For example, "--seconds 5 --only realtime" gives argc
// 5, so i takes the values 1 and 3. A trailing flag without a value makes argc even: the loop
// stops before that flag and the final check fails. A non-numeric duration parses as 0 and is
// rejected.
bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--seconds")
            options.realtimeSeconds = value.getDoubleValue();
        else if (key == "--instance-seconds")
            options.instanceSeconds = value.getDoubleValue();
        else if (key == "--only")
            options.only = value;
        else if (key == "--machine")
            options.machine = value;
        else if (key == "--results")
            options.results = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return false;
    }
    return argc % 2 == 1 && options.realtimeSeconds > 0.0 && options.instanceSeconds > 0.0
           && juce::StringArray { "quiet", "busy", "both" }.contains (options.machine);
}

// The parent's var holds the new object, so the returned pointer stays valid as long as the parent
// keeps that property. Calling again with the same key replaces the earlier child.
juce::DynamicObject* object (juce::DynamicObject& parent, const juce::String& key)
{
    auto* child = new juce::DynamicObject();
    parent.setProperty (key, juce::var (child));
    return child;
}

// The worker's scheduling, as the first run that played saw it.
void notePriority (juce::DynamicObject& results, const std::string& priority)
{
    // Only the first non-empty priority is kept; later runs never overwrite it.
    if (! priority.empty() && ! results.hasProperty ("priority"))
        results.setProperty ("priority", juce::String (priority));
}

// The counts go under fixed JSON keys that both the many-instance and the real-time sections use.
juce::var lateFigures (const LateCount& count, double stolenShare)
{
    auto* figures = new juce::DynamicObject();
    figures->setProperty ("late", count.late);
    figures->setProperty ("engine_late", count.engineLate);
    figures->setProperty ("model_overran", count.modelOverran);
    figures->setProperty ("stolen_share", stolenShare);
    return juce::var (figures);
}

void costTable (const Options& options, juce::DynamicObject& results)
{
    // With an empty only, every group is wanted. The early return below keeps the heading from
    // printing when neither cost group is wanted.
    const auto wants = [&] (const char* group) { return options.only.isEmpty() || options.only == group; };
    if (! wants ("throughput") && ! wants ("overhead"))
        return;

    std::printf ("\nWhat the processor costs\n\n| figure | setting | result | goal |\n|---|---|---|---|\n");

    // "throughput" waits inside each block; "throughput_pipelined" lets the audio thread's own
    // work overlap the model's.
    for (const auto& [key, mode] : { std::pair { "throughput", Mode::inBlockWait }, std::pair { "throughput_pipelined", Mode::pipelined } })
    {
        // Leaves the loop over the two modes when only "overhead" was asked for.
        if (! wants ("throughput"))
            break;

        auto* throughput = object (results, key);
        for (const auto blockSize : { 128, 512 })
        {
            // Runs 60 s of audio at each of the two block sizes in the current mode.
            const auto ratio = throughputRatio (exampleModel ("neural_drive"), blockSize, 60.0, mode);
            throughput->setProperty (juce::String (blockSize), ratio);
            std::printf ("| throughput (%s) | offline render, neural_drive, %d samples, 60 s in turns of 0.5 s, median | %.3f of the bare model loop | >= 0.95 |\n",
                         EngineAccess::describe (mode), blockSize, ratio);
            // Flushed after each row so that progress shows during long runs.
            std::fflush (stdout);
        }
    }

    if (wants ("overhead"))
    {
        auto* overhead = object (results, "overhead");
        for (const auto blockSize : { 32, 64 })
        {
            // A fraction of the block's time: stored as the fraction, printed multiplied by 100 as
            // a percentage.
            const auto share = overheadShare (blockSize);
            overhead->setProperty (juce::String (blockSize), share);
            std::printf ("| overhead | processBlock alone, %d samples, 48 kHz, stereo | %.3f %% of the block | <= 1 %% at 64 |\n", blockSize, 100.0 * share);
            std::fflush (stdout);
        }
    }
}

void resampleTable (juce::DynamicObject& results)
{
    auto* resample = object (results, "resample");
    std::printf ("\nResampling: neural_drive declaring 48 kHz, resampled from the host's rate, against the same network at 48 kHz; "
                 "offline, 512-sample host blocks, 10 s, best of 3\n\n");
    std::printf ("| host rate | model alone | with resampling | added | added / model | latency added | goal |\n|---|---|---|---|---|---|---|\n");

    for (const auto hostRate : { 44100.0, 96000.0 })
    {
        // The second model file comes from the benchmark's models folder, given by the
        // ORMALIN_BENCH_MODELS_DIR macro.
        const auto cost = resampleCost (exampleModel ("neural_drive"), ORMALIN_BENCH_MODELS_DIR "/neural_drive_host_rate.pt", hostRate, 512, 10.0);
        auto* figures = new juce::DynamicObject();
        figures->setProperty ("model_share", cost.modelShare);
        figures->setProperty ("resampled_share", cost.resampledShare);
        figures->setProperty ("added_share", cost.addedShare);
        figures->setProperty ("added_over_model", cost.ratio);
        figures->setProperty ("latency_samples", cost.latencySamples);
        // Keys are "44100_to_48000" and "96000_to_48000"; the cast drops the fractional part of
        // the rate.
        resample->setProperty (juce::String ((int) hostRate) + "_to_48000", juce::var (figures));
        std::printf ("| %.1f kHz -> 48 kHz | %.2f %% of a core | %.2f %% | %.2f %% of a core | %.1f %% | %d samples | < 10 %% of the model |\n",
                     hostRate / 1000.0, 100.0 * cost.modelShare, 100.0 * cost.resampledShare, 100.0 * cost.addedShare, 100.0 * cost.ratio,
                     cost.latencySamples);
        std::fflush (stdout);
    }
}

void instancesTable (const Options& options, juce::DynamicObject& results, const Machine& machine)
{
    constexpr int blockSize = 512;

    std::printf ("\nMany instances: neural_drive, %d samples, 48 kHz, one paced host thread, %.0f s each; %s\n\n", blockSize,
                 options.instanceSeconds, machine.describe());
    std::printf ("| section | instances | late blocks | engine-caused | model call overran | CPU per instance | host cycles dropped | host thread woke > %.0f ms late (longest) | CPU time the hypervisor took |\n|---|---|---|---|---|---|---|---|---|\n",
                 1000.0 * PacedClock::wokeLateSeconds);

    // "instances" is the pipelined mode, "instances_wait" the in-block wait.
    for (const auto& [key, mode] : { std::pair { "instances", Mode::pipelined }, std::pair { "instances_wait", Mode::inBlockWait } })
    {
        auto* section = object (results, machine.key (key));

        // Two modes times four instance counts gives eight runs per machine. With the default 10 s
        // each, that is at least 80 s.
        for (const auto instances : { 1, 4, 8, 16 })
        {
            const auto result = runInstances (exampleModel ("neural_drive"), instances, mode, blockSize, options.instanceSeconds);
            // lateFigures returns a var; its object is reached again to add this section's CPU
            // figure.
            auto figures = lateFigures (result.count, result.stolenShare);
            figures.getDynamicObject()->setProperty ("cpu_per_instance", result.cpuPerInstance);
            section->setProperty (juce::String (instances), figures);
            notePriority (results, result.workerPriority);

            std::printf ("| %s (%s) | %d | %d of %d | %d | %d | %.1f %% of a core | %d | %d (%.1f ms) | %.1f %% |\n",
                         machine.key (key).toRawUTF8(), EngineAccess::describe (mode), instances, result.count.late, result.count.blocks,
                         result.count.engineLate, result.count.modelOverran, 100.0 * result.cpuPerInstance, result.droppedCycles,
                         result.lateWakes, 1000.0 * result.longestWakeDelaySeconds, 100.0 * result.stolenShare);
            std::fflush (stdout);
        }
    }
    std::printf ("\nGoals: 16 pipelined instances and 8 with the in-block wait, 0 engine-caused late blocks.\n");
}

void realtimeTable (const Options& options, juce::DynamicObject& results, const Machine& machine)
{
    // "realtime" waits inside each block, "realtime_pipelined" plays the block before's output.
    for (const auto& [key, mode] : { std::pair { "realtime", Mode::inBlockWait }, std::pair { "realtime_pipelined", Mode::pipelined } })
    {
        auto* realtime = object (results, machine.key (key));
        std::printf ("\nReal time (%s): one processor, 128 samples, 48 kHz, paced, %.0f s each; %s\n\n", EngineAccess::describe (mode),
                     options.realtimeSeconds, machine.describe());
        std::printf ("| model load | measured: median (fastest) | late blocks | engine-caused | model call overran | pacing thread woke > %.0f ms late (longest) | CPU time the hypervisor took | inference thread | goal |\n|---|---|---|---|---|---|---|---|---|\n",
                     1000.0 * PacedClock::wokeLateSeconds);

        // Two modes times three loads gives six runs per machine. With the default 30 s each, that
        // is at least 180 s.
        for (const auto load : { 30, 50, 70 })
        {
            // The load is passed as a fraction of the block: for example, 70 becomes 0.7.
            const auto result = runRealtime (load / 100.0, options.realtimeSeconds, mode);
            realtime->setProperty (juce::String (load), lateFigures (result.count, result.stolenShare));
            notePriority (results, result.workerPriority);
            std::printf ("| %d %% of the block | %.0f %% (%.0f %%) | %d of %d | %d | %d | %d (%.1f ms) | %.1f %% | %s | 0 engine-caused up to 70 %% |\n",
                         load, 100.0 * result.measuredLoad, 100.0 * result.fastestLoad, result.count.late, result.count.blocks, result.count.engineLate,
                         result.count.modelOverran, result.lateWakes, 1000.0 * result.longestWakeDelaySeconds, 100.0 * result.stolenShare,
                         result.workerPriority.c_str());
            std::fflush (stdout);
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    // Exit codes: 2 for bad arguments, 1 when the results cannot be written, 0 otherwise.
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: ormalin_engine_benchmarks [--seconds S] [--instance-seconds S] [--only throughput|overhead|resample|instances|realtime] [--machine quiet|busy|both] [--results FILE]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // The reference-counted root collects every table's figures and is written out at the end.
    juce::DynamicObject::Ptr results (new juce::DynamicObject());

    costTable (options, *results);
    if (options.only.isEmpty() || options.only == "resample")
        resampleTable (*results);

    // The quiet pass runs first, then the busy pass.
    for (const auto busy : { false, true })
    {
        // For example, with machine "busy": on the first pass busy is false and ("busy" == "busy")
        // is true, which differs, so the pass is skipped. On the second pass busy is true, so it
        // runs.
        if (options.machine != "both" && (options.machine == "busy") != busy)
            continue;

        const auto wantsInstances = options.only.isEmpty() || options.only == "instances";
        const auto wantsRealtime = options.only.isEmpty() || options.only == "realtime";
        // When only names a cost or resample group, neither pass has anything to run.
        if (! wantsInstances && ! wantsRealtime)
            break;

        const Machine machine { busy };
        // Emplaced only on the busy pass and destroyed at the end of that iteration, so the busy
        // processes last exactly for that pass's tables.
        std::optional<HostConditions::BusyMachine> busyMachine;
        if (busy)
            busyMachine.emplace();

        if (wantsInstances)
            instancesTable (options, *results, machine);
        if (wantsRealtime)
            realtimeTable (options, *results, machine);
    }

    // Printed only when some run recorded a priority.
    if (results->hasProperty ("priority"))
        std::printf ("\nThe inference thread ran at %s; the host threads asked for SCHED_FIFO %d.\n",
                     results->getProperty ("priority").toString().toRawUTF8(), HostConditions::audioThreadPriority);

    // A default File means no --results was given.
    if (options.results != juce::File())
    {
        // A failure here is not checked; it shows up as a failed write just below.
        options.results.getParentDirectory().createDirectory();
        if (! options.results.replaceWithText (juce::JSON::toString (juce::var (results.get())) + "\n"))
        {
            std::fprintf (stderr, "cannot write %s\n", options.results.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("\nFigures written to %s\n", options.results.getFullPathName().toRawUTF8());
    }
    return 0;
}
