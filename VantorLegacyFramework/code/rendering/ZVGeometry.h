// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Points, sizes, rectangles and segments of the drawing layer (doubles, y grows downwards), the
// colour record, and the free geometry helpers the widgets share.

#include <cmath>

struct CGPoint {
    double x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};
struct CGSize {
    double width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};
// A line segment from start to end.
struct CGLine {
    CGPoint start, end;
};

inline CGRect CGRectMake(double x, double y, double w, double h) { return CGRect{{x, y}, {w, h}}; }
// The null rectangle: what a search that found nothing answers; empty, at infinity.
inline const CGRect CGRectNull{{INFINITY, INFINITY}, {0, 0}};
inline bool CGRectIsNull(const CGRect& r) { return std::isinf(r.origin.x) && std::isinf(r.origin.y); }
inline bool CGRectIsEmpty(const CGRect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }
// Contains the point on the left and top edges, not on the right and bottom ones.
inline bool CGRectContainsPoint(const CGRect& r, CGPoint p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

// Red, green, blue and alpha, 0..1.
struct ZVColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const ZVColor&) const = default;
};

double CGPointsDistance(CGPoint a, CGPoint b);
CGLine CGLineMake(CGPoint a, CGPoint b);
// The crossing point of two segments; the midpoint of the first for coincident ones;
// (+inf, +inf) when they do not meet.
CGPoint CGLinesIntersectAtPoint(CGLine l1, CGLine l2);
// The point with the smaller x; on equal x, that x with the smaller y.
CGPoint referencePt(CGPoint a, CGPoint b);
