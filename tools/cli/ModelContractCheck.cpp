/*
 * Loads a TorchScript model the way the engine does, calls each contract method once with probe
 * arguments, and records the outcome in a Report. For each method the record says whether it
 * exists, what it returned and why it breaks the contract. If forward worked, the model is then
 * timed at each requested block size. A Caller binds the module to the report's method list: each
 * call appends one Method record, and breach or warn then amend that last record, so they must
 * follow the call they refer to. run fixes the order: settings, the two delays, native rate,
 * reset, defaults, forward, then a final reset that is dropped from the list. contractBroken,
 * toText and toJson only read the finished Report.
 */
#include "ModelContractCheck.h"

#include "engine/ModelContract.h"
#include "engine/ModelEngine.h"
#include "engine/RegularFile.h"
#include "engine/ThreadScheduling.h"
#include "engine/TorchIncludes.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
using Method = ModelContractCheck::Method;

// checkDefaults indexes this by position: entry 0 must answer at least four numbers as a tensor,
// and entries 1 to 4 must each answer one float, giving eight values in all.
const auto& defaultMethodNames = ModelContract::defaultMethods;

// Type and shape as one string, such as "Float [2, 512]" for a float tensor of 2 rows by 512.
// checkForward compares a result against exactly this form.
juce::String describeTensor (const at::Tensor& tensor)
{
    juce::StringArray sizes;
    for (const auto size : tensor.sizes())
        sizes.add (juce::String ((juce::int64) size));
    return juce::String (c10::toString (tensor.scalar_type())) + " [" + sizes.joinIntoString (", ") + "]";
}

// Why a tensor holds no samples the engine could read, or empty when it does. Never throws.
juce::String unreadableTensor (const at::Tensor& tensor)
{
    // The tests run in order and the first that matches names the reason. The try catches
    // accessors that throw on tensors they cannot describe, so the function never throws.
    try
    {
        if (tensor.is_meta())
            return "a meta tensor (no data)";
        if (tensor.layout() != c10::kStrided)
        {
            std::ostringstream layout;
            layout << tensor.layout();
            return "a tensor of layout " + juce::String (layout.str());
        }
        if (! tensor.device().is_cpu())
            return "a tensor on " + juce::String (tensor.device().str());
        if (tensor.is_quantized())
            return "a quantized tensor";
        return {};
    }
    catch (const std::exception&)
    {
        return "a tensor that cannot be inspected";
    }
}

// A script's exception carries its traceback; its last line says what happened.
juce::String lastLineOf (const std::exception& error)
{
    // Trimming first and dropping empty lines keeps a trailing newline from counting as the last
    // line. A message with no text leaves the array empty, and StringArray's operator[] then
    // answers an empty string for index -1.
    auto lines = juce::StringArray::fromLines (juce::String (describeModelError (error).message).trim());
    lines.removeEmptyStrings();
    return lines[lines.size() - 1].trim();
}

// Short decimal text: 0.1, not the float's 0.100000001.
juce::String number (double value)
{
    // Four decimals, then trailing zeros and a bare point are stripped only while a point remains.
    // So 0.1000 becomes 0.1, and 100.0000 becomes 100. and then 100, where the loop stops and the
    // integer's own zeros survive.
    auto text = juce::String (value, 4);
    while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
        text = text.dropLastCharacters (1);
    return text;
}

// Kinds the contract expects print as their value. Any other kind falls back to its tag name,
// which equals the record's type, so toText then shows the type alone.
juce::String describeValue (const c10::IValue& value)
{
    if (value.isTensor())
        return describeTensor (value.toTensor());
    if (value.isInt())
        return juce::String ((juce::int64) value.toInt());
    if (value.isDouble())
        return number (value.toDouble());
    if (value.isNone())
        return "None";
    if (value.isString())
        return juce::String (value.toStringRef()).quoted();
    return juce::String (value.tagKind());
}

// Binds the module being checked to the report's method list. Each call appends exactly one
// record, and breach and warn edit methods.back(), so they apply to the most recent call.
struct Caller
{
    torch::jit::Module& module;
    std::vector<Method>& methods;

