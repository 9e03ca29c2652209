#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Turns a state tree read from a host's blob into one the processor can take: exactly the
// children of the current state, once each, in the saved order, with unknown and repeated
// children dropped. A parameter whose saved value is not a finite number takes its default, and
// the model-loading flag starts false (a state saved during a load must not keep the badge up).
// A missing bypass (a session saved before there was one) takes its default; any other missing
// child of the current state gives nothing. [message thread]
std::unique_ptr<juce::XmlElement> normaliseRestoredState (const juce::XmlElement& saved,
                                                          const juce::AudioProcessorValueTreeState& parameters);
