/*
 * Drives the plug-in's bridge as a page would, without a browser. Requests are built as the page's
 * messages and handed to the real router, and whatever the plug-in sends back arrives in
 * sendMessage, where it is only counted. update is called with the seconds since the start. For
 * each schedule that is due, it sends that schedule's requests and moves the schedule on by one
 * interval, so a schedule fires at most once per call and catches up over later calls.
 */
#include "SoakPage.h"

#include "state/Identifiers.h"

#include <iterator>

SoakPage::SoakPage (OrmalinAudioProcessor& processor, juce::StringArray modelsToSwap, double swapInterval)
    : models (std::move (modelsToSwap)),
      swapSeconds (swapInterval),
      client (router, processor.getParameterManager()),
      telemetry (processor.getEngine(), processor.getInputLevels(), processor.getOutputLevels(), [this] (const juce::var& frame) { router.emitEvent ("telemetry", frame); })
{
    client.registerHandlers();
    // Any browser launch the client asks for is refused by returning false.
    client.setBrowserLauncher ([] (const juce::String&) { return false; });
    // The page's init request is what starts the telemetry frames, which go back out through the
    // router as "telemetry" events.
    router.addListener ("Plugin::init", [this] (juce::var) { telemetry.pageStarted(); });
}

void SoakPage::sendMessage (const juce::var&)
{
    ++messagesReceived;
}

void SoakPage::request (const juce::String& name, juce::DynamicObject* data)
{
    // The vars hold references to these newly allocated objects, so callers pass a fresh
    // DynamicObject each time and never delete it.
    auto* message = new juce::DynamicObject();
    message->setProperty ("eventType", "Plugin::" + name);
    message->setProperty ("data", juce::var (data));
    router.handleMessage (juce::var (message));
    ++requestsSent;
}

void SoakPage::update (double elapsed)
{
    // A page (re)loading asks for the whole tree.
    if (elapsed >= nextInit)
    {
        request ("init", new juce::DynamicObject());
        nextInit += 30.0;
    }

    if (elapsed >= nextSwap)
    {
        auto* data = new juce::DynamicObject();
        // The models are taken in turn: with four models, the fifth swap (modelSwaps 4) requests
        // the first one again.
        data->setProperty ("path", models[(int) (modelSwaps % models.size())]);
        request ("model_path", data);
        ++modelSwaps;
        nextSwap += swapSeconds;
    }

    // A knob dragged on the page: a gesture around a few values.
    if (elapsed >= nextParameter)
    {
        const juce::String ids[] = { ParameterIds::p1, ParameterIds::p2, ParameterIds::p3, ParameterIds::p4, ParameterIds::wetGain, ParameterIds::dryGain };
        const auto& id = ids[random.nextInt ((int) std::size (ids))];

        const auto gesture = [&] (const char* phase)
        {
            auto* data = new juce::DynamicObject();
            data->setProperty ("id", id);
            data->setProperty ("gesture", phase);
            request ("parameterGesture", data);
        };

        gesture ("begin");
        for (int step = 0; step < 3; ++step)
        {
            auto* data = new juce::DynamicObject();
            data->setProperty ("id", id);
            // Each of the three steps sets a fresh random value in [0, 1).
            data->setProperty ("value", random.nextDouble());
            request ("setParameter", data);
        }
        gesture ("end");
        // A new gesture is due every half second, on a randomly chosen parameter each time.
        nextParameter += 0.5;
    }

    if (elapsed >= nextFiles)
    {
        fileRequests();
        nextFiles += 5.0;
    }
}

void SoakPage::fileRequests()
{
    // The library listed, a preset saved, read back and deleted, as the page's preset panel does.
    const auto fileRequest = [this] (const char* name, const char* directory, const juce::String& fileName, const juce::String& dataUrl)
    {
        auto* data = new juce::DynamicObject();
        // The uid is incremented before use, so each request gets a new number and the first is 1.
        data->setProperty ("uid", juce::String (++uid));
        data->setProperty ("directory", directory);
        if (fileName.isNotEmpty())
            data->setProperty ("filename", fileName);
        if (dataUrl.isNotEmpty())
            data->setProperty ("data", dataUrl);
        request (name, data);
    };

    // Each round's five requests raise uid by 5, so uid % 4 cycles through 0, 1, 2 and 3. The
    // preset names are therefore soak-0, soak-1, soak-2, soak-3, then soak-0 again.
    const auto preset = juce::String ("soak-") + juce::String (uid % 4) + ".json";
    const juce::String body = R"({"p1":0.25,"p2":0.5,"p3":0.75,"p4":1,"wet_gain":1,"dry_gain":0})";

    fileRequest ("fileListHandler", "models", {}, {});
    // The preset body goes in as a base64 data URL.
    fileRequest ("saveFileHandler", "presets", preset, "data:application/json;base64," + juce::Base64::toBase64 (body));
    fileRequest ("fileListHandler", "presets", {}, {});
    fileRequest ("readFileHandler", "presets", preset, {});
    fileRequest ("deleteFileHandler", "presets", preset, {});
}
