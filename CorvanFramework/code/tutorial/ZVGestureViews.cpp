// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVGestureViews.h"

#include "ui/canvas/Canvas.h"

// Replays a picture's segments on the canvas as filled paths, scaling each fraction by the width
// and height of `bounds`, so mirroring is just 1 - x. Each path is filled before the next begins,
// so later ones land on top.
void ZVDrawGesturePicture(platform::ui::Canvas& canvas, const ZVGesturePicture& picture, platform::ui::Rect bounds,
                          bool flipped) {
    const double w = bounds.width, h = bounds.height;
    auto place = [&](ZVGesturePoint p) { return platform::ui::Point{(flipped ? 1 - p.x : p.x) * w, p.y * h}; };
    canvas.save();
    for (const ZVGesturePath& path : picture.paths) {
        canvas.beginPath();
        bool open = false;
        for (const ZVGestureSegment& s : path.segments) switch (s.kind) {
                case ZVGestureSegment::Kind::move:
                    // A second move in the same path starts another outline, so the one before is
                    // closed first; the last is closed after the loop.
                    if (open) canvas.closePath();
                    canvas.moveTo(place(s.to));
                    open = true;
                    break;
                case ZVGestureSegment::Kind::line: canvas.lineTo(place(s.to)); break;
                case ZVGestureSegment::Kind::curve: canvas.curveTo(place(s.control1), place(s.control2), place(s.to)); break;
            }
        if (open) canvas.closePath();
        canvas.setFillColor(kZVGestureFillColour);
        if (path.evenOdd)
            canvas.fillPathEvenOdd();
        else
            canvas.fillPath();
    }
    canvas.restore();
}
