// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scripted input for tests and the headless program: fingers go down, move and lift at given
// window points, each step one event delivered to the recognizers of the view each touch landed
// on, stamped with the virtual clock, which the driver owns and installs as the host clock for its
// lifetime. advance() moves that clock and drains the main queue, so recognizer timers (long
// press, double tap) fire as they would in real time.
//
// With a window attached, a new touch goes to the deepest view of the window's tree that takes it
// (ViewNode::viewAt: hidden, transparent and non-interactive views are passed over, transforms
// followed), and the recognizers of that view and of every view above it follow the touch, the
// deepest first (a control's touch tracking among them). Where the window takes no touch, the
// registered views are hit-tested top first (the last added is on top) and only the recognizers of
// the view hit follow it. The recognizers a touch goes to are fixed when it goes down; one that
// leaves its view meanwhile gets nothing more. The driver owns neither the window nor the views.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/Touch.h"
#include "ui/gestures/View.h"

namespace platform::ui {

class Window;

struct TouchOptions {
    double force = 0.0;
    double maximumPossibleForce = 0.0;
    TouchType type = TouchType::direct;
    double altitudeAngle = M_PI / 2;
};

class TouchDriver {
public:
    using TouchId = int;
    static constexpr double kMultipleTapInterval = 0.35;
    static constexpr double kMultipleTapDistance = 45.0;

    explicit TouchDriver(MainQueue& queue = MainQueue::shared(), uint64_t startTicks = 1'000'000'000);
    ~TouchDriver();
    TouchDriver(const TouchDriver&) = delete;
    TouchDriver& operator=(const TouchDriver&) = delete;

    ManualClock& clock() { return clock_; }
    double now() const;

    void addView(View* view);
    void removeView(View* view);
    // The window whose tree takes the touches first; none detaches it (before it goes).
    void setWindow(Window* window);
    Window* window() const { return window_; }

    // Fingers going down together (one event); returns their ids in order.
    std::vector<TouchId> down(const std::vector<Point>& points, TouchOptions options = {});
    TouchId down(Point point, TouchOptions options = {});
    // Moves some fingers together (one event).
    void move(const std::vector<std::pair<TouchId, Point>>& moves);
    void move(TouchId id, Point point);
    // Changes a finger's force without moving it (a moved event, as a pressure change is).
    void press(TouchId id, double force);
    void up(const std::vector<TouchId>& ids);
    void up(TouchId id);
    // The system took the touches away (an alert, a call): a cancelled event.
    void cancel(const std::vector<TouchId>& ids);

    // A finger dragged from `from` to `to` in `steps` equal moves spread over `seconds`, then lifted.
    void drag(Point from, Point to, int steps, double seconds);
    // Fingers down and up again after `holdSeconds`.
    void tap(const std::vector<Point>& points, double holdSeconds = 0.05);

    // Scroll wheel / trackpad: a scroll pan over the view under `at`. In a window's tree the scroll
    // goes to the recognizers of the nearest view, from the one under `at` upwards, with one that
    // takes it; over a registered view, to that view's recognizers.
    // The modifier keys held with the scroll (KeyModifier bits) are stamped on the recognizers with
    // every scroll event from now on.
    void setScrollModifierFlags(uint32_t flags) { scrollModifierFlags_ = flags; }
    void beginScroll(Point at);
    void scroll(Point delta);
    void endScroll();

    // A mouse pointer with no button held (PointerHandler.h): it rests at `window`. The handler of
    // the view under it (or of the nearest view above that has one) hears of it; the one it rested
    // on before, if another, hears that it left. Ignored while a finger is down. A finger going
    // down and a scroll beginning end the hover first, as does endHover (the pointer left the
    // window).
    void hover(Point window);
    void endHover();
    // A secondary (right) click at `window`, after ending the hover; true when a handler used it.
    // Ignored (false) while a finger is down.
    bool secondaryClick(Point window);
    bool hovering() const { return hoverView_ != nullptr; }

    // Moves the virtual clock and runs what became due on the main queue.
    void advance(double seconds);

    const Touch* touch(TouchId id) const;
    size_t activeTouchCount() const { return touches_.size(); }

private:
    enum class Kind { began, moved, ended, cancelled };
    // The view a new touch lands on and the recognizers that follow it; `inWindow` tells whether
    // the window's tree took it.
    View* route(Point window, std::vector<Touch::Route>& routes, bool* inWindow = nullptr) const;
    void deliver(Kind kind, const TouchSet& changed);
    TouchEvent makeEvent() const;
    // The view with a pointer handler for the point: from the view under it upwards in the
    // window's tree, else the top registered view that has one and is hit.
    View* pointerTarget(Point window) const;

    MainQueue& queue_;
    ManualClock clock_;
    Window* window_ = nullptr;
    std::vector<View*> views_;
    std::map<TouchId, TouchPtr> touches_;
    TouchId nextId_ = 1;
    // The last lift, for tap counts of a following touch.
    Point lastLift_;
    double lastLiftTime_ = -1.0;
    int lastTapCount_ = 0;
    std::vector<Touch::Route> scrollRoutes_;
    Point scrollAt_;
    uint32_t scrollModifierFlags_ = 0;
    // The view the pointer rests on, and its lifetime (it may go while the pointer rests).
    View* hoverView_ = nullptr;
    std::weak_ptr<const void> hoverAlive_;
};

}  // namespace platform::ui
