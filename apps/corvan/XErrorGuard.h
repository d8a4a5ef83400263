// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the X errors of the process while alive, instead of Xlib's default of ending it. Mesa
// without a usable driver fails its context with an X error while SDL makes an OpenGL window;
// counted, the OpenGL attempt fails and the program goes on with the CPU rasterizer.

struct SDL_Window;

namespace corvan {

class XErrorGuard {
public:
    XErrorGuard();
    ~XErrorGuard();
    XErrorGuard(const XErrorGuard&) = delete;
    XErrorGuard& operator=(const XErrorGuard&) = delete;

    // The errors so far, after the window's display has answered every request sent (none when
    // the window is not on X11).
    int errors(SDL_Window* window) const;

private:
    void* previous_ = nullptr;
    bool active_ = false;
};

}  // namespace corvan
