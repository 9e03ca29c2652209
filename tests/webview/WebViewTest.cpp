// The bridge in the real web view, under a virtual display: the patched framework view, the
// helper program, the UI page's routes in both directions.

#include "BrowserIntegration/BrowserComponent.h"
#include "BrowserIntegration/BrowserEventRouter.h"
#include "HostileTexts.h"
#include "ProcessTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace tarnwick::BrowserIntegration;
using ProcessTable::anyAlive;
using ProcessTable::descendantsOf;

namespace
{
// Counts what reaches the component before its own checks.
class ObservedBrowser : public BrowserComponent
{
public:
    using BrowserComponent::BrowserComponent;

    // Counts every navigation to the bridge's URL scheme before the base class decides, so a test
    // can see attempts that the component itself rejects.
    bool pageAboutToLoad (const juce::String& url) override
    {
        if (url.startsWith (urlSchemePrefix))
            ++rawNavigationMessages;

        return BrowserComponent::pageAboutToLoad (url);
    }

    // Counts every posted message, including those the base class then refuses to route.
    void pageMessageReceived (const juce::var& message) override
    {
        ++rawPostedMessages;
        BrowserComponent::pageMessageReceived (message);
    }

    // Each finished load is recorded; tests compare the count before and after to detect that the
    // page was reloaded.
    void pageFinishedLoading (const juce::String& url) override
    {
        finishedLoads.add (url);
        BrowserComponent::pageFinishedLoading (url);
    }

    int rawNavigationMessages = 0, rawPostedMessages = 0;
    juce::StringArray finishedLoads;
};

class WebView : public ::testing::Test
{
protected:
    // The router is built after the browser because it is given the browser. The "ready" listener
    // records the page's session and answers with "ack"; the other two listeners collect what the
    // page sends back.
    WebView()
    {
        window.setBounds (100, 100, 640, 480);
        window.setOpaque (true);
        browser = std::make_unique<ObservedBrowser> (WebViewPreferences::forThisProgram());
        browser->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*browser);
        router = std::make_unique<BrowserEventRouter> (*browser);

        router->addListener ("ready", [this] (juce::var data)
                             {
                                 readySessions.add (data["session"].toString());
                                 router->emitEvent ("ack", {}); });
        router->addListener ("echoed", [this] (juce::var data)
                             { echoes.push_back (data); });
        router->addListener ("counted", [this] (juce::var data)
                             { counted.push_back (data); });
    }

    // Destroys the router before the browser it was built on.
    ~WebView() override
    {
        router.reset();
        browser.reset();
    }

    // Puts the window on screen and waits up to 30 s for the page's first "ready".
    void show()
    {
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this]
                                                     { return ! readySessions.isEmpty(); },
                                                     30000))
            << "the UI page never announced itself";
    }

    // Every hostile text goes to the page and back through the given route: each must come back
    // once, intact, and the page must have received it once.
    void expectHostileTextsRoundTrip (const juce::String& route)
    {
        const auto texts = TestSupport::hostileTexts();
        const auto loadsBefore = browser->finishedLoads.size();

        for (int i = 0; i < texts.size(); ++i)
        {
            // The var takes over the DynamicObject through its reference count, so it is not
            // deleted here.
            auto* data = new juce::DynamicObject();
            data->setProperty ("id", i);
            data->setProperty ("route", route);
            data->setProperty ("text", texts[i]);
            router->emitEvent ("echo", juce::var (data));
        }

        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return (int) echoes.size() >= texts.size(); },
                                                     60000))
            << echoes.size() << " of " << texts.size() << " came back";
        // Keeps the loop running after the last echo so that a late duplicate would raise the
        // count checked next.
        TestSupport::pumpMessages (300); // room for a duplicate to show

        ASSERT_EQ ((int) echoes.size(), texts.size());
        // One counter per case id: every id must arrive exactly once, and an id outside the range
        // fails at once.
        std::vector<int> arrivals ((size_t) texts.size());

        for (const auto& echo : echoes)
        {
            const int id = echo["id"];
            ASSERT_TRUE (id >= 0 && id < texts.size());
            ++arrivals[(size_t) id];
            // "times" is the page's own count of how often this case reached it.
            EXPECT_EQ ((int) echo["times"], 1) << "case " << id << " reached the page more than once";
            EXPECT_TRUE (echo["text"].toString() == texts[id]) << "case " << id << ": " << echo["text"].toString().substring (0, 80);
        }

        for (int i = 0; i < texts.size(); ++i)
            EXPECT_EQ (arrivals[(size_t) i], 1) << "case " << i;

        // An unchanged load count shows that no text, for example on the navigation route, made
        // the view load a page.
        EXPECT_EQ (browser->finishedLoads.size(), loadsBefore) << "the page stayed loaded";
    }

    juce::Component window;
    std::unique_ptr<ObservedBrowser> browser;
    std::unique_ptr<BrowserEventRouter> router;
    juce::StringArray readySessions;
    std::vector<juce::var> echoes, counted;
};
} // namespace

