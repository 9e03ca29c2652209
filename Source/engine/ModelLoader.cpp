/*
 * Runs update jobs one at a time on its own thread. A new request replaces any job still waiting,
 * so only the latest runs after the current one. Destruction drops the waiting job, lets the
 * running one finish and joins.
 */
#include "engine/ModelLoader.h"

#include "engine/UpdateEngineJob.h"

ModelLoader::ModelLoader()
    : thread ([this] { loop(); })
{
}

ModelLoader::~ModelLoader()
{
    {
        const std::scoped_lock lock (mutex);
        closing = true;
        waiting.reset();
    }

    wake.notify_all();
    thread.join();
}

void ModelLoader::request (std::unique_ptr<UpdateEngineJob> job)
{
    {
        const std::scoped_lock lock (mutex);
        if (closing)
            return;
        waiting = std::move (job);
    }

    wake.notify_all();
}

bool ModelLoader::isIdle() const
{
    const std::scoped_lock lock (mutex);
    return waiting == nullptr && ! running;
}

void ModelLoader::loop()
{
    juce::Thread::setCurrentThreadName ("ormalin-loader");
    std::unique_lock lock (mutex);

    for (;;)
    {
        wake.wait (lock, [this] { return closing || waiting != nullptr; });

        if (closing)
            return;

        auto job = std::move (waiting);
        running = true;
        // Unlocked while the job runs, so request and isIdle do not block behind it.
        lock.unlock();

        job->run (*this);
        job.reset();

        lock.lock();
        running = false;
    }
}
