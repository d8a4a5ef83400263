// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A discrete tap: numberOfTouchesRequired fingers (1 to 8) down together and up again without
// moving more than kAllowableMovement points, numberOfTapsRequired times, each tap beginning within
// kMaximumTapInterval seconds (host clock) of the previous lift. Recognized (ended) on the last
// lift; failed on too many fingers, too much movement or a next tap that comes too late (a timer
// on the main queue fails it without waiting for another touch).

#include "ui/gestures/GestureRecognizer.h"

namespace platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kAllowableMovement = 10.0;
    static constexpr double kMaximumTapInterval = 0.35;
    static constexpr size_t kMaximumTouches = 8;

    size_t numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(size_t n) { tapsRequired_ = n < 1 ? 1 : n; }
    size_t numberOfTouchesRequired() const { return touchesRequired_; }
    // Clamped to 1..8.
    void setNumberOfTouchesRequired(size_t n);

    void reset() override;
    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;

private:
    void fail();

    size_t tapsRequired_ = 1;
    size_t touchesRequired_ = 1;
    size_t tapsDone_ = 0;
    size_t fingersThisTap_ = 0;
    TouchOrigins starts_;  // the fingers of this tap
    double lastLift_ = 0.0;
};

}  // namespace platform::ui
