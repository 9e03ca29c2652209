#include "engine/ResampledModelEngine.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace
{
struct StreamDeleter
{
    void operator() (soxr_t stream) const noexcept { soxr_delete (stream); }
};

using Stream = std::unique_ptr<std::remove_pointer_t<soxr_t>, StreamDeleter>;

// Very high quality, linear phase. The resampler's DFTs stay at 2^10 points: its default larger
// ones hand the output on in stretches three times as long, which doubles the latency.
Stream makeStream (double from, double to, unsigned channels, std::string& error)
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    auto runtime = soxr_runtime_spec (1);
    runtime.log2_min_dft_size = 10;
    runtime.log2_large_dft_size = 10;

    soxr_error_t failure = nullptr;
    Stream stream (soxr_create (from, to, channels, &failure, &io, &quality, &runtime));

    if (failure != nullptr || stream == nullptr)
    {
        error = "cannot make a resampler from " + std::to_string (from) + " to " + std::to_string (to) + " Hz: "
                + (failure != nullptr ? failure : "no reason given");
        stream.reset();
    }

    return stream;
}

// Rows of one length in one block of memory.
struct Rows
{
    void allocate (int rowCount, int samples)
    {
        length = samples;
        storage.assign ((size_t) rowCount * (size_t) samples, 0.0f);
        pointers.resize ((size_t) rowCount);
        for (int row = 0; row < rowCount; ++row)
            pointers[(size_t) row] = storage.data() + (size_t) row * (size_t) samples;
    }

    float* row (int index) noexcept { return pointers[(size_t) index]; }
    const float* row (int index) const noexcept { return pointers[(size_t) index]; }
    int count() const noexcept { return (int) pointers.size(); }

    int length = 0;
    std::vector<float> storage;
    std::vector<float*> pointers;
};

constexpr int upRows = ModelContract::audioRows + ModelContract::controlRows;

class ResampledModelEngine final : public ModelEngine
{
public:
    explicit ResampledModelEngine (std::shared_ptr<ModelEngine> innerEngine) : inner (std::move (innerEngine))
    {
        // Whoever waits for this engine tells a stall by the model's own calls.
        followCallsOf (*inner);
    }

    // The wrapped engine makes the calls, so it writes their failures.
    void setLog (Log newLog) override
    {
        inner->setLog (newLog);
        ModelEngine::setLog (std::move (newLog));
    }

    LoadResult load (const std::string& path) override
    {
        loaded = false;
        stopResampling();
        auto result = inner->load (path);
        nativeSampleRate = inner->nativeSampleRate.load();
        loaded = inner->loaded.load();
        return result;
    }

    void unload() override
    {
        loaded = false;
        stopResampling();
        inner->unload();
        nativeSampleRate = 0;
    }

    std::string applySettings (double sampleRate, int blockSize) override
    {
        const auto native = inner->nativeSampleRate.load();

        if (native <= 0 || sampleRate <= 0.0 || blockSize <= 0 || std::lround (sampleRate) == native)
        {
            stopResampling();
            return inner->applySettings (sampleRate, blockSize);
        }

        const auto block = Resampling::modelBlockFor (sampleRate, native, blockSize);
        auto error = inner->applySettings ((double) native, block);

        std::string streamError;
        auto nextUp = makeStream (sampleRate, native, upRows, streamError);
        auto nextDown = makeStream (native, sampleRate, ModelContract::audioRows, streamError);

        if (nextUp == nullptr || nextDown == nullptr)
        {
            stopResampling();
            return error + (error.empty() ? "" : "\n") + streamError;
        }

        up = std::move (nextUp);
        down = std::move (nextDown);
        hostRate = sampleRate;
        modelRate = native;
        hostBlock = blockSize;
        modelBlock = block;
        transport = Resampling::transportSamples (sampleRate, native, block);

        const auto modelPerHost = (double) native / sampleRate;
        const auto hostPerModelBlock = (int) std::ceil (block / modelPerHost);
        modelInput.allocate (upRows, block + 2 * (int) std::ceil (blockSize * modelPerHost) + 16384);
        modelOutput.allocate (ModelContract::audioRows, block);
        hostOutput.allocate (ModelContract::audioRows, transport + 4 * (blockSize + hostPerModelBlock) + 32768);
        played.allocate (ModelContract::audioRows, blockSize);
        resampling = true;

        const auto latency = inner->readLatency();
        prime = primeFor (latency);
        restartStreams();

        if (exactLatency (latency) > ModelContract::maxLatencySamples)
            error += (error.empty() ? "" : "\n") + ModelContract::describeUnalignableLatency (prime, (int64_t) std::lround (exactLatency (latency)) - prime);

        return error;
    }

