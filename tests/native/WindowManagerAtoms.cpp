#include <X11/Xlib.h>

#include <initializer_list>

// On a bare X server (no window manager) the framework looks the window manager's atoms up
// without creating them and then uses atom 0, a fatal X error. A program that links this file
// creates them during static initialisation, before the framework opens the display, and keeps
// a connection open so that the server does not reset and forget them. (Its own file: the X11
// headers' macros break the test framework's headers.)
namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
            XInternAtom (display, name, False);

        XFlush (display);
    }

    Display* display = XOpenDisplay (nullptr);
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace
