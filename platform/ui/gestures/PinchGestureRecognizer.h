// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A two-finger pinch: scale is the distance between the first two fingers over their distance when
// both were down; the gesture begins once that distance has changed by kHysteresis points, reports
// changed on every movement and ends when fewer than two fingers remain. When one of the pair lifts
// while others stay, the next two carry on from the scale reached. Fingers that land on the
// same point give no scale until they part. Velocity is scale per second, never NaN.

#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/VelocityTracker.h"

namespace platform::ui {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 8.0;

    double scale() const { return scale_; }
    // Makes the current finger distance stand for `scale` from now on.
    void setScale(double scale);
    double velocity() const { return velocity_; }

    void reset() override;
    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;

private:
    double distance() const;

    double startDistance_ = 0.0;  // 0 until two fingers are down apart
    double scaleBase_ = 1.0;      // scale at startDistance_
    double scale_ = 1.0;
    bool reanchor_ = false;       // the pair changed: measure on from the next movement
    double velocity_ = 0.0;
    VelocityTracker tracker_;
};

}  // namespace platform::ui
