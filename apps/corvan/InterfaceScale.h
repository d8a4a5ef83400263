// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The interface's scale: how many pixels a point of the screens takes, and where that came from.
//
// In order of precedence: the command line's --scale, the INTERFACE SCALE setting (unless
// AUTOMATIC), the desktop's scale (Xft.dpi of the X resources, 96 dpi a point a pixel, else
// GDK_SCALE, else QT_SCALE_FACTOR), and last the zoom the screen's size gives (InterfaceZoom.h).
// A factor counts pixels per point: where the window system scales windows itself (SDL reports
// more pixels than window units) the interface is zoomed only by what remains, and the desktop's
// scale is the window system's to apply. The setting and the desktop's scale never leave the
// layouts less than the least window size (800x600 points) where the window could hold it at 1x;
// --scale is taken as it is.

#include <optional>
#include <string>

namespace corvan {

// The factors --scale and the setting accept.
inline constexpr double kLeastInterfaceScale = 0.5, kMostInterfaceScale = 4;

// "1", "1.5", "2" ...: a factor from kLeastInterfaceScale to kMostInterfaceScale.
bool parseScaleFactor(const std::string& text, double* factor);

// The desktop's scale and what said so ("Xft.dpi 192", "GDK_SCALE=2", ...).
struct DesktopScale {
    double factor = 1;
    std::string source;
};

// The value of Xft.dpi in the text of the X resources (as `xrdb -query` prints them); none when
// absent or not a positive number.
std::optional<double> xftDpi(const std::string& resources);

// The desktop's scale from the X resources' text (none: no X display), GDK_SCALE and
// QT_SCALE_FACTOR (null: unset), the first that holds a usable value; factors outside the
// accepted ones are brought within them.
std::optional<DesktopScale> desktopScale(const std::optional<std::string>& xresources, const char* gdkScale,
                                         const char* qtScaleFactor);

struct ScaleRequest {
    std::optional<double> option;   // --scale
    std::optional<double> setting;  // INTERFACE SCALE, unless AUTOMATIC
    std::optional<DesktopScale> desktop;
};

struct InterfaceScale {
    double zoom = 1;     // window units per point: what the layouts' sizes are divided by
    std::string source;  // for the start-up line: "--scale 2", "Xft.dpi 192", "the screen's size" ...
};

// The zoom of a window `windowWidth` x `windowHeight` on a screen `screenWidth` x `screenHeight`
// whose window system draws `systemScale` pixels per window unit.
InterfaceScale chooseInterfaceScale(const ScaleRequest& request, double screenWidth, double screenHeight,
                                    double windowWidth, double windowHeight, double systemScale = 1.0);

}  // namespace corvan
