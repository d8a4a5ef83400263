// SPDX-License-Identifier: GPL-3.0-or-later
#include "XErrorGuard.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace corvan {

namespace {

// Replaces Xlib's process-wide error handler with a counting one until the guard's destructor
// restores the previous handler. The handler takes no user data, so the count is shared by the
// file, and each active guard starts it at zero.
std::atomic<int> gErrors{0};

int countError(Display*, XErrorEvent*) {
    gErrors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

bool onX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && SDL_strcmp(driver, "x11") == 0;
}

}  // namespace

XErrorGuard::XErrorGuard() {
    if (!onX11()) return;
    gErrors.store(0, std::memory_order_relaxed);
    previous_ = reinterpret_cast<void*>(XSetErrorHandler(countError));
    active_ = true;
}

XErrorGuard::~XErrorGuard() {
    if (active_) XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
}

int XErrorGuard::errors(SDL_Window* window) const {
    if (!active_) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // X errors arrive asynchronously, so the sync lets those of earlier requests reach the handler
    // before the count is read; False keeps queued events.
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        XSync(info.info.x11.display, False);
    return gErrors.load(std::memory_order_relaxed);
}

}  // namespace corvan