TEST_F (WebView, ShowsTheUiPage)
{
    show();
    EXPECT_TRUE (browser->isIndexPageReady());
    TestSupport::pumpMessages (500);

    // The page's background colour on the screen: the view draws (a blank view would be white).
    juce::ChildProcess screenshot;
    // Grabs a single pixel of the root window as text. The window sits at (100,100) and is
    // 640×480, so (420,340) is its local point (320,240), the middle of the view.
    ASSERT_TRUE (screenshot.start ("import -window root -crop 1x1+420+340 txt:-"));
    const auto pixel = screenshot.readAllProcessOutput();
    EXPECT_TRUE (pixel.contains ("srgb(18,52,86)")) << pixel;
}

TEST_F (WebView, HostileTextsRoundTripThroughTheMessageChannel)
{
    show();
    expectHostileTextsRoundTrip ("channel");
}

TEST_F (WebView, HostileTextsRoundTripThroughJuceUrls)
{
    show();
    expectHostileTextsRoundTrip ("navigation");
}

TEST_F (WebView, MessagesSentBackToBackAllArriveAndThePageStays)
{
    show();
    const auto session = readySessions[0];
    const auto loadsBefore = browser->finishedLoads.size();

    // All 20 are sent without pumping in between, so the page receives them in one burst.
    for (int i = 0; i < 20; ++i)
        router->emitEvent ("count", juce::JSON::fromString ("{\"id\": " + juce::String (i) + "}"));

    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return counted.size() >= 20; },
                                                 30000))
        << counted.size();
    TestSupport::pumpMessages (300);
    ASSERT_EQ (counted.size(), 20u);

    for (int i = 0; i < 20; ++i)
    {
        // Checking counted[i] against i proves the arrival order as well as the count, and each
        // reply must carry the first page's session.
        EXPECT_EQ ((int) counted[(size_t) i]["id"], i);
        EXPECT_EQ (counted[(size_t) i]["session"].toString(), session);
    }

    EXPECT_EQ (browser->finishedLoads.size(), loadsBefore) << "the page stayed loaded";
}

TEST_F (WebView, AnotherPageCannotReachTheNativeSide)
{
    show();
    const auto postedBefore = browser->rawPostedMessages;
    // "leave" takes the view away to the other page that the comment below describes.
    router->emitEvent ("leave", {});

    // The other page posts one message and sends one juce:// navigation; both reach the
    // component, and neither may reach the router.
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return browser->rawNavigationMessages > 0; },
                                                 30000));
    EXPECT_GT (browser->rawPostedMessages, postedBefore);
    // After the view has left the UI page, the component must no longer report the index page as
    // ready.
    EXPECT_FALSE (browser->isIndexPageReady());
    EXPECT_FALSE (readySessions.contains ("elsewhere"));
    EXPECT_FALSE (readySessions.contains ("elsewhere-navigation"));

    // Back on the UI page, messages cross again.
    const auto sessionsBefore = readySessions.size();
    // Loads the UI page again and waits for its fresh "ready"; the session names from the other
    // page must still be absent.
    browser->loadIndexPage();
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return readySessions.size() > sessionsBefore; },
                                                 30000));
    EXPECT_FALSE (readySessions.contains ("elsewhere"));
}

