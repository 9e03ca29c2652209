#pragma once

#include "BrowserIntegration/PageConnection.h"
#include "BrowserIntegration/WebViewPreferences.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace tarnwick::BrowserIntegration
{
// The web view showing the UI page. Page messages arrive as "juce://" navigations or through the
// web view's message channel and go, parsed, to onMessage; sendMessage calls the page's
// receiveMessageFromJuce. Messages cross only while the UI page is shown and has finished
// loading: before that, and after a navigation to another address, both directions are dropped
// (the page asks for everything it needs with "init" once it is ready).
class BrowserComponent : public juce::WebBrowserComponent,
                         public PageConnection
{
public:
    // [message thread] Starts loading the UI page; the view itself starts when first showing.
    explicit BrowserComponent (const WebViewPreferences& preferences);
    ~BrowserComponent() override;

    // [message thread]
    void loadIndexPage();

    // [message thread]
    void sendMessage (const juce::var& message) override;

    // [message thread] True from the UI page's load finishing until a navigation elsewhere.
    bool isIndexPageReady() const noexcept { return indexPageReady; }

    juce::String getIndexPageUrl() const { return indexPageUrl; }

    bool pageAboutToLoad (const juce::String& url) override;
    void pageFinishedLoading (const juce::String& url) override;
    void pageMessageReceived (const juce::var& message) override;
    void helperProcessEnded() override;

    // [message thread] Called once the web view's helper process has gone (ended, or killed after
    // it stopped reading); the component shows nothing from then on.
    std::function<void()> onHelperEnded;
    // Parses the message channel's text as the "juce://" route does: nesting checked first.
    void pageMessageTextReceived (const juce::String& json) override;

    const juce::String urlSchemePrefix { "juce://" };
    const juce::String receiveFunctionName { "receiveMessageFromJuce" };

private:
    bool isIndexPageUrl (const juce::String& url) const;

    const juce::String indexPageUrl;
    bool indexPageReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserComponent)
};
} // namespace tarnwick::BrowserIntegration
