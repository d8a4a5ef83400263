// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/TapGestureRecognizer.h"

#include <algorithm>

namespace platform::ui {

// Counts finished taps in tapsDone_ while fingersThisTap_ holds the largest number of fingers seen
// in the current one; 0 there means no tap is under way. The touch methods check each tap as it
// happens, and the gap between taps is guarded both by a timer and by timestamps. tapsDone_ lasts
// until reset() prepares the next gesture.
void TapGestureRecognizer::setNumberOfTouchesRequired(size_t n) {
    touchesRequired_ = std::clamp<size_t>(n, 1, kMaximumTouches);
}

void TapGestureRecognizer::reset() {
    tapsDone_ = 0;
    fingersThisTap_ = 0;
    starts_.clear();
    lastLift_ = 0.0;
    GestureRecognizer::reset();
}

void TapGestureRecognizer::fail() {
    cancelTimer();
    setState(GestureState::failed);
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent& event) {
    if (tapsDone_ > 0 && fingersThisTap_ == 0) {
        // The start of a further tap: it must come in time (the timer may not have run yet).
        if (event.timestamp - lastLift_ > kMaximumTapInterval) {
            fail();
            return;
        }
        // The next tap came in time, so the pending timer must not fail it.
        cancelTimer();
    }
    fingersThisTap_ = std::max(fingersThisTap_, numberOfTouches());
    if (fingersThisTap_ > touchesRequired_) {
        fail();
        return;
    }
    starts_.record(touches);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    if (starts_.movedBeyond(touches, kAllowableMovement)) fail();
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent& event) {
    if (numberOfTouches() > touches.size()) return;  // fingers still down
    // The last finger of this tap lifted.
    if (fingersThisTap_ != touchesRequired_) {
        // Too few fingers shows only now: until the last lift another one could still join.
        fail();
        return;
    }
    ++tapsDone_;
    fingersThisTap_ = 0;
    starts_.clear();
    lastLift_ = event.timestamp;
    if (tapsDone_ >= tapsRequired_) {
        setState(GestureState::ended);
        return;
    }
    // Not reached after the last tap, which has already ended the gesture.
    scheduleTimer(kMaximumTapInterval, [this] {
        if (state() == GestureState::possible && fingersThisTap_ == 0) setState(GestureState::failed);
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const TouchEvent&) { fail(); }

}  // namespace platform::ui
