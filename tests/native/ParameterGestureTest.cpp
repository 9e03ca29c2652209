/*
 * Sends parameterGesture and setParameter events from the page through a ClientFixture and checks
 * what two HostRecorders, attached to p1 and p2, saw as a host would. The rules under test are
 * that only begin and end on a known host parameter count, that a repeated begin or end is
 * dropped, and that gestures left open are ended when their client goes away or the page starts
 * again.
 */
#include "ClientFixture.h"
#include "state/Identifiers.h"

#include <string>

using tarnwick::BrowserIntegration::BrowserEventRouter;
using tarnwick::BrowserIntegration::BrowserIntegrationPluginClient;
using TestSupport::ClientFixture;

namespace
{
// What a host's automation records of one parameter: touches and values, in order.
class HostRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    // Listens to one parameter from construction until destruction and logs each gesture change
    // and each value change in order.
    explicit HostRecorder (juce::RangedAudioParameter& parameterToWatch) : parameter (parameterToWatch) { parameter.addListener (this); }
    ~HostRecorder() override { parameter.removeListener (this); }

    std::vector<std::string> events;

private:
    void parameterValueChanged (int, float newValue) override
    {
        // Converts the value to the parameter's range and prints it to two decimals, so 0.5
        // becomes "value 0.50".
        events.push_back ("value " + juce::String (parameter.convertFrom0to1 (newValue), 2).toStdString());
    }

    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::RangedAudioParameter& parameter;
};

using Events = std::vector<std::string>;

class ParameterGesture : public ClientFixture
{
protected:
    void gesture (const juce::String& dataJson) { send ("Plugin::parameterGesture", dataJson); }

    // Created after the ClientFixture base, whose processor they read.
    HostRecorder p1 { *processor.getParameterManager().getParameter ("p1") };
    HostRecorder p2 { *processor.getParameterManager().getParameter ("p2") };
};
} // namespace

TEST_F (ParameterGesture, AHostSeesBeginTheValuesAndEndOfAMove)
{
    gesture (R"({"id":"p1","gesture":"begin"})");
    send ("Plugin::setParameter", R"({"id":"p1","value":0.25})");
    send ("Plugin::setParameter", R"({"id":"p1","value":0.5})");
    gesture (R"({"id":"p1","gesture":"end"})");

    EXPECT_EQ (p1.events, (Events { "begin", "value 0.25", "value 0.50", "end" }));
    EXPECT_TRUE (p2.events.empty());
    EXPECT_TRUE (page.sent.empty()) << "no answer";
}

TEST_F (ParameterGesture, UnknownIdsUnmatchedEndsSecondBeginsAndOtherWordsAreIgnored)
{
    gesture (R"({"id":"p1","gesture":"end"})");       // no begin yet
    gesture (R"({"id":"nope","gesture":"begin"})");
    gesture (R"({"id":"model_path","gesture":"begin"})"); // a hidden parameter is no host parameter
    gesture (R"({"id":"p1","gesture":"hold"})");
    gesture (R"({"id":"p1","gesture":"Begin"})");
    gesture (R"({"id":"p1"})");
    gesture (R"({"id":{"a":1},"gesture":"begin"})");
    gesture (R"({"id":"p1","gesture":["begin"]})");
    gesture ({});
    // Not one of the malformed, unknown or unmatched gestures reaches the host.
    EXPECT_TRUE (p1.events.empty());

    gesture (R"({"id":"p1","gesture":"begin"})");
    gesture (R"({"id":"p1","gesture":"begin"})");
    gesture (R"({"id":"p1","gesture":"end"})");
    gesture (R"({"id":"p1","gesture":"end"})");
    // The second begin and the second end are both dropped.
    EXPECT_EQ (p1.events, (Events { "begin", "end" }));
}

TEST_F (ParameterGesture, GesturesLeftOpenEndWhenTheBridgeGoesOrANewPageStarts)
{
    {
        // A second page, router and client sharing the same parameter manager. Leaving this scope
        // destroys the client while it still has gestures open.
        TestSupport::RecordingPage otherPage;
        BrowserEventRouter otherRouter (otherPage);
        BrowserIntegrationPluginClient other (otherRouter, processor.getParameterManager());
        other.registerHandlers();

        for (const auto* id : { "p1", "p2" })
            otherPage.onMessage (event ("Plugin::parameterGesture", juce::JSON::parse (R"({"gesture":"begin","id":")" + juce::String (id) + "\"}")));

        EXPECT_EQ (p1.events, (Events { "begin" }));
    }

    // Destroying the other client ends both of its open gestures.
    EXPECT_EQ (p1.events, (Events { "begin", "end" }));
    EXPECT_EQ (p2.events, (Events { "begin", "end" }));

    gesture (R"({"id":"p1","gesture":"begin"})");
    // Plugin::init restarts the page, which ends the gesture the old page left open.
    send ("Plugin::init");
    gesture (R"({"id":"p1","gesture":"end"})"); // the reloaded page's late end finds nothing open
    EXPECT_EQ (p1.events, (Events { "begin", "end", "begin", "end" }));
}
