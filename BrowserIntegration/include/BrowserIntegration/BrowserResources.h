#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::BrowserIntegration
{
// Where the running program keeps the web page and the web-view helper.
//   Standalone:  <executable's folder>/Resources/public/index.html, helper beside the executable
//   VST3:        ormalin.vst3/Contents/Resources/{public,webview}  (parent of the module's folder)
//   LV2:         ormalin.lv2/Resources/{public,webview}            (the module's own folder)
struct BrowserResources
{
    static constexpr const char* helperProgramName = "ormalin-webview";

    static juce::File resourcesFolder();
    static juce::File indexPage();
    static juce::File helperProgram();

    // The same choice for a given module file, for code that is not the running module.
    static juce::File resourcesFolderForModule (const juce::File& moduleFile, bool isStandalone);
};
} // namespace tarnwick::BrowserIntegration
