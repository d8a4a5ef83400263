// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/PinchGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

namespace {
// Computes the scale as scaleBase_ * distance / startDistance_, so a change of reference, by
// setScale or a new pair, rewrites those two fields together. A startDistance_ of 0 means there is
// nothing to divide by yet, and touchesMoved then only tries to obtain one. The pair is whichever
// touches are first and second in the list. Distances up to this limit count as 0.
constexpr double kMinimumDistance = 1e-6;
}

double PinchGestureRecognizer::distance() const {
    if (numberOfTouches() < 2) return 0.0;
    const Point d = touches()[1]->locationInView(nullptr) - touches()[0]->locationInView(nullptr);
    const double r = std::hypot(d.x, d.y);
    return std::isfinite(r) ? r : 0.0;
}

void PinchGestureRecognizer::setScale(double scale) {
    if (!std::isfinite(scale)) return;
    scale_ = scale;
    scaleBase_ = scale;
    // setScale(1) at a distance of 300 makes a later 450 read as 1.5. Old samples are dropped,
    // since the step in scale was not movement.
    const double d = distance();
    startDistance_ = d > kMinimumDistance ? d : 0.0;
    tracker_.clear();
}

void PinchGestureRecognizer::reset() {
    startDistance_ = 0.0;
    scaleBase_ = 1.0;
    scale_ = 1.0;
    reanchor_ = false;
    velocity_ = 0.0;
    tracker_.clear();
    GestureRecognizer::reset();
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const TouchEvent& event) {
    if (numberOfTouches() >= 2 && startDistance_ == 0.0) {
        const double d = distance();
        if (d > kMinimumDistance) startDistance_ = d;
        tracker_.add(event.timestamp, {scale_, 0.0});
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& moved, const TouchEvent& event) {
    if (numberOfTouches() < 2) return;
    const double d = distance();
    if (reanchor_) {
        // The new pair's distance before this movement: where the moved ones were, where the
        // others are.
        reanchor_ = false;
        // Moved touches already hold their new location, so the current distance would swallow
        // this first movement.
        auto before = [&](const TouchPtr& t) {
            for (const TouchPtr& m : moved)
                if (m == t) return t->previousLocationInView(nullptr);
            return t->locationInView(nullptr);
        };
        const Point gap = before(touches()[1]) - before(touches()[0]);
        const double d0 = std::hypot(gap.x, gap.y);
        startDistance_ = std::isfinite(d0) && d0 > kMinimumDistance ? d0 : 0.0;
        // At scale 2, a new pair that was 100 apart and is now 110 gives 2 * 110 / 100 = 2.2, with
        // no jump.
        scaleBase_ = scale_;
        tracker_.clear();
        if (startDistance_ == 0.0) return;
    }
    if (startDistance_ == 0.0) {
        if (d > kMinimumDistance) startDistance_ = d;
        return;
    }
    // From a start of 100, a distance of 107 still waits and 108 begins at scale 1.08.
    if (state() == GestureState::possible && std::fabs(d - startDistance_) < kHysteresis) return;
    scale_ = scaleBase_ * d / startDistance_;
    tracker_.add(event.timestamp, {scale_, 0.0});
    velocity_ = tracker_.velocity().x;
    setState(state() == GestureState::possible ? GestureState::began : GestureState::changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent&) {
    const size_t remaining = numberOfTouches() - touches.size();
    if (remaining >= 2) {
        // The lifting touches leave the list after this call; the new pair is measured from its
        // next movement on, from the scale reached so far.
        reanchor_ = true;
        return;
    }
    if (isActive()) {
        setState(GestureState::ended);
    } else if (remaining == 0) {
        setState(GestureState::failed);
    } else {
        // One finger stays without a pinch: a second finger landing later must set a new start
        // distance.
        startDistance_ = 0.0;
    }
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet& touches, const TouchEvent&) {
    if (isActive()) {
        setState(GestureState::cancelled);
    } else if (numberOfTouches() == touches.size()) {
        setState(GestureState::failed);
    }
}

}  // namespace platform::ui
