#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// The page shows a loading indicator from "is_model_loading" events. A change of the state tree
// yields one only when it is the loading flag itself holding a truth value: the page may write
// the same hidden parameter as text, which is not an event.
// [any thread] Reads the two properties only.
std::optional<bool> readModelLoadingFlagChange (const juce::ValueTree& changedTree,
                                                const juce::Identifier& property);
