#pragma once

#include "state/ParameterManager.h"
#include "state/ParameterTable.h"

#include <array>
#include <optional>

// A/B compare on the state tree. The live state (model, preset and the eight values) is the
// current slot; the other slot waits as JSON text in a root property. Switching swaps the two;
// copying overwrites the other with the live one. Both are saved with the session, and a session
// from before has no other slot: it plays as slot A, and B starts as its copy.
namespace CompareSlots
{
struct Slot
{
    juce::String modelPath, presetId;
    std::array<double, numParameters> values {}; // in the order of the parameter table

    bool operator== (const Slot& other) const;
};

// The live controls, read from the tree. [message thread, under the tree lock]
Slot live (const ParameterManager& parameters);

// The stored other slot; nothing when there is none or its text cannot be read (the other slot
// then counts as a copy of the live one).
std::optional<Slot> storedOther (const ParameterManager& parameters);

juce::String toJson (const Slot& slot);
// Nothing unless the text is an object with a text "model_path" and a finite number for each of
// the eight values (clamped to their ranges); a missing "preset_id" reads as none.
std::optional<Slot> fromJson (const juce::String& text);

// "a" or "b": anything else reads as "a".
juce::String currentSlotName (const ParameterManager& parameters);

// Makes the other slot current: its values go to the parameters (the host hears them, the
// smoothers glide), its model loads keeping those values, and the live slot is stored as the
// other one. [message thread; takes the tree lock]
void switchSlots (ParameterManager& parameters);

// Stores a copy of the live slot as the other one. [message thread; takes the tree lock]
void copyToOther (ParameterManager& parameters);
} // namespace CompareSlots
