#include "BrowserIntegration/BrowserComponent.h"
#include "BrowserIntegration/BrowserMessageCodec.h"
#include "HostileTexts.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

using tarnwick::BrowserIntegration::BrowserComponent;
using tarnwick::BrowserIntegration::BrowserMessageCodec;
using tarnwick::BrowserIntegration::WebViewPreferences;

namespace
{
// Runs the round-trip script in node: the page's juce:// URLs for the texts, and what the page
// function receives from each script URL.
juce::var runInJavaScript (const juce::StringArray& texts, const juce::StringArray& scriptUrls)
{
    // Both are temporary files, deleted when they go out of scope after the output has been
    // parsed. The script reads the first and writes the second.
    const juce::TemporaryFile inputFile (".json"), outputFile (".json");
    // Owned by the var it is wrapped in at the JSON step, which frees it, so no delete is needed
    // here.
    auto* input = new juce::DynamicObject();
    // Texts as Base64 of their UTF-8, so that no JSON writer stands between them and the page.
    juce::StringArray encodedTexts;

    for (const auto& text : texts)
        encodedTexts.add (juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    input->setProperty ("texts", encodedTexts);
    input->setProperty ("scriptUrls", scriptUrls);
    EXPECT_TRUE (inputFile.getFile().replaceWithText (juce::JSON::toString (juce::var (input), true)));

    juce::ChildProcess node;
    // Arguments in order: the node executable, the round-trip script, then the input and output
    // paths.
    EXPECT_TRUE (node.start (juce::StringArray { ORMALIN_NODE_EXECUTABLE, ORMALIN_URL_ROUNDTRIP_SCRIPT, inputFile.getFile().getFullPathName(), outputFile.getFile().getFullPathName() }));
    // Kept so it can be printed if the exit code is not zero.
    const auto output = node.readAllProcessOutput();
    EXPECT_TRUE (node.waitForProcessToFinish (60000));
    EXPECT_EQ (node.getExitCode(), 0u) << output;
    // Parsed from the output file rather than the captured output. An empty or non-JSON file gives
    // a void var, whose size of 0 then fails the callers' size checks.
    return juce::JSON::parse (outputFile.getFile());
}

// Counts processes whose parent is this one by reading the stat file of every directory under
// /proc. Directories that are not processes have no stat file, load as empty text and give no
// fields.
int countChildProcesses()
{
    auto count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // The process name sits in parentheses and may contain spaces or ')', so splitting starts
        // after the last ')'. For "12 (a b) S 34 ...", the fields are S, 34, ..., and fields[1] is
        // the parent pid 34.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        // After the name: state, then the parent's pid.
        if (fields.size() > 1 && fields[1].getIntValue() == getpid())
            ++count;
    }

    return count;
}

// A component that is never shown: its web view never starts, and its page events are called
// here as the web view would call them.
class BrowserComponentRoutes : public ::testing::Test
{
protected:
    // Every onMessage call is recorded, void values included, so tests can count calls as well as
    // check their contents.
    BrowserComponentRoutes()
    {
        browser.onMessage = [this] (juce::var message)
        { received.push_back (message); };
    }

    // Reports the index URL as loaded, which is what lets messages through. Before this the
    // component drops them.
    void showIndexPage() { browser.pageFinishedLoading (browser.getIndexPageUrl()); }

    BrowserComponent browser { WebViewPreferences {} };
    std::vector<juce::var> received;
};
} // namespace

TEST_F (BrowserComponentRoutes, AHiddenComponentStartsNoWebView)
{
    // Counted before and after the scope, so a child left running after destruction would also
    // show. A component made visible but with no parent or desktop window is still not on screen.
    const auto childrenBefore = countChildProcesses();
    {
        BrowserComponent another (WebViewPreferences::forThisProgram());
        another.setSize (400, 300);
        another.setVisible (true);
        another.loadIndexPage();
    }
    EXPECT_EQ (countChildProcesses(), childrenBefore);
}

TEST_F (BrowserComponentRoutes, PageUrlsOfHostileTextsArriveIntact)
{
    showIndexPage();
    const auto texts = TestSupport::hostileTexts();
    // No script URLs are needed here, only page URLs, one per text in the same order; the size
    // check pins that down.
    const auto pageUrls = runInJavaScript (texts, {})["pageUrls"];
    ASSERT_EQ (pageUrls.size(), texts.size());

    for (int i = 0; i < texts.size(); ++i)
    {
        received.clear();
        // false means the navigation is cancelled. Each URL must also produce exactly one echo
        // message carrying its text unchanged.
        EXPECT_FALSE (browser.pageAboutToLoad (pageUrls[i].toString())) << "a message must not navigate";
        ASSERT_EQ (received.size(), 1u) << "case " << i;
        EXPECT_EQ (received[0]["eventType"].toString(), "echo");
        // Only the first 80 characters are printed on failure, which keeps reports short for the
        // long texts.
        EXPECT_TRUE (received[0]["data"].toString() == texts[i]) << "case " << i << ": " << texts[i].substring (0, 80);
    }
}

