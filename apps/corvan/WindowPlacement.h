// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the desktop program's window opens: the arithmetic alone, in the window system's units
// (SDL's window coordinates; X11: pixels), so it can be tested without a display.
//
// The first window takes the size the layouts were drawn for (1280x800 points) at the interface's
// scale, at most 90 % of the screen's work area (the screen less the desktop's panels) each way,
// centred in that work area. On a screen so small that 90 % of it is less than the least window
// the screens are laid out for (800x600), it takes as much of the work area as that needs: on an
// 800x600 screen the toolbar's last buttons would otherwise be cut off. A window the user left is brought back as it was, moved and shrunk
// only as far as needed to lie wholly inside the work area it overlaps most (a window left on a
// monitor that is gone comes back centred on the first one).

#include <optional>
#include <vector>

namespace corvan {

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const WindowRect&) const = default;
};

// The first window's size in points, and how much of the work area it may take each way.
inline constexpr double kFirstWindowWidth = 1280, kFirstWindowHeight = 800;
inline constexpr double kFirstWindowFraction = 0.9;
inline constexpr double kFirstWindowLeastWidth = 800, kFirstWindowLeastHeight = 600;

// The first window on `workArea` at interface scale `zoom` (window units per point). A work area of
// no size gives the window its full size at 0,0.
WindowRect firstWindow(const WindowRect& workArea, double zoom);

// The saved window on the work areas there are now (the first one is the primary screen's): on
// the one it overlaps most, else centred on the first, no larger than that work area and wholly
// inside it. Nothing for a saved window of no size or no work area at all.
std::optional<WindowRect> restoredWindow(const WindowRect& saved, const std::vector<WindowRect>& workAreas);

}  // namespace corvan
