#include "ui/gestures/PinchGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

namespace {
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
    const double d = distance();
    startDistance_ = d > kMinimumDistance ? d : 0.0;
    tracker_.clear();
}

void PinchGestureRecognizer::reset() {
    startDistance_ = 0.0;
    scaleBase_ = 1.0;
    scale_ = 1.0;
    velocity_ = 0.0;
    tracker_.clear();
    GestureRecognizer::reset();
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const TouchEvent& event) {
    if (numberOfTouches() == 2 && startDistance_ == 0.0) {
        const double d = distance();
        if (d > kMinimumDistance) startDistance_ = d;
        tracker_.add(event.timestamp, {scale_, 0.0});
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const TouchEvent& event) {
    if (numberOfTouches() < 2) return;
    const double d = distance();
    if (startDistance_ == 0.0) {
        if (d > kMinimumDistance) startDistance_ = d;
        return;
    }
    if (state() == GestureState::possible && std::fabs(d - startDistance_) < kHysteresis) return;
    scale_ = scaleBase_ * d / startDistance_;
    tracker_.add(event.timestamp, {scale_, 0.0});
    velocity_ = tracker_.velocity().x;
    setState(state() == GestureState::possible ? GestureState::began : GestureState::changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent&) {
    const size_t remaining = numberOfTouches() - touches.size();
    if (remaining >= 2) {
        // Another pair carries on from the current scale.
        return;
    }
    if (isActive()) {
        setState(GestureState::ended);
    } else if (remaining == 0) {
        setState(GestureState::failed);
    } else {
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