    void warmUp (double sampleRate, int blockSize) override
    {
        if (resampling)
            inner->warmUp ((double) modelRate, modelBlock);
        else
            inner->warmUp (sampleRate, blockSize);
    }

    void reset() override
    {
        inner->reset();
        if (resampling)
            restartStreams();
    }

    Latency readLatency() override
    {
        const auto latency = inner->readLatency();

        if (! resampling)
            return latency;

        // The delays may have changed with the settings: the stretch in front follows them.
        if (const auto wanted = primeFor (latency); wanted != prime)
        {
            prime = wanted;
            restartStreams();
        }

        // The output reaches the host as it left the model, which waits in front of it: all of it
        // is model delay, and no block comes late.
        return { 0, (int) std::min<double> (std::lround (exactLatency (latency)), ModelContract::maxLatencySamples) };
    }

    bool readDefaults (std::string& errorText) override
    {
        const auto read = inner->readDefaults (errorText);
        for (size_t i = 0; i < defaults.size(); ++i)
            defaults[i] = inner->defaults[i].load();
        return read;
    }

    Output forward (const float* const* audio, const float* const* controls, int samples) override
    {
        if (! resampling)
            return inner->forward (audio, controls, samples);

        if (samples <= 0)
            return {};

        if (samples > played.length)
            played.allocate (ModelContract::audioRows, samples);

        for (int done = 0; done < samples;)
        {
            const auto piece = std::min (hostBlock, samples - done);
            const float* rows[upRows] {};
            for (int row = 0; row < ModelContract::audioRows; ++row)
                rows[row] = audio[row] + done;
            for (int row = 0; row < ModelContract::controlRows; ++row)
                rows[ModelContract::audioRows + row] = controls[row] + done;

            feedModel (rows, piece);
            done += piece;
        }

        take (samples);
        return { Outcome::output, ModelContract::audioRows, samples };
    }

    const float* outputRow (int row) const noexcept override
    {
        if (! resampling)
            return inner->outputRow (row);

        return played.row (std::clamp (row, 0, ModelContract::audioRows - 1));
    }

    std::optional<long long> callIntegerMethod (const std::string& name, const std::vector<long long>& arguments) override
    {
        return inner->callIntegerMethod (name, arguments);
    }

private:
    void stopResampling()
    {
        resampling = false;
        up.reset();
        down.reset();
    }

    // The output waiting in front: the resamplers' and the model blocks' part, and the model's
    // own buffering (the blocks it answers late), at the host's rate.
    int primeFor (const Latency& latency) const
    {
        return transport + (int) std::ceil (juce::jmax (0, latency.buffering) * hostRate / modelRate);
    }

    // Both resamplers are zero-phase: the model's delay is the only part that is not a whole
    // number of host samples.
    double exactLatency (const Latency& latency) const { return prime + juce::jmax (0, latency.model) * hostRate / modelRate; }

    void restartStreams()
    {
        soxr_clear (up.get());
        soxr_clear (down.get());
        modelFill = 0;
        debt = 0;

        for (int row = 0; row < ModelContract::audioRows; ++row)
            std::fill_n (hostOutput.row (row), prime, 0.0f);
        outputStart = 0;
        outputEnd = prime;
    }

    // Resamples count host samples of the six input rows to the model's rate and runs the model
    // on every whole block that makes.
    void feedModel (const float* const* rows, int count)
    {
        auto consumed = 0;
        auto filledUp = false;

        while (consumed < count || filledUp)
        {
            const float* in[upRows] {};
            float* out[upRows] {};
            for (int row = 0; row < upRows; ++row)
            {
                in[row] = rows[row] + consumed;
                out[row] = modelInput.row (row) + modelFill;
            }

            size_t taken = 0, made = 0;
            const auto room = (size_t) (modelInput.length - modelFill);
            if (soxr_process (up.get(), in, (size_t) (count - consumed), &taken, out, room, &made) != nullptr)
                return;

            consumed += (int) taken;
            modelFill += (int) made;
            filledUp = made == room;
            runModelBlocks();

            if (taken == 0 && made == 0)
                return;
        }
    }

    void runModelBlocks()
    {
        while (modelFill >= modelBlock)
        {
            // The resampler rings a little at a step; the controls keep their range.
            for (int row = ModelContract::audioRows; row < upRows; ++row)
                for (auto* sample = modelInput.row (row); sample < modelInput.row (row) + modelBlock; ++sample)
                    *sample = std::clamp (*sample, 0.0f, 1.0f);

            const float* audio[ModelContract::audioRows] { modelInput.row (0), modelInput.row (1) };
            const float* controls[ModelContract::controlRows] {};
            for (int row = 0; row < ModelContract::controlRows; ++row)
                controls[row] = modelInput.row (ModelContract::audioRows + row);

            const auto answer = inner->forward (audio, controls, modelBlock);

            // A block answered late (None) adds nothing now: its output comes with a later block.
            if (answer.outcome != Outcome::none)
            {
                const auto samples = answer.rows > 0 ? std::min (answer.samples, modelBlock) : 0;

                for (int row = 0; row < ModelContract::audioRows; ++row)
                {
                    auto* target = modelOutput.row (row);
                    if (samples > 0)
                        std::copy_n (inner->outputRow (std::min (row, answer.rows - 1)), samples, target);
                    std::fill (target + samples, target + modelBlock, 0.0f);
                }

                feedHost();
            }

            for (int row = 0; row < upRows; ++row)
                std::copy (modelInput.row (row) + modelBlock, modelInput.row (row) + modelFill, modelInput.row (row));
            modelFill -= modelBlock;
        }
    }

    // Resamples one model block of output back to the host's rate, behind what waits in front.
    void feedHost()
    {
        auto consumed = 0;
        auto filledUp = false;

        while (consumed < modelBlock || filledUp)
        {
            if (outputStart > 0 && hostOutput.length - outputEnd < hostOutput.length / 2)
            {
                for (int row = 0; row < ModelContract::audioRows; ++row)
                    std::copy (hostOutput.row (row) + outputStart, hostOutput.row (row) + outputEnd, hostOutput.row (row));
                outputEnd -= outputStart;
                outputStart = 0;
            }

            const float* in[ModelContract::audioRows] { modelOutput.row (0) + consumed, modelOutput.row (1) + consumed };
            float* out[ModelContract::audioRows] { hostOutput.row (0) + outputEnd, hostOutput.row (1) + outputEnd };
            size_t taken = 0, made = 0;
            const auto room = (size_t) (hostOutput.length - outputEnd);

            if (soxr_process (down.get(), in, (size_t) (modelBlock - consumed), &taken, out, room, &made) != nullptr)
                return;

            consumed += (int) taken;
            outputEnd += (int) made;
            filledUp = made == room;

            // Samples owed from a call that found too little waiting: their time has passed.
            const auto owed = (int) std::min<juce::int64> (debt, outputEnd - outputStart);
            outputStart += owed;
            debt -= owed;

            if (taken == 0 && made == 0)
                return;
        }
    }

