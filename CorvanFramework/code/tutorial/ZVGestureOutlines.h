// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The outlines of the six gesture hint pictures of the quick start: flat filled shapes (a hand with
// one or two fingers at work and the motion marks of the gesture) on a reference frame of fixed
// design size. Every point is kept as fractions of that frame, so a picture stretches to any view
// size in each direction separately. Pure geometry: no drawing here.

#include <vector>

enum class ZVGesture { oneFingerTap, oneFingerSwipeDown, oneFingerSwipeLeft, twoFingerPinch, twoFingerSpread, twoFingerPan };

struct ZVGesturePoint {
    double x = 0, y = 0;
};

struct ZVGestureSegment {
    enum class Kind { move, line, curve };
    Kind kind = Kind::move;
    // The end point; a curve's two control points. All as fractions of the design frame.
    ZVGesturePoint to, control1, control2;
};

// One filled path: one or more closed outlines.
struct ZVGesturePath {
    std::vector<ZVGestureSegment> segments;
    bool evenOdd = false;
};

struct ZVGesturePicture {
    double designWidth = 0, designHeight = 0;
    // In drawing order: the motion marks first, the hand last.
    std::vector<ZVGesturePath> paths;
};

// Built once and kept.
const ZVGesturePicture& ZVGesturePictureFor(ZVGesture gesture);
