// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowScreens.h"

#include "ZVDevice.h"
#include "ZVInterfaceScaleTableViewManager.h"
#include "foundation/DeviceInfo.h"

namespace corvan {

// Translates between SDL's window and display queries and the plain records the rest of the
// program uses for scale and placement. The SDL readers query afresh on each call and keep nothing
// here. Installing the window as the screen starts from the current device record, changes only
// idiom and main screen, and hands the same record to both platform and ZVDevice.
void installWindowAsScreen(double width, double height, double scale, int refreshRate) {
    platform::DeviceInfo info = platform::deviceInfo();
    info.idiom = platform::UserInterfaceIdiom::mac;
    info.mainScreen = platform::ScreenInfo{width, height, scale, scale, width * scale, height * scale, refreshRate};
    platform::installDeviceInfo(info);
    ZVDevice::adoptDeviceInfo(info);
}

InterfaceScale windowScale(SDL_Window* window, double systemScale, const ScaleRequest& request) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_Rect screen{};
    // A failed query leaves a 0 x 0 screen for chooseInterfaceScale.
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0) screen = SDL_Rect{};
    return chooseInterfaceScale(request, screen.w, screen.h, w, h, systemScale);
}

std::vector<WindowRect> workAreas() {
    std::vector<WindowRect> areas;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r{};
        // Falls back to the full bounds, then to an empty rectangle, which is still added so that
        // entry i stays SDL's display i.
        if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) r = SDL_Rect{};
        areas.push_back(WindowRect{r.x, r.y, r.w, r.h});
    }
    return areas;
}

WindowRect windowFrame(SDL_Window* window) {
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = 0;
    // Only the corner moves: a client area at 100, 130 with borders 2 left and 30 on top gives 98,
    // 100.
    return WindowRect{x - left, y - top, w, h};
}

std::optional<double> scaleSetting() {
    const double factor = ZVInterfaceScaleTableViewManager::storedFactor();
    return factor > 0 ? std::optional<double>(factor) : std::nullopt;
}

}  // namespace corvan
