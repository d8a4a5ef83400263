// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 2-D affine transform, mapping (x, y) to (a x + c y + tx, b x + d y + ty). Concatenation reads
// left to right: a.concatenated(b) applies a first, then b.

#include <cmath>
#include <optional>

#include "ui/gestures/Geometry.h"

namespace platform::ui {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Positive angles turn clockwise on screen (y grows downwards).
    static AffineTransform rotation(double radians) {
        const double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    AffineTransform concatenated(const AffineTransform& then) const {
        return {a * then.a + b * then.c,           a * then.b + b * then.d,
                c * then.a + d * then.c,           c * then.b + d * then.d,
                tx * then.a + ty * then.c + then.tx, tx * then.b + ty * then.d + then.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Applies the linear part only (for offsets and sizes).
    Point applyToVector(Point v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }

    // None when the transform is singular (or not finite) and so has no inverse.
    std::optional<AffineTransform> inverted() const {
        const double det = a * d - b * c;
        if (!std::isfinite(det) || det == 0.0) return std::nullopt;
        const AffineTransform inv{d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
        return inv;
    }

    bool isIdentity() const { return *this == AffineTransform{}; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace platform::ui
