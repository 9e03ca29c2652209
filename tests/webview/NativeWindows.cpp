#include "NativeWindows.h"

// Its own file: the X11 headers' macros break the test framework's headers.
#include <X11/Xlib.h>

std::vector<NativeWindows::Bounds> NativeWindows::childBounds (unsigned long window)
{
    std::vector<Bounds> result;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return result;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, (Window) window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, children[i], &attributes) != 0)
                result.push_back ({ attributes.x, attributes.y, attributes.width, attributes.height });
        }

        XFree (children);
    }

    XCloseDisplay (display);
    return result;
}
