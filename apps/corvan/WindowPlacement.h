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

// The least window in window units: a window made smaller by hand stops there, and a smaller one
// stored (a window shrunk to a few pixels) comes back at least this large.
inline constexpr int kLeastWindowWidth = 480, kLeastWindowHeight = 320;

// The window manager's frame around the window's content, each side in window units.
struct FrameBorders {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// The content of a window at `client` (its place and size, without the frame) moved and shrunk
// as far as needed for the window with its frame to lie wholly inside `area`; none when it already
// does or there is no area.
std::optional<WindowRect> framedInside(const WindowRect& client, const FrameBorders& borders, const WindowRect& area);

// The first window on `workArea` at interface scale `zoom` (window units per point). A work area of
// no size gives the window its full size at 0,0.
WindowRect firstWindow(const WindowRect& workArea, double zoom);

// The saved window on the work areas there are now (the first one is the primary screen's): on
// the one it overlaps most, else centred on the first, no larger than that work area and wholly
// inside it, and at least the least window where the work area has room. Nothing for a saved
// window of no size or no work area at all.
std::optional<WindowRect> restoredWindow(const WindowRect& saved, const std::vector<WindowRect>& workAreas);

}  // namespace corvan
