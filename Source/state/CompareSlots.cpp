/*
 * Implements A/B compare on the state tree. live reads the model path and preset id from their
 * hidden children and the eight values from the raw parameter atomics; toJson and fromJson turn a
 * slot into the text kept in the "compare_other_slot" root property and back. switchSlots and
 * copyToOther each hold the tree lock throughout, so no other writer of the tree interleaves with
 * the swap. switchSlots stores the live slot and the new letter before it moves any parameter,
 * then sets the values, the preset id and, when it differs, the model path.
 */
#include "state/CompareSlots.h"

#include "state/Identifiers.h"
#include "state/ParameterTable.h"

#include <cmath>

namespace CompareSlots
{
namespace
{
const juce::Identifier modelPathKey { "model_path" };
const juce::Identifier presetIdKey { "preset_id" };
const juce::Identifier valuesKey { "values" };
const juce::Identifier valueProperty { "value" };

// A missing child gives an invalid tree whose property reads as a void var, so live gets an empty
// string for it.
juce::var childValue (const ParameterManager& parameters, const juce::String& id)
{
    return parameters.state.getChildWithProperty ("id", id).getProperty (valueProperty);
}
} // namespace

// The preset id is left out of the comparison; with a tolerance of 1e-4, 0.5 and 0.50005 count as
// equal while 0.5 and 0.51 do not.
bool Slot::operator== (const Slot& other) const
{
    // Values come back from single-precision parameters: a step of the range is 0.01.
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (values[i] - other.values[i]) > 1e-4)
            return false;

    return modelPath == other.modelPath;
}

Slot live (const ParameterManager& parameters)
{
    Slot slot;
    slot.modelPath = childValue (parameters, HiddenParameterIds::modelPath).toString();
    slot.presetId = childValue (parameters, HiddenParameterIds::presetId).toString();

    const auto& table = parameterTable();
    // A table id with no parameter keeps the 0.0 the slot's array starts with.
    for (size_t i = 0; i < table.size(); ++i)
        if (auto* raw = parameters.getRawParameterValue (table[i].id))
            slot.values[i] = (double) raw->load();

    return slot;
}

juce::String toJson (const Slot& slot)
{
    // Both objects are reference counted and owned by the vars that wrap them, so neither is
    // deleted here.
    auto* values = new juce::DynamicObject();
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        values->setProperty (table[i].id, slot.values[i]);

    auto* object = new juce::DynamicObject();
    object->setProperty (modelPathKey, slot.modelPath);
    object->setProperty (presetIdKey, slot.presetId);
    object->setProperty (valuesKey, juce::var (values));
    return juce::JSON::toString (juce::var (object), true);
}

std::optional<Slot> fromJson (const juce::String& text)
{
    // Text that fails to parse gives a void var, whose lookups return the defaults, so the check
    // below rejects it.
    const auto parsed = juce::JSON::parse (text);
    const auto modelPath = parsed.getProperty (modelPathKey, {});
    const auto values = parsed.getProperty (valuesKey, {});

    if (! parsed.isObject() || ! modelPath.isString() || ! values.isObject())
        return std::nullopt;

    Slot slot;
    slot.modelPath = modelPath.toString();
    if (const auto preset = parsed.getProperty (presetIdKey, {}); preset.isString())
        slot.presetId = preset.toString();

    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto value = values.getProperty (table[i].id, {});
        // A string, bool or missing value rejects the whole slot, e.g. "p1": "0.5"; a number out
        // of range is clamped instead, so 1.7 for p1 becomes 1.0.
        if (! (value.isDouble() || value.isInt() || value.isInt64()) || ! std::isfinite ((double) value))
            return std::nullopt;

        slot.values[i] = juce::jlimit ((double) table[i].minimum, (double) table[i].maximum, (double) value);
    }

    return slot;
}

std::optional<Slot> storedOther (const ParameterManager& parameters)
{
    const auto text = parameters.state.getProperty (StateIds::compareOtherSlot);
    return text.isString() ? fromJson (text.toString()) : std::nullopt;
}

juce::String currentSlotName (const ParameterManager& parameters)
{
    return parameters.state.getProperty (StateIds::compareSlot).toString() == "b" ? "b" : "a";
}

void switchSlots (ParameterManager& parameters)
{
    const juce::ScopedLock lock (parameters.getTreeLock());
    const auto current = live (parameters);
    // With no readable stored slot the other is the live one, so a switch only changes the letter
    // and stores a copy.
    const auto other = storedOther (parameters).value_or (current);
    const auto otherName = currentSlotName (parameters) == "a" ? "b" : "a";

    // The stored slot and the letter first: a page told of the new values sees them belong to it.
    parameters.state.setProperty (StateIds::compareOtherSlot, toJson (current), nullptr);
    parameters.state.setProperty (StateIds::compareSlot, otherName, nullptr);

    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (auto* parameter = parameters.getParameter (table[i].id))
        {
            // One gesture each, as a knob's: a host recording automation takes it as a touch.
            parameter->beginChangeGesture();
            parameters.setStateValue (table[i].id, other.values[i]);
            parameter->endChangeGesture();
        }

    // The preset id is hidden from the host, so it goes without a gesture.
    parameters.setStateValue (HiddenParameterIds::presetId, other.presetId);

    // Both model ids take the path, inside the scope of the ModelChangeKeepsValues guard; equal
    // paths load nothing.
    if (other.modelPath != current.modelPath)
    {
        const ParameterManager::ModelChangeKeepsValues keep (parameters);
        parameters.setStateValue (HiddenParameterIds::modelId, other.modelPath);
        parameters.setStateValue (HiddenParameterIds::modelPath, other.modelPath);
    }
}

void copyToOther (ParameterManager& parameters)
{
    const juce::ScopedLock lock (parameters.getTreeLock());
    parameters.state.setProperty (StateIds::compareOtherSlot, toJson (live (parameters)), nullptr);
}
} // namespace CompareSlots
