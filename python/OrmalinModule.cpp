// The Python module `ormalin`: the offline session that `ormalin-cli render` runs, on NumPy
// arrays, and the model check that `ormalin-cli check` prints, as a dict.
#include "ModelContractCheck.h"
#include "OfflineSession.h"
#include "engine/ModelEngine.h"
#include "processor/ModelLoadAlert.h"
#include "state/ParameterTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace
{
//==============================================================================
// The processor posts work to a JUCE message thread. Python has none, so the module runs one of
// its own for the life of the process. It is never stopped: an effect may be released during the
// interpreter's shutdown and still needs it then.
void startMessageThread()
{
    // The thread is started once per process, however many effects or checks ask for it and from
    // however many Python threads.
    static std::once_flag once;
    std::call_once (once, []
    {
        // These live on the calling thread's stack and the new thread captures them by reference;
        // they only carry the one signal that the message manager is ready.
        std::mutex lock;
        std::condition_variable started;
        bool running = false;

        std::thread ([&]
        {
            // GUI support is initialised and this thread is made the message thread before the
            // caller is released, so nothing can post work before a message thread exists.
            juce::initialiseJuce_GUI();
            auto* messageManager = juce::MessageManager::getInstance();
            messageManager->setCurrentThreadAsMessageThread();
            // No alert windows in a Python process: failures come back as exceptions, and the
            // engine's log file keeps every message.
            ModelLoadAlert::setPresenter ([] (const juce::String&, const juce::String&) {});
            {
                const std::lock_guard<std::mutex> guard (lock);
                running = true;
            }
            started.notify_one();
            // The dispatch loop does not return, and the thread is detached, so nothing ever joins
            // it.
            messageManager->runDispatchLoop();
        }).detach();

        std::unique_lock<std::mutex> guard (lock);
        // The predicate makes the wait correct whether the notify comes before the wait begins or
        // a wakeup is spurious.
        started.wait (guard, [&running] { return running; });
    });
}

//==============================================================================
// Plain references, kept for the life of the process: a py::object would be released by a static
// destructor after the interpreter has gone.
PyObject* errorType = nullptr;   // ormalin.Error
PyObject* stalledType = nullptr; // ormalin.StalledError

// The Python error is set first, so pybind11 passes that exception on to Python as it stands
// instead of translating a C++ exception.
[[noreturn]] void throwPython (PyObject* type, const juce::String& message)
{
    PyErr_SetString (type, message.toRawUTF8());
    throw py::error_already_set();
}

juce::File fileFrom (const py::object& path)
{
    // os.fspath accepts a str or any path-like object. getChildFile resolves a relative path
    // against the working directory and takes an absolute one as it is.
    const auto text = py::module_::import ("os").attr ("fspath") (path).cast<std::string>();
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text.c_str()));
}

// The keyword of each parameter, in the table's order.
const char* keywordOf (const ParameterDefinition& parameter)
{
    const juce::String flag (parameter.commandLineFlag);
    // The two gains get keywords that carry their unit. Every other parameter's keyword is its
    // flag without the leading dashes.
    if (flag == "--input-gain")
        return "input_gain_db";
    if (flag == "--output-gain")
        return "output_gain_db";
    return parameter.commandLineFlag + 2; // --p1 -> p1, --wet -> wet
}

