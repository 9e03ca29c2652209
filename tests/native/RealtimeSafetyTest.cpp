// Proves that block processing neither allocates nor takes a mutex once playing. This program
// counts allocations (by replacing operator new/delete and malloc, or under a sanitizer, which
// owns the allocator, through its allocation hooks) and wraps pthread_mutex_lock, counting what
// happens on a thread while it is being watched.
#include "EngineHarness.h"
#include "TestSupport.h"
#include "state/Identifiers.h"
#include "telemetry/TelemetrySender.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ORMALIN_SANITIZER_OWNS_THE_ALLOCATOR 1
 #if __has_include(<sanitizer/allocator_interface.h>)
  #include <sanitizer/allocator_interface.h>
 #else
// GCC ships the sanitizer runtimes without this header; the runtime exports the function.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                          void (*freeHook) (const volatile void*));
 #endif
#else
 #define ORMALIN_SANITIZER_OWNS_THE_ALLOCATOR 0
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);
#endif

namespace
{
thread_local bool watched = false;
thread_local long allocations = 0;
thread_local long mutexLocks = 0;

void noteAllocation() noexcept
{
    if (watched)
        ++allocations;
}

using MutexFunction = int (*) (pthread_mutex_t*);

MutexFunction realFunction (const char* name)
{
    return reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
}

#if ORMALIN_SANITIZER_OWNS_THE_ALLOCATOR
// The sanitizer calls this for every allocation: malloc, calloc, realloc, new, aligned new.
void countAllocation (const volatile void*, size_t) { noteAllocation(); }
void ignoreFree (const volatile void*) {}

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreFree) != 0;
#endif
} // namespace

// A sanitizer intercepts the mutex functions itself: the next definition is then its own.
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto real = realFunction ("pthread_mutex_lock");
    if (watched)
        ++mutexLocks;
    return real (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto real = realFunction ("pthread_mutex_trylock");
    if (watched)
        ++mutexLocks;
    return real (mutex);
}

// Not counted. Passing through here as the locks do, an unlock reaches ThreadSanitizer from the
// same caller as its lock: it ignores calls made from inside LibTorch, and would otherwise see
// LibTorch's locks (made through the functions above) without their unlocks.
int pthread_mutex_unlock (pthread_mutex_t* mutex)
{
    static const auto real = realFunction ("pthread_mutex_unlock");
    return real (mutex);
}
}

#if ! ORMALIN_SANITIZER_OWNS_THE_ALLOCATOR
extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    __libc_free (pointer);
}
}

void* operator new (size_t size)
{
    noteAllocation();
    if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (auto* pointer = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}
void* operator new[] (size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
void operator delete (void* pointer) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, size_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, size_t) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, size_t, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, size_t, std::align_val_t) noexcept { __libc_free (pointer); }
#endif

TEST (RealtimeSafety, TheWatchersSeeAllocationsAndLocks)
{
#if ORMALIN_SANITIZER_OWNS_THE_ALLOCATOR
    ASSERT_TRUE (hooksInstalled);
#endif
    watched = true;
    auto* block = new int[16];
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    juce::CriticalSection section;
    section.enter();
    section.exit();
    watched = false;
    delete[] block;

    EXPECT_GE (allocations, 1);
    EXPECT_GE (mutexLocks, 2);
}

// Offline the audio thread also waits for the worker's output, still without a lock.
class RealtimeSafetyWhenRendering : public ::testing::TestWithParam<bool>
{
};

