// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/LongPressGestureRecognizer.h"

namespace platform::ui {

// Recognizes a set number of fingers held down for a minimum time. Landing points are recorded as
// fingers arrive, and the full count starts a timer whose action moves the state to began. Until
// then, drifting too far, an extra finger or any lift fails the gesture. A duration that is not
// positive becomes 0.
void LongPressGestureRecognizer::setMinimumPressDuration(double seconds) {
    minimumDuration_ = seconds > 0.0 ? seconds : 0.0;
}

void LongPressGestureRecognizer::reset() {
    starts_.clear();
    GestureRecognizer::reset();
}

void LongPressGestureRecognizer::fail() {
    cancelTimer();
    setState(GestureState::failed);
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent&) {
    if (isActive()) return;  // extra fingers after it began change nothing
    if (numberOfTouches() > touchesRequired_) {
        fail();
        return;
    }
    starts_.record(touches);
    if (numberOfTouches() < touchesRequired_) return;
    // No timer here: the gesture begins within the touch delivery itself.
    if (minimumDuration_ == 0.0) {
        setState(GestureState::began);
        return;
    }
    scheduleTimer(minimumDuration_, [this] {
        if (state() == GestureState::possible && numberOfTouches() == touchesRequired_) setState(GestureState::began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    if (isActive()) {
        // Once begun, any distance is allowed.
        setState(GestureState::changed);
        return;
    }
    if (starts_.movedBeyond(touches, allowableMovement_)) fail();
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const TouchEvent&) {
    if (isActive()) {
        // The first finger to lift ends the gesture, even if others stay down.
        setState(GestureState::ended);
    } else {
        fail();
    }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const TouchEvent&) {
    if (isActive()) {
        setState(GestureState::cancelled);
    } else {
        fail();
    }
}

}  // namespace platform::ui
