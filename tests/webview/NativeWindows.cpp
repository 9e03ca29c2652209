/*
 * Asks the X server about native windows over a private Xlib connection that each call opens and
 * closes, so the program's own connection and its event queue are never touched. childBounds lists
 * the geometry of a window's direct children. askToClose sends the window a WM_PROTOCOLS client
 * message naming WM_DELETE_WINDOW. If no display can be opened, each returns quietly with an empty
 * list or nothing sent.
 */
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

    // XQueryTree returns zero on failure, and then no child array was allocated, so nothing is
    // freed. A child whose attributes cannot be read is skipped rather than listed as an empty
    // box.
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

void NativeWindows::askToClose (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, (Window) window, False, NoEventMask, &event);
    // XSync flushes the request and waits for the server, so the event has been sent before the
    // connection closes.
    XSync (display, False);
    XCloseDisplay (display);
}