    // Calls a method if the model has it and records what came back; nullopt when it is
    // missing or failed.
    std::optional<c10::IValue> call (const juce::String& name, bool required, std::vector<c10::IValue> arguments = {})
    {
        // The record is appended before anything can fail, so a missing or throwing method still
        // leaves its row in the report.
        auto& record = methods.emplace_back();
        record.name = name;
        record.required = required;

        auto method = module.find_method (name.toStdString());
        if (! method.has_value())
        {
            // A missing optional method is no breach: contractBroken counts only records that are
            // required or present and not ok.
            record.problem = required ? "missing" : "missing (optional)";
            return std::nullopt;
        }

        record.present = true;

        try
        {
            // The call runs under inference mode, so no gradient bookkeeping is recorded for its
            // result.
            c10::InferenceMode guard (true);
            auto result = (*method) (std::move (arguments));
            record.type = result.tagKind();
            record.value = describeValue (result);
            // ok is set only after the result has been described without throwing.
            record.ok = true;
            return result;
        }
        catch (const std::exception& error)
        {
            // Only the traceback's last line is kept, so each row of toText stays on one line.
            record.problem = "fails: " + lastLineOf (error);
            return std::nullopt;
        }
    }

    // Turns the last record into a contract breach, even one the call had marked ok. A later
    // breach overwrites an earlier problem text.
    void breach (const juce::String& problem)
    {
        methods.back().ok = false;
        methods.back().problem = problem;
    }

    // Leaves ok as it is: a warning only sets the problem text, which toText shows in parentheses
    // on an ok row.
    void warn (const juce::String& note) { methods.back().problem = note; }

    // Answers 0 when the method is missing, fails or returns a non-integer, so the caller sees 0
    // while the record carries the reason.
    juce::int64 integer (const juce::String& name)
    {
        const auto result = call (name, true);
        if (! result.has_value())
            return 0;
        if (! result->isInt())
        {
            breach ("must return an integer, returns " + juce::String (result->tagKind()));
            return 0;
        }
        // Limited to 2^53, so that sums of two answers stay exact and never overflow.
        constexpr juce::int64 limit = (juce::int64) 1 << 53;
        // jlimit clamps, so an answer of 2^60 reads as 2^53 here, while the record's value text
        // keeps the answer itself.
        return juce::jlimit (-limit, limit, (juce::int64) result->toInt());
    }
};

// Probes forward with silence: a 2-row and a 4-row tensor of zeros, blockSize samples each. None
// passes with a warning. Any other kind, a tensor the engine could not read, or a shape other than
// Float [2, blockSize] is a breach.
void checkForward (Caller& caller, double sampleRate, int blockSize)
{
    const auto result = caller.call (ModelContract::forward, true, { torch::zeros ({ 2, blockSize }), torch::zeros ({ 4, blockSize }) });
    if (! result.has_value())
        return;

    if (result->isNone())
        return caller.warn ("returns None: the engine plays such a block late");
    if (! result->isTensor())
        return caller.breach ("must return a float tensor [2, N] or None, returns " + juce::String (result->tagKind()));

    const auto tensor = result->toTensor();
    if (const auto unreadable = unreadableTensor (tensor); unreadable.isNotEmpty())
        return caller.breach ("must return a float tensor [2, N] or None, returns " + unreadable);

    try
    {
        const auto wanted = "Float [2, " + juce::String (blockSize) + "]";
        // Comparing descriptions checks the dtype and both dimensions at once: for a block of 512,
        // both Double [2, 512] and Float [2, 256] fail here.
        if (describeTensor (tensor) != wanted)
            return caller.breach ("must return " + wanted + " for a block of " + juce::String (blockSize) + " at "
                                  + juce::String (sampleRate) + " Hz, returns " + describeTensor (tensor));
        // all().item<bool>() reads the samples, which is why it sits inside the try. Non-finite
        // samples are only a warning, so forward stays ok and is still timed.
        if (! torch::isfinite (tensor).all().item<bool>())
            caller.warn ("returns NaN or infinity on silence; the engine plays those as 0");
    }
    catch (const std::exception& error)
    {
        caller.breach ("returns a tensor whose samples cannot be read: " + lastLineOf (error));
    }
}

