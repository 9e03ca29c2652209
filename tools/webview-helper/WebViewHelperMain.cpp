// ormalin-webview: the process that runs GTK and WebKit for the web view. The web-view component
// starts it with the two pipe descriptors it talks over; all the work is the framework's.

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>

namespace juce
{
int juce_gtkWebkitMain (int argc, const char* argv[]);
}

int main (int argc, char* argv[])
{
    // Under a virtual display or without a GPU, WebKitGTK draws a blank page with its DMA-BUF
    // renderer. Set here, before GTK starts, so the host process's environment is never touched.
    setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

    return juce::juce_gtkWebkitMain (argc, const_cast<const char**> (argv));
}
