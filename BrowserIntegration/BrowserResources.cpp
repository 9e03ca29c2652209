#include "BrowserIntegration/BrowserResources.h"

#include <juce_events/juce_events.h>

namespace tarnwick::BrowserIntegration
{
namespace
{
    juce::File runningModule()
    {
        // In a plug-in this is the shared library that holds this code, not the host.
        return juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    }

    bool isStandalone()
    {
        return juce::JUCEApplicationBase::isStandaloneApp();
    }
} // namespace

juce::File BrowserResources::resourcesFolderForModule (const juce::File& moduleFile, bool standalone)
{
    const auto moduleFolder = moduleFile.getParentDirectory();

    if (standalone)
        return moduleFolder.getChildFile ("Resources");

    // An LV2 bundle holds the module and its resources side by side; a VST3 module sits one
    // folder below the bundle's Resources.
    const auto besideModule = moduleFolder.getChildFile ("Resources");

    if (besideModule.isDirectory())
        return besideModule;

    return moduleFolder.getParentDirectory().getChildFile ("Resources");
}

juce::File BrowserResources::resourcesFolder()
{
    return resourcesFolderForModule (runningModule(), isStandalone());
}

juce::File BrowserResources::indexPage()
{
    return resourcesFolder().getChildFile ("public").getChildFile ("index.html");
}

juce::File BrowserResources::helperProgram()
{
    if (isStandalone())
        return runningModule().getSiblingFile (helperProgramName);

    return resourcesFolder().getChildFile ("webview").getChildFile (helperProgramName);
}
} // namespace tarnwick::BrowserIntegration