// Optional method. When it is missing or fails, report.nativeSampleRate stays 0, which toText
// reports as the host's rate.
void checkNativeSampleRate (Caller& caller, ModelContractCheck::Report& report)
{
    const auto answer = caller.call (ModelContract::nativeSampleRate, false);
    if (! answer.has_value())
        return;

    if (! answer->isInt())
        return caller.breach ("must return an integer, returns " + juce::String (answer->tagKind()));

    // Stored before validation, so toText can name a rate the engine refuses.
    report.nativeSampleRate = (juce::int64) answer->toInt();
    if (! ModelContract::nativeSampleRateIsValid (report.nativeSampleRate))
        caller.breach (ModelContract::describeInvalidNativeSampleRate (report.nativeSampleRate) + "; the engine refuses this model");
}

// The default methods are all or nothing: if any one exists, every one becomes required, so a
// model with only some of them gets MISSING rows. defaults is overwritten only when all eight
// values were read and finite.
void checkDefaults (Caller& caller, std::vector<float>& defaults)
{
    auto present = 0;
    for (const auto* name : defaultMethodNames)
        present += caller.module.find_method (name).has_value() ? 1 : 0;

    const auto required = present > 0; // all five, or none
    std::vector<float> values;

    if (const auto macros = caller.call (defaultMethodNames[0], required); macros.has_value())
    {
        try
        {
            // The first dimension must hold at least four entries; entries beyond the fourth are
            // ignored.
            if (! macros->isTensor() || macros->toTensor().dim() < 1 || macros->toTensor().size (0) < 4)
                caller.breach ("must return a tensor of at least four numbers");
            else if (const auto unreadable = unreadableTensor (macros->toTensor()); unreadable.isNotEmpty())
                caller.breach ("must return a tensor of at least four numbers, returns " + unreadable);
            else
                for (int64_t i = 0; i < 4; ++i)
                {
                    const auto element = macros->toTensor()[i];
                    // Indexing a 2-D tensor yields a row, so a [4, 3] tensor fails here at element
                    // 0.
                    if (element.numel() != 1)
                    {
                        caller.breach ("element " + juce::String ((int) i) + " is not a single number");
                        break;
                    }
                    values.push_back (element.item<float>());
                    // The break leaves values short of eight, so none of the defaults are kept;
                    // the four float methods below are still called and recorded.
                    if (! std::isfinite (values.back()))
                    {
                        caller.breach ("element " + juce::String ((int) i) + " is " + juce::String (values.back()) + "; the engine does not apply it");
                        break;
                    }
                }
        }
        catch (const std::exception& error)
        {
            caller.breach ("returns a tensor whose numbers cannot be read: " + lastLineOf (error));
        }
    }

    for (size_t i = 1; i < 5; ++i)
    {
        if (const auto value = caller.call (defaultMethodNames[i], required); value.has_value())
        {
            // An integer answer such as 1 is a breach; only a float is accepted.
            if (! value->isDouble())
                caller.breach ("must return a float, returns " + juce::String (value->tagKind()));
            else if (! std::isfinite (value->toDouble()))
                caller.breach ("returns " + juce::String (value->toDouble()) + "; the engine does not apply it");
            else
                values.push_back ((float) value->toDouble());
        }
    }

    // Eight means the four tensor values plus the four floats, all finite. Any breach above leaves
    // fewer, and defaults keeps whatever it held.
    if (values.size() == 8)
        defaults = values;
}