// The values given (not None), checked against the parameters' ranges as the command line does.
std::map<juce::String, float> valuesFrom (const py::dict& given)
{
    std::map<juce::String, float> values;

    for (const auto& parameter : parameterTable())
    {
        const auto keyword = keywordOf (parameter);
        // A missing or None keyword leaves the parameter out of the map altogether.
        if (! given.contains (keyword) || given[keyword].is_none())
            continue;

        const py::object givenValue = given[keyword];
        // Floats, ints and anything with __float__ pass. Because bool is an int subclass in
        // Python, True is taken as 1.
        if (! py::isinstance<py::float_> (givenValue) && ! py::isinstance<py::int_> (givenValue)
            && ! py::hasattr (givenValue, "__float__"))
            throw py::type_error (std::string (keyword) + " must be a number, not " + py::str (givenValue.get_type().attr ("__name__")).cast<std::string>());
        const auto value = givenValue.cast<double>();
        // The test is written negated so that NaN, which fails both comparisons, is refused. For
        // example, wet=1.5 on a 0 to 1 range raises "wet must be from 0 to 1, not 1.5".
        if (! (value >= parameter.minimum && value <= parameter.maximum))
            throw py::value_error ((juce::String (keyword) + " must be from " + juce::String (parameter.minimum) + " to "
                                    + juce::String (parameter.maximum) + (*parameter.unit != 0 ? " " + juce::String (parameter.unit) : juce::String())
                                    + ", not " + juce::String (value))
                                       .toStdString());
        // The map is keyed by the parameter's id, not by its Python keyword.
        values[parameter.id] = (float) value;
    }

    return values;
}

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Checks x as process() takes it: float32, [channels, n], 1 or 2 channels, finite.
FloatArray samplesFrom (const py::array& x)
{
    // The dtype is checked before ensure runs. Otherwise forcecast would quietly convert float64
    // or int input instead of refusing it.
    if (! x.dtype().is (py::dtype::of<float>()))
        throw py::type_error ("expected float32 samples, got " + py::str (x.dtype()).cast<std::string>()
                              + " (numpy.asarray(x, dtype=numpy.float32) converts them)");

    if (x.ndim() != 2)
        throw py::value_error ("expected an array of shape [channels, n], got " + std::to_string (x.ndim()) + " dimensions");

    const auto channels = (int) x.shape (0);
    // A second dimension of 1 or 2 suggests a transposed soundfile array, such as shape [44100,
    // 2], so the message adds a hint.
    if (channels < 1 || channels > 2)
        throw py::value_error ("the input has " + std::to_string (channels) + " channels; only mono and stereo are supported"
                               + (x.shape (1) <= 2 ? " (the shape is [channels, n]: soundfile gives [n, channels], pass its transpose)" : ""));

    // ensure gives a C-contiguous float32 array, copying a non-contiguous view such as a
    // transpose, so each channel's row below is one run of memory.
    auto samples = FloatArray::ensure (x);
    const auto* data = samples.data();
    const auto total = (size_t) samples.size();

    // The flat index i over [channels, n] maps to channel i / n and sample i % n. For example,
    // with n = 1000, i = 1500 is channel 1, sample 500.
    for (size_t i = 0; i < total; ++i)
        if (! std::isfinite (data[i]))
            throw py::value_error ("the input holds " + std::string (std::isnan (data[i]) ? "NaN" : "infinity") + " at channel "
                                   + std::to_string (i / (size_t) x.shape (1)) + ", sample " + std::to_string (i % (size_t) x.shape (1))
                                   + "; it is refused rather than cleaned (numpy.nan_to_num cleans it)");

    return samples;
}

//==============================================================================
class Effect
{
public:
    // The constructor refuses bad arguments, then opens an OfflineSession with the GIL released.
    // If no session opens, it raises StalledError when the open stalled and ormalin.Error
    // otherwise, using the open's message.
    Effect (const py::object& path, double sampleRate, int block, bool keepLatency, const py::dict& values)
    {
        // The test is negated so that a NaN sample rate is refused as well.
        if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
            throw py::value_error ("unsupported sample rate " + juce::String (sampleRate).toStdString());
        if (block < 16 || block > 8192)
            throw py::value_error ("block must be from 16 to 8192 samples, not " + std::to_string (block));

        settings.model = fileFrom (path);
        settings.parameterValues = valuesFrom (values);
        settings.sampleRate = sampleRate;
        settings.blockSize = block;
        settings.keepLatency = keepLatency;

        // The file's existence is checked before the message thread starts, so a missing model
        // raises FileNotFoundError rather than a load failure.
        if (! settings.model.existsAsFile())
            throwPython (PyExc_FileNotFoundError, "model file not found: " + settings.model.getFullPathName());

        startMessageThread();
        auto opened = juce::Result::ok();
        bool stalled = false;
        {
            // Opening loads and prepares the model. Releasing the GIL lets other Python threads
            // run meanwhile.
            py::gil_scoped_release unlocked;
            session = OfflineSession::open (settings, opened, stalled);
        }

        if (session == nullptr)
            throwPython (stalled ? stalledType : errorType, opened.getErrorMessage());
    }

