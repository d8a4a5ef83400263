// SPDX-License-Identifier: GPL-3.0-or-later
#include "XCloseWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Goes through the root window's direct children, compares each one's class with the wanted one
// and sends the matches a WM_PROTOCOLS client message. That only asks for the close: the program
// owning the window decides what to do, so the count tells of messages sent, not of windows gone.
int closeWindowsOfClass(const std::string& display, const std::string& windowClass) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return 0;
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    int sent = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count)) {
        const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
        const Atom del = XInternAtom(x, "WM_DELETE_WINDOW", False);
        for (unsigned i = 0; i < count; ++i) {
            XClassHint hint{};
            if (!XGetClassHint(x, children[i], &hint)) continue;
            const bool match = hint.res_class && windowClass == hint.res_class;
            // Xlib allocates both strings, so they are freed before a window of another class is
            // skipped.
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (!match) continue;
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(del);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(x, children[i], False, NoEventMask, &e);
            ++sent;
        }
        if (children) XFree(children);
    }
    // Closing the connection also flushes the events still queued in it.
    XCloseDisplay(x);
    return sent;
}
