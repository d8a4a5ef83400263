// SPDX-License-Identifier: GPL-3.0-or-later
#include "XResources.h"

#include <cstdlib>

#ifdef CORVAN_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace corvan {

std::optional<std::string> xResourcesText() {
#ifdef CORVAN_HAVE_X11
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    // A connection of its own, before SDL opens the window's: the property is read as it connects.
    Display* display = XOpenDisplay(name);
    if (!display) return std::nullopt;
    std::optional<std::string> text;
    if (const char* resources = XResourceManagerString(display)) text = resources;
    XCloseDisplay(display);
    return text;
#else
    return std::nullopt;
#endif
}

}  // namespace corvan