    ~Effect()
    {
        // The GIL is released before the lock is taken, so a destructor waiting here does not hold
        // the GIL while a running call holds the lock.
        py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> turn (lock);
        // A session whose model call never returned is left to that call's thread.
        if (session != nullptr && session->engineStalled())
            session.release();
        // This deletes the session unless release() above has already given up ownership, in which
        // case it does nothing.
        session.reset();
    }

    py::array process (const py::array& x, bool final)
    {
        auto samples = samplesFrom (x);
        const auto channels = (int) samples.shape (0);
        const auto frames = samples.shape (1);
        // For mono, both pointers name channel 0. Only the first channels entries are read.
        const float* rows[2] = { samples.data (0), samples.data (channels - 1) };

        Collected out;
        auto result = juce::Result::ok();
        {
            py::gil_scoped_release unlocked;
            // The GIL release is declared before the lock guard, so the lock is dropped before the
            // GIL is taken back. The other order could leave one thread holding the lock while
            // waiting for the GIL, and another holding the GIL while waiting for the lock.
            const std::lock_guard<std::mutex> turn (lock);
            result = usable();
            if (result.wasOk())
                result = feed (rows, channels, frames, out);
            // finish ends the stream only after every piece was fed without error.
            if (result.wasOk() && final)
                result = session->finish (out.sink());
        }
        // Any exception is raised, and the array built, only after the GIL is held again.
        return collectedOrRaise (result, out);
    }

    py::array flush()
    {
        Collected out;
        auto result = juce::Result::ok();
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> turn (lock);
            result = usable();
            // With no new input, the channel count comes from the last piece fed. If nothing was
            // ever fed it stays 0, giving an array of shape [0, 0].
            out.channels = streamChannels;
            if (result.wasOk())
                result = session->finish (out.sink());
        }
        return collectedOrRaise (result, out);
    }

    void reset()
    {
        auto result = juce::Result::ok();
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> turn (lock);
            result = usable();
            if (result.wasOk())
                result = session->reset();
        }
        raiseIfFailed (result);
    }

    void set (const py::dict& given)
    {
        const auto values = valuesFrom (given);
        auto result = juce::Result::ok();
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> turn (lock);
            result = usable();
            if (result.wasOk())
                result = session->set (values);
        }
        raiseIfFailed (result);
    }

    // These accessors take no lock and return 0 only when there is no session.
    int latency() const { return session != nullptr ? session->latencySamples() : 0; }
    int lateBlocks() const { return session != nullptr ? session->lateBlocks() : 0; }
    double sampleRate() const { return settings.sampleRate; }
    int blockSize() const { return settings.blockSize; }
    bool keepLatency() const { return settings.keepLatency; }

    py::str repr() const
    {
        return ("ormalin.Effect(" + settings.model.getFullPathName().quoted() + ", sample_rate=" + juce::String (settings.sampleRate)
                + ", block=" + juce::String (settings.blockSize) + ", latency=" + juce::String (latency()) + ")")
            .toStdString();
    }

