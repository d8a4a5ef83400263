// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "ui/canvas/Canvas.h"

namespace platform::ui {

// Paints two rounded bars from one stored fraction: the setters store a value and ask for a
// redraw, and draw lays the tinted bar over the full-width track.
ProgressView::ProgressView(Rect frame) : ViewNode(frame) { setUserInteractionEnabled(false); }

void ProgressView::setProgress(double progress, bool) {
    // The finite test comes first because clamp would let NaN through; 1.7 becomes 1, but infinity
    // becomes 0.
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(Color colour) {
    tint_ = colour;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(Color colour) {
    track_ = colour;
    setNeedsDisplay();
}

void ProgressView::draw(Canvas& canvas, Rect) {
    const Rect b = bounds();
    const double radius = b.height / 2;
    canvas.setFillColor(track_);
    canvas.beginPath();
    canvas.addRoundedRect(b, radius);
    canvas.fillPath();
    if (progress_ <= 0) return;
    canvas.setFillColor(tint_);
    canvas.beginPath();
    // At 0.25, a view 200 wide gets a bar 50 wide.
    canvas.addRoundedRect(Rect{{0, 0}, b.width * progress_, b.height}, radius);
    canvas.fillPath();
}

}  // namespace platform::ui
