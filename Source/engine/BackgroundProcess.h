#pragma once

#include "processor/PluginProcessor.h"
#include "engine/TorchIncludes.h"

// The inference worker: takes one block of input and controls from the audio thread's queues,
// runs the model's "forward_bt" on it and queues the result rows for the audio thread. Runs on
// the processor's inferencePool for as long as the processor is prepared; also rebuilds the
// queues when a pipeline reset is pending. Takes no lock.
class BackgroundProcess : public juce::ThreadPoolJob,
                          private juce::Thread::Listener
{
public:
    BackgroundProcess (OrmalinAudioProcessor& processor,
                       SampleQueueList& inputQueues,
                       SampleQueueList& outputQueues,
                       SampleQueueList& controlQueues,
                       double sampleRate,
                       int blockSize);
    ~BackgroundProcess() override;

    JobStatus runJob() override;

    // One pass of the loop. [inference thread]
    void runOnce();

    // True while a prepare or a load is running, a reset is pending, or the job must stop.
    bool shouldPause();

private:
    bool blockIsReady() const;
    void moveBlockIn();
    // Runs the model on the current inputs; false when nothing must be queued for this block.
    bool runModel();
    // Makes a model result usable as output rows; false when it has none.
    bool acceptResult (const c10::IValue& result);
    void moveBlockOut();
    // Counts a block as answered (its output, if any, is queued). [inference thread]
    void finishBlock();
    // Until the audio thread queues a block, or the idle bound at most.
    void waitForInput();
    // The pool asks the job to stop: wake it from its wait.
    void exitSignalSent() override;

    OrmalinAudioProcessor& processor;
    SampleQueueList& inputQueues;
    SampleQueueList& outputQueues;
    SampleQueueList& controlQueues;

    torch::Tensor outputTensor;
    std::vector<c10::IValue> modelInputs;
    int blockSize;
    double sampleRate;
    std::vector<float*> audioRows;
    std::vector<float*> controlRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundProcess)
};
