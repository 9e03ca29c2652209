#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

// Drops a load request for the model file the engine is loading or has just loaded when the file
// is unchanged on disk since (same size and modification time): one model choice arrives as
// several notifications, and each load costs a fade and a wait. A changed file loads again.
class DuplicateLoadFilter
{
public:
    // True when a load of this file should go ahead; remembers it when it is a file, and
    // forgets the last one when it is not. [any thread]
    bool admit (const juce::File& model);
    // The load of this file failed: the next request for it goes ahead. [loader thread]
    void forgetFailed (const juce::File& model);

private:
    struct Identity
    {
        juce::String path;
        juce::int64 size = 0;
        juce::int64 modified = 0;

        bool operator== (const Identity& other) const
        {
            return path == other.path && size == other.size && modified == other.modified;
        }
    };

    static Identity identify (const juce::File& model);

    std::mutex lock;
    std::optional<Identity> lastAdmitted;
};
