/*
 * Extends the parameter state with hidden values kept as PARAMX children of its tree, each with an
 * "id" and a "value". setStateValue and getHiddenParameter take treeLock before touching the tree.
 */
#include "state/ParameterManager.h"

#include "state/Identifiers.h"

#include <cmath>

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
} // namespace

ParameterManager::ParameterManager (juce::AudioProcessor& processorToControl,
                                    juce::UndoManager* undoManagerToUse,
                                    const juce::Identifier& treeType,
                                    ParameterLayout layout)
    : juce::AudioProcessorValueTreeState (processorToControl, undoManagerToUse, treeType, std::move (layout)),
      builtState (state)
{
}

ParameterManager::~ParameterManager() = default;

void ParameterManager::addHiddenParameter (const juce::Identifier& id, const juce::var& initialValue)
{
    // An id already present keeps its value; the initial value is then ignored.
    if (state.getChildWithProperty (idProperty, id.toString()).isValid())
        return;

    juce::ValueTree child { StateIds::hiddenParameterType };
    child.setProperty (idProperty, id.toString(), nullptr);
    child.setProperty (valueProperty, initialValue, nullptr);
    state.appendChild (child, nullptr);
}

void ParameterManager::setStateValue (const juce::Identifier& id, const juce::var& value)
{
    // A NaN would pass the parameter's range clamp and reach the host and the saved state.
    if (value.isDouble() && ! std::isfinite ((double) value))
        return;

    const juce::ScopedLock lock (treeLock);

    if (! state.isValid())
        return;

    // The same lookup finds the base class's parameter children, so this also moves host
    // parameters; an unknown id is ignored.
    auto child = state.getChildWithProperty (idProperty, id.toString());

    if (child.isValid())
        child.setProperty (valueProperty, value, nullptr);
}

juce::var ParameterManager::getHiddenParameter (const juce::Identifier& id)
{
    const juce::ScopedLock lock (treeLock);

    auto child = state.getChildWithProperty (idProperty, id.toString());

    if (! child.isValid())
    {
        // A missing id is created with a void value, so the first read returns a void var.
        addHiddenParameter (id, {});
        child = state.getChildWithProperty (idProperty, id.toString());
    }

    return child.getProperty (valueProperty);
}
