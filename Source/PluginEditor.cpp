/*
 * Builds the window around the web page. The browser component fills the whole editor. The window
 * can be resized between half and twice its default size, keeping the default aspect ratio.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"

OrmalinAudioProcessorEditor::OrmalinAudioProcessorEditor (OrmalinAudioProcessor& processorToEdit, ParameterManager& parameters)
    : AudioProcessorEditor (processorToEdit), audioProcessor (processorToEdit), parameterManager (parameters)
{
    browser = std::make_unique<tarnwick::BrowserIntegration::BrowserComponent> (
        tarnwick::BrowserIntegration::WebViewPreferences::forThisProgram());
    addAndMakeVisible (*browser);

    setResizable (true, true);
    // With the defaults of 690 by 750, the limits run from 345 by 375 to 1380 by 1500, and the
    // fixed ratio is 0.92.
    setResizeLimits (defaultWidth / 2, defaultHeight / 2, defaultWidth * 2, defaultHeight * 2);
    getConstrainer()->setFixedAspectRatio ((double) defaultWidth / (double) defaultHeight);
    setSize (defaultWidth, defaultHeight);
}

OrmalinAudioProcessorEditor::~OrmalinAudioProcessorEditor() = default;

void OrmalinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void OrmalinAudioProcessorEditor::resized()
{
    browser->setBounds (getLocalBounds());
}
