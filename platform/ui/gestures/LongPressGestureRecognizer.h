// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A continuous press: numberOfTouchesRequired fingers held for minimumPressDuration seconds (host
// clock) without moving more than allowableMovement points begin the gesture; movement then reports
// changed and the lift ends it. Lifting early, too many fingers or moving too far first fail it.
// A duration of 0 begins as soon as the fingers are down.

#include "ui/gestures/GestureRecognizer.h"

namespace platform::ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    double minimumPressDuration() const { return minimumDuration_; }
    // Negative or NaN durations count as 0.
    void setMinimumPressDuration(double seconds);
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }
    size_t numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(size_t n) { touchesRequired_ = n < 1 ? 1 : n; }

    void reset() override;
    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;

private:
    void fail();

    double minimumDuration_ = 0.5;
    double allowableMovement_ = 10.0;
    size_t touchesRequired_ = 1;
    TouchOrigins starts_;
};

}  // namespace platform::ui
