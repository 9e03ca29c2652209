#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class UpdateEngineJob;

// The loader thread: runs model loads one at a time. A request made while a load runs replaces
// the request still waiting, if any (the latest choice wins); the running load is never cut
// short, except by the owner's destruction, which tells it to give up its waits and then joins
// it. Its waits are all bounded, so the join is too; the thread is never killed.
class ModelLoader
{
public:
    ModelLoader();
    ~ModelLoader();

    // [any thread but the loader's]
    void request (std::unique_ptr<UpdateEngineJob> job);
    // No load waits or runs. [any thread]
    bool isIdle() const;
    // The owner is going: a running load gives up its waits. [any thread]
    bool isClosing() const noexcept { return closing; }

private:
    void loop();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<UpdateEngineJob> waiting; // under mutex
    bool running = false;                     // under mutex
    std::atomic<bool> closing { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModelLoader)
};