// Measures each forward call's wall time as a fraction of the block's real duration. Three untimed
// warm-up calls come first. Timed calls then run until options.calls are taken or, once at least
// 20 are, the secondsPerSize budget measured from before the warm-ups is spent. An exception
// during the calls returns a Timing with zero calls and fits false.
ModelContractCheck::Timing timeForward (torch::jit::Module& module, const ModelContractCheck::Options& options, int blockSize)
{
    ModelContractCheck::Timing timing;
    timing.blockSize = blockSize;

    // get_method is used without a check because run calls this only after forward answered ok.
    auto forward = module.get_method (ModelContract::forward);
    const std::vector<c10::IValue> arguments { torch::zeros ({ 2, blockSize }), torch::zeros ({ 4, blockSize }) };
    c10::InferenceMode guard (true);

    try
    {
        // Settings are sent again with this block size. Their failure is ignored because run
        // already recorded it; a missing method makes get_method throw, and timing goes ahead
        // anyway.
        module.get_method (ModelContract::setSettings) ({ (int64_t) options.sampleRate, (int64_t) blockSize });
    }
    catch (const std::exception&)
    {
    }

    std::vector<double> seconds;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    try
    {
        for (int warmUp = 0; warmUp < 3; ++warmUp)
            forward (arguments);

        // Worked case: with calls 300 and secondsPerSize 5, a model taking 0.1 s per call spends
        // 0.3 s warming up and stops after about 47 timed calls. The first min(calls, 20) are
        // taken however slow the model is.
        while ((int) seconds.size() < options.calls
               && (seconds.size() < 20 || juce::Time::getMillisecondCounterHiRes() - started < 1000.0 * options.secondsPerSize))
        {
            const auto before = juce::Time::getHighResolutionTicks();
            forward (arguments);
            seconds.push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - before));
        }
    }
    catch (const std::exception&)
    {
        return timing;
    }

    std::sort (seconds.begin(), seconds.end());
    // Dividing by the block's duration makes sizes comparable: at 48000 Hz a 512 block lasts about
    // 10.67 ms, so a call taking 5.33 ms gives 0.5.
    const auto blockSeconds = blockSize / options.sampleRate;
    timing.calls = (int) seconds.size();
    timing.median = seconds[seconds.size() / 2] / blockSeconds;
    // Nearest-rank percentile: with 20 calls, ceil(19.8) - 1 = 19, the slowest; with 250 calls,
    // ceil(247.5) - 1 = 247, the third slowest.
    timing.percentile99 = seconds[(size_t) std::ceil (0.99 * (double) seconds.size()) - 1] / blockSeconds;
    // 0.9 is the budget named in the header: 90 % of a block.
    timing.fits = timing.percentile99 <= 0.9;
    return timing;
}

void prepareTorch()
{
    // The engine's process-wide settings, so the timings are the engine's.
    applyTorchProcessSwitches();
}

// Fills error and answers nullopt on any refusal. The file checks run before prepareTorch, so a
// missing or non-regular file changes no process-wide setting.
std::optional<torch::jit::Module> loadModule (const juce::File& model, juce::String& error)
{
    if (! model.existsAsFile())
    {
        error = "model file not found: " + model.getFullPathName();
        return std::nullopt;
    }

    // Opening a pipe or a device for reading could wait for ever.
    if (const auto refusal = describeNonRegularFile (model.getFullPathName().toStdString()); ! refusal.empty())
    {
        error = juce::String::fromUTF8 (refusal.c_str());
        return std::nullopt;
    }

    prepareTorch();

    try
    {
        auto module = torch::jit::load (model.getFullPathName().toStdString());
        // eval switches modules such as dropout and batch norm to their inference behaviour before
        // anything is called.
        module.eval();
        return module;
    }
    catch (const std::exception& exception)
    {
        error = "cannot load the model " + model.getFullPathName() + ": " + juce::String (describeModelError (exception).message).trim();
        return std::nullopt;
    }
}
} // namespace

// Only loads the model and looks the method up; no model method is called.
juce::Result ModelContractCheck::checkUsable (const juce::File& model)
{
    juce::String error;
    const auto module = loadModule (model, error);

    if (! module.has_value())
        return juce::Result::fail (error);
    if (! module->find_method (ModelContract::forward).has_value())
        return juce::Result::fail ("the model has no \"forward_bt\" method: " + model.getFullPathName());

    return juce::Result::ok();
}

