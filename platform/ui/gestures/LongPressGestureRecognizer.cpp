#include "ui/gestures/LongPressGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::setMinimumPressDuration(double seconds) {
    minimumDuration_ = seconds > 0.0 ? seconds : 0.0;
}

void LongPressGestureRecognizer::cancelTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void LongPressGestureRecognizer::reset() {
    cancelTimer();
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
    for (const TouchPtr& t : touches) starts_.emplace_back(t.get(), t->locationInView(nullptr));
    if (numberOfTouches() < touchesRequired_) return;
    if (minimumDuration_ == 0.0) {
        setState(GestureState::began);
        return;
    }
    std::weak_ptr<int> alive = aliveToken();
    timer_ = Timer::scheduledOneShot(minimumDuration_, [this, alive] {
        if (alive.expired()) return;
        timer_.reset();
        if (state() == GestureState::possible && numberOfTouches() == touchesRequired_) setState(GestureState::began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    if (isActive()) {
        setState(GestureState::changed);
        return;
    }
    for (const TouchPtr& t : touches) {
        for (const auto& [touch, start] : starts_) {
            if (touch != t.get()) continue;
            const Point d = t->locationInView(nullptr) - start;
            if (std::hypot(d.x, d.y) > allowableMovement_) {
                fail();
                return;
            }
        }
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const TouchEvent&) {
    if (isActive()) {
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
