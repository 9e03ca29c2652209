#include "ClientFixture.h"

using tarnwick::BrowserIntegration::BrowserEventRouter;
using tarnwick::BrowserIntegration::BrowserIntegrationPluginClient;
using TestSupport::ClientFixture;

using PluginClient = ClientFixture;

TEST_F (PluginClient, RegistersTheNineRequestsInOrderWithOneHandlerEach)
{
    const juce::StringArray expected { "Plugin::init", "Plugin::readFileHandler", "Plugin::saveFileHandler", "Plugin::deleteFileHandler", "Plugin::fileListHandler", "Plugin::openBrowser", "Plugin::model_path", "Plugin::setParameter", "Plugin::setHiddenParameter" };
    EXPECT_EQ (router.getEventTypes(), expected);

    for (const auto& eventType : expected)
        EXPECT_EQ (router.getNumHandlers (eventType), 1u) << eventType;
}

TEST_F (PluginClient, EventsCarryTheClientsNameAsPrefix)
{
    TestSupport::RecordingPage otherPage;
    BrowserEventRouter otherRouter (otherPage);
    BrowserIntegrationPluginClient other (otherRouter, processor.parameters, appDataFolder, "Other");
    other.registerHandlers();

    otherPage.onMessage (juce::JSON::parse (R"({"eventType":"Plugin::fileListHandler","data":{"uid":"1"}})"));
    otherPage.onMessage (juce::JSON::parse (R"({"eventType":"fileListHandler","data":{"uid":"2"}})"));
    EXPECT_TRUE (otherPage.sent.empty());

    otherPage.onMessage (juce::JSON::parse (R"({"eventType":"Other::fileListHandler","data":{"directory":"nowhere","uid":"7"}})"));
    ASSERT_EQ (otherPage.sent.size(), 1u);
    EXPECT_EQ (jsonOf (otherPage.sent[0]), jsonOf (event ("Other::7", "not a valid directory")));
}

// Every answering request answers exactly once; without "uid" the answer goes to "Plugin::".
TEST_F (PluginClient, AnswersOnceEvenWithoutUid)
{
    client.setBrowserLauncher ([] (const juce::String&)
                               { return true; });

    for (const auto* request : { "readFileHandler", "saveFileHandler", "deleteFileHandler", "fileListHandler", "openBrowser", "model_path" })
    {
        page.sent.clear();
        send (juce::String ("Plugin::") + request, R"({"directory":"presets","filename":"x","url":"https://example.org","path":"m.pt"})");
        ASSERT_EQ (page.sent.size(), 1u) << request;
        EXPECT_EQ (page.sent[0]["eventType"].toString(), "Plugin::") << request;
    }

    page.sent.clear();
    send ("Plugin::readFileHandler");
    ASSERT_EQ (page.sent.size(), 1u) << "a request without data";
    EXPECT_EQ (jsonOf (page.sent[0]), jsonOf (event ("Plugin::", "")));
}