ModelContractCheck::Report ModelContractCheck::run (const juce::File& model, const Options& options)
{
    Report report;
    report.modelPath = model.getFullPathName();
    report.sampleRate = options.sampleRate;

    // Filled before the load, so even a report with a load error carries the priority fields that
    // toJson writes.
    const auto permission = ThreadScheduling::probeRealtimePermission();
    report.realtimeAllowed = permission.allowed;
    report.priorityText = permission.allowed
                              ? "real time allowed (up to priority " + juce::String (permission.maximumPriority)
                                    + "): the inference thread runs one step below the host's audio thread"
                              : "real time " + juce::String (permission.explanation)
                                    + ": the inference thread falls back to a lower nice value or normal priority; "
                                    + ThreadScheduling::howToGrant();

    auto module = loadModule (model, report.loadError);
    if (! module.has_value())
        return report;

    Caller caller { *module, report.methods };
    // The last listed block size configures the contract calls, which is 1024 with the default
    // list. An empty list falls back to 512 and also leaves timings empty.
    const auto blockSize = options.blockSizes.empty() ? 512 : options.blockSizes.back();

    // setSettings is required: a missing or failing method gets its record from call, and a
    // non-integer answer is a breach.
    if (const auto answer = caller.call (ModelContract::setSettings, true, { (int64_t) options.sampleRate, (int64_t) blockSize });
        answer.has_value() && ! answer->isInt())
        caller.breach ("must return an integer, returns " + juce::String (answer->tagKind()));

    // integer answers 0 on failure, so a failed delay method adds nothing to the sums below while
    // its record still breaks the contract.
    report.bufferingDelay = caller.integer (ModelContract::bufferingDelay);
    if (report.bufferingDelay < 0)
        caller.breach ("a delay cannot be negative");

    report.modelDelay = caller.integer (ModelContract::modelDelay);
    if (report.modelDelay < 0)
        caller.breach ("a delay cannot be negative");
    else if (report.bufferingDelay >= 0
             && (report.bufferingDelay > ModelContract::maxLatencySamples
                 || report.modelDelay > ModelContract::maxLatencySamples - report.bufferingDelay))
        caller.breach ("buffering " + juce::String (report.bufferingDelay) + " + model " + juce::String (report.modelDelay)
                       + " samples cannot be aligned: the dry path delays at most "
                       + juce::String (ModelContract::maxLatencySamples) + " samples; the engine refuses this model");

    checkNativeSampleRate (caller, report);
    // Optional: a model without reset gets a "missing (optional)" row and no breach.
    caller.call (ModelContract::reset, false);
    checkDefaults (caller, report.defaults);
    checkForward (caller, options.sampleRate, blockSize);
    caller.call (ModelContract::reset, false);
    report.methods.pop_back(); // the second reset only leaves the model as it found it

    // Timing runs only when forward is ok, which includes forward with a warning. A breach or a
    // missing forward ends the report here.
    const auto forward = std::find_if (report.methods.begin(), report.methods.end(), [] (const Method& m)
                                       { return m.name == ModelContract::forward; });
    if (forward == report.methods.end() || ! forward->ok)
        return report;

    for (const auto size : options.blockSizes)
    {
        report.timings.push_back (timeForward (*module, options, size));
        // The first fitting size in list order is kept; the default list is ascending.
        if (report.smallestRealtimeBlock == 0 && report.timings.back().fits)
            report.smallestRealtimeBlock = size;
    }

    return report;
}

// A method counts against the contract when it is required, or merely present, and not ok.
// Warnings leave ok set, so they never break the contract.
bool ModelContractCheck::Report::contractBroken() const
{
    if (loadError.isNotEmpty())
        return true;

    return std::any_of (methods.begin(), methods.end(), [] (const Method& m)
                        { return (m.required || m.present) && ! m.ok; });
}

