#include "ui/canvas/Canvas.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

void Canvas::addRoundedRect(Rect r, double radius) {
    const double limit = std::min(r.width, r.height) / 2;
    radius = std::isfinite(radius) ? std::clamp(radius, 0.0, std::max(0.0, limit)) : 0.0;
    if (radius <= 0) {
        addRect(r);
        return;
    }
    constexpr double kHalfPi = M_PI / 2;
    moveTo({r.minX() + radius, r.minY()});
    addArc({r.maxX() - radius, r.minY() + radius}, radius, -kHalfPi, 0, true);
    addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, kHalfPi, true);
    addArc({r.minX() + radius, r.maxY() - radius}, radius, kHalfPi, M_PI, true);
    addArc({r.minX() + radius, r.minY() + radius}, radius, M_PI, 3 * kHalfPi, true);
    closePath();
}

void Canvas::fillRect(Rect r) {
    beginPath();
    addRect(r);
    fillPath();
}

void Canvas::strokeRect(Rect r) {
    beginPath();
    addRect(r);
    strokePath();
}

}  // namespace platform::ui
