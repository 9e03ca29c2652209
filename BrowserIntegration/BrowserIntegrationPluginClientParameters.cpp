// The client's requests that change the parameter state: "setParameter", "setHiddenParameter"
// and "model_path".
#include "BrowserIntegrationPluginClient.h"

#include <cmath>

namespace tarnwick::BrowserIntegration
{
namespace
{
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
    const juce::Identifier hiddenParameterType { "PARAMX" };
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
    auto value = parameters.getParameterAsValue (data.getProperty ("id", {}).toString());
    value = newValue;
}

void BrowserIntegrationPluginClient::setHiddenParameter (juce::var data)
{
    const juce::ScopedLock scope (lock);
    const auto value = data.getProperty ("value", {});

    // Objects and arrays have no text of their own (only an address): ignore them.
    if (value.isObject() || value.isArray())
        return;

    if (auto child = findHiddenParameter (data.getProperty ("id", {}).toString()); child.isValid())
        storeAndMoveLast (child, value.toString());
}

void BrowserIntegrationPluginClient::modelPath (juce::var data)
{
    const juce::ScopedLock scope (lock);

    auto child = findHiddenParameter (HiddenParameterIds::modelPath);

    if (! child.isValid())
        return;

    storeAndMoveLast (child, data.getProperty ("path", {}).toString());

    // The engine loads on this notification, so choosing the same model again reloads it.
    parameters.state.sendPropertyChangeMessage (StateIds::hostSetStateRequest);

    emitEvent (data.getProperty ("uid", {}).toString(), "set model_path parameter");
}

juce::ValueTree BrowserIntegrationPluginClient::findHiddenParameter (const juce::String& id) const
{
    // Only "PARAMX" children: a host parameter's child must not be written as text or moved.
    for (const auto& child : parameters.state)
        if (child.hasType (hiddenParameterType) && child.getProperty (idProperty).toString() == id)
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