TEST_F (WebView, IdlesQuietlyAndLeavesNoProcessBehind)
{
    show();
    TestSupport::pumpMessages (1000); // let the page settle and the announcements stop

    // Taken while the view is running, so that the same pids can be checked after teardown.
    const auto helperProcesses = descendantsOf (getpid());
    ASSERT_FALSE (helperProcesses.empty()) << "the web view runs in a helper process";

    // The view's reader thread must sleep in its wait while nothing arrives (it once spun a
    // core polling its pipe). A spinning thread is never seen asleep; how much CPU an idle
    // program uses is measured by the benchmarks, not judged here.
    int samples = 0, asleep = 0;

    // 40 looks, 25 ms apart, over about one second. A look counts as asleep only if every thread
    // named "Webview" is in state 'S', and at least 40·3/4 = 30 looks must be asleep.
    for (; samples < 40; ++samples)
    {
        TestSupport::pumpMessages (25);
        const auto states = ProcessTable::statesOfThreadsNamed ("Webview");
        ASSERT_FALSE (states.empty()) << "no web-view reader thread";
        asleep += std::all_of (states.begin(), states.end(), [] (char state) { return state == 'S'; }) ? 1 : 0;
    }

    EXPECT_GE (asleep, samples * 3 / 4) << "the web-view reader thread was awake in " << samples - asleep << " of " << samples << " looks";

    // Router first, then browser, as in the destructor. Then up to 10 s are allowed for every
    // helper that was seen to exit.
    router.reset();
    browser.reset();
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return ! anyAlive (helperProcesses); },
                                                 10000))
        << "a web-view process outlived its component";
}

// Run by the next test as a separate program, which it then kills.
TEST_F (WebView, ServesUntilKilled)
{
    // The environment variable marks a run started by KilledProgramLeavesNoWebViewProcess; in a
    // normal run this test skips.
    const auto* pidFile = std::getenv ("ORMALIN_WEBVIEW_PID_FILE");

    if (pidFile == nullptr)
        GTEST_SKIP() << "runs only as the subject of KilledProgramLeavesNoWebViewProcess";

    show();
    juce::StringArray pids;

    for (auto pid : descendantsOf (getpid()))
        pids.add (juce::String (pid));

    // A non-empty file is the signal the parent waits for. Pumping for two minutes keeps the view
    // alive until the parent kills this program.
    juce::File (pidFile).replaceWithText (pids.joinIntoString (" "));
    TestSupport::pumpMessages (120000);
}

TEST (WebViewProcesses, KilledProgramLeavesNoWebViewProcess)
{
    const juce::TemporaryFile pidFile (".txt");
    // Set before start so that the child inherits it, and cleared afterwards so that
    // ServesUntilKilled skips if it runs later in this process.
    setenv ("ORMALIN_WEBVIEW_PID_FILE", pidFile.getFile().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess program;
    // The stream flags are 0, so the child's output is not captured.
    ASSERT_TRUE (program.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                    "--gtest_filter=WebView.ServesUntilKilled" },
                                0));
    unsetenv ("ORMALIN_WEBVIEW_PID_FILE");

    // Waits until the child has written its helper pids. A child with no descendants writes an
    // empty text, and then this wait runs to its 60 s limit.
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return pidFile.getFile().getSize() > 0; },
                                                 60000));
    std::vector<int> webViewProcesses;

    for (const auto& pid : juce::StringArray::fromTokens (pidFile.getFile().loadFileAsString(), " ", {}))
        webViewProcesses.push_back (pid.getIntValue());

    ASSERT_FALSE (webViewProcesses.empty());
    // The program is ended from outside, not shut down, so its helpers must notice the loss and
    // exit without its help; up to 20 s are allowed.
    ASSERT_TRUE (program.kill());
    program.waitForProcessToFinish (10000);

    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return ! anyAlive (webViewProcesses); },
                                                 20000))
        << "web-view processes outlived a killed program";
}
