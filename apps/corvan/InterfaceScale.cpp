// SPDX-License-Identifier: GPL-3.0-or-later
#include "InterfaceScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "InterfaceZoom.h"

namespace corvan {

namespace {

// A whole decimal number with an optional fraction, nothing else (no sign, exponent, hex or
// surrounding space).
std::optional<double> plainNumber(const std::string& text) {
    // Text of 17 characters or more is refused before it is parsed, even if it is all digits.
    if (text.empty() || text.size() > 16) return std::nullopt;
    bool digits = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // A lone "." passes the loop but holds no digit; ".5" and "2." are accepted.
    if (!digits) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr);  // the "C" numeric locale: '.' is the point
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string formatFactor(double factor) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", factor);
    return text;
}

std::optional<DesktopScale> fromVariable(const char* name, const char* value) {
    if (!value) return std::nullopt;
    const std::optional<double> factor = plainNumber(trimmed(value));
    // Unset, unreadable and zero values all give none, so desktopScale() moves on to its next
    // source.
    if (!factor || *factor <= 0) return std::nullopt;
    // Only the factor is clamped; the source keeps the text as given: GDK_SCALE=8 gives factor 4
    // with the source "GDK_SCALE=8".
    return DesktopScale{std::clamp(*factor, kLeastInterfaceScale, kMostInterfaceScale),
                        std::string(name) + "=" + trimmed(value)};
}

}  // namespace

bool parseScaleFactor(const std::string& text, double* factor) {
    const std::optional<double> value = plainNumber(text);
    // Values out of range are refused here, not clamped as the desktop's are, and *factor is then
    // left untouched. Nothing is trimmed, so " 2" fails too.
    if (!value || *value < kLeastInterfaceScale || *value > kMostInterfaceScale) return false;
    *factor = *value;
    return true;
}

std::optional<double> xftDpi(const std::string& resources) {
    std::istringstream lines(resources);
    std::string line;
    std::optional<double> dpi;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        // A later unusable value also clears an earlier good one: 192 followed by "abc" gives
        // none.
        const std::optional<double> value = plainNumber(trimmed(line.substr(colon + 1)));
        // The last one counts, as for the X resource manager.
        dpi = value && *value > 0 ? value : std::nullopt;
    }
    return dpi;
}

std::optional<DesktopScale> desktopScale(const std::optional<std::string>& xresources, const char* gdkScale,
                                         const char* qtScaleFactor) {
    // 192 dpi gives 192 / 96 = 2; 480 dpi gives 5, clamped to 4, while the source still says 480.
    if (xresources)
        if (const std::optional<double> dpi = xftDpi(*xresources))
            return DesktopScale{std::clamp(*dpi / 96.0, kLeastInterfaceScale, kMostInterfaceScale),
                                "Xft.dpi " + formatFactor(*dpi)};
    if (auto scale = fromVariable("GDK_SCALE", gdkScale)) return scale;
    return fromVariable("QT_SCALE_FACTOR", qtScaleFactor);
}

InterfaceScale chooseInterfaceScale(const ScaleRequest& request, double screenWidth, double screenHeight,
                                    double windowWidth, double windowHeight, double systemScale) {
    // Written as !(x > 0) so that NaN is caught too: the divisions below need a positive, finite
    // value.
    if (!(systemScale > 0) || !std::isfinite(systemScale)) systemScale = 1;
    if (request.option) return {*request.option / systemScale, "--scale " + formatFactor(*request.option)};
    std::optional<double> factor;
    std::string source;
    if (request.setting) {
        factor = *request.setting;
        source = "the setting " + formatFactor(*request.setting * 100) + " %";
    } else if (request.desktop) {
        // Only the desktop's factor is dropped here; a setting is still divided by systemScale
        // below.
        if (systemScale > 1) return {1.0, "the window system's own scale"};
        factor = request.desktop->factor;
        source = request.desktop->source;
    }
    if (!factor)
        return {interfaceZoom(screenWidth, screenHeight, windowWidth, windowHeight, systemScale), "the screen's size"};
    // A setting of 3 where the system draws 2 pixels a unit leaves a zoom of 1.5. A result below 1
    // skips the limit and is kept.
    double zoom = *factor / systemScale;
    // What the window holds at the least size in points, in quarter steps; a window that holds less
    // than that at one point a unit keeps 1.
    if (zoom > 1 && windowWidth > 0 && windowHeight > 0) {
        // A 1300x1000 window holds min(1.625, 1.667) = 1.625, floored to 1.5, so a zoom of 2
        // becomes 1.5; a zoom of 1.3 fits and stays unrounded.
        const double holds =
            std::floor(std::min(windowWidth / kZoomLeastWidth, windowHeight / kZoomLeastHeight) * 4) / 4;
        if (zoom > std::max(1.0, holds)) {
            zoom = std::max(1.0, holds);
            source += ", lowered to what the window holds";
        }
    }
    return {zoom, source};
}

}  // namespace corvan
