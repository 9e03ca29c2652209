#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Loads a model file as the engine does and calls every method of the model contract, timing
// "forward_bt" at several block sizes. [main thread; owns its own copy of the module]
class ModelContractCheck
{
public:
    struct Method
    {
        juce::String name;
        bool required = false;
        bool present = false;
        bool ok = false;
        juce::String type; // of the result
        juce::String value; // the result, as text
        juce::String problem; // why it breaks the contract, or a warning
    };

    struct Timing
    {
        int blockSize = 0;
        int calls = 0;
        double median = 0.0; // fraction of the block's duration
        double percentile99 = 0.0; // fraction of the block's duration
        bool fits = false; // within the engine's budget of 90 % of a block
    };

    struct Report
    {
        juce::String modelPath;
        juce::String loadError;
        double sampleRate = 48000.0;
        std::vector<Method> methods;
        juce::int64 bufferingDelay = 0, modelDelay = 0;
        juce::int64 nativeSampleRate = 0; // what get_native_sample_rate answered; 0: the host's
        std::vector<float> defaults; // p1..p4, dry, wet, input and output gain positions
        std::vector<Timing> timings;
        int smallestRealtimeBlock = 0; // 0: fits at none of the sizes tried
        // Whether the engine's inference thread may run at real-time priority here.
        bool realtimeAllowed = false;
        juce::String priorityText;

        bool contractBroken() const;
        juce::String toText() const;
        juce::String toJson() const;
    };

    struct Options
    {
        double sampleRate = 48000.0;
        std::vector<int> blockSizes { 64, 128, 256, 512, 1024 };
        int calls = 300; // timed calls per block size
        double secondsPerSize = 5.0; // fewer calls when a model is very slow
    };

    // Quick check before a render: the file loads and has "forward_bt".
    static juce::Result checkUsable (const juce::File& model);
    static Report run (const juce::File& model, const Options& options);
};
