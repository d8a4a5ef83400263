// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "foundation/Timer.h"

namespace platform::ui {

// Turns delivered touches into gesture states and target calls. Each deliver method first narrows
// the touches to those this recognizer follows, updates the last location, and calls the matching
// hook unless the gesture is finished. Hooks report through setState, which either fires the
// targets or holds them while a required recognizer is still undecided. That recognizer's own
// setState later settles the hold through requiredDecided. The alive token lets links and timer
// callbacks notice that a recognizer has been destroyed.
GestureRecognizer::GestureRecognizer() = default;
GestureRecognizer::~GestureRecognizer() { cancelTimer(); }

GestureRecognizer::TargetId GestureRecognizer::addTarget(Action action) {
    const TargetId id = nextTarget_++;
    targets_.push_back({id, std::move(action)});
    return id;
}

void GestureRecognizer::removeTarget(TargetId id) {
    std::erase_if(targets_, [id](const Target& t) { return t.id == id; });
}

// While held, the state still advances but no target hears of it. If began is held, changed
// follows and the other recognizer then fails, the targets run once and read changed, not began.
void GestureRecognizer::setState(GestureState state) {
    state_ = state;
    // Dropping the hold here means a later failure of the required recognizer cannot fire actions
    // for a gesture that is already over.
    if (state == GestureState::failed || state == GestureState::cancelled) waitingForRequired_ = false;
    if (state == GestureState::failed) {
        // Those waiting for this one to fail may act now.
        for (const Link& d : std::vector<Link>(dependents_))
            if (GestureRecognizer* r = d.get()) r->requiredDecided(true);
        return;
    }
    if (state == GestureState::possible) return;
    if (waitingForRequired_) return;  // still held: the actions run once the other one fails
    if (state == GestureState::began || state == GestureState::ended) {
        if (GestureRecognizer* r = required_.get(); r && r->undecided()) {
            waitingForRequired_ = true;
            return;
        }
        // Only dependents already holding a recognition react; requiredDecided returns early for
        // the others. The loop runs over a copy.
        for (const Link& d : std::vector<Link>(dependents_))
            if (GestureRecognizer* r = d.get()) r->requiredDecided(false);
    }
    fireTargets();
}

void GestureRecognizer::fireTargets() {
    // A copy: a target may add or remove targets, or disable the recognizer, while it runs.
    const std::vector<Target> targets = targets_;
    for (const Target& t : targets) {
        if (t.action) t.action(*this);
    }
}

// On failure of the required recognizer the held actions run with the current state. Otherwise the
// state is written directly, bypassing setState, so no target is called.
void GestureRecognizer::requiredDecided(bool failed) {
    if (!waitingForRequired_) return;
    waitingForRequired_ = false;
    if (failed)
        fireTargets();
    else
        state_ = GestureState::failed;
}

// Both directions are stored: required_ is asked whether to hold, and dependents_ is told the
// outcome. Neither side owns the other.
void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer& other) {
    if (&other == this) return;
    required_ = Link{&other, other.alive_};
    other.dependents_.push_back(Link{this, alive_});
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        // Cancelling comes before the touches are cleared, so targets can still read the gesture's
        // location and touches. A recognizer that is merely possible is reset without any call.
        if (isActive()) setState(GestureState::cancelled);
        touches_.clear();
        reset();
    }
}

Point GestureRecognizer::centroidInWindow() const {
    // Also keeps the division below from seeing a zero count. Touches at (0, 0) and (10, 20) give
    // (5, 10).
    if (touches_.empty()) return lastLocation_;
    Point sum;
    for (const TouchPtr& t : touches_) sum = sum + t->locationInView(nullptr);
    return sum * (1.0 / static_cast<double>(touches_.size()));
}

Point GestureRecognizer::locationInView(const View* view) const {
    const Point w = centroidInWindow();
    return view ? view->convertFromWindow(w) : w;
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
    if (index >= touches_.size()) return locationInView(view);
    return touches_[index]->locationInView(view);
}

void GestureRecognizer::reset() {
    cancelTimer();
    state_ = GestureState::possible;
    waitingForRequired_ = false;
}

