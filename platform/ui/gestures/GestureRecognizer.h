// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The gesture recognizer base: a state machine fed with the touches of the view it is attached to.
// Continuous gestures go possible -> began -> changed ... -> ended or cancelled; discrete ones go
// possible -> ended (recognized) or failed. Targets are called, synchronously, on every change to
// began, changed, ended and cancelled.
//
// Subclasses that follow raw touches override touchesBegan / touchesMoved / touchesEnded /
// touchesCancelled and set the state themselves. They see only the touches that began on the
// recognizer's view while it was attached, and none while the state is ended, cancelled or failed:
// a recognizer in one of those states returns to possible (reset) when the next touch sequence
// begins, after all of its touches have lifted, so the final state stays readable until then.
// Disabling a recognizer cancels a gesture in progress and resets it at once.
//
// A delegate, when set, is asked about every touch that begins on the view; a touch it refuses
// is never followed by that recognizer. Recognizers of a view always recognize together.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/gestures/Geometry.h"
#include "ui/gestures/Touch.h"
#include "ui/gestures/View.h"

namespace platform {
class Timer;
}

namespace platform::ui {

enum class GestureState { possible = 0, began = 1, changed = 2, ended = 3, cancelled = 4, failed = 5 };
inline constexpr GestureState kGestureRecognized = GestureState::ended;

enum class ScrollPhase { began, changed, ended };

class GestureRecognizer;

// Decides, for the screen that owns the recognizers, which touches a recognizer may follow.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // Asked once per touch, as it begins on the recognizer's view and before the recognizer sees it.
    virtual bool shouldReceiveTouch(GestureRecognizer& /*recognizer*/, const Touch& /*touch*/) { return true; }
};

class GestureRecognizer {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    using TargetId = uint64_t;

    GestureRecognizer();
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    TargetId addTarget(Action action);
    void removeTarget(TargetId id);

    GestureState state() const { return state_; }
    // Sets the state and calls the targets for began, changed, ended and cancelled.
    void setState(GestureState state);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Not owned: the screen that sets it outlives the recognizer's use of it; null asks no one.
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }

    // This recognizer's actions wait until `other` has failed (a double tap waiting for the
    // two-finger double tap): while `other` is still deciding, a recognition is held; when `other`
    // fails, the held actions run; when `other` recognizes, this one fails. `other` is not owned.
    // A recognizer that follows no touch and runs no timer counts as failed.
    void requireGestureRecognizerToFail(GestureRecognizer& other);

    // The view the recognizer is attached to (the view owns it); null when detached.
    View* view() const { return view_; }

    // The touches the recognizer follows now (during a touchesEnded hook, still those lifting).
    size_t numberOfTouches() const { return touches_.size(); }
    const TouchSet& touches() const { return touches_; }
    // The centroid of the followed touches, or where the gesture was last when none are down.
    virtual Point locationInView(const View* view) const;
    // The location of touch `index` (0-based, < numberOfTouches()); the gesture's location otherwise.
    Point locationOfTouch(size_t index, const View* view) const;

    // Returns to possible and forgets the gesture; subclasses clear their own state and call this.
    virtual void reset();

    // Raw-touch hooks.
    virtual void touchesBegan(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesMoved(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesEnded(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesCancelled(const TouchSet& touches, const TouchEvent& event);

    // The modifier keys (keys/KeyCommand.h KeyModifier bits) held with the input that drives the
    // gesture now; the input source sets them before it delivers an event. 0 for plain touches.
    uint32_t modifierFlags() const { return modifierFlags_; }
    void setModifierFlags(uint32_t flags) { modifierFlags_ = flags; }

    // A scroll-wheel or trackpad scroll over the view; true when the recognizer took it.
    virtual bool scrollEvent(ScrollPhase phase, Point windowLocation, Point delta, double timestamp);

    // Delivery entry points for the touch source (the TouchDriver, a window's input): they keep the
    // followed touches and call the hooks when the state allows.
    void deliverTouchesBegan(const TouchSet& touches, const TouchEvent& event);
    void deliverTouchesMoved(const TouchSet& touches, const TouchEvent& event);
    void deliverTouchesEnded(const TouchSet& touches, const TouchEvent& event, bool cancelled);

protected:
    bool isFinished() const {
        return state_ == GestureState::ended || state_ == GestureState::cancelled || state_ == GestureState::failed;
    }
    bool isActive() const { return state_ == GestureState::began || state_ == GestureState::changed; }
    // Centroid of the followed touches in window coordinates (the last one when none).
    Point centroidInWindow() const;
    // Runs `action` once on the main queue after `seconds` (host clock) unless cancelled first;
    // reset() and the destructor cancel it. One timer at a time: scheduling replaces the last.
    void scheduleTimer(double seconds, std::function<void()> action);
    void cancelTimer();
    void setLastLocation(Point window) { lastLocation_ = window; }

private:
    friend class View;
    TouchSet knownTouches(const TouchSet& touches) const;
    void forget(const TouchSet& touches);

    struct Target {
        TargetId id;
        Action action;
    };
    std::vector<Target> targets_;
    TargetId nextTarget_ = 1;
    GestureState state_ = GestureState::possible;
    bool enabled_ = true;
    uint32_t modifierFlags_ = 0;
    GestureRecognizerDelegate* delegate_ = nullptr;
    View* view_ = nullptr;  // The view owns the recognizer and detaches it before it goes.
    TouchSet touches_;
    Point lastLocation_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // lets a firing timer see we are gone
    // The recognizer that must fail first, the ones waiting for this one, each with its token.
    struct Link {
        GestureRecognizer* recognizer = nullptr;
        std::weak_ptr<int> alive;
        GestureRecognizer* get() const { return alive.expired() ? nullptr : recognizer; }
    };
    Link required_;
    std::vector<Link> dependents_;
    bool waitingForRequired_ = false;
    bool undecided() const { return state_ == GestureState::possible && (!touches_.empty() || timer_ != nullptr); }
    void fireTargets();
    void requiredDecided(bool failed);
    std::shared_ptr<Timer> timer_;
};

// Where each finger of a gesture went down (window coordinates); the pointers only identify touches.
class TouchOrigins {
public:
    void record(const TouchSet& touches);
    void clear() { starts_.clear(); }
    // True when one of `touches` is more than `limit` points from where it went down.
    bool movedBeyond(const TouchSet& touches, double limit) const;

private:
    std::vector<std::pair<const Touch*, Point>> starts_;
};

}  // namespace platform::ui