TEST_F (BrowserComponentRoutes, HandWrittenMessageUrls)
{
    const auto utf8 = [] (const char* text)
    { return juce::String (juce::CharPointer_UTF8 (text)); };

    struct Case
    {
        const char* name;
        juce::String url;
        std::optional<juce::String> eventType; // empty: onMessage gets a void var
    };

    // The cases follow form decoding. A raw '+' becomes a space while %2B stays a plus. A '%'
    // without two hex digits is kept as written. Escapes that form no valid UTF-8 become one
    // replacement character per broken sequence. A JSON surrogate-pair escape joins into one
    // character. Text that is empty or not JSON still gives one call, with a void var.
    const Case cases[] = {
        { "raw plus is a space", "juce://%7B%22eventType%22%3A%22a+b%22%7D", juce::String ("a b") },
        { "escaped plus", "juce://%7B%22eventType%22%3A%22a%2Bb%22%7D", juce::String ("a+b") },
        { "two-byte UTF-8", "juce://%7B%22eventType%22%3A%22caf%C3%A9%22%7D", utf8 ("caf\xc3\xa9") },
        { "four-byte UTF-8", "juce://%7B%22eventType%22%3A%22%F0%9F%98%80%22%7D", utf8 ("\xf0\x9f\x98\x80") },
        { "escaped surrogate pair in the JSON", "juce://%7B%22eventType%22%3A%22%5CuD83D%5CuDE00%22%7D", utf8 ("\xf0\x9f\x98\x80") },
        { "lone percent stays", "juce://%7B%22eventType%22%3A%22100%%22%7D", juce::String ("100%") },
        { "percent without hex digits stays", "juce://%7B%22eventType%22%3A%22%zz%4%22%7D", juce::String ("%zz%4") },
        { "unescaped JSON", "juce://{\"eventType\":\"plain\"}", juce::String ("plain") },
        { "escapes that spell no UTF-8", "juce://%7B%22eventType%22%3A%22a%FFb%C3%22%7D", utf8 ("a\xef\xbf\xbd" "b\xef\xbf\xbd") },
        { "an escaped surrogate", "juce://%7B%22eventType%22%3A%22%ED%A0%80%22%7D", utf8 ("\xef\xbf\xbd") },
        { "nothing after the prefix", "juce://", std::nullopt },
        { "not JSON", "juce://not%20json", std::nullopt },
    };

    showIndexPage();

    for (const auto& c : cases)
    {
        received.clear();
        EXPECT_FALSE (browser.pageAboutToLoad (c.url)) << c.name;
        ASSERT_EQ (received.size(), 1u) << c.name;

        if (c.eventType.has_value())
            EXPECT_TRUE (received[0]["eventType"].toString() == *c.eventType) << c.name << ": " << received[0]["eventType"].toString();
        else
            EXPECT_TRUE (received[0].isVoid()) << c.name;
    }

    // Handling messages must not clear the loaded state set by showIndexPage.
    EXPECT_TRUE (browser.isIndexPageReady()) << "messages keep the UI page";
}

TEST_F (BrowserComponentRoutes, CapitalPrefixIsAnOrdinaryNavigation)
{
    showIndexPage();
    // The prefix match is case-sensitive: an upper-case scheme loads like any other URL (true) and
    // sends nothing.
    EXPECT_TRUE (browser.pageAboutToLoad ("JUCE://%7B%22eventType%22%3A%22x%22%7D"));
    EXPECT_TRUE (received.empty());
}

TEST_F (BrowserComponentRoutes, MessagesCrossOnlyWhileTheUiPageIsShown)
{
    const juce::String message = "juce://%7B%22eventType%22%3A%22x%22%7D";
    const auto posted = juce::JSON::parse ("{\"eventType\":\"x\"}");

    // Still loading: both routes dropped, and the navigation is still cancelled.
    EXPECT_FALSE (browser.pageAboutToLoad (message));
    // The route for values the page posts directly, beside the URL route of pageAboutToLoad.
    browser.pageMessageReceived (posted);
    EXPECT_TRUE (received.empty());

    showIndexPage();
    EXPECT_FALSE (browser.pageAboutToLoad (message));
    browser.pageMessageReceived (posted);
    EXPECT_EQ (received.size(), 2u);

    // A jump within the page is still the page.
    EXPECT_TRUE (browser.pageAboutToLoad (browser.getIndexPageUrl() + "#section"));
    EXPECT_TRUE (browser.isIndexPageReady());

    // A link elsewhere goes ahead, and from then on nothing crosses.
    EXPECT_TRUE (browser.pageAboutToLoad ("https://halvo.example/"));
    browser.pageFinishedLoading ("https://halvo.example/");
    EXPECT_FALSE (browser.pageAboutToLoad (message));
    browser.pageMessageReceived (posted);
    EXPECT_EQ (received.size(), 2u);

    // Back on the UI page.
    EXPECT_TRUE (browser.pageAboutToLoad (browser.getIndexPageUrl()));
    showIndexPage();
    browser.pageMessageReceived (posted);
    EXPECT_EQ (received.size(), 3u);
}

