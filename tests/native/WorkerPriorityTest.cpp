// The inference thread takes its scheduling from the host's audio thread: real time one step
// below it where the system allows, else a lower nice value or normal, said in the status.
#include "EngineHarness.h"
#include "TestSupport.h"
#include "state/LibraryFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int hostPriority = 20;
constexpr const char* childVariable = "ORMALIN_PRIORITY_CHILD";

// The scheduling of this process's thread of that name, as the kernel has it.
std::optional<std::pair<int, int>> threadScheduling (const juce::String& name)
{
    const auto ids = TestSupport::threadIdsNamed (name);
    if (ids.empty())
        return std::nullopt;

    sched_param parameters {};
    const auto policy = sched_getscheduler (ids.front());
    sched_getparam (ids.front(), &parameters);
    return std::make_pair (policy, parameters.sched_priority);
}

// Plays a few blocks from a thread at SCHED_FIFO hostPriority, as a host's audio thread; false
// when this process may not have such a thread. afterRaised runs on it once it is real time.
bool playFromRealtimeThread (EngineHarness& harness, const std::function<void()>& afterRaised = {})
{
    bool raised = false;
    std::thread audio ([&]
    {
        sched_param parameters {};
        parameters.sched_priority = hostPriority;
        raised = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
        if (! raised)
            return;
        if (afterRaised)
            afterRaised();

        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int n = 0; n < 40; ++n)
        {
            block.clear();
            harness.processor.processBlock (block, midi);
        }
    });
    audio.join();
    return raised;
}
} // namespace

TEST (WorkerPriority, FollowsARealtimeAudioThreadOneStepBelowInBothModes)
{
    for (const auto pipelined : { false, true })
    {
        SCOPED_TRACE (pipelined ? "pipelined" : "in-block wait");
        EngineHarness harness ("identity", rate, 256);
        harness.processor.getEngine().setMode (pipelined ? InferenceEngine::Mode::mostInstances : InferenceEngine::Mode::lowestLatency);
        EXPECT_EQ (harness.processor.getEngine().getWorkerPriority(), "normal") << "nothing to follow before the first block";

        if (! playFromRealtimeThread (harness))
            GTEST_SKIP() << "this process may not make a real-time thread";

        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return harness.processor.getEngine().getWorkerPriority() != "normal"; }));
        EXPECT_EQ (harness.processor.getEngine().getWorkerPriority(), "SCHED_FIFO " + std::to_string (hostPriority - 1));
        const auto kernel = threadScheduling ("ormalin-model");
        ASSERT_TRUE (kernel.has_value());
        EXPECT_EQ (kernel->first, SCHED_FIFO);
        EXPECT_EQ (kernel->second, hostPriority - 1);
    }
}

TEST (WorkerPriority, AnAudioThreadThatIsNotRealtimeLeavesTheWorkerNormal)
{
    EngineHarness harness ("identity", rate, 256);
    harness.render (TestSignals::noise (2, 40 * 256), 256);
    TestSupport::pumpMessages (50);
    EXPECT_EQ (harness.processor.getEngine().getWorkerPriority(), "normal");
    EXPECT_EQ (threadScheduling ("ormalin-model").value_or (std::make_pair (-1, -1)).first, SCHED_OTHER);
}

// Takes CAP_SYS_NICE from the calling thread: threads it starts later inherit the loss.
bool dropPriorityCapabilityOfThisThread()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (syscall (SYS_capget, &header, data) != 0)
        return false;
    const auto word = CAP_SYS_NICE / 32;
    const auto bit = 1u << (CAP_SYS_NICE % 32);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    return syscall (SYS_capset, &header, data) == 0;
}

// Run in a child process: its audio thread becomes real time while it still may, then every
// thread gives up the right (the capability, and a real-time limit a user may have) before the
// engine starts its threads. The worker is refused, falls back and says so.
TEST (WorkerPriority, ChildWithoutPermission)
{
    if (std::getenv (childVariable) == nullptr)
        GTEST_SKIP() << "runs only as the child of FallsBackAndSaysSoWhenRealtimeIsRefused";

    std::atomic<int> stage { 0 }; // 1: the audio thread is real time (or could not be); 2: play
    bool raised = false;
    std::unique_ptr<EngineHarness> harness;

    std::thread audio ([&]
    {
        sched_param parameters {};
        parameters.sched_priority = hostPriority;
        raised = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
        // As a host made real time from outside (rtkit): the thread runs real time, but may not
        // make another thread so.
        dropPriorityCapabilityOfThisThread();
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        if (! raised)
            return;

        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int n = 0; n < 40; ++n)
        {
            block.clear();
            harness->processor.processBlock (block, midi);
        }
    });

    while (stage != 1)
        std::this_thread::yield();

    const rlimit none { 0, 0 };
    setrlimit (RLIMIT_RTPRIO, &none);
    dropPriorityCapabilityOfThisThread();
    harness = std::make_unique<EngineHarness> ("identity", rate, 256);
    stage = 2;
    audio.join();

    if (! raised)
        GTEST_SKIP() << "this process may not make a real-time thread";

    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return harness->processor.getEngine().getWorkerPriority() != "normal"; }, 5000));
    const auto priority = harness->processor.getEngine().getWorkerPriority();
    EXPECT_TRUE (priority.rfind ("normal (", 0) == 0 || priority.rfind ("nice -", 0) == 0) << priority;
    EXPECT_NE (priority.find ("refused"), std::string::npos) << priority;
    EXPECT_NE (threadScheduling ("ormalin-model").value_or (std::make_pair (-1, -1)).first, SCHED_FIFO);
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([] { return LibraryFolders::getLogFile().loadFileAsString().contains ("refused"); }, 5000))
        << "the log says so";
}

TEST (WorkerPriority, FallsBackAndSaysSoWhenRealtimeIsRefused)
{
    if (std::getenv (childVariable) != nullptr)
        GTEST_SKIP();

    const juce::String self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "env", juce::String (childVariable) + "=1", self,
                                                  "--gtest_filter=WorkerPriority.ChildWithoutPermission" }));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // The framework gives a child killed by a signal the status 0: its own verdict must be there.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.contains ("[  SKIPPED ]")) << output;
}
