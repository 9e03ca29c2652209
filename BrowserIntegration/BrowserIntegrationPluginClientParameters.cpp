// The client's requests that change the parameter state: "setParameter", "setHiddenParameter",
// "model_path", "parameterGesture" and the A/B compare's two.
#include "BrowserIntegration/BrowserIntegrationPluginClient.h"
#include "BrowserIntegration/RequestFields.h"
#include "state/CompareSlots.h"

#include <cmath>

namespace tarnwick::BrowserIntegration
{
namespace
{
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    using RequestFields::Accepts;
} // namespace

void BrowserIntegrationPluginClient::setParameter (juce::var data)
{
    const auto newValue = data.getProperty ("value", {});

    // A missing value, an object or an array would read as 0 and move the parameter to the
    // bottom of its range (and be saved with the state): ignore those.
    if (! (newValue.isDouble() || newValue.isInt() || newValue.isInt64() || newValue.isBool() || newValue.isString()))
        return;

    // The range clamp lets NaN through, and infinity ("inf", 1e999) is no position either: the
    // parameter keeps its value. Texts are read as the framework reads them ("nan" too).
    if (! std::isfinite (static_cast<double> (newValue)))
        return;

    // An unknown id yields a free-standing value: setting it changes nothing.
    const juce::ScopedLock lock (parameters.getTreeLock());
    auto value = parameters.getParameterAsValue (RequestFields::text (data, "id"));
    value = newValue;
}

void BrowserIntegrationPluginClient::setHiddenParameter (juce::var data)
{
    const juce::ScopedLock lock (parameters.getTreeLock());
    const auto id = RequestFields::text (data, "id");

    // The engine's mode is a root property (older states have no child for it); only its two
    // values are taken.
    if (id == StateIds::engineMode.toString())
    {
        const auto mode = RequestFields::text (data, "value");
        if (mode == StateIds::engineModeLowestLatency || mode == StateIds::engineModeMostInstances)
            parameters.state.setProperty (StateIds::engineMode, mode, nullptr);
        return;
    }

    if (auto child = findHiddenParameter (id); child.isValid())
        storeAndMoveLast (child, RequestFields::text (data, "value", Accepts::textNumberOrBool));
}

void BrowserIntegrationPluginClient::modelPath (juce::var data)
{
    const juce::ScopedLock lock (parameters.getTreeLock());

    auto child = findHiddenParameter (HiddenParameterIds::modelPath);

    if (! child.isValid())
        return;

    // A model file may be named with digits alone.
    storeAndMoveLast (child, RequestFields::text (data, "path", Accepts::textOrNumber));

    // The engine loads on this notification, so choosing the same model again reloads it.
    parameters.state.sendPropertyChangeMessage (StateIds::hostSetStateRequest);

    emitEvent (RequestFields::text (data, "uid", Accepts::textOrNumber), "set model_path parameter");
}

void BrowserIntegrationPluginClient::parameterGesture (juce::var data)
{
    auto* parameter = parameters.getParameter (RequestFields::text (data, "id"));

    if (parameter == nullptr)
        return;

    const auto gesture = RequestFields::text (data, "gesture");
    const auto isOpen = openGestures.contains (parameter);

    // A host would see a second begin as a new touch and an unmatched end as a release of
    // nothing: both are dropped.
    if (gesture == "begin" && ! isOpen)
    {
        openGestures.add (parameter);
        parameter->beginChangeGesture();
    }
    else if (gesture == "end" && isOpen)
    {
        openGestures.removeFirstMatchingValue (parameter);
        parameter->endChangeGesture();
    }
}

void BrowserIntegrationPluginClient::compareSwitch (juce::var)
{
    CompareSlots::switchSlots (parameters);
}

void BrowserIntegrationPluginClient::compareCopy (juce::var)
{
    CompareSlots::copyToOther (parameters);
}

void BrowserIntegrationPluginClient::endOpenGestures()
{
    // A page that is gone, or reloaded, can never end them; a host would keep the control touched.
    for (auto* parameter : openGestures)
        parameter->endChangeGesture();

    openGestures.clear();
}

juce::ValueTree BrowserIntegrationPluginClient::findHiddenParameter (const juce::String& id) const
{
    // Only "PARAMX" children: a host parameter's child must not be written as text or moved.
    for (const auto& child : parameters.state)
        if (child.hasType (StateIds::hiddenParameterType) && child.getProperty (idProperty).toString() == id)
            return child;

    return {};
}

void BrowserIntegrationPluginClient::storeAndMoveLast (juce::ValueTree child, const juce::String& value)
{
    auto tree = parameters.state;
    child.setProperty (valueProperty, value, nullptr);
    tree.removeChild (child, nullptr);
    tree.appendChild (child, nullptr);
}
} // namespace tarnwick::BrowserIntegration
