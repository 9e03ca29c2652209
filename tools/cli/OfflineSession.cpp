#include "OfflineSession.h"

#include "ModelContractCheck.h"
#include "processor/ModelLoadAlert.h"
#include "processor/PluginProcessor.h"

#include <limits>
#include <mutex>
#include <thread>

namespace
{
juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }


//==============================================================================
bool onMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

// Waits for done, running the message loop meanwhile when this thread is the message thread.
void waitUntil (const std::function<bool()>& done)
{
    while (! done())
    {
        if (onMessageThread())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Runs work on the message thread and waits for it; everything posted before runs first.
void runOnMessageThread (std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done, work = std::move (work)]
                                     {
                                         if (work)
                                             work();
                                         *done = true;
                                     });
    waitUntil ([&done] { return done->load(); });
}

// The alert presenter is process-wide: loads take turns, so each hears its own failure.
std::mutex& loadTurn()
{
    static std::mutex turn;
    return turn;
}
} // namespace

//==============================================================================
OfflineSession::OfflineSession (const Settings& s)
    : settings (s)
{
}

OfflineSession::~OfflineSession()
{
    // Where it was made: the processor's parameters and timers belong to the message thread.
    if (processor != nullptr && ! onMessageThread())
        runOnMessageThread ([this] { processor.reset(); });
}

juce::String OfflineSession::stallMessage()
{
    return "the model has not answered for " + juce::String (ModelEngine::stallBoundSeconds) + " s; the render stops and writes nothing";
}

std::unique_ptr<OfflineSession> OfflineSession::open (const Settings& settings, juce::Result& result, bool& stalled)
{
    stalled = false;
    result = juce::Result::ok();

    if (const auto usable = ModelContractCheck::checkUsable (settings.model); usable.failed())
    {
        result = usable;
        return {};
    }

    std::unique_ptr<OfflineSession> session (new OfflineSession (settings));
    result = session->load();

    if (result.wasOk())
        result = session->set (settings.parameterValues);
    if (result.wasOk())
        result = session->prepareStream (false);

    stalled = session->stalled;

    if (result.failed())
    {
        // A processor whose model call never returned stays: its destructor would wait for it.
        if (stalled)
            session.release();
        return {};
    }

    return session;
}

// Loads the model as the app does (the loader job) and waits for its defaults to be applied.
juce::Result OfflineSession::load()
{
    runOnMessageThread ([this]
                        {
                            processor = std::make_unique<OrmalinAudioProcessor>();
                            processor->setNonRealtime (true);
                            processor->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
                        });

    const std::lock_guard<std::mutex> turn (loadTurn());
    juce::String loadError;
    const auto previous = ModelLoadAlert::setPresenter ([&loadError] (const juce::String&, const juce::String& message)
                                                        { loadError = message; });

    processor->getEngine().requestLoad (settings.model.getFullPathName().toStdString(), true);
    waitUntil ([this] { return processor->getEngine().isLoaderIdle(); });
    runOnMessageThread ({});

    ModelLoadAlert::setPresenter (previous);

    if (! processor->getEngine().getStatus().modelLoaded)
        return fail ("cannot load the model " + settings.model.getFullPathName() + (loadError.isNotEmpty() ? "\n" + loadError : juce::String()));

    return juce::Result::ok();
}

juce::Result OfflineSession::set (const std::map<juce::String, float>& values)
{
    for (const auto& [id, value] : values)
        if (processor->getParameterManager().getParameter (id) == nullptr)
            return fail ("unknown parameter " + id);

    // Where the command line sets them: on the message thread, as a host's change arrives.
    runOnMessageThread ([this, &values]
                        {
                            for (const auto& [id, value] : values)
                            {
                                auto* parameter = processor->getParameterManager().getParameter (id);
                                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                            }
                        });
    return juce::Result::ok();
}

