// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How much larger than one pixel a point of the interface is drawn on a large screen.
//
// The screens were laid out for windows of about 1920x1080 points; drawn one pixel a point on a
// 3840x2160 screen they come out at half the size a user reads elsewhere on that screen. The
// interface is therefore zoomed by the screen's size over 1920x1080 (the smaller of the two ratios,
// in quarter steps, never below 1): 2 on a 3840x2160 screen, 1.25 on 2560x1440, 1 up to 1920x1080
// and on a 2560x1080 one. A window too small to hold 800x600 points at that zoom gets a smaller
// one. Text, the panel and the pictures are drawn at the zoomed pixel size, never enlarged after.
//
// Sizes are in the window system's units (SDL's window size; X11: pixels). A window system that
// scales its windows itself (SDL reports more pixels than window units) is left to do so.

#include <algorithm>
#include <cmath>

namespace corvan {

// The size the layouts were made for, and the least size they hold, in points.
inline constexpr double kZoomBaseWidth = 1920, kZoomBaseHeight = 1080;
inline constexpr double kZoomLeastWidth = 800, kZoomLeastHeight = 600;

// The zoom of a window `windowWidth` x `windowHeight` on a screen `screenWidth` x `screenHeight`
// (a screen of no size: the window's). `systemScale` is the window system's own pixels per window
// unit.
inline double interfaceZoom(double screenWidth, double screenHeight, double windowWidth, double windowHeight,
                            double systemScale = 1.0) {
    if (!(systemScale <= 1.0)) return 1.0;  // scaled by the window system already (or unknown)
    if (!(screenWidth > 0 && screenHeight > 0)) {
        screenWidth = windowWidth;
        screenHeight = windowHeight;
    }
    double zoom = std::min(screenWidth / kZoomBaseWidth, screenHeight / kZoomBaseHeight);
    if (windowWidth > 0 && windowHeight > 0)
        zoom = std::min({zoom, windowWidth / kZoomLeastWidth, windowHeight / kZoomLeastHeight});
    if (!std::isfinite(zoom)) return 1.0;
    return std::max(1.0, std::floor(zoom * 4) / 4);
}

}  // namespace corvan
