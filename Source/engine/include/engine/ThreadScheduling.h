#pragma once

#include <atomic>
#include <string>

// A thread's scheduling as the kernel sees it, and how the inference thread takes its own from
// the host's audio thread: real time one step below it where the system allows, else a lower
// nice value, else normal. Never above the audio thread.
class ThreadScheduling
{
public:
    // Reads the calling thread's policy and priority with two plain system calls: no lock, no
    // allocation. [audio thread, once per start]
    void learnFromCallingThread() noexcept;

    bool isRealtime() const noexcept;
    int getPolicy() const noexcept { return policy; }
    int getPriority() const noexcept { return priority; }

    // Gives another thread, by its kernel id, the real-time scheduling one step below this
    // learned one, with one plain system call: no lock, no allocation. So the inference thread
    // meets the host's first block at its priority, not after it woke at a normal one. False
    // when refused or when this is not real time; that thread's followBelow then says why and
    // falls back. [audio thread, once per start]
    bool placeBelow (int threadId) const noexcept;

    // The calling thread's kernel id. [any thread]
    static int callingThreadId() noexcept;

    // What the calling thread got when it followed the host's thread.
    struct Outcome
    {
        bool realtime = false;
        std::string description; // "SCHED_FIFO 69", "nice -10", "normal"
        std::string refusal;     // why real time was not granted, empty when it was or was not asked
    };

    // Gives the calling thread the scheduling one step below host (a learned audio thread):
    // the same real-time policy at one priority lower (never below 1), or, when the system
    // refuses real time, the lowest nice value it allows down to -10. A host that is not real
    // time leaves the caller as it is. [the inference thread]
    static Outcome followBelow (const ThreadScheduling& host);

    // Whether this process may give a thread real-time priority, and the highest it may ask
    // for; tried on a short-lived thread of its own. [any thread but the audio thread]
    struct Permission
    {
        bool allowed = false;
        int maximumPriority = 0;
        std::string explanation;
    };
    static Permission probeRealtimePermission();

    // How a user grants real-time priority, for messages.
    static const char* howToGrant();

private:
    std::atomic<int> policy { 0 }, priority { 0 };
};
