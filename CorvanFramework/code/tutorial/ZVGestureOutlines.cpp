// SPDX-License-Identifier: GPL-3.0-or-later
// The gesture hint outlines. Each outline is written as the anchor points of a closed contour in
// design units; smooth anchors are joined by cubic curves whose tangents follow the neighbouring
// anchors (arcs are sampled on their circle), corner anchors by straight lines. That keeps the
// telling points (arrow tips, ring, fingertips) exact while the hands stay soft and hand-drawn.

#include "ZVGestureOutlines.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

// A named namespace: short helper names would collide with other files of a unity build.
namespace zv_gesture_outlines {
namespace {

struct Anchor {
    double x, y;
    bool corner;
};
using Contour = std::vector<Anchor>;

Anchor S(double x, double y) { return {x, y, false}; }
Anchor K(double x, double y) { return {x, y, true}; }

// Anchors on a circle from angle a0 to a1 in degrees (screen angles: y grows downwards, so a
// growing angle turns clockwise on screen), `steps` pieces, both ends included.
Contour arc(double cx, double cy, double r, double a0, double a1, int steps) {
    Contour out;
    for (int i = 0; i <= steps; ++i) {
        const double a = (a0 + (a1 - a0) * i / steps) * std::numbers::pi / 180.0;
        out.push_back(S(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return out;
}

// One smooth anchor on a circle.
Anchor onCircle(double cx, double cy, double r, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return S(cx + r * std::cos(a), cy + r * std::sin(a));
}

Contour join(std::initializer_list<Contour> parts) {
    Contour out;
    for (const Contour& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

double length(double x, double y) { return std::sqrt(x * x + y * y); }

// The closed contour as segments, scaled to fractions of the design frame.
void appendContour(ZVGesturePath& path, const Contour& c, double wd, double hd) {
    const size_t n = c.size();
    if (n < 2) return;
    auto at = [&](size_t i) -> const Anchor& { return c[(i + n) % n]; };
    auto frac = [&](double x, double y) { return ZVGesturePoint{x / wd, y / hd}; };
    // Unit tangent at an anchor: along the chord of its neighbours.
    auto tangent = [&](size_t i, double& tx, double& ty) {
        const Anchor &p = at(i + n - 1), &q = at(i + 1);
        tx = q.x - p.x;
        ty = q.y - p.y;
        const double l = length(tx, ty);
        if (l > 0) tx /= l, ty /= l;
    };
    ZVGestureSegment start;
    start.kind = ZVGestureSegment::Kind::move;
    start.to = frac(c[0].x, c[0].y);
    path.segments.push_back(start);
    for (size_t i = 0; i < n; ++i) {
        const Anchor &a = at(i), &b = at(i + 1);
        ZVGestureSegment s;
        s.to = frac(b.x, b.y);
        if (a.corner && b.corner) {
            s.kind = ZVGestureSegment::Kind::line;
        } else {
            const double d = length(b.x - a.x, b.y - a.y) / 3;
            double ax, ay, bx, by;
            if (a.corner) {
                ax = (b.x - a.x) / (3 * d), ay = (b.y - a.y) / (3 * d);
            } else {
                tangent(i, ax, ay);
            }
            if (b.corner) {
                bx = (b.x - a.x) / (3 * d), by = (b.y - a.y) / (3 * d);
            } else {
                tangent(i + 1, bx, by);
            }
            s.kind = ZVGestureSegment::Kind::curve;
            s.control1 = frac(a.x + ax * d, a.y + ay * d);
            s.control2 = frac(b.x - bx * d, b.y - by * d);
        }
        path.segments.push_back(s);
    }
}

ZVGesturePath path(double wd, double hd, std::initializer_list<Contour> contours, bool evenOdd = false) {
    ZVGesturePath p;
    p.evenOdd = evenOdd;
    for (const Contour& c : contours) appendContour(p, c, wd, hd);
    return p;
}

// A finger (or thumb) from its base to its round tip, `dir` degrees being where it points. Its
// anchors run clockwise on screen: up the side at dir - 90, round the tip, down the other side.
// The sides widen by `grow` towards the base, `length` back from the tip's centre.
Contour finger(double tx, double ty, double r, double dir, double length, double grow) {
    const double rad = std::numbers::pi / 180.0;
    const double dx = std::cos(dir * rad), dy = std::sin(dir * rad);
    const double n1x = std::cos((dir - 90) * rad), n1y = std::sin((dir - 90) * rad);
    auto side = [&](double back, double width, double nx, double ny) {
        return S(tx - dx * back + nx * width, ty - dy * back + ny * width);
    };
    // A side point near the tip keeps the sides running on from the tip's round, without a neck.
    const double near = std::max(r * 1.6, length * 0.3), nearGrow = grow * near / length;
    Contour c = {side(length, r + grow, n1x, n1y), side(near, r + nearGrow, n1x, n1y)};
    const Contour tip = arc(tx, ty, r, dir - 90, dir + 90, 4);
    c.insert(c.end(), tip.begin(), tip.end());
    c.push_back(side(near, r + nearGrow, -n1x, -n1y));
    c.push_back(side(length, r + grow, -n1x, -n1y));
    return c;
}

// ---- the pictures

ZVGesturePicture tapPicture() {
    const double w = 64, h = 100;
    // The ring round the touch point, open where the finger comes in from the lower left.
    const double cx = 50.4, cy = 9.71, outer = 9.63, inner = 7.65;
    Contour ring = arc(cx, cy, outer, 160, 440, 10);
    ring.front().corner = ring.back().corner = true;
    Contour innerArc = arc(cx, cy, inner, 440, 160, 10);
    innerArc.front().corner = innerArc.back().corner = true;
    ring.insert(ring.end(), innerArc.begin(), innerArc.end());

    Contour hand = join({
        {K(9, 100), S(4.5, 88), S(2.5, 77), S(4.5, 67.5), S(10, 60), S(18.5, 51.5)},
        finger(47.3, 15.6, 4.3, 299.5, 30, 1.2),
        finger(55.5, 55.5, 4.6, 348, 14, 2.6),
        {S(38.5, 71), S(35, 80.5), S(32.5, 90), K(31, 100)},
    });
    return {w, h, {path(w, h, {ring}), path(w, h, {hand})}};
}

ZVGesturePicture swipeDownPicture() {
    const double w = 57, h = 100;
    // The arrowhead sits on the fingertip: its base hugs the tip.
    Contour head = {K(13.45, 0.2),  K(23.87, 21.79), S(18.35, 24.7), S(16.89, 22.25),
                    S(13.62, 20.97), S(10.26, 22.4),  S(8.88, 25.7),  K(3.02, 21.79)};
    Contour hand = join({
        {K(26, 100), S(22, 89)},
        finger(7.5, 66, 4.6, 222, 14, 3),
        {S(22.6, 62)},
        finger(13.62, 25.8, 4.1, 240.8, 28, 1.3),
        {S(38.5, 47.2), S(45, 50), S(50.8, 55.8), S(54.6, 64), S(56.2, 74), S(55, 86), K(51, 100)},
    });
    return {w, h, {path(w, h, {head}), path(w, h, {hand})}};
}

ZVGesturePicture swipeLeftPicture() {
    const double w = 89, h = 105;
    // A long arrow whose tail thins out to the right; the fingertip pushes a notch into it.
    Contour arrow = join({
        {K(0, 15.01), K(19, 0), K(19, 8.6), S(48, 11.6), K(78, 15), S(52, 18.4), K(33.2, 20.6)},
        arc(26.85, 17.99, 4.95, 0, -180, 6),  // its top at (26.85, 13.04)
        {K(20.6, 20.9), K(19, 20.9), K(19, 30)},
    });
    Contour hand = join({
        {K(48, 105), S(42.5, 93)},
        finger(22, 72, 4.6, 200, 15, 3),
        {S(38.6, 62)},
        finger(26.85, 18.9, 4.1, 243.9, 34, 1.5),
        {S(55, 50.5), S(64, 52.5), S(72.5, 57), S(80.5, 63.5), S(86, 72), S(88.5, 84), K(87, 105)},
    });
    // The curled fingers' partings, left open by the even-odd fill.
    Contour parting1 = {K(57.6, 51.6), S(60.2, 55.8), K(59.9, 60.4), S(59.2, 55.9)};
    Contour parting2 = {K(68.6, 54.8), S(71.2, 59.2), K(70.9, 63.6), S(70.2, 59.2)};
    return {w, h, {path(w, h, {arrow}), path(w, h, {hand, parting1, parting2}, true)}};
}

ZVGesturePicture pinchPicture() {
    const double w = 89, h = 99;
    // Streaks come in from outside and hook round each fingertip with a barb.
    Contour upper = join({
        {K(35.85, -0.41), S(30.6, 5.6), S(24.8, 11.6), K(20.8, 15.4), K(14.92, 17.79), K(17.6, 20.6), S(16.2, 25.4),
         S(17.2, 30.4), K(19.8, 35.0)},
        arc(24.91, 25.97, 5.46, 140, 255, 4),
        {S(27.3, 15.2), S(31.8, 7.4)},
    });
    Contour lower = join({
        {K(10.05, 74.78), S(8.8, 64.5), S(8.9, 54.5), K(10.2, 48.6), K(4, 42.36), K(11.2, 44.2), S(11.8, 39.4),
         S(13.2, 36), K(15.0, 33.8)},
        arc(19.6, 42.6, 5.46, 235, 125, 4),
        {S(15.6, 54.8), S(13.6, 64.6)},
    });
    Contour hand = join({
        {K(89, 61), S(78, 64.5), S(67, 66.8), S(58.5, 64.8), S(50.5, 60), S(41, 57.6)},
        finger(19.6, 42.6, 4.6, 200, 15, 2.6),
        {S(45.8, 38.6)},
        finger(24.91, 25.97, 4.2, 185, 22, 1.5),
        {S(56, 19.2), S(66, 16.2), S(77, 15), K(89, 15.2)},
    });
    // The partings of the fingers curled under the palm.
    Contour parting1 = {K(56.2, 61.6), S(60.8, 59.2), K(65.6, 58.6), S(60.6, 60.2)};
    Contour parting2 = {K(66.8, 64.2), S(71.4, 61.8), K(76.2, 61.2), S(71.2, 62.8)};
    return {w, h, {path(w, h, {lower}), path(w, h, {upper}), path(w, h, {hand, parting1, parting2}, true)}};
}

ZVGesturePicture spreadPicture() {
    const double w = 89, h = 99;
    // Streaks start thin in the gap and widen towards the fingertips, where each ends in a head
    // hooked round the tip: its point leads, its barb trails outside.
    Contour upper = join({
        {K(23.06, 32.46), S(31.2, 24.6), S(37.8, 17.2)},
        arc(48.4, 9.82, 5.7, 200, 320, 4),
        {K(59.45, 0.41), S(48, 0.7), S(40.6, 1.6), K(34.55, 3.68), S(31.6, 13.2), S(27.4, 23.8)},
    });
    Contour lower = join({
        {K(22.39, 33.38), S(19.4, 43.2), S(15.2, 52.6), S(11.6, 58.6)},
        {S(9.48, 60.08), S(6.2, 61.1), S(4.3, 63.6), S(3.78, 66.78), S(4.5, 69.9), S(6.5, 71.8), S(9.48, 72.48)},
        {K(4.08, 78.28), S(0.8, 71.5), S(0.4, 63.5), K(0, 55.39), S(7.6, 45.6), S(15.6, 37.6)},
    });
    Contour hand = join({
        {K(46, 99), S(40, 88), S(33.5, 79.5)},
        finger(9.5, 66.3, 4.5, 190, 20, 2.6),
        {S(38.5, 60.5), S(42.2, 54)},
        finger(48.4, 10.3, 4.2, 270, 36, 1.5),
        {S(60.6, 44.5), S(68, 46.4), S(75, 51), S(81, 58), S(85.2, 67), S(86.5, 80), K(84, 99)},
    });
    Contour parting1 = {K(61.6, 45.4), S(63.6, 50.2), K(62.9, 55.2), S(62.5, 50.1)};
    Contour parting2 = {K(71.4, 48.6), S(73.4, 53.2), K(72.6, 58), S(72.3, 53.1)};
    return {w, h, {path(w, h, {upper}), path(w, h, {lower}), path(w, h, {hand, parting1, parting2}, true)}};
}

ZVGesturePicture panPicture() {
    const double w = 111, h = 113;
    // The up arrowhead's base is scalloped round the two fingertips.
    // The scallops meet where their circles cross, between the fingers; each peaks over its tip.
    const double mx = 61.24, my = 17.6, mr = 7.81, ix = 51.43, iy = 18.9, ir = 8.22;
    Contour up = {K(56.29, 0),           K(74.63, 15.15),       onCircle(mx, my, mr, 330), onCircle(mx, my, mr, 300),
                  onCircle(mx, my, mr, 270), onCircle(mx, my, mr, 248), K(55.84, 11.96),         onCircle(ix, iy, ir, 286),
                  onCircle(ix, iy, ir, 270), onCircle(ix, iy, ir, 242.5), onCircle(ix, iy, ir, 215), K(39, 15.08)};
    Contour down = {K(51.3, 83), K(61.3, 83), K(61.3, 97.88), K(74.63, 97.85), K(56.29, 113), K(39, 97.92), K(51.3, 97.9)};
    Contour left = {K(-0.15, 56.14), K(14.94, 38.85), K(15, 51.3), K(42, 51.3), K(42, 61.3), K(15, 61.3), K(15, 74.48)};
    Contour right = {K(96, 39.26), K(111.15, 56.56), K(96, 73.86), S(98.6, 56.5)};
    Contour hand = join({
        {K(48, 81.5), S(45, 73), S(43.2, 63), S(43.6, 55), S(45.6, 48.5), S(47, 41)},
        finger(51.43, 18.9, 4.4, 270, 14, 0),
        {K(56.35, 35.5)},
        finger(61.24, 17.6, 4.35, 270, 15, 0),
        {S(66, 39.5), S(70.2, 41.2), S(73.2, 47), S(74.2, 56), S(72.8, 67), S(70, 76), K(67.5, 81.5)},
    });
    // The thumb folded over the palm, and the parting of the curled fingers.
    Contour thumb = {K(46.8, 50.5), S(50.2, 57), K(51, 64.5), S(48.4, 57.2)};
    Contour parting = {K(66.2, 44), S(69.6, 46.4), K(72.6, 48.8), S(69.2, 47.4)};
    return {w, h, {path(w, h, {up}), path(w, h, {down}), path(w, h, {right, left}), path(w, h, {hand, thumb, parting}, true)}};
}

}  // namespace
}  // namespace zv_gesture_outlines

const ZVGesturePicture& ZVGesturePictureFor(ZVGesture gesture) {
    using namespace zv_gesture_outlines;
    static const ZVGesturePicture pictures[] = {tapPicture(),    swipeDownPicture(), swipeLeftPicture(),
                                                pinchPicture(),  spreadPicture(),    panPicture()};
    return pictures[static_cast<int>(gesture)];
}
