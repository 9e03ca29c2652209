"""Asks an X11 window to close, as a window manager does when the user clicks its close button:
sends it a WM_DELETE_WINDOW client message. Usage: close_window.py WINDOW_ID

close_window.py --prepare-display makes the window-manager atoms exist first: on a bare X
server the framework only looks them up and, finding none, cannot create its windows."""
import ctypes
import sys


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


WINDOW_MANAGER_ATOMS = [b"WM_PROTOCOLS", b"WM_TAKE_FOCUS", b"WM_DELETE_WINDOW", b"_NET_WM_PING", b"WM_CHANGE_STATE",
                        b"WM_STATE", b"_NET_WM_WINDOW_TYPE", b"_NET_WM_WINDOW_TYPE_NORMAL", b"_NET_WM_STATE",
                        b"_NET_WM_STATE_HIDDEN", b"_NET_FRAME_EXTENTS", b"_MOTIF_WM_HINTS", b"_NET_WM_ALLOWED_ACTIONS"]


def main() -> int:
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    display = xlib.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 1

    if sys.argv[1] == "--prepare-display":
        for name in WINDOW_MANAGER_ATOMS:
            xlib.XInternAtom(display, name, False)
        xlib.XFlush(display)
        return 0

    window = int(sys.argv[1], 0)
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.client.format = 32
    event.client.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    event.client.data[1] = 0  # CurrentTime
    xlib.XSendEvent(display, window, False, 0, ctypes.byref(event))
    # A round trip: the server has passed the request on before this client goes away.
    xlib.XSync(display, False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