juce::Result OfflineSession::prepareStream (bool again)
{
    // Again, as a host restarts playback: after a release the prepare tells the model its
    // settings, warms it up and resets it and the mix, so the stream starts as after a fresh load.
    if (again)
        processor->releaseResources();

    processor->prepareToPlay (settings.sampleRate, settings.blockSize);

    latency = processor->getLatencySamples();
    preparedAfresh = true;
    channels = 0;
    filled = 0;
    taken = given = produced = 0;

    if (processor->getEngine().isStalled())
    {
        stalled = true;
        return fail (stallMessage());
    }

    // The load refuses such a model; a latency that changes with the sample rate is caught here.
    if (latency < 0 || latency > ModelContract::maxLatencySamples)
        return fail ("the model's latency of " + juce::String (latency) + " samples at " + juce::String (settings.sampleRate)
                     + " Hz cannot be aligned: the dry path delays at most " + juce::String (ModelContract::maxLatencySamples) + " samples");

    return juce::Result::ok();
}

juce::Result OfflineSession::reset()
{
    if (stalled)
        return fail (stallMessage());

    return preparedAfresh ? juce::Result::ok() : prepareStream (true);
}

juce::Result OfflineSession::resetAt (double sampleRate)
{
    if (stalled)
        return fail (stallMessage());
    if (juce::approximatelyEqual (sampleRate, settings.sampleRate))
        return reset();

    settings.sampleRate = sampleRate;
    processor->setRateAndBufferSizeDetails (sampleRate, settings.blockSize);
    return prepareStream (true);
}

juce::Result OfflineSession::runBlock (const Sink& sink, juce::int64 limit)
{
    if (filled < settings.blockSize)
        block.clear (filled, settings.blockSize - filled);

    const auto pendingBefore = processor->getEngine().getStatus().pendingBlocks;
    processor->processBlock (block, midi);
    late += processor->getEngine().getStatus().pendingBlocks > pendingBefore ? 1 : 0;
    ++blocks;
    filled = 0;

    // What was rendered so far is no render of the input: nothing more is given.
    if (processor->getEngine().isStalled())
    {
        stalled = true;
        return fail (stallMessage());
    }

    // Drop the first `skip` frames of output; give at most `limit` frames in all.
    const juce::int64 skip = settings.keepLatency ? 0 : latency;
    const auto start = (int) juce::jlimit<juce::int64> (0, settings.blockSize, skip - produced);
    produced += settings.blockSize;
    const auto count = (int) juce::jlimit<juce::int64> (0, settings.blockSize - start, limit - given);

    if (count == 0)
        return juce::Result::ok();

    const float* rows[2] = { block.getReadPointer (0, start), block.getReadPointer (channels - 1, start) };
    given += count;
    return sink (rows, count);
}

juce::Result OfflineSession::process (const float* const* input, int numChannels, int numFrames, const Sink& sink)
{
    if (stalled)
        return fail (stallMessage());
    if (numChannels < 1 || numChannels > 2)
        return fail ("the input has " + juce::String (numChannels) + " channels; only mono and stereo are supported");
    if (! preparedAfresh && channels == 0)
        if (const auto prepared = prepareStream (true); prepared.failed())
            return prepared;
    if (channels != 0 && numChannels != channels)
        return fail ("this stream has " + juce::String (channels) + (channels == 1 ? " channel" : " channels") + "; a piece of "
                     + juce::String (numChannels) + " cannot follow (reset starts a new stream)");

    if (channels == 0)
    {
        preparedAfresh = false;
        channels = numChannels;
        block.setSize (channels, settings.blockSize);
        filled = 0;
    }

    for (int done = 0; done < numFrames;)
    {
        const auto count = juce::jmin (numFrames - done, settings.blockSize - filled);
        for (int channel = 0; channel < channels; ++channel)
            block.copyFrom (channel, filled, input[channel] + done, count);
        filled += count;
        done += count;
        taken += count;

        // Before the stream ends, everything made so far is given: it never passes the input.
        if (filled == settings.blockSize)
            if (const auto ran = runBlock (sink, std::numeric_limits<juce::int64>::max()); ran.failed())
                return ran;
    }

    return juce::Result::ok();
}

juce::Result OfflineSession::finish (const Sink& sink)
{
    if (stalled)
        return fail (stallMessage());

    // Whole blocks only: the input is followed by silence, so the latency's worth of output that
    // lags behind the input comes out, and a last partial block is never left unanswered.
    if (channels != 0)
        while (given < taken)
            if (const auto ran = runBlock (sink, taken); ran.failed())
                return ran;

    // The next stream prepares the processor afresh when it starts.
    channels = 0;
    filled = 0;
    taken = given = produced = 0;
    return juce::Result::ok();
}
