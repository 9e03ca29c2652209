/*
 * Starts from default preferences and adds the helper program that BrowserResources locates for
 * the running program.
 */
#include "BrowserIntegration/WebViewPreferences.h"

#include "BrowserIntegration/BrowserResources.h"

namespace tarnwick::BrowserIntegration
{
WebViewPreferences WebViewPreferences::forThisProgram()
{
    return WebViewPreferences {}.withHelperProgram (BrowserResources::helperProgram());
}
} // namespace tarnwick::BrowserIntegration