TEST_F (BrowserComponentRoutes, PostedValuesAreHandedOnAsTheyAre)
{
    showIndexPage();
    // A nested object and a bare string; both arrive as the same values, and the string is not
    // required to name an event.
    const auto posted = juce::JSON::parse ("[{\"eventType\":\"x\",\"data\":{\"n\":1}}, \"text\"]");
    browser.pageMessageReceived (posted[0]);
    browser.pageMessageReceived (posted[1]);
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ ((int) received[0]["data"]["n"], 1);
    EXPECT_TRUE (received[1].isString());
}

TEST_F (BrowserComponentRoutes, TextNestedTooDeeplyArrivesAsNothingOnBothRoutes)
{
    showIndexPage();
    const auto deep = juce::String::repeatedString ("[", 400000) + "1" + juce::String::repeatedString ("]", 400000);

    // 400000 levels of brackets on each side. Each route turns this into one void call, and the
    // shallow text after it shows normal parsing still works.
    EXPECT_FALSE (browser.pageAboutToLoad ("juce://" + deep));
    browser.pageMessageTextReceived (deep);
    browser.pageMessageTextReceived (R"({"eventType":"x","data":{"n":[[1]]}})");

    // Order of arrival: URL route, deep text, shallow text.
    ASSERT_EQ (received.size(), 3u);
    EXPECT_TRUE (received[0].isVoid());
    EXPECT_TRUE (received[1].isVoid());
    EXPECT_EQ ((int) received[2]["data"]["n"][0][0], 1);
}

TEST_F (BrowserComponentRoutes, WithoutAReceiverMessagesAreDroppedAndStillCancelled)
{
    showIndexPage();
    // With no receiver the test passes if neither route crashes, and the URL must still be
    // cancelled.
    browser.onMessage = nullptr;
    EXPECT_FALSE (browser.pageAboutToLoad ("juce://%7B%22eventType%22%3A%22x%22%7D"));
    browser.pageMessageReceived (juce::var ("x"));
}

TEST (ScriptUrls, HostileTextsReachThePageFunctionIntactAndOnce)
{
    const auto texts = TestSupport::hostileTexts();
    juce::StringArray urls;

    for (const auto& text : texts)
    {
        auto* data = new juce::DynamicObject();
        data->setProperty ("text", text);
        data->setProperty ("number", 0.1);
        auto* message = new juce::DynamicObject();
        message->setProperty ("eventType", "echo");
        message->setProperty ("data", juce::var (data));
        // The data pairs a hostile text with the fraction 0.1, so both the string and the double
        // must come back unchanged.
        const auto url = BrowserMessageCodec::makeScriptUrl ("receiveMessageFromJuce", juce::var (message));

        // What a web view percent-decodes must not open any escape of our own.
        for (auto c : url)
            ASSERT_TRUE (c >= 32 && c < 127) << "not printable ASCII: " << (int) c;

        urls.add (url);
    }

    // received[i] lists what the page function got from script URL i, one entry per call.
    const auto received = runInJavaScript ({}, urls)["received"];
    ASSERT_EQ (received.size(), texts.size());

    for (int i = 0; i < texts.size(); ++i)
    {
        ASSERT_EQ (received[i].size(), 1) << "case " << i << " must call the page function exactly once";
        const auto& message = received[i][0];
        EXPECT_EQ (message["eventType"].toString(), "echo");
        EXPECT_TRUE (message["data"]["text"].toString() == texts[i]) << "case " << i << ": " << texts[i].substring (0, 80);
        EXPECT_DOUBLE_EQ ((double) message["data"]["number"], 0.1);
    }
}

TEST (ScriptUrls, AreTheFunctionCallWithTheJsonInside)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("eventType", "valueTreeStateChange");
    message->setProperty ("data", juce::var (juce::Array<juce::var> { 1, "a" }));

    // For plain ASCII content like this, the URL is the call written out with juce::JSON's
    // one-line form as its argument.
    EXPECT_EQ (BrowserMessageCodec::makeScriptUrl ("receiveMessageFromJuce", juce::var (message)),
               R"(javascript:receiveMessageFromJuce({"eventType": "valueTreeStateChange", "data": [1, "a"]}))");
}