private:
    // Output frames as the session gives them, per channel.
    struct Collected
    {
        // There are two fixed rows; mono fills only the first.
        std::vector<float> rows[2];
        int channels = 0;

        OfflineSession::Sink sink()
        {
            // The sink captures this, so the Collected must outlive every session call that is
            // given the sink. Each one lives in the same scope as those calls.
            return [this] (const float* const* data, int count)
            {
                for (int channel = 0; channel < channels; ++channel)
                    rows[channel].insert (rows[channel].end(), data[channel], data[channel] + count);
                return juce::Result::ok();
            };
        }
    };

    juce::Result usable() const
    {
        // Once the engine has stalled, every later call fails with the stall message.
        if (session == nullptr || session->engineStalled())
            return juce::Result::fail (OfflineSession::stallMessage());
        return juce::Result::ok();
    }

    juce::Result feed (const float* const* rows, int channels, py::ssize_t frames, Collected& out)
    {
        out.channels = channels;
        for (auto& row : out.rows)
            row.reserve ((size_t) frames + (size_t) session->latencySamples() + (size_t) settings.blockSize);

        // The session takes an int of frames at a time.
        constexpr py::ssize_t most = 1 << 24;
        for (py::ssize_t done = 0; done < frames;)
        {
            const auto count = (int) std::min (most, frames - done);
            const float* piece[2] = { rows[0] + done, rows[1] + done };
            if (const auto result = session->process (piece, channels, count, out.sink()); result.failed())
                return result;
            done += count;
        }

        // The channel count is recorded only after every piece succeeded.
        streamChannels = channels;
        return juce::Result::ok();
    }

    void raiseIfFailed (const juce::Result& result)
    {
        if (result.wasOk())
            return;
        // The error type is chosen from the session's state at the time of failure, so a stall
        // raises StalledError even when the result's message came from elsewhere.
        throwPython (session != nullptr && session->engineStalled() ? stalledType : errorType, result.getErrorMessage());
    }

    py::array collectedOrRaise (const juce::Result& result, Collected& out)
    {
        raiseIfFailed (result);

        // out.channels falls back to the last stream's count when nothing set it.
        const auto channels = out.channels > 0 ? out.channels : streamChannels;
        const auto frames = channels > 0 ? (py::ssize_t) out.rows[0].size() : 0;
        // The result has shape [channels, frames]. Each sink call appends the same count to every
        // channel, so each row has the first row's length.
        py::array_t<float> y (std::vector<py::ssize_t> { (py::ssize_t) channels, frames });
        for (int channel = 0; channel < channels; ++channel)
            if (frames > 0)
                std::copy (out.rows[channel].begin(), out.rows[channel].end(), y.mutable_data (channel));
        return std::move (y);
    }

    OfflineSession::Settings settings;
    std::unique_ptr<OfflineSession> session;
    std::mutex lock; // one call at a time on one effect
    int streamChannels = 0; // of the last piece given, for a flush with nothing new
};

py::dict check (const py::object& path, double sampleRate, int calls)
{
    // These bounds are the same ones Effect applies. The negated form again refuses NaN.
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        throw py::value_error ("unsupported sample rate " + juce::String (sampleRate).toStdString());
    if (calls < 1 || calls > 100000)
        throw py::value_error ("calls must be from 1 to 100000, not " + std::to_string (calls));

    const auto model = fileFrom (path);
    ModelContractCheck::Options options;
    options.sampleRate = sampleRate;
    options.calls = calls;

    juce::String json;
    {
        py::gil_scoped_release unlocked;
        // The contract check runs with the GIL released, like rendering.
        json = ModelContractCheck::run (model, options).toJson();
    }
    // The report's JSON text goes through Python's json module, so the caller gets plain dicts,
    // lists and numbers.
    return py::module_::import ("json").attr ("loads") (json.toStdString());
}

const char* const moduleDoc = R"(Ormalin's processor on NumPy arrays, offline, as `ormalin-cli render` runs it.

    fx = ormalin.Effect("model.pt", sample_rate=44100, block=512, p1=0.8, wet=1.0)
    y = fx.process(x)      # x: float32 [channels, n], 1 or 2 channels; y: the same shape

The output is shifted back by the model's latency (keep_latency=True keeps the delay), and equals
`ormalin-cli render` on the same samples, sample for sample. Values not given take the model's
defaults, as in render. Rendering releases the GIL: several threads run several effects at once.
LibTorch runs each model on one thread (its intra-op threads are set to 1 for the process when the
first effect or check loads a model, as the app does).)";

const char* const processDoc = R"(Runs x (float32 [channels, n], 1 or 2 channels, finite) and returns the output.

final=True (the default) ends the stream: the result has x's shape, and the next call starts a new
stream from the processor prepared afresh, as a new render does. final=False keeps the stream
open: the result holds the output that is complete so far (it lags behind the input by up to the
latency plus one block), and a later call with final=True, or flush(), gives the rest. Pieces of
any lengths give, joined, exactly what one call gives. NaN or infinite input is refused
(ValueError), not cleaned.)";
} // namespace

