/*
 * Hosts the plug-in's web page in the framework's web browser and carries messages both ways.
 * Outgoing messages become javascript: URLs that call the page's receive function. Incoming ones
 * arrive either as navigations to a private URL scheme, which are cancelled and decoded, or as
 * posted messages. One flag, indexPageReady, gates traffic in both directions. It is set when the
 * index page finishes loading and cleared on a navigation away or when the helper process ends.
 */
#include "BrowserIntegration/BrowserComponent.h"

#include "BrowserIntegration/BrowserMessageCodec.h"
#include "BrowserIntegration/BrowserResources.h"

namespace tarnwick::BrowserIntegration
{
namespace
{
    juce::WebBrowserComponent::Options optionsFor (const WebViewPreferences& preferences)
    {
        return juce::WebBrowserComponent::Options {}
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withHelperProgram (preferences.helperProgram);
    }

    juce::String withoutQueryOrFragment (const juce::String& url)
    {
        // Cuts at "#" first, then at "?": for "index.html?x#y" the first cut leaves "index.html?x"
        // and the second leaves "index.html".
        return url.upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false);
    }
} // namespace

BrowserComponent::BrowserComponent (const WebViewPreferences& preferences)
    : juce::WebBrowserComponent (optionsFor (preferences)), indexPageUrl ("file://" + BrowserResources::indexPage().getFullPathName())
{
    loadIndexPage();
}

BrowserComponent::~BrowserComponent() = default;

void BrowserComponent::loadIndexPage()
{
    goToURL (indexPageUrl);
}

void BrowserComponent::sendMessage (const juce::var& message)
{
    // A script sent to a page that is still loading (or to another page) has nothing to call.
    if (! indexPageReady)
        return;

    goToURL (BrowserMessageCodec::makeScriptUrl (receiveFunctionName, message));
}

bool BrowserComponent::pageAboutToLoad (const juce::String& url)
{
    if (! url.startsWith (urlSchemePrefix))
    {
        // Same document (a fragment) or a reload: still the UI page. Anything else leaves it.
        if (! isIndexPageUrl (url))
            indexPageReady = false;

        return true;
    }

    // Returning false cancels the navigation, so a message URL never replaces the page; while the
    // page is not ready, the message is dropped unread.
    if (indexPageReady && onMessage != nullptr)
        onMessage (BrowserMessageCodec::parseMessage (BrowserMessageCodec::decodeUrlMessageText (url.substring (urlSchemePrefix.length()))));

    return false;
}

void BrowserComponent::pageFinishedLoading (const juce::String& url)
{
    indexPageReady = isIndexPageUrl (url);
}

void BrowserComponent::pageMessageReceived (const juce::var& message)
{
    if (indexPageReady && onMessage != nullptr)
        onMessage (message);
}

void BrowserComponent::helperProcessEnded()
{
    indexPageReady = false;

    if (onHelperEnded != nullptr)
        onHelperEnded();
}

void BrowserComponent::pageMessageTextReceived (const juce::String& json)
{
    // Parsed with the nesting checked, then handled as every posted message is.
    pageMessageReceived (BrowserMessageCodec::parseMessage (json));
}

bool BrowserComponent::isIndexPageUrl (const juce::String& url) const
{
    // Both sides are percent-decoded, so a path written with "%20" still matches one written with
    // a space.
    return BrowserMessageCodec::decodePercentEscapes (withoutQueryOrFragment (url))
           == BrowserMessageCodec::decodePercentEscapes (indexPageUrl);
}
} // namespace tarnwick::BrowserIntegration
