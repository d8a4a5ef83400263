// SPDX-License-Identifier: GPL-3.0-or-later
// The interface's scale: the desktop's scale read from the X resources and the environment, and
// which of --scale, the setting, the desktop and the screen's size wins.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "InterfaceScale.h"

using corvan::chooseInterfaceScale;
using corvan::DesktopScale;
using corvan::ScaleRequest;

// The rows fix the reading rules: the name before the colon must be exactly Xft.dpi, so the
// wildcard forms *dpi and XTerm*Xft.dpi do not count; blanks and a carriage return around name or
// value are dropped; a value that is no number, zero or negative gives no dpi at all.
TEST(InterfaceScale, XftDpiIsReadFromTheResourcesText) {
    struct Row {
        const char* resources;
        std::optional<double> dpi;
    } rows[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi: 120.5", 120.5},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192},  // the last one counts
        {"  Xft.dpi  :\t192\r\n", 192},
        {"*dpi:\t192\n", std::nullopt},
        {"XTerm*Xft.dpi:\t192\n", std::nullopt},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpi:\t-96\n", std::nullopt},
        {"Xft.dpi\n", std::nullopt},
        {"", std::nullopt},
    };
    // Compares two optionals, so presence counts as well as value: returning 0 for the
    // "Xft.dpi:\t0" row would fail against nullopt.
    for (const Row& row : rows) EXPECT_EQ(corvan::xftDpi(row.resources), row.dpi) << row.resources;
}

TEST(InterfaceScale, TheDesktopsScaleComesFromXftDpiThenGdkScaleThenQtScaleFactor) {
    const std::string dpi192 = "Xft.dpi:\t192\n", noDpi = "Xft.antialias:\t1\n";
    struct Row {
        const char* what;
        // nullopt stands for no X display, which is not the same as resources text without an
        // Xft.dpi line; both must fall through to the environment values.
        std::optional<std::string> xresources;
        // A null pointer is an unset variable; the empty string has to give the same result.
        const char* gdk;
        const char* qt;
        std::optional<double> factor;
        const char* source;
    } rows[] = {
        {"Xft.dpi over the others", dpi192, "3", "1.5", 2, "Xft.dpi 192"},
        {"96 dpi: one pixel a point", std::string("Xft.dpi:\t96\n"), nullptr, nullptr, 1, "Xft.dpi 96"},
        {"144 dpi", std::string("Xft.dpi:\t144\n"), nullptr, nullptr, 1.5, "Xft.dpi 144"},
        {"no Xft.dpi: GDK_SCALE", noDpi, "2", "1.5", 2, "GDK_SCALE=2"},
        {"no X display: GDK_SCALE", std::nullopt, "2", nullptr, 2, "GDK_SCALE=2"},
        {"GDK_SCALE unusable: QT_SCALE_FACTOR", std::nullopt, "zwei", "1.5", 1.5, "QT_SCALE_FACTOR=1.5"},
        {"GDK_SCALE 0: QT_SCALE_FACTOR", std::nullopt, "0", "1.25", 1.25, "QT_SCALE_FACTOR=1.25"},
        {"spaces around a value", std::nullopt, " 2 ", nullptr, 2, "GDK_SCALE=2"},
        {"an empty variable", std::nullopt, "", "", std::nullopt, nullptr},
        {"nothing", noDpi, nullptr, nullptr, std::nullopt, nullptr},
        {"a huge dpi, within the factors taken", std::string("Xft.dpi:\t960\n"), nullptr, nullptr, 4, "Xft.dpi 960"},
        {"a tiny factor, within them", std::nullopt, nullptr, "0.1", 0.5, "QT_SCALE_FACTOR=0.1"},
    };
    for (const Row& row : rows) {
        const std::optional<DesktopScale> scale = corvan::desktopScale(row.xresources, row.gdk, row.qt);
        // Asserts rather than expects, because *row.factor below may only be read when both sides
        // hold a value.
        ASSERT_EQ(scale.has_value(), row.factor.has_value()) << row.what;
        // Rows without a factor have a null source, so they must leave before the source texts are
        // compared.
        if (!scale) continue;
        // Exact comparison works here because the expected factors, such as 1.25 and 0.5, have
        // exact binary forms.
        EXPECT_EQ(scale->factor, *row.factor) << row.what;
        EXPECT_EQ(scale->source, row.source) << row.what;
    }
}

