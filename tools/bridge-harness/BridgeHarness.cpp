/*
 * Runs the plug-in's native side against a page on standard input and output. The constructor
 * prepares the processor as a host would, registers the client's handlers, and replaces the
 * browser launcher and the model-load alert with lines on standard error. It also listens to the
 * parameter tree and to each parameter. Input enters through handleLine, which checks depth and
 * JSON before routing, and settle pumps the message loop until the loader is idle and the client
 * has nothing left to send. Host-like commands are extra router routes, and the destructor removes
 * the listeners and the presenter before the members go.
 */
#include "BridgeHarness.h"

#include "BrowserIntegration/BrowserMessageCodec.h"
#include "processor/ModelLoadAlert.h"
#include "state/ModelLoadingFlag.h"
#include "common/NestingGuard.h"

#include <iostream>

namespace
{
// Runs the JUCE message loop for the given time, dispatching whatever is posted meanwhile.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked before each 5 ms pump, so a condition already true returns at once
    // without pumping. With a timeout of 0, the loop pumps once and then returns false, so the
    // limit can be overrun by about one pump.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        pump (5);
    }

    return true;
}
} // namespace

BridgeHarness::BridgeHarness()
{
    // As a running host would: model loads then prepare for these settings.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    // The rate and buffer size are set before prepareToPlay, as a host does, so that model loads
    // prepare for 48 kHz and 512 samples.
    processor.prepareToPlay (48000.0, 512);
    client.registerHandlers();

    // No real browser from a harness: the caller sees the address on standard error instead.
    client.setBrowserLauncher ([] (const juce::String& address)
                               {
                                   std::cerr << "openBrowser: " << address << std::endl;
                                   return true; });

    // Telemetry frames start only once the page sends "Plugin::init".
    router.addListener ("Plugin::init", [this] (juce::var)
                        { telemetry.pageStarted(); });

    // No alert window either: the alert's title and message as one JSON line on standard error.
    ModelLoadAlert::setPresenter ([] (const juce::String& title, const juce::String& message)
                                  {
                                      auto* alert = new juce::DynamicObject();
                                      alert->setProperty ("title", title);
                                      alert->setProperty ("message", message);
                                      std::cerr << "alert: " << juce::JSON::toString (juce::var (alert), true) << std::endl; });

    // Reports every state-tree change and every parameter change; the destructor removes these
    // listeners before the processor releases its resources.
    processor.getParameterManager().state.addListener (this);

    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);

    registerHostCommands();
}

BridgeHarness::~BridgeHarness()
{
    player.stop();
    // Stops the signal player first and puts back an empty presenter, so that no alert goes to a
    // presenter this harness installed once it is gone.
    ModelLoadAlert::setPresenter ({});

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    processor.getParameterManager().state.removeListener (this);
    processor.releaseResources();
}

void BridgeHarness::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // readModelLoadingFlagChange yields a value only when the change is the loading flag. The emit
    // is posted with this captured, so it runs on a later loop pass, such as one that settle
    // pumps.
    if (const auto isLoading = readModelLoadingFlagChange (tree, property))
        juce::MessageManager::callAsync ([this, loading = *isLoading]
                                         { router.emitEvent ("is_model_loading", loading); });
}

void BridgeHarness::parameterValueChanged (int parameterIndex, float newValue)
{
    // Only ranged parameters are reported; convertFrom0to1 gives the plain value a host displays
    // rather than the normalised 0..1 value.
    if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[parameterIndex]))
        std::cerr << "host: " << parameter->getParameterID() << " value " << parameter->convertFrom0to1 (newValue) << std::endl;
}

void BridgeHarness::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[parameterIndex]))
        std::cerr << "host: " << parameter->getParameterID() << (gestureIsStarting ? " begin" : " end") << std::endl;
}

void BridgeHarness::registerHostCommands()
{
    router.addListener ("Harness::saveState", [this] (juce::var)
                        {
                            // The whole processor state goes back to the page as one Base64 text.
                            juce::MemoryBlock state;
                            processor.getStateInformation (state);
                            router.emitEvent ("Harness::state", state.toBase64Encoding()); });

    router.addListener ("Harness::restoreState", [this] (juce::var data)
                        {
                            juce::MemoryBlock state;

                            // If the text is not valid Base64, the state is left untouched and
                            // only an error line is written.
                            if (state.fromBase64Encoding (data.toString()))
                                processor.setStateInformation (state.getData(), (int) state.getSize());
                            else
                                std::cerr << "ormalin-bridge-harness: restoreState needs a state from saveState" << std::endl; });

    // A host's automation or its own bypass button: a plain value, as the host shows it.
    router.addListener ("Harness::setParameter", [this] (juce::var data)
                        {
                            // An unknown id writes an error. A missing "value" counts as 0.0, and
                            // the plain value is normalised before it is set, so the host
                            // listeners see it as automation.
                            if (auto* parameter = processor.getParameterManager().getParameter (data.getProperty ("id", {}).toString()))
                                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) data.getProperty ("value", 0.0)));
                            else
                                std::cerr << "ormalin-bridge-harness: setParameter needs the id of a host parameter" << std::endl; });

    // Missing fields default to one second of 440 Hz at amplitude 0.5.
    router.addListener ("Harness::play", [this] (juce::var data)
                        { player.play (data.getProperty ("seconds", 1.0),
                                       data.getProperty ("frequency", 440.0),
                                       (float) data.getProperty ("amplitude", 0.5)); });
}

void BridgeHarness::handleLine (const std::string& line, int lineNumber)
{
    // Surrounding whitespace is dropped; a blank line is ignored, though the caller still counts
    // it.
    const auto text = juce::String::fromUTF8 (line.data(), (int) line.size()).trim();

    if (text.isEmpty())
        return;

    // The depth check runs before JSON::parse ever sees the text.
    if (! NestingGuard::isJsonShallow (text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        std::cerr << "ormalin-bridge-harness: line " << lineNumber << " is nested too deeply, skipped" << std::endl;
        return;
    }

    juce::var parsed;

    // This parse only validates the line; the message that is routed comes from the codec's own
    // parse of the same text.
    if (const auto result = juce::JSON::parse (text, parsed); result.failed())
    {
        std::cerr << "ormalin-bridge-harness: line " << lineNumber << " is not JSON, skipped ("
                  << result.getErrorMessage() << ")" << std::endl;
        return;
    }

    // The same parser as the web view's routes, which joins escaped surrogate pairs.
    router.handleMessage (tarnwick::BrowserIntegration::BrowserMessageCodec::parseMessage (text));
}

void BridgeHarness::settle()
{
    // Waits up to two minutes for the engine's loader to become idle; on timeout it reports and
    // goes on.
    if (! pumpUntil ([this]
                     { return processor.getEngine().isLoaderIdle(); },
                     120000))
        std::cerr << "ormalin-bridge-harness: a model load did not finish in two minutes" << std::endl;

    // Runs what the loader posted (the loading flag, the model's defaults), then lets the
    // synchroniser send every change that caused.
    pump (5);
    // The result is not checked, so changes still unsent after 5 s are left without any report.
    pumpUntil ([this]
               { return ! client.hasUnsentChanges(); },
               5000);
}