TEST_P (RealtimeSafetyWhenRendering, PlaybackWithParameterChangesNeitherAllocatesNorLocksOnTheAudioThread)
{
    EngineHarness harness ("identity", 48000.0, 256);
    harness.processor.setNonRealtime (GetParam());
    std::atomic<bool> playing { true };

    // The host or the page moving controls from another thread all the time.
    std::thread controller ([&]
    {
        juce::Random random (11);
        const juce::String ids[] = { ParameterIds::p1, ParameterIds::p2, ParameterIds::p3, ParameterIds::p4,
                                     ParameterIds::wetGain, ParameterIds::dryGain, ParameterIds::inputGain, ParameterIds::outputGain };
        while (playing)
        {
            harness.processor.getParameterManager().getParameter (ids[random.nextInt (8)])->setValueNotifyingHost (random.nextFloat());
            // The bypass in and out, its crossfades often cut short.
            if (random.nextInt (40) == 0)
                harness.processor.getBypassParameter()->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    // The page's meters read the levels and the engine all along, as the message thread does.
    TelemetrySender telemetry (harness.processor.getEngine(), harness.processor.getInputLevels(), harness.processor.getOutputLevels(), [] (const juce::var&) {});
    std::thread telemetryReader ([&]
    {
        while (playing)
        {
            telemetry.sendFrame();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    constexpr int warmUpBlocks = 200, blocks = 5000;
    int changedControlBlocks = 0;

    int currentBlock = 0;
    const auto beforeBlock = [&] (int block)
    {
        currentBlock = block;
        if (block > warmUpBlocks && harness.processor.hasControlChangesPending())
            ++changedControlBlocks;
    };
    // The counters are thread-local: collect the stand-in thread's own around each block.
    long audioThreadAllocations = 0, audioThreadLocks = 0;
    const auto watchProcessing = [&] (bool entering)
    {
        if (entering)
        {
            allocations = 0;
            mutexLocks = 0;
            watched = currentBlock >= warmUpBlocks;
            return;
        }
        watched = false;
        audioThreadAllocations += allocations;
        audioThreadLocks += mutexLocks;
    };

    harness.render (TestSignals::noise (2, (warmUpBlocks + blocks) * 256), 256, beforeBlock, watchProcessing);
    playing = false;
    controller.join();
    telemetryReader.join();

    EXPECT_EQ (audioThreadAllocations, 0);
    EXPECT_EQ (audioThreadLocks, 0);
    EXPECT_GT (changedControlBlocks, 100) << "the controls must really move during the run";
}

INSTANTIATE_TEST_SUITE_P (RealtimeSafety,
                         RealtimeSafetyWhenRendering,
                         ::testing::Values (false, true),
                         [] (const ::testing::TestParamInfo<bool>& mode) { return mode.param ? std::string ("Offline") : std::string ("Live"); });

// A worker held inside a model call while the audio thread plays on fills the input ring: what
// does not fit is dropped, not queued in new memory. A model swap follows while playing.
TEST (RealtimeSafety, AFullRingAndAModelSwapNeitherAllocateNorLockOnTheAudioThread)
{
    EngineHarness harness ("held_until_released", 48000.0, 256);
    harness.callModel ("arm");
    const auto replacement = TestSupport::installModel ("identity", "swap.pt");
    constexpr int warmUpBlocks = 20, releaseBlock = 450, swapBlock = 500, blocks = 1100;

    long audioThreadAllocations = 0, audioThreadLocks = 0;
    const auto beforeBlock = [&] (int block)
    {
        if (block == releaseBlock)
            harness.callModel ("release");
        if (block == swapBlock)
            harness.processor.getEngine().requestLoad (replacement.getFullPathName().toStdString(), true);
        watched = false;
    };
    int currentBlock = 0;
    const auto watchProcessing = [&] (bool entering)
    {
        if (entering)
        {
            allocations = 0;
            mutexLocks = 0;
            watched = currentBlock++ >= warmUpBlocks;
            return;
        }
        watched = false;
        audioThreadAllocations += allocations;
        audioThreadLocks += mutexLocks;
    };

    harness.render (TestSignals::noise (2, blocks * 256), 256, beforeBlock, watchProcessing);
    TestSupport::waitForLoads (harness.processor);

    EXPECT_GT (harness.processor.getEngine().getStatus().droppedInputSamples, 0) << "the input ring was full";
    EXPECT_EQ (audioThreadAllocations, 0);
    EXPECT_EQ (audioThreadLocks, 0);
    EXPECT_FALSE (harness.processor.getEngine().callModelMethod ("release").has_value()) << "the replacement model is loaded";
}
