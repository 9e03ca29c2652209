#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the editor shows in place of the web page once the web view's helper process has gone:
// a plain message drawn by the framework and a button that opens the page again.
class PageStoppedView : public juce::Component
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff2a2d33;

    // [message thread]
    PageStoppedView();

    // [message thread] Called when the user asks for the page again.
    std::function<void()> onReopen;

    juce::String getMessageText() const { return message.getText(); }
    juce::Button& getReopenButton() noexcept { return reopenButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label message;
    juce::TextButton reopenButton { "Reopen the page" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageStoppedView)
};
