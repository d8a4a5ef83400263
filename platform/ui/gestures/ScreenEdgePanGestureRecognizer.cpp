// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/ScreenEdgePanGestureRecognizer.h"

namespace platform::ui {

// Measures the first touch in the view's own coordinates against each chosen edge, inclusively:
// for a left edge at 0, an x of 20 passes and 21 does not. Without a view or touch it refuses.
bool ScreenEdgePanGestureRecognizer::acceptsStart(const TouchSet& touches) const {
    if (!view() || touches.empty()) return false;
    const Rect b = view()->bounds();
    const Point p = touches.front()->locationInView(view());
    return ((edges_ & kRectEdgeLeft) && p.x - b.minX() <= kEdgeMargin) ||
           ((edges_ & kRectEdgeRight) && b.maxX() - p.x <= kEdgeMargin) ||
           ((edges_ & kRectEdgeTop) && p.y - b.minY() <= kEdgeMargin) ||
           ((edges_ & kRectEdgeBottom) && b.maxY() - p.y <= kEdgeMargin);
}

}  // namespace platform::ui
