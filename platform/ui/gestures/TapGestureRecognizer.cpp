#include "ui/gestures/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

TapGestureRecognizer::~TapGestureRecognizer() { cancelTimer(); }

void TapGestureRecognizer::setNumberOfTouchesRequired(size_t n) {
    touchesRequired_ = std::clamp<size_t>(n, 1, kMaximumTouches);
}

void TapGestureRecognizer::cancelTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void TapGestureRecognizer::reset() {
    cancelTimer();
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
        cancelTimer();
    }
    fingersThisTap_ = std::max(fingersThisTap_, numberOfTouches());
    if (fingersThisTap_ > touchesRequired_) {
        fail();
        return;
    }
    for (const TouchPtr& t : touches) starts_.emplace_back(t.get(), t->locationInView(nullptr));
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    for (const TouchPtr& t : touches) {
        for (const auto& [touch, start] : starts_) {
            if (touch != t.get()) continue;
            const Point d = t->locationInView(nullptr) - start;
            if (std::hypot(d.x, d.y) > kAllowableMovement) {
                fail();
                return;
            }
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent& event) {
    if (numberOfTouches() > touches.size()) return;  // fingers still down
    // The last finger of this tap lifted.
    if (fingersThisTap_ != touchesRequired_) {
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
    std::weak_ptr<int> alive = aliveToken();
    timer_ = Timer::scheduledOneShot(kMaximumTapInterval, [this, alive] {
        if (alive.expired()) return;
        timer_.reset();
        if (state() == GestureState::possible && fingersThisTap_ == 0) setState(GestureState::failed);
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const TouchEvent&) { fail(); }

}  // namespace platform::ui
