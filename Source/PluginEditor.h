/*
 * Declares the editor that owns the browser component hosting the page. The processor and the
 * parameter manager are held by reference, so both must outlive the editor.
 */
#pragma once

#include "BrowserIntegration/BrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class OrmalinAudioProcessor;
class ParameterManager;

// The window content. The web page that forms the user interface is hosted here.
class OrmalinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    // The starting size; the constructor derives the resize limits and the fixed aspect ratio from
    // these two values.
    static constexpr int defaultWidth = 690;
    static constexpr int defaultHeight = 750;

    OrmalinAudioProcessorEditor (OrmalinAudioProcessor& processorToEdit, ParameterManager& parameters);
    ~OrmalinAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    OrmalinAudioProcessor& audioProcessor;
    ParameterManager& parameterManager;
    // Created before setSize runs in the constructor, so resized can use it without a null check.
    std::unique_ptr<tarnwick::BrowserIntegration::BrowserComponent> browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrmalinAudioProcessorEditor)
};
