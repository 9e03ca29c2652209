#pragma once

#include "BrowserIntegration/BrowserIntegrationPluginClient.h"
#include "processor/PluginProcessor.h"
#include "RecordingPage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace TestSupport
{
// A real processor, router and plug-in client (handlers registered) over a recording page.
class ClientFixture : public ::testing::Test
{
public:
    // An event as {"eventType","data"} JSON on one line.
    static juce::String jsonOf (const juce::var& value) { return juce::JSON::toString (value, true); }

    static juce::var event (const juce::String& eventType, const juce::var& data)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("eventType", eventType);
        object->setProperty ("data", data);
        return juce::var (object);
    }

protected:
    ClientFixture() { client.registerHandlers(); }

    // Delivers {"eventType": eventType, "data": <dataJson>} as the page would; no data when empty.
    void send (const juce::String& eventType, const juce::String& dataJson = {})
    {
        auto* message = new juce::DynamicObject();
        message->setProperty ("eventType", eventType);

        if (dataJson.isNotEmpty())
            message->setProperty ("data", juce::JSON::parse (dataJson));

        page.onMessage (juce::var (message));
    }

    // Runs the message loop until the synchroniser has sent at least `count` events in all.
    void waitForEvents (size_t count)
    {
        ASSERT_TRUE (pumpMessagesUntil ([this, count]
                                        { return page.sent.size() >= count; }))
            << "only " << page.sent.size() << " events";
    }

    // The change records of a "valueTreeStateChange" event, decoded.
    static std::vector<juce::MemoryBlock> recordsOf (const juce::var& event)
    {
        std::vector<juce::MemoryBlock> records;
        EXPECT_EQ (event["eventType"].toString(), "valueTreeStateChange");

        if (auto* changes = event["data"]["changes"].getArray())
        {
            for (const auto& change : *changes)
            {
                juce::MemoryOutputStream bytes;
                EXPECT_TRUE (juce::Base64::convertFromBase64 (bytes, change.toString()));
                records.push_back (bytes.getMemoryBlock());
            }
        }

        return records;
    }

    static std::vector<int> recordTypesOf (const juce::var& event)
    {
        std::vector<int> types;
        for (const auto& record : recordsOf (event))
            types.push_back (record.isEmpty() ? -1 : (int) static_cast<const juce::uint8*> (record.getData())[0]);
        return types;
    }

    juce::ValueTree stateTree() { return processor.getParameterManager().state; }

    OrmalinAudioProcessor processor;
    RecordingPage page;
    tarnwick::BrowserIntegration::BrowserEventRouter router { page };
    tarnwick::BrowserIntegration::BrowserIntegrationPluginClient client { router, processor.getParameterManager() };
};
} // namespace TestSupport
