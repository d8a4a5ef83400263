// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowTitle.h"

#include "Desktop.h"  // before SDL_syswm.h and Xlib, whose macros (None) its enums would meet

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef CORVAN_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace corvan {

// Gives SDL the title first, then on X11 replaces both name properties over SDL's own connection.
// The order matters, since a later SDL call would write its converted title over them.
void setWindowTitle(SDL_Window* window, const std::string& utf8) {
    if (!window) return;
    SDL_SetWindowTitle(window, utf8.c_str());  // SDL's own record, and the title on Wayland
#ifdef CORVAN_HAVE_X11
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the caller has filled in the version.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    Display* display = info.info.x11.display;
    const ::Window xWindow = info.info.x11.window;
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    // With format 8 the length counts bytes, not characters, and excludes the terminator: "é" is 2
    // here, 1 in Latin-1.
    XChangeProperty(display, xWindow, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    const std::string latin1 = latin1Title(utf8);
    XChangeProperty(display, xWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    // Xlib buffers requests; this sends them now, without waiting for replies.
    XFlush(display);
#endif
}

}  // namespace corvan
