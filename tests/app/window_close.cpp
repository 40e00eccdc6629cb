// Apart from the tests that use it: the X11 headers define macros (None, Status, Bool, Success) that
// clash with other libraries' names.

#include "tests/app/window_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

// The process that owns the window, as the toolkit writes it into _NET_WM_PID; 0 when not known.
pid_t lf_ownerOf(Display* display, Window window, Atom pidAtom) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success ||
        data == nullptr)
        return 0;
    // Format 32 comes as an array of long, whatever the size of long.
    const pid_t owner = items == 1 && format == 32 ? static_cast<pid_t>(*reinterpret_cast<long*>(data)) : 0;
    XFree(data);
    return owner;
}

bool lf_takesDelete(Display* display, Window window, Atom deleteWindow) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
    const bool takes = std::find(protocols, protocols + count, deleteWindow) != protocols + count;
    XFree(protocols);
    return takes;
}

} // namespace

int gf_closeWindowsOf(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int sent = 0;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (pidAtom != None && XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            const Window window = children[i];
            if (lf_ownerOf(display, window, pidAtom) != pid || !lf_takesDelete(display, window, deleteWindow))
                continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = wmProtocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            if (XSendEvent(display, window, False, NoEventMask, &event) != 0) ++sent;
        }
        if (children != nullptr) XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}