void GestureRecognizer::scheduleTimer(double seconds, std::function<void()> action) {
    cancelTimer();
    std::weak_ptr<int> alive = alive_;
    timer_ = Timer::scheduledOneShot(seconds, [this, alive, action = std::move(action)] {
        // The token is checked before any member is read, because this may already be destroyed.
        if (alive.expired()) return;
        // Cleared before the action, so the action may schedule a new timer without this line
        // dropping it.
        timer_.reset();
        action();
    });
}

void GestureRecognizer::cancelTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void TouchOrigins::record(const TouchSet& touches) {
    for (const TouchPtr& t : touches) starts_.emplace_back(t.get(), t->locationInView(nullptr));
}

// Distance is straight-line from the landing point, not the path travelled. With a limit of 10, a
// shift of (6, 8) is exactly 10 and stays within it. Touches without a recorded start are ignored.
bool TouchOrigins::movedBeyond(const TouchSet& touches, double limit) const {
    for (const TouchPtr& t : touches) {
        for (const auto& [touch, start] : starts_) {
            if (touch != t.get()) continue;
            const Point d = t->locationInView(nullptr) - start;
            if (std::hypot(d.x, d.y) > limit) return true;
        }
    }
    return false;
}

void GestureRecognizer::touchesBegan(const TouchSet&, const TouchEvent&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const TouchEvent&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const TouchEvent&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const TouchEvent&) {}

bool GestureRecognizer::scrollEvent(ScrollPhase, Point, Point, double) { return false; }

TouchSet GestureRecognizer::knownTouches(const TouchSet& touches) const {
    TouchSet known;
    for (const TouchPtr& t : touches) {
        if (std::find(touches_.begin(), touches_.end(), t) != touches_.end()) known.push_back(t);
    }
    return known;
}

void GestureRecognizer::forget(const TouchSet& touches) {
    if (touches_.empty()) return;
    // Saved before the erase so that the location survives the last finger lifting. If fingers
    // remain, it is recomputed from them: lifting the one at x = 10 while another stays at x = 0
    // moves it from 5 to 0.
    lastLocation_ = centroidInWindow();
    std::erase_if(touches_, [&](const TouchPtr& t) { return std::find(touches.begin(), touches.end(), t) != touches.end(); });
    if (!touches_.empty()) lastLocation_ = centroidInWindow();
}

void GestureRecognizer::deliverTouchesBegan(const TouchSet& offered, const TouchEvent& event) {
    if (!enabled_ || offered.empty()) return;
    TouchSet touches;
    for (const TouchPtr& t : offered) {
        if (!delegate_ || delegate_->shouldReceiveTouch(*this, *t)) touches.push_back(t);
    }
    // The delegate may have disabled the recognizer while it decided.
    if (!enabled_ || touches.empty()) return;
    // Must run before the new touches are added, since an empty list is what shows that the
    // previous sequence is over.
    if (isFinished() && touches_.empty()) reset();
    for (const TouchPtr& t : touches) {
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
    }
    lastLocation_ = centroidInWindow();
    // A finger landing after the gesture finished is still followed, though the hook is skipped,
    // and so delays the reset until it lifts too.
    if (!isFinished()) touchesBegan(touches, event);
}

void GestureRecognizer::deliverTouchesMoved(const TouchSet& touches, const TouchEvent& event) {
    if (!enabled_) return;
    const TouchSet known = knownTouches(touches);
    if (known.empty()) return;
    lastLocation_ = centroidInWindow();
    if (!isFinished()) touchesMoved(known, event);
}

void GestureRecognizer::deliverTouchesEnded(const TouchSet& touches, const TouchEvent& event, bool cancelled) {
    if (!enabled_) return;
    const TouchSet known = knownTouches(touches);
    if (known.empty()) return;
    lastLocation_ = centroidInWindow();
    if (!isFinished()) {
        if (cancelled) {
            touchesCancelled(known, event);
        } else {
            touchesEnded(known, event);
        }
    }
    // The hook may have disabled the recognizer, which already forgot every touch.
    forget(known);
}

}  // namespace platform::ui
