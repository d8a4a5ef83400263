// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's interface zoom on large screens.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "InterfaceZoom.h"

using corvan::interfaceZoom;

// The zoom is the smaller of width / 1920 and height / 1080, rounded down to a quarter, then
// limited by the window over 800x600 and never below 1. A 1200x900 window on a 3840x2160 screen
// thus gets 1.5 instead of 2.
TEST(InterfaceZoomTest, LargeScreensZoomInQuarterStepsWithinWhatTheWindowHolds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        // One screen side of 0 is enough for the window's size to be used. With systemScale 1.5
        // the remaining 2 / 1.5 = 1.33 is not taken up: the zoom is 1.
        double screenW, screenH, windowW, windowH, systemScale, zoom;
    };
    const Row rows[] = {
        {"the smallest window", 0, 0, 800, 600, 1, 1},
        {"1280x800", 0, 0, 1280, 800, 1, 1},
        {"1920x1080", 0, 0, 1920, 1080, 1, 1},
        {"2560x1440: 4/3, down to a quarter step", 0, 0, 2560, 1440, 1, 1.25},
        {"3840x2160", 0, 0, 3840, 2160, 1, 2},
        {"5120x2880: 8/3", 0, 0, 5120, 2880, 1, 2.5},
        {"an ultrawide screen only as high as 1080", 0, 0, 2560, 1080, 1, 1},
        {"half of a 3840x2160 screen", 3840, 2160, 1920, 2160, 1, 2},
        {"a 1200x900 window on it holds 800x600 points at 1.5", 3840, 2160, 1200, 900, 1, 1.5},
        {"a 1000x700 window on it", 3840, 2160, 1000, 700, 1, 1},
        {"a window smaller than the least size", 3840, 2160, 640, 480, 1, 1},
        {"a window system that scales by 2 itself", 3840, 2160, 1920, 1080, 2, 1},
        {"a fractional scale of the window system", 3840, 2160, 2560, 1440, 1.5, 1},
        {"an unknown system scale", 3840, 2160, 3840, 2160, nan, 1},
        {"a screen of no size: the window's", 0, 2160, 3840, 2160, 1, 2},
        {"no sizes at all", nan, nan, nan, nan, 1, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(interfaceZoom(row.screenW, row.screenH, row.windowW, row.windowH, row.systemScale), row.zoom)
            << row.what;
}

// Whatever the window on a large screen, the layouts see at least the least window size in points
// when the window has that many pixels, and never more than the screen's pixels.
TEST(InterfaceZoomTest, TheLayoutsNeverSeeLessThanTheLeastWindowSize) {
    // Whole-number steps keep the doubles exact, so both loops reach their end values, the full
    // screen included.
    for (double w = 800; w <= 3840; w += 160)
        for (double h = 600; h <= 2160; h += 120) {
            const double zoom = interfaceZoom(3840, 2160, w, h);
            // Holds only because the zoom is rounded down: 1120x840 allows 1.4 and gets 1.25,
            // leaving 896 points of width, where 1.5 would leave 746.
            EXPECT_GE(w / zoom, corvan::kZoomLeastWidth) << w << "x" << h;
            EXPECT_GE(h / zoom, corvan::kZoomLeastHeight) << w << "x" << h;
            EXPECT_GE(zoom, 1);
            // The remainder is zero just for multiples of a quarter: 1.25 * 4 = 5 passes, 1.3 * 4
            // = 5.2 does not.
            EXPECT_EQ(std::fmod(zoom * 4, 1), 0) << w << "x" << h;
        }
}
