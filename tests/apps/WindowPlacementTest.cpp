// SPDX-License-Identifier: GPL-3.0-or-later
// Where the desktop program's window opens: the first window on screens from 800x600 to 3840x2160,
// with and without the desktop's panels, and the user's window brought back on the screens there
// are now; the stored window's round trip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "InterfaceScale.h"
#include "SavedWindow.h"
#include "WindowPlacement.h"
#include "foundation/UserDefaults.h"

using corvan::WindowRect;

namespace {

// Writes size and then position, as in 1280x800+320+140. The plus sign is fixed, so a negative
// position reads as +-1000.
std::string show(const WindowRect& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

}  // namespace

// The first window as the program makes it: the scale its screen gives (no setting, no desktop
// scale unless named), then fitted to the work area.
TEST(WindowPlacement, TheFirstWindowFitsTheWorkAreaAndGrowsWithTheScreen) {
    // The full screen size decides the scale, while the work area, which leaves out the desktop's
    // panels, bounds the window. An empty `desktop` means that the desktop names no scale.
    struct Row {
        const char* what;
        int screenW, screenH;
        WindowRect workArea;
        std::optional<double> desktop;
        WindowRect window;
    };
    // The window is 1280x800 times the zoom, held to 90 % of the work area and centred in it:
    // 2560x1440 gives 1600x1000 at (2560-1600)/2 = 480 and (1440-1000)/2 = 220. Fractions are
    // dropped, so 90 % of 1366 is 1229, placed at 68. The 90 % never takes a side below 800x600,
    // but the work area does: with a panel on 800x600 the height is 576.
    const Row rows[] = {
        {"800x600: all of it, the least window", 800, 600, {0, 0, 800, 600}, {}, {0, 0, 800, 600}},
        {"800x600 with a top panel", 800, 600, {0, 24, 800, 576}, {}, {0, 24, 800, 576}},
        {"1024x768: 90 % of it", 1024, 768, {0, 0, 1024, 768}, {}, {51, 38, 921, 691}},
        {"1024x640: 90 %, but the least window's height", 1024, 640, {0, 0, 1024, 640}, {}, {51, 20, 921, 600}},
        {"1366x768", 1366, 768, {0, 0, 1366, 768}, {}, {68, 38, 1229, 691}},
        {"1366x768 with a bottom panel", 1366, 768, {0, 0, 1366, 728}, {}, {68, 36, 1229, 655}},
        {"1920x1080: the layouts' size", 1920, 1080, {0, 0, 1920, 1080}, {}, {320, 140, 1280, 800}},
        {"1920x1080 with a top bar", 1920, 1080, {0, 27, 1920, 1053}, {}, {320, 153, 1280, 800}},
        {"2560x1440: 1.25", 2560, 1440, {0, 0, 2560, 1440}, {}, {480, 220, 1600, 1000}},
        {"3840x2160: 2", 3840, 2160, {0, 0, 3840, 2160}, {}, {640, 280, 2560, 1600}},
        {"3840x2160, the desktop at 1.5", 3840, 2160, {0, 0, 3840, 2160}, 1.5, {960, 480, 1920, 1200}},
        {"1920x1080, the desktop at 2: 90 % of it", 1920, 1080, {0, 0, 1920, 1080}, 2.0, {96, 54, 1728, 972}},
        {"a primary screen right of the origin", 2560, 1440, {1920, 0, 2560, 1440}, {}, {2400, 220, 1600, 1000}},
        {"a primary screen above the origin", 1920, 1080, {0, -1080, 1920, 1040}, {}, {320, -960, 1280, 800}},
        {"a work area of no size", 0, 0, {0, 0, 0, 0}, {}, {0, 0, 1280, 800}},
    };
    for (const Row& row : rows) {
        corvan::ScaleRequest request;
        if (row.desktop) request.desktop = corvan::DesktopScale{*row.desktop, "test"};
        const double zoom = corvan::chooseInterfaceScale(request, row.screenW, row.screenH, 0, 0).zoom;
        const WindowRect window = corvan::firstWindow(row.workArea, zoom);
        EXPECT_EQ(window, row.window) << row.what << ": " << show(window);
        // The bounds below mean nothing for an area of no size, where the window keeps its plain
        // 1280x800.
        if (row.workArea.empty()) continue;
        // Inside the work area, at most 90 % of it each way where that holds the least window.
        EXPECT_GE(window.x, row.workArea.x) << row.what;
        EXPECT_GE(window.y, row.workArea.y) << row.what;
        EXPECT_LE(window.x + window.w, row.workArea.x + row.workArea.w) << row.what;
        EXPECT_LE(window.y + window.h, row.workArea.y + row.workArea.h) << row.what;
        // The larger of the two limits holds: 90 % of a height of 640 is 576, less than the least
        // window, so 600 is allowed there.
        EXPECT_LE(window.w, std::max(row.workArea.w * 0.9, 800.0)) << row.what;
        EXPECT_LE(window.h, std::max(row.workArea.h * 0.9, 600.0)) << row.what;
    }
}

TEST(WindowPlacement, TheUsersWindowComesBackInsideTheScreensThereAreNow) {
    // The second monitors touch the first without a gap: `right` begins at x 1920, where `hd`
    // ends, and `left` ends at x 0. A window can thus lie across two of them.
    const WindowRect hd{0, 0, 1920, 1080}, topBar{0, 27, 1920, 1053}, right{1920, 0, 2560, 1440},
        left{-1280, 0, 1280, 1024}, small{0, 0, 1366, 768};
    struct Row {
        const char* what;
        WindowRect saved;
        std::vector<WindowRect> areas;
        std::optional<WindowRect> window;
    };
    // A window belongs to the screen that holds most of it and is moved wholly into that one. At x
    // 1800 and 1000 wide it has 120 px on the first and 880 on the second, so it goes to x 1920;
    // at x 1300 it has 620 on the first, so it goes back to 1920-1000 = 920. Size is cut only
    // where the screen is smaller, and the screen's size wins over the least window of 480x320.
    const Row rows[] = {
        {"inside: as it was", {100, 80, 1000, 700}, {hd}, WindowRect{100, 80, 1000, 700}},
        {"past the right edge: moved in", {1500, 100, 800, 600}, {hd}, WindowRect{1120, 100, 800, 600}},
        {"its title bar under the top bar: moved down", {100, -50, 800, 600}, {topBar}, WindowRect{100, 27, 800, 600}},
        {"larger than a now smaller screen: shrunk to it",
         {640, 280, 2560, 1600},
         {small},
         WindowRect{0, 0, 1366, 768}},
        {"larger and off every edge", {-500, -500, 4000, 3000}, {hd}, WindowRect{0, 0, 1920, 1080}},
        {"on a monitor that is gone: centred on the first",
         {2500, 200, 1280, 800},
         {hd},
         WindowRect{320, 140, 1280, 800}},
        {"gone, and larger than the first", {4000, 0, 2560, 1600}, {small}, WindowRect{0, 0, 1366, 768}},
        {"on the second monitor: stays there", {2500, 200, 1280, 800}, {hd, right}, WindowRect{2500, 200, 1280, 800}},
        {"across both, mostly on the second", {1800, 100, 1000, 700}, {hd, right}, WindowRect{1920, 100, 1000, 700}},
        {"across both, mostly on the first", {1300, 100, 1000, 700}, {hd, right}, WindowRect{920, 100, 1000, 700}},
        {"on a monitor left of the primary", {-1000, 50, 800, 600}, {hd, left}, WindowRect{-1000, 50, 800, 600}},
        {"below the second monitor's bottom", {2000, 1300, 800, 600}, {hd, right}, WindowRect{2000, 840, 800, 600}},
        {"a screen of no size is passed over",
         {100, 80, 1000, 700},
         {WindowRect{}, hd},
         WindowRect{100, 80, 1000, 700}},
        {"shrunk to 3x2 pixels: the least window", {100, 80, 3, 2}, {hd}, WindowRect{100, 80, 480, 320}},
        {"the least window, on a screen smaller still",
         {0, 0, 3, 2},
         {WindowRect{0, 0, 400, 300}},
         WindowRect{0, 0, 400, 300}},
        {"a saved window of no size", {100, 80, 0, 700}, {hd}, std::nullopt},
        {"no screen at all", {100, 80, 1000, 700}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<WindowRect> window = corvan::restoredWindow(row.saved, row.areas);
        // This has to stop the test on a mismatch, because the expected window is dereferenced
        // below whenever a result came back.
        ASSERT_EQ(window.has_value(), row.window.has_value()) << row.what;
        if (window) {
            EXPECT_EQ(*window, *row.window) << row.what << ": " << show(*window);
        }
    }
}

// The window manager's frame counts: the window with its title bar and borders lies inside the
// work area (on 800x600 the keyboard strip's labels were below the screen's edge).
TEST(WindowPlacement, TheWindowWithItsFrameLiesInsideTheWorkArea) {
    const WindowRect small{0, 0, 800, 600}, topBar{0, 27, 1920, 1053};
    // The top border comes first: `titled` has only a title bar of 20 px, `thick` has 24 px on top
    // and 4 on each other side.
    const corvan::FrameBorders titled{20, 0, 0, 0}, thick{24, 4, 4, 4}, none{};
    struct Row {
        const char* what;
        WindowRect client;
        corvan::FrameBorders borders;
        WindowRect area;
        std::optional<WindowRect> moved;
    };
    // The client rectangle excludes the frame, so the borders are taken off the area first. The
    // thick frame leaves 800-4-4 = 792 by 600-24-4 = 572 at 4,24. A window that fits by size is
    // only moved: its right edge with the border must not pass 800, so x becomes 800-4-600 = 196.
    const Row rows[] = {
        {"the first window on 800x600: 20 px shorter", {0, 0, 800, 600}, titled, small, WindowRect{0, 20, 800, 580}},
        {"thick frame on all sides", {0, 0, 800, 600}, thick, small, WindowRect{4, 24, 792, 572}},
        {"grown for 200 % below the top bar", {160, 20, 1600, 1080}, titled, topBar, WindowRect{160, 47, 1600, 1033}},
        {"inside with its frame: left alone", {100, 100, 600, 400}, thick, small, std::nullopt},
        {"no frame, inside", {0, 0, 800, 600}, none, small, std::nullopt},
        {"off the right edge: moved, not shrunk", {300, 100, 600, 400}, thick, small, WindowRect{196, 100, 600, 400}},
        {"no work area", {0, 0, 800, 600}, titled, WindowRect{}, std::nullopt},
    };
    for (const Row& row : rows) {
        // No value means that there is nothing to move, either because the framed window already
        // fits or because there is no area to fit it to.
        const std::optional<WindowRect> moved = corvan::framedInside(row.client, row.borders, row.area);
        ASSERT_EQ(moved.has_value(), row.moved.has_value()) << row.what;
        if (moved) {
            EXPECT_EQ(*moved, *row.moved) << row.what << ": " << show(*moved);
        }
    }
}

TEST(SavedWindow, RoundTripsThroughThePreferencesAndRefusesWhatIsNoWindow) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "corvan-saved-window-test";
    // The folder has a fixed name, so one left by an interrupted run could still hold a window,
    // and the first load below expects none.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        platform::UserDefaults store((folder / "defaults.plist").string());
        EXPECT_FALSE(corvan::loadSavedWindow(store));
        // A negative x is a valid place, on a monitor left of the primary one, and must survive
        // the round trip.
        const corvan::SavedWindow window{{-1200, 40, 1000, 700}, true};
        corvan::storeSavedWindow(store, window);
        // A second store on the same path has to find the window, which shows that it reached the
        // file and not just the first store's memory.
        platform::UserDefaults reread((folder / "defaults.plist").string());
        EXPECT_EQ(corvan::loadSavedWindow(reread), window);

        using platform::PlistDictionary;
        using platform::PlistValue;
        // In turn: not a dictionary, a missing height, a zero width, a negative width, a position
        // far beyond the range of a 32-bit int, and text in place of a number.
        const PlistValue bad[] = {
            PlistValue("1000x700"),
            PlistValue(PlistDictionary{{"x", 0}, {"y", 0}, {"width", 1000}}),
            PlistValue(PlistDictionary{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 700}}),
            PlistValue(PlistDictionary{{"x", 0}, {"y", 0}, {"width", -5}, {"height", 700}}),
            PlistValue(PlistDictionary{{"x", 1e12}, {"y", 0}, {"width", 1000}, {"height", 700}}),
            PlistValue(PlistDictionary{{"x", "left"}, {"y", 0}, {"width", 1000}, {"height", 700}}),
        };
        for (const PlistValue& value : bad) {
            // Each bad value replaces the one before under the same key, the first of them the
            // good window, so a refusal cannot fall back on what was stored earlier.
            store.setObject(value, corvan::kSavedWindowKey);
            EXPECT_FALSE(corvan::loadSavedWindow(store));
        }
        // Reals as a hand-edited file may hold them; no "maximized": not maximised.
        store.setObject(PlistValue(PlistDictionary{{"x", 10.4}, {"y", 20.0}, {"width", 800.0}, {"height", 600}}),
                        corvan::kSavedWindowKey);
        // The real 10.4 comes back as 10, and whole numbers and reals may stand side by side in
        // one dictionary.
        EXPECT_EQ(corvan::loadSavedWindow(store), (corvan::SavedWindow{{10, 20, 800, 600}, false}));
    }
    std::filesystem::remove_all(folder);
}
