// The web view at rest: the CPU share of this program and its web-view helper processes while the
// page is shown and nothing happens, printed as a share of one core. Runs under a virtual display
// from the folder the web-view tests use (their echo page and the helper program beside it).
#include "BrowserIntegration/BrowserComponent.h"
#include "BrowserIntegration/BrowserEventRouter.h"
#include "MessagePump.h"
#include "ProcessTable.h"

#include <cstdio>

namespace juce
{
// The framework's own wait for the next event: idles without polling.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace tarnwick::BrowserIntegration;

// Idles in the framework's event wait; a slow timer makes sure the wait returns.
void idleFor (int milliseconds)
{
    struct Wake : public juce::Timer
    {
        void timerCallback() override {}
    } wake;

    wake.startTimer (100);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

int measure (int idleMilliseconds)
{
    juce::Component window;
    window.setBounds (100, 100, 640, 480);
    window.setOpaque (true);

    BrowserComponent browser (WebViewPreferences::forThisProgram());
    browser.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (browser);

    BrowserEventRouter router (browser);
    auto pageReady = false;
    router.addListener ("ready", [&] (juce::var)
                        {
                            pageReady = true;
                            router.emitEvent ("ack", {}); });

    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    if (! TestSupport::pumpMessagesUntil ([&] { return pageReady; }, 30000))
    {
        std::fprintf (stderr, "the page never announced itself\n");
        return 1;
    }

    TestSupport::pumpMessages (1000); // let the page settle and the announcements stop

    const auto cpuBefore = ProcessTable::cpuSecondsOfProgram();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    idleFor (idleMilliseconds);
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto shareOfACore = (ProcessTable::cpuSecondsOfProgram() - cpuBefore) / elapsedSeconds;

    std::printf ("web view idle: %.1f %% of a core (this program and %d web-view processes, %.0f s)\n",
                 shareOfACore * 100.0, (int) ProcessTable::descendantsOf (getpid()).size(), elapsedSeconds);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto seconds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 5;
    return measure (seconds * 1000);
}
