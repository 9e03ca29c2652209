#include "engine/BackgroundProcess.h"

#include <cmath>
#include <thread>

BackgroundProcess::BackgroundProcess (OrmalinAudioProcessor& processorToServe,
                                      SampleQueueList& inputs,
                                      SampleQueueList& outputs,
                                      SampleQueueList& controls,
                                      double rate,
                                      int samplesPerBlock)
    : juce::ThreadPoolJob ("BackgroundProcessThread"),
      processor (processorToServe),
      inputQueues (inputs),
      outputQueues (outputs),
      controlQueues (controls),
      outputTensor (torch::zeros ({ 2, samplesPerBlock })),
      blockSize (samplesPerBlock),
      sampleRate (rate)
{
    auto audio = torch::zeros ({ 2, blockSize });
    auto controlValues = torch::zeros ({ numMacros, blockSize });

    // The rows are views into the tensors that every "forward_bt" call receives.
    for (size_t i = 0; i < inputQueues.size(); ++i)
        audioRows.push_back (audio[(int64_t) juce::jmin<size_t> (i, 1)].contiguous().data_ptr<float>());
    for (size_t i = 0; i < controlQueues.size(); ++i)
        controlRows.push_back (controlValues[(int64_t) i].contiguous().data_ptr<float>());

    modelInputs = { audio, controlValues };
    addListener (this);
}

BackgroundProcess::~BackgroundProcess()
{
    removeListener (this);
}

void BackgroundProcess::exitSignalSent()
{
    processor.wakeWorker();
}

juce::ThreadPoolJob::JobStatus BackgroundProcess::runJob()
{
    if (shouldExit())
        return jobNeedsRunningAgain;

    while (! shouldExit())
        runOnce();

    return jobHasFinished;
}

bool BackgroundProcess::shouldPause()
{
    return processor.engineBusy || processor.resetPending || shouldExit();
}

void BackgroundProcess::runOnce()
{
    if (processor.resetPending)
    {
        if (processor.inProcessBlock)
            return;

        processor.resetPipeline();
        processor.resetPending = false;
    }

    if (shouldPause())
    {
        // A prepare or a load holds the engine: sleep until it ends (it wakes the worker).
        if (! shouldExit())
            processor.workerWake.waitFor (OrmalinAudioProcessor::workerIdleWaitMicroseconds);
        return;
    }

    const auto ready = blockIsReady();

    if (ready)
        moveBlockIn();

    if (shouldPause())
        return;

    if (! ready)
    {
        waitForInput();
        return;
    }

    if (processor.modelEngine == nullptr || shouldPause())
        return;

    if (! runModel())
    {
        finishBlock();
        return;
    }

    if (shouldPause())
        return;

    moveBlockOut();
    finishBlock();
}

void BackgroundProcess::finishBlock()
{
    ++processor.modelBlocksDone;
    processor.outputQueued.post();
}

bool BackgroundProcess::blockIsReady() const
{
    // The audio thread counts a block's samples once all its queues hold them.
    return processor.inputSamplesQueued.load() - processor.inputSamplesTaken.load() >= blockSize;
}

void BackgroundProcess::moveBlockIn()
{
    const auto dequeueInto = [this] (SampleQueue& queue, float* row)
    {
        for (int n = 0; n < blockSize; ++n)
            if (! queue.try_dequeue (row[n]))
                row[n] = 0.0f;
    };

    for (size_t i = 0; i < inputQueues.size(); ++i)
        dequeueInto (*inputQueues[i], audioRows[i]);
    for (size_t i = 0; i < controlQueues.size(); ++i)
        dequeueInto (*controlQueues[i], controlRows[i]);

    processor.inputSamplesTaken += blockSize;
}

bool BackgroundProcess::runModel()
{
    auto& engine = *processor.modelEngine;

    // Mark the call before the last look at the flags: a loader or a prepare raises
    // engineBusy and then waits for this mark to clear, so it never touches the module
    // while a call runs.
    const OrmalinAudioProcessor::ModelCallScope callScope (processor);

    if (! engine.loaded || shouldPause())
        return true;

    const auto callStart = juce::Time::getHighResolutionTicks();
    const auto measureCall = [this, callStart]
    {
        const auto callSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - callStart);
        processor.modelLoad.addCall (callSeconds, blockSize / sampleRate);
    };

    try
    {
        c10::InferenceMode guard (true);
        const auto result = engine.getModule().get_method ("forward_bt") (modelInputs);
        measureCall();

        if (result.isNone())
        {
            outputTensor[0].zero_();
            outputTensor[1].zero_();
            return false;
        }

        if (! acceptResult (result))
            std::cerr << "the model's result has no usable rows\n" << "error running the model\n";
    }
    catch (const std::exception& error)
    {
        measureCall();
        writeModelRunError (error);
    }

    return true;
}

bool BackgroundProcess::acceptResult (const c10::IValue& result)
{
    if (! result.isTensor())
        return false;

    auto rows = result.toTensor();

    // Only dense tensors in memory have samples to read: a meta tensor has no data at all and
    // a sparse one no data pointer.
    if (rows.layout() != c10::kStrided || ! rows.device().is_cpu() || rows.is_quantized())
        return false;

    if (rows.dim() == 1)
        rows = rows.unsqueeze (0);

    if (rows.dim() != 2 || rows.size (0) < 1)
        return false;

    rows = rows.to (torch::kFloat32).contiguous();

    // A non-finite sample would latch in the wet path's high-pass and silence it for good.
    rows = torch::nan_to_num (rows, 0.0, 0.0, 0.0);

    outputTensor = rows;
    return true;
}

void BackgroundProcess::moveBlockOut()
{
    const auto rowCount = outputTensor.size (0);
    const auto samplesPerRow = outputTensor.size (1);

    for (size_t i = 0; i < outputQueues.size(); ++i)
    {
        // One row feeds both channels.
        const auto* row = outputTensor.data_ptr<float>() + juce::jmin<int64_t> ((int64_t) i, rowCount - 1) * samplesPerRow;

        for (int64_t n = 0; n < samplesPerRow; ++n)
            outputQueues[i]->enqueue (row[n]);
    }

    processor.outputSamplesWaiting += samplesPerRow;
}

void BackgroundProcess::waitForInput()
{
    // Offline the next block usually follows at once, and a thread woken from a wait starts
    // late (on a virtual machine about as late as a small model's call lasts).
    if (processor.isNonRealtime())
    {
        const auto spinUntil = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (OrmalinAudioProcessor::offlineSpinSeconds);

        while (juce::Time::getHighResolutionTicks() < spinUntil)
        {
            if (blockIsReady())
                return;
            std::this_thread::yield();
        }
    }

    // The audio thread posts once it has queued a block, so the model starts at once; with
    // nothing to play the worker sleeps instead of polling.
    processor.workerWake.waitFor (OrmalinAudioProcessor::workerIdleWaitMicroseconds);
}
