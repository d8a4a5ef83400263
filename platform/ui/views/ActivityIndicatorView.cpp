// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

#include "ui/canvas/Canvas.h"

namespace platform::ui {

// Ties the view's visibility to an animating flag and draws a ring of fading spokes in one colour.
// Starting and stopping change the flag and, while hidesWhenStopped is on, the hidden state;
// drawing never reads the flag, so the spokes look the same either way.
ActivityIndicatorView::ActivityIndicatorView(Rect frame) : ViewNode(frame) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    if (hidesWhenStopped_) setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // Turning the setting on while stopped takes effect at once, without waiting for the next
    // stopAnimating().
    if (hides && !animating_) setHidden(true);
}

void ActivityIndicatorView::setColor(Color colour) {
    colour_ = colour;
    setNeedsDisplay();
}

void ActivityIndicatorView::draw(Canvas& canvas, Rect) {
    const Rect b = bounds();
    const double r = std::min(b.width, b.height) / 2;
    if (r <= 0) return;
    constexpr int kSpokes = 12;
    const Point c{b.width / 2, b.height / 2};
    // The width follows the radius, 1.8 for a radius of 10, but never drops below 1.
    canvas.setLineWidth(std::max(1.0, r * 0.18));
    for (int i = 0; i < kSpokes; ++i) {
        // Steps of 30 degrees from straight up: i = 3 gives angle 0, pointing right.
        const double angle = -M_PI / 2 + 2 * M_PI * i / kSpokes;
        const Point dir{std::cos(angle), std::sin(angle)};
        // The spoke at the top is the strongest; the others fade behind it.
        Color spoke = colour_;
        // Alpha falls linearly from the full value at i = 0 through 65% at i = 6 to about 36% at i
        // = 11.
        spoke.alpha *= 1.0 - 0.7 * double(i) / kSpokes;
        canvas.setStrokeColor(spoke);
        canvas.beginPath();
        canvas.moveTo(c + dir * (r * 0.45));
        canvas.lineTo(c + dir * (r * 0.9));
        canvas.strokePath();
    }
}

}  // namespace platform::ui
