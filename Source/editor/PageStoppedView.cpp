/*
 * Shows a centred white message and a button that only forwards clicks to onReopen, which may be
 * unset.
 */
#include "editor/PageStoppedView.h"

PageStoppedView::PageStoppedView()
{
    message.setText ("The page stopped.", juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    message.setColour (juce::Label::textColourId, juce::Colours::white);
    message.setFont (juce::Font (18.0f));
    addAndMakeVisible (message);

    reopenButton.onClick = [this]
    {
        if (onReopen != nullptr)
            onReopen();
    };
    addAndMakeVisible (reopenButton);
}

void PageStoppedView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void PageStoppedView::resized()
{
    // A centred box up to 320 by 90 holds the message in its top 40 and a 160 by 34 button at its
    // bottom.
    auto area = getLocalBounds().withSizeKeepingCentre (juce::jmin (getWidth(), 320), 90);
    message.setBounds (area.removeFromTop (40));
    reopenButton.setBounds (area.removeFromBottom (34).withSizeKeepingCentre (160, 34));
}
