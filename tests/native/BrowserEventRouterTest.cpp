/*
 * Checks how BrowserEventRouter dispatches messages from a RecordingPage. A message is matched on
 * its eventType and handed to each handler registered under that exact name, in registration
 * order. The parametrised cases push one JSON text through the same four handlers and compare the
 * recorded calls. The other tests cover separate data copies, the shape of emitted events, a
 * handler that answers, and a second router taking over the same page.
 */
#include "BrowserIntegration/BrowserEventRouter.h"
#include "RecordingPage.h"

#include <gtest/gtest.h>

using tarnwick::BrowserIntegration::BrowserEventRouter;

namespace
{
// name also names the generated test, so it uses underscores rather than spaces.
struct Dispatch
{
    const char* name;
    const char* pageMessage; // JSON as the page sends it
    std::vector<std::string> expectedCalls;
};

// gtest prints a parameter through this overload, so failures show the case name instead of raw
// bytes.
void PrintTo (const Dispatch& dispatch, std::ostream* out)
{
    *out << dispatch.name;
}

class RouterDispatch : public ::testing::TestWithParam<Dispatch>
{
};

// Handlers record "<handler>:<data as JSON>". Two handlers share "Plugin::twice".
std::vector<std::string> dispatch (const char* json)
{
    TestSupport::RecordingPage page;
    BrowserEventRouter router (page);
    std::vector<std::string> calls;
    // Returns a handler that appends its tag and the data, as one-line JSON, to calls.
    const auto record = [&calls] (const char* handler)
    {
        return [&calls, handler] (juce::var data)
        {
            calls.push_back (handler + (":" + juce::JSON::toString (data, true).toStdString()));
        };
    };

    router.addListener ("Plugin::setParameter", record ("setParameter"));
    router.addListener ("Plugin::twice", record ("first"));
    router.addListener ("Plugin::twice", record ("second"));
    // Registered under the text "7", which number_event_type reaches with a numeric eventType.
    router.addListener ("7", record ("seven"));

    // Fed as the page would. not_json parses to a void var, which, like arrays, strings and null,
    // runs no handler.
    page.onMessage (juce::JSON::fromString (json));
    return calls;
}
} // namespace

TEST_P (RouterDispatch, RunsTheHandlersOfTheEventType)
{
    EXPECT_EQ (dispatch (GetParam().pageMessage), GetParam().expectedCalls);
}

// Matching is exact and case-sensitive, and a missing data arrives as null. A numeric eventType is
// matched by its text, and only a top-level object is dispatched.
INSTANTIATE_TEST_SUITE_P (
    Messages,
    RouterDispatch,
    ::testing::Values (
        Dispatch { "prefixed", R"({"eventType":"Plugin::setParameter","data":{"id":"p1","value":0.5}})", { R"(setParameter:{"id": "p1", "value": 0.5})" } },
        Dispatch { "unprefixed", R"({"eventType":"setParameter","data":{"id":"p1"}})", {} },
        Dispatch { "case_differs", R"({"eventType":"plugin::setparameter","data":1})", {} },
        Dispatch { "two_handlers_in_order", R"({"eventType":"Plugin::twice","data":[1,2]})", { "first:[1, 2]", "second:[1, 2]" } },
        Dispatch { "missing_data", R"({"eventType":"Plugin::setParameter"})", { "setParameter:null" } },
        Dispatch { "number_event_type", R"({"eventType":7,"data":"x"})", { R"(seven:"x")" } },
        Dispatch { "missing_event_type", R"({"data":{"id":"p1"}})", {} },
        Dispatch { "array", R"([{"eventType":"Plugin::setParameter"}])", {} },
        Dispatch { "string", R"("{\"eventType\":\"Plugin::setParameter\"}")", {} },
        Dispatch { "null", "null", {} },
        Dispatch { "not_json", "{eventType: oops", {} }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

TEST (Router, EachHandlerGetsItsOwnCopyOfTheData)
{
    TestSupport::RecordingPage page;
    BrowserEventRouter router (page);
    juce::String seenBySecond;

    // This handler edits the object it got; the second must still see "p1", so each handler has
    // its own copy.
    router.addListener ("Plugin::x", [] (juce::var data)
                        { data.getDynamicObject()->setProperty ("id", "changed"); });
    router.addListener ("Plugin::x", [&] (juce::var data)
                        { seenBySecond = data["id"].toString(); });

    page.onMessage (juce::JSON::fromString (R"({"eventType":"Plugin::x","data":{"id":"p1"}})"));
    EXPECT_EQ (seenBySecond, "p1");
}

TEST (Router, EmitsOneObjectWithEventTypeThenData)
{
    TestSupport::RecordingPage page;
    BrowserEventRouter router (page);

    router.emitEvent ("valueTreeStateChange", juce::JSON::fromString (R"({"treeId":"PARAMETERS","changes":["AQA="]})"));

    ASSERT_EQ (page.sent.size(), 1u);
    // eventType precedes data in the emitted object, and the data is sent as given.
    EXPECT_EQ (juce::JSON::toString (page.sent[0], true),
               R"({"eventType": "valueTreeStateChange", "data": {"treeId": "PARAMETERS", "changes": ["AQA="]}})");
}

TEST (Router, AnAnsweringHandlerSendsExactlyOneEventNamedAfterTheUid)
{
    TestSupport::RecordingPage page;
    BrowserEventRouter router (page);

    // Answers through the same router while dispatch is running, naming the event after the uid:
    // uid 42 gives "Plugin::42".
    router.addListener ("Plugin::model_path", [&router] (juce::var data)
                        { router.emitEvent ("Plugin::" + data["uid"].toString(), "set model_path parameter"); });

    page.onMessage (juce::JSON::fromString (R"({"eventType":"Plugin::model_path","data":{"path":"a.pt","uid":"42"}})"));

    ASSERT_EQ (page.sent.size(), 1u);
    EXPECT_EQ (page.sent[0]["eventType"].toString(), "Plugin::42");
    EXPECT_EQ (page.sent[0]["data"].toString(), "set model_path parameter");
}

TEST (Router, ANewRouterTakesOverThePage)
{
    TestSupport::RecordingPage page;
    auto calls = 0;
    auto first = std::make_unique<BrowserEventRouter> (page);
    first->addListener ("Plugin::init", [&] (juce::var)
                        { calls += 100; });

    BrowserEventRouter second (page);
    second.addListener ("Plugin::init", [&] (juce::var)
                        { calls += 1; });
    // Destroying the older router must not unhook the newer one. 1 means only the second handler
    // ran; 101 would mean both ran and 0 that neither did.
    first.reset();

    page.onMessage (juce::JSON::fromString (R"({"eventType":"Plugin::init"})"));
    EXPECT_EQ (calls, 1);
}
