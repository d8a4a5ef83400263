// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace corvan {

namespace {

// `rect` moved (never resized) so it lies inside `area`; it must fit there.
WindowRect moveInside(WindowRect rect, const WindowRect& area) {
    // std::clamp is undefined when its upper bound lies below the lower, which a rectangle larger
    // than the area would cause; callers therefore shrink first.
    rect.x = std::clamp(rect.x, area.x, area.x + area.w - rect.w);
    rect.y = std::clamp(rect.y, area.y, area.y + area.h - rect.h);
    return rect;
}

WindowRect centredIn(int w, int h, const WindowRect& area) {
    // In a 1920x1040 area at 0,0, a 1280x800 window lands at 320,120.
    return WindowRect{area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

long long overlap(const WindowRect& a, const WindowRect& b) {
    const long long w = std::min<long long>(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const long long h = std::min<long long>(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    // Both sides are tested because rectangles apart in both directions give two negative lengths,
    // whose product would be positive.
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

WindowRect firstWindow(const WindowRect& workArea, double zoom) {
    // Written as a negated comparison so that NaN, which compares false, also falls back to 1.
    if (!(zoom > 0) || !std::isfinite(zoom)) zoom = 1;
    int w = static_cast<int>(std::lround(kFirstWindowWidth * zoom));
    int h = static_cast<int>(std::lround(kFirstWindowHeight * zoom));
    if (workArea.empty()) return WindowRect{0, 0, w, h};
    // 90 % of the work area, unless that is less than the least window and the work area has room.
    auto fit = [](int wanted, int area, double least) {
        // For a width of 1366 the cap is 1229, so 1280 shrinks to that; for 800 the 90 % would be
        // 720 and is raised to 800. The least size lifts only the cap: at zoom 0.5 the wanted 640
        // stays 640.
        const int most = std::max(static_cast<int>(std::floor(area * kFirstWindowFraction)), static_cast<int>(least));
        return std::min({wanted, most, area});
    };
    w = fit(w, workArea.w, kFirstWindowLeastWidth);
    h = fit(h, workArea.h, kFirstWindowLeastHeight);
    return centredIn(w, h, workArea);
}

std::optional<WindowRect> framedInside(const WindowRect& client, const FrameBorders& borders, const WindowRect& area) {
    if (area.empty() || client.empty()) return std::nullopt;
    const FrameBorders b{std::max(borders.top, 0), std::max(borders.left, 0), std::max(borders.bottom, 0),
                         std::max(borders.right, 0)};
    WindowRect outer{client.x - b.left, client.y - b.top, client.w + b.left + b.right, client.h + b.top + b.bottom};
    // Shrinking comes before moving, as moveInside needs a rectangle that fits.
    outer.w = std::min(outer.w, area.w);
    outer.h = std::min(outer.h, area.h);
    outer = moveInside(outer, area);
    // With a top border of 30, content at 0,0 has its frame at y -30; the frame moves to 0 and the
    // content to 30.
    const WindowRect inside{outer.x + b.left, outer.y + b.top, std::max(1, outer.w - b.left - b.right),
                            std::max(1, outer.h - b.top - b.bottom)};
    if (inside == client) return std::nullopt;
    return inside;
}

std::optional<WindowRect> restoredWindow(const WindowRect& saved, const std::vector<WindowRect>& workAreas) {
    if (saved.empty()) return std::nullopt;
    const WindowRect* area = nullptr;
    long long most = 0;
    for (const WindowRect& candidate : workAreas) {
        if (candidate.empty()) continue;
        const long long shared = overlap(saved, candidate);
        // Strictly greater, so a tie keeps the earlier area and one without overlap is not picked.
        if (shared > most) {
            most = shared;
            area = &candidate;
        }
    }
    // Noted before the fallback below fills in area, after which the two cases look alike.
    const bool onScreen = area != nullptr;
    if (!area)
        for (const WindowRect& candidate : workAreas)
            if (!candidate.empty()) {
                area = &candidate;
                break;
            }
    if (!area) return std::nullopt;
    // The area's limit is applied last and wins: a saved width of 100 becomes 480, but 400 on an
    // area 400 wide.
    const int w = std::min(std::max(saved.w, kLeastWindowWidth), area->w);
    const int h = std::min(std::max(saved.h, kLeastWindowHeight), area->h);
    if (!onScreen) return centredIn(w, h, *area);
    return moveInside(WindowRect{saved.x, saved.y, w, h}, *area);
}

}  // namespace corvan