juce::String ModelContractCheck::Report::toText() const
{
    juce::String text;
    text << "model: " << modelPath << "\n";

    if (loadError.isNotEmpty())
        return text << "contract: broken\n  " << loadError << "\n";

    text << "methods:\n";
    for (const auto& m : methods)
    {
        // BROKEN means present but failed or breached; MISSING is a required method that is
        // absent, and lower-case missing is an optional one.
        const auto status = m.ok ? "ok" : (m.present ? "BROKEN" : (m.required ? "MISSING" : "missing"));
        text << "  " << m.name.paddedRight (' ', 38) << juce::String (status).paddedRight (' ', 9);
        if (m.ok)
            text << m.type << (m.value != m.type ? " " + m.value : juce::String());
        if (m.problem.isNotEmpty())
            text << (m.ok ? "  (" + m.problem + ")" : m.problem);
        text << "\n";
    }

    const auto latency = bufferingDelay + modelDelay;
    text << "latency: buffering " << bufferingDelay << " + model " << modelDelay << " = " << latency << " samples ("
         << juce::String (1000.0 * latency / sampleRate, 2) << " ms at " << juce::String ((int) sampleRate) << " Hz)\n";

    // 0 is what nativeSampleRate holds when the optional method is missing or failed.
    if (nativeSampleRate == 0)
        text << "sample rate: the host's (the model is told it)\n";
    else if (! ModelContract::nativeSampleRateIsValid (nativeSampleRate))
        text << "sample rate: " << nativeSampleRate << " Hz, which the engine refuses\n";
    else
        text << "sample rate: " << nativeSampleRate << " Hz, its own; the engine resamples from and to the host's\n";

    // Only a full set of eight values is printed; checkDefaults never stores fewer.
    if (defaults.size() == 8)
        text << "defaults: p1 " << number (defaults[0]) << ", p2 " << number (defaults[1]) << ", p3 " << number (defaults[2])
             << ", p4 " << number (defaults[3]) << ", dry " << number (defaults[4]) << ", wet " << number (defaults[5])
             << ", input gain position " << number (defaults[6]) << ", output gain position " << number (defaults[7]) << "\n";
    else
        text << "defaults: none (the parameters keep their values)\n";

    if (! timings.empty())
    {
        text << "forward_bt time per call, as a fraction of the block's duration at " << juce::String ((int) sampleRate) << " Hz:\n"
             << "  block   median      p99   calls\n";
        for (const auto& t : timings)
            text << "  " << juce::String (t.blockSize).paddedLeft (' ', 5) << juce::String (t.median, 3).paddedLeft (' ', 9)
                 << juce::String (t.percentile99, 3).paddedLeft (' ', 9) << juce::String (t.calls).paddedLeft (' ', 8)
                 << (t.fits ? "   fits" : "   too slow") << "\n";
        // smallestRealtimeBlock stays 0 when no timed size fits, which selects the second verdict.
        text << "verdict: "
             << (smallestRealtimeBlock > 0 ? "runs in real time from " + juce::String (smallestRealtimeBlock) + "-sample blocks"
                                           : juce::String ("too slow for real time at every block size tried"))
             << "\n";
    }

    text << "inference thread priority: " << priorityText << "\n";
    text << "contract: " << (contractBroken() ? "broken" : "ok") << "\n";
    return text;
}

juce::String ModelContractCheck::Report::toJson() const
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("model", modelPath);
    // Same test as the text report's last line, so both outputs agree.
    root->setProperty ("contract_ok", ! contractBroken());
    if (loadError.isNotEmpty())
        root->setProperty ("load_error", loadError);

    juce::Array<juce::var> methodList;
    for (const auto& m : methods)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("name", m.name);
        entry->setProperty ("required", m.required);
        entry->setProperty ("present", m.present);
        entry->setProperty ("ok", m.ok);
        entry->setProperty ("type", m.type);
        entry->setProperty ("value", m.value);
        entry->setProperty ("problem", m.problem);
        methodList.add (entry.release());
    }
    root->setProperty ("methods", methodList);
    root->setProperty ("sample_rate", sampleRate);
    root->setProperty ("buffering_delay_samples", bufferingDelay);
    root->setProperty ("model_delay_samples", modelDelay);
    root->setProperty ("latency_samples", bufferingDelay + modelDelay);
    root->setProperty ("native_sample_rate", nativeSampleRate);

    juce::Array<juce::var> defaultList;
    for (const auto value : defaults)
        defaultList.add (value);
    root->setProperty ("defaults", defaultList);

    juce::Array<juce::var> timingList;
    for (const auto& t : timings)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("block_size", t.blockSize);
        entry->setProperty ("calls", t.calls);
        entry->setProperty ("median_fraction", t.median);
        entry->setProperty ("p99_fraction", t.percentile99);
        entry->setProperty ("fits", t.fits);
        timingList.add (entry.release());
    }
    root->setProperty ("timings", timingList);
    root->setProperty ("smallest_realtime_block", smallestRealtimeBlock);
    root->setProperty ("realtime_priority_allowed", realtimeAllowed);
    root->setProperty ("priority", priorityText);
    // The var takes ownership of the released object and reference-counts it.
    return juce::JSON::toString (juce::var (root.release()));
}