    // The host's samples for this call, in played. Should the output ever fall short, the call
    // plays silence for the rest and the next output skips as much, so the timing holds.
    void take (int samples)
    {
        const auto ready = std::min (samples, outputEnd - outputStart);

        for (int row = 0; row < ModelContract::audioRows; ++row)
        {
            std::copy_n (hostOutput.row (row) + outputStart, ready, played.row (row));
            std::fill (played.row (row) + ready, played.row (row) + samples, 0.0f);
        }

        outputStart += ready;
        debt += samples - ready;
    }

    std::shared_ptr<ModelEngine> inner;
    bool resampling = false;
    Stream up, down;
    double hostRate = 0.0;
    int modelRate = 0, hostBlock = 0, modelBlock = 0;
    int transport = 0, prime = 0;

    Rows modelInput;  // the six rows at the model's rate, up to modelFill
    Rows modelOutput; // one model block of output
    Rows hostOutput;  // output at the host's rate, waiting from outputStart to outputEnd
    Rows played;      // what the last call returns
    int modelFill = 0, outputStart = 0, outputEnd = 0;
    juce::int64 debt = 0;
};
} // namespace

std::shared_ptr<ModelEngine> makeResampledModelEngine (std::shared_ptr<ModelEngine> inner)
{
    return std::make_shared<ResampledModelEngine> (std::move (inner));
}

int Resampling::modelBlockFor (double hostRate, double modelRate, int hostBlock)
{
    return juce::jmax (1, (int) std::ceil (hostBlock * modelRate / hostRate - 1.0e-9));
}

int Resampling::transportSamples (double hostRate, double modelRate, int modelBlock)
{
    // The same rates and block give the same answer; several instances share it.
    static std::mutex mutex;
    static std::map<std::tuple<double, double, int>, int> known;
    const auto key = std::make_tuple (hostRate, modelRate, modelBlock);

    {
        const std::scoped_lock lock (mutex);
        if (const auto found = known.find (key); found != known.end())
            return found->second;
    }

    std::string error;
    const auto up = makeStream (hostRate, modelRate, 1, error);
    const auto down = makeStream (modelRate, hostRate, 1, error);

    if (up == nullptr || down == nullptr)
        return 0;

    // The resamplers hand on their output in stretches: how far the output lags depends on where
    // a call ends. One host sample per call finds the largest lag, over a second and at least 16
    // model blocks, longer than the pattern of the stretches and the blocks.
    const auto hostSamples = (juce::int64) std::ceil (juce::jmax (hostRate, 16.0 * modelBlock * hostRate / modelRate));
    const std::vector<float> zeros ((size_t) modelBlock, 0.0f);
    std::vector<float> modelSide (65536), hostSide (65536);
    juce::int64 made = 0, worst = 0;
    int pending = 0;

    for (juce::int64 fed = 1; fed <= hostSamples; ++fed)
    {
        const float* in = zeros.data();
        float* out = modelSide.data();
        size_t taken = 0, got = 0;
        soxr_process (up.get(), &in, 1, &taken, &out, modelSide.size(), &got);
        pending += (int) got;

        while (pending >= modelBlock)
        {
            for (int consumed = 0; consumed < modelBlock;)
            {
                const float* blockIn = zeros.data() + consumed;
                float* blockOut = hostSide.data();
                size_t blockTaken = 0, blockGot = 0;
                soxr_process (down.get(), &blockIn, (size_t) (modelBlock - consumed), &blockTaken, &blockOut, hostSide.size(), &blockGot);
                consumed += (int) blockTaken;
                made += (juce::int64) blockGot;
                if (blockTaken == 0 && blockGot == 0)
                    break;
            }
            pending -= modelBlock;
        }

        worst = std::max (worst, fed - made);
    }

    const std::scoped_lock lock (mutex);
    return known[key] = (int) worst;
}