// --scale > the setting > the desktop's scale > the screen's size; the setting and the desktop's
// scale leave a window at least 800x600 points, where a window system that scales by itself
// leaves only what remains to the interface.
TEST(InterfaceScale, TheOptionTheSettingTheDesktopAndTheScreenInThatOrder) {
    const DesktopScale xft2{2, "Xft.dpi 192"}, qt125{1.25, "QT_SCALE_FACTOR=1.25"};
    struct Row {
        const char* what;
        // Filled in the order --scale, setting, desktop's scale; {} leaves a field empty so that
        // the next one decides.
        ScaleRequest request;
        // Screen sizes are in pixels, window sizes in the window system's own units: a full
        // 3840x2160 screen is a 1920x1080 window at systemScale 2. A window of 0x0 is not made yet
        // and so lowers nothing; a screen of 0x0 makes the window's size count instead.
        double screenW, screenH, windowW, windowH, systemScale;
        // The zoom comes on top of systemScale, so --scale 1 at systemScale 2 is 0.5. For a
        // lowered setting, 1280x800 over 800x600 allows min(1.6, 1.33), taken down to the quarter
        // step 1.25; 700x500 allows less than 1, yet the zoom stays at 1.
        double zoom;
        const char* source;
    } rows[] = {
        {"--scale over all", {2.0, 1.5, xft2}, 3840, 2160, 3840, 2160, 1, 2, "--scale 2"},
        {"--scale 1 on a large screen", {1.0, {}, {}}, 3840, 2160, 3840, 2160, 1, 1, "--scale 1"},
        {"--scale as it is in a small window", {2.0, {}, {}}, 1280, 800, 1280, 800, 1, 2, "--scale 2"},
        {"--scale counts pixels", {1.0, {}, {}}, 3840, 2160, 1920, 1080, 2, 0.5, "--scale 1"},
        {"the setting over the desktop", {{}, 1.5, xft2}, 3840, 2160, 3840, 2160, 1, 1.5, "the setting 150 %"},
        {"the setting lowered to what the window holds",
         {{}, 2.0, {}},
         1920,
         1080,
         1280,
         800,
         1,
         1.25,
         "the setting 200 %, lowered to what the window holds"},
        {"the setting in a window that holds less than 800x600",
         {{}, 2.0, {}},
         1920,
         1080,
         700,
         500,
         1,
         1,
         "the setting 200 %, lowered to what the window holds"},
        {"the setting before the window is made", {{}, 2.0, {}}, 1920, 1080, 0, 0, 1, 2, "the setting 200 %"},
        {"the setting with a window system scaling by 2",
         {{}, 2.0, {}},
         3840,
         2160,
         1920,
         1080,
         2,
         1,
         "the setting 200 %"},
        {"the desktop at 2", {{}, {}, xft2}, 3840, 2160, 2560, 1600, 1, 2, "Xft.dpi 192"},
        {"the desktop at 1.25 on a large screen",
         {{}, {}, qt125},
         3840,
         2160,
         2560,
         1600,
         1,
         1.25,
         "QT_SCALE_FACTOR=1.25"},
        {"the desktop at 1 beats the screen's zoom",
         {{}, {}, DesktopScale{1, "Xft.dpi 96"}},
         3840,
         2160,
         3840,
         2160,
         1,
         1,
         "Xft.dpi 96"},
        {"the desktop where the window system scales",
         {{}, {}, xft2},
         3840,
         2160,
         1920,
         1080,
         2,
         1,
         "the window system's own scale"},
        {"the screen's size: 3840x2160", {}, 3840, 2160, 3840, 2160, 1, 2, "the screen's size"},
        {"the screen's size: 1920x1080", {}, 1920, 1080, 1280, 800, 1, 1, "the screen's size"},
        {"headless: the window is the screen", {}, 0, 0, 2560, 1600, 1, 1.25, "the screen's size"},
    };
    for (const Row& row : rows) {
        const corvan::InterfaceScale chosen =
            chooseInterfaceScale(row.request, row.screenW, row.screenH, row.windowW, row.windowH, row.systemScale);
        EXPECT_EQ(chosen.zoom, row.zoom) << row.what;
        // The source is checked with the zoom because different paths can end in the same number:
        // a zoom of 1 comes from --scale, a lowered setting, the desktop or the screen's size in
        // different rows.
        EXPECT_EQ(chosen.source, row.source) << row.what;
    }
}