PYBIND11_MODULE (ormalin, module)
{
    module.doc() = moduleDoc;

    // Error derives from RuntimeError, and StalledError from Error, so catching ormalin.Error also
    // catches a stall.
    errorType = PyErr_NewExceptionWithDoc ("ormalin.Error", "A model that cannot be loaded or run, with the command line's message.", PyExc_RuntimeError, nullptr);
    stalledType = PyErr_NewExceptionWithDoc ("ormalin.StalledError", "A model call that has not returned within the stall bound; the effect is unusable after it.", errorType, nullptr);
    // The module attributes take their own references. The globals keep the creation references
    // for the life of the process.
    module.attr ("Error") = py::reinterpret_borrow<py::object> (errorType);
    module.attr ("StalledError") = py::reinterpret_borrow<py::object> (stalledType);
    module.attr ("__version__") = ORMALIN_VERSION_STRING;
    // The stall bound is exposed so callers can see how long a model call may take before
    // StalledError.
    module.attr ("stall_bound_seconds") = ModelEngine::stallBoundSeconds;

    py::class_<Effect> (module, "Effect", "A model in the processor, run offline on NumPy arrays.")
        .def (py::init ([] (const py::object& path, double sampleRate, int block, const py::object& p1, const py::object& p2, const py::object& p3,
                            const py::object& p4, const py::object& wet, const py::object& dry, const py::object& inputGain,
                            const py::object& outputGain, bool keepLatency)
                        {
                            py::dict values;
                            // The comma operator chains the assignments. None values stay in the
                            // dict and are skipped by valuesFrom.
                            values["p1"] = p1, values["p2"] = p2, values["p3"] = p3, values["p4"] = p4;
                            values["wet"] = wet, values["dry"] = dry, values["input_gain_db"] = inputGain, values["output_gain_db"] = outputGain;
                            return std::make_unique<Effect> (path, sampleRate, block, keepLatency, values);
                        }),
              py::arg ("path"), py::kw_only(), py::arg ("sample_rate") = 44100.0, py::arg ("block") = 512, py::arg ("p1") = py::none(),
              py::arg ("p2") = py::none(), py::arg ("p3") = py::none(), py::arg ("p4") = py::none(), py::arg ("wet") = py::none(),
              py::arg ("dry") = py::none(), py::arg ("input_gain_db") = py::none(), py::arg ("output_gain_db") = py::none(),
              py::arg ("keep_latency") = false,
              "Loads the model (a missing file raises FileNotFoundError, one that cannot be loaded or run ormalin.Error) and\n"
              "prepares it. p1..p4, wet and dry go from 0 to 1, the gains from -30 to 30 dB; None takes the model's default.")
        .def ("process", &Effect::process, py::arg ("x"), py::kw_only(), py::arg ("final") = true, processDoc)
        .def ("flush", &Effect::flush, "Ends the stream and returns the rest of its output, [channels, m].")
        .def ("reset", &Effect::reset, "Drops the stream in progress; the next call starts afresh.")
        .def (
            "set", [] (Effect& effect, const py::kwargs& values)
            {
                // The names are checked against the table here because valuesFrom only looks up
                // the table's keywords and would silently ignore a misspelt one.
                for (const auto& item : values)
                {
                    const auto name = py::str (item.first).cast<std::string>();
                    const auto& table = parameterTable();
                    if (std::none_of (table.begin(), table.end(), [&name] (const ParameterDefinition& p) { return name == keywordOf (p); }))
                        throw py::type_error ("set() got an unknown control " + name + " (p1..p4, wet, dry, input_gain_db, output_gain_db)");
                }
                // kwargs is a dict, so it goes to Effect::set as is. Its None entries are skipped
                // there.
                effect.set (values);
            },
            "set(p1=..., wet=..., input_gain_db=...): new values from the next block on, ramped as a host's changes are\n"
            "within a stream and in place from the start of the next one.")
        .def_property_readonly ("latency", &Effect::latency, "The model's latency in samples at this sample rate and block.")
        .def_property_readonly ("late_blocks", &Effect::lateBlocks, "Blocks whose model output came late (played silent); 0 offline.")
        .def_property_readonly ("sample_rate", &Effect::sampleRate)
        .def_property_readonly ("block", &Effect::blockSize)
        .def_property_readonly ("keep_latency", &Effect::keepLatency)
        .def ("__repr__", &Effect::repr);

    // check defaults to 48000 Hz and 300 calls, and accepts 1 to 100000 calls.
    module.def ("check", &check, py::arg ("path"), py::kw_only(), py::arg ("sample_rate") = 48000.0, py::arg ("calls") = 300,
                "What `ormalin-cli check MODEL --json` prints, as a dict: each method of the model contract and what it\n"
                "returned, the latency, the defaults, the time of forward_bt per block and 'contract_ok'.");
}
