// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVGeometry.h"

#include <algorithm>
#include <limits>

// Gives widgets plain distance, segment and point-ordering helpers that keep no state and report a
// missing crossing as a point at infinity.
double CGPointsDistance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

CGLine CGLineMake(CGPoint a, CGPoint b) { return CGLine{a, b}; }

CGPoint CGLinesIntersectAtPoint(CGLine l1, CGLine l2) {
    const double x1 = l1.start.x, y1 = l1.start.y, x2 = l1.end.x, y2 = l1.end.y;
    const double x3 = l2.start.x, y3 = l2.start.y, x4 = l2.end.x, y4 = l2.end.y;
    const double na = (x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3);
    const double nb = (x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3);
    const double d = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    constexpr double eps = 0.0001;
    if (std::fabs(na) < eps && std::fabs(nb) < eps && std::fabs(d) < eps)
        return CGPoint{(x1 + x2) / 2, (y1 + y2) / 2};
    if (std::fabs(d) >= eps) {
        // ua and ub are the positions of the crossing along each segment, and both must lie in 0
        // to 1, ends included. For (0,0)-(4,4) and (0,4)-(4,0), na and nb are -16 and d is -32, so
        // both are 0.5 and the answer is (2, 2).
        const double ua = na / d, ub = nb / d;
        if (ua >= 0 && ua <= 1 && ub >= 0 && ub <= 1) return CGPoint{x1 + ua * (x2 - x1), y1 + ua * (y2 - y1)};
    }
    const double inf = std::numeric_limits<double>::infinity();
    return CGPoint{inf, inf};
}

CGPoint referencePt(CGPoint a, CGPoint b) {
    if (a.x < b.x) return a;
    if (b.x < a.x) return b;
    return CGPoint{a.x, std::min(a.y, b.y)};
}
