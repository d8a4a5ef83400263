// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/TouchDriver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/PointerHandler.h"
#include "ui/views/Window.h"

namespace platform::ui {

// Plays input by hand: callers place, move and lift points, scroll or hover, and the driver finds
// the views beneath and passes the input to their recognizers or pointer handlers. A touch's
// routes are fixed in down() and followed by deliver() until up() or cancel() drops it, while a
// scroll keeps its own in scrollRoutes_. Timestamps come from clock_, installed here as the host
// clock and moved by advance(). Actions may change views in the middle of a delivery, hence the
// weak pointers, copies and repeated view checks.
TouchDriver::TouchDriver(MainQueue& queue, uint64_t startTicks) : queue_(queue), clock_(startTicks) {
    setHostClock(&clock_);
}

TouchDriver::~TouchDriver() {
    if (&hostClock() == &clock_) setHostClock(nullptr);
}

double TouchDriver::now() const { return static_cast<double>(clock_.now()) * 1e-9; }

void TouchDriver::addView(View* view) {
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

// Routes and touches hold plain view pointers, so a view that goes away must be struck from all of
// them. A hover on it is forgotten without telling its handler.
void TouchDriver::removeView(View* view) {
    std::erase(views_, view);
    if (hoverView_ == view) {
        hoverView_ = nullptr;
        hoverAlive_.reset();
    }
    const auto onView = [view](const Touch::Route& r) { return r.view == view; };
    for (auto& [id, t] : touches_) {
        if (t->view_ == view) t->view_ = nullptr;
        std::erase_if(t->routes_, onView);
    }
    std::erase_if(scrollRoutes_, onView);
}

void TouchDriver::setWindow(Window* window) { window_ = window; }

// With a window, routes run from the hit view up through its superviews, innermost first. Only
// when the window has no hit are the registered views tried, the last added first, and then just
// the one that was hit contributes recognizers.
View* TouchDriver::route(Point window, std::vector<Touch::Route>& routes, bool* inWindow) const {
    const auto addRoutes = [](const View& view, std::vector<Touch::Route>& out) {
        for (const auto& r : view.gestureRecognizers()) out.push_back({r, &view});
    };
    routes.clear();
    if (inWindow) *inWindow = false;
    if (window_) {
        if (ViewNode* hit = window_->viewAt(window)) {
            for (const View* v = hit; v; v = v->superview()) addRoutes(*v, routes);
            if (inWindow) *inWindow = true;
            return hit;
        }
    }
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        if ((*it)->hitTest((*it)->convertFromWindow(window))) {
            addRoutes(**it, routes);
            return *it;
        }
    }
    return nullptr;
}

TouchEvent TouchDriver::makeEvent() const {
    TouchEvent event;
    event.timestamp = now();
    for (const auto& [id, t] : touches_) event.allTouches.push_back(t);
    return event;
}

void TouchDriver::deliver(Kind kind, const TouchSet& changed) {
    const TouchEvent event = makeEvent();
    // Group the touches by recognizer, in first-seen order, and hold the recognizers for the
    // delivery: an action may detach or drop one.
    struct Group {
        std::shared_ptr<GestureRecognizer> recognizer;
        const View* view;
        TouchSet touches;
    };
    std::vector<Group> groups;
    for (const TouchPtr& t : changed) {
        for (const Touch::Route& route : t->routes_) {
            std::shared_ptr<GestureRecognizer> r = route.recognizer.lock();
            if (!r) continue;
            // Two fingers going down together thus reach a shared recognizer in one call with two
            // touches, not in two calls.
            auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.recognizer == r; });
            if (g == groups.end()) {
                groups.push_back({std::move(r), route.view, {t}});
            } else {
                g->touches.push_back(t);
            }
        }
    }
    for (const Group& g : groups) {
        GestureRecognizer& r = *g.recognizer;
        if (r.view() != g.view) continue;  // detached, perhaps by an earlier one's action
        switch (kind) {
            case Kind::began: r.deliverTouchesBegan(g.touches, event); break;
            case Kind::moved: r.deliverTouchesMoved(g.touches, event); break;
            case Kind::ended: r.deliverTouchesEnded(g.touches, event, false); break;
            case Kind::cancelled: r.deliverTouchesEnded(g.touches, event, true); break;
        }
    }
}

std::vector<TouchDriver::TouchId> TouchDriver::down(const std::vector<Point>& points, TouchOptions options) {
    endHover();
    std::vector<TouchId> ids;
    TouchSet changed;
    const double t = now();
    for (const Point p : points) {
        auto touch = std::make_shared<Touch>();
        touch->location_ = p;
        touch->previousLocation_ = p;
        touch->phase_ = TouchPhase::began;
        touch->timestamp_ = t;
        touch->force_ = options.force;
        touch->maximumPossibleForce_ = options.maximumPossibleForce;
        touch->type_ = options.type;
        touch->altitudeAngle_ = options.altitudeAngle;
        touch->view_ = route(p, touch->routes_);
        if (touch->view_) touch->viewAlive_ = touch->view_->lifetime();
        // Each point is compared with the one last lift: within the time and distance limits its
        // count is that of the lifted touch plus one, so two quick taps in place give 1, then 2. A
        // negative lastLiftTime_ counts as no lift.
        const Point d = p - lastLift_;
        const bool again = lastLiftTime_ >= 0.0 && t - lastLiftTime_ <= kMultipleTapInterval &&
                           std::hypot(d.x, d.y) <= kMultipleTapDistance;
        touch->tapCount_ = again ? lastTapCount_ + 1 : 1;
        const TouchId id = nextId_++;
        touches_[id] = touch;
        ids.push_back(id);
        changed.push_back(touch);
    }
    deliver(Kind::began, changed);
    return ids;
}

TouchDriver::TouchId TouchDriver::down(Point point, TouchOptions options) { return down(std::vector<Point>{point}, options).front(); }

void TouchDriver::move(const std::vector<std::pair<TouchId, Point>>& moves) {
    TouchSet changed;
    const double t = now();
    for (const auto& [id, p] : moves) {
        auto it = touches_.find(id);
        if (it == touches_.end()) continue;
        Touch& touch = *it->second;
        touch.previousLocation_ = touch.location_;
        touch.location_ = p;
        touch.phase_ = TouchPhase::moved;
        touch.timestamp_ = t;
        changed.push_back(it->second);
    }
    // Runs even when no id was known, and before delivery, so the event shows fingers that did not
    // move as stationary.
    for (auto& [id, touch] : touches_) {
        if (std::find(changed.begin(), changed.end(), touch) == changed.end()) touch->phase_ = TouchPhase::stationary;
    }
    if (!changed.empty()) deliver(Kind::moved, changed);
}

void TouchDriver::move(TouchId id, Point point) { move({{id, point}}); }

void TouchDriver::press(TouchId id, double force) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    it->second->force_ = force;
    move(id, it->second->location_);
}

void TouchDriver::up(const std::vector<TouchId>& ids) {
    TouchSet changed;
    const double t = now();
    for (const TouchId id : ids) {
        auto it = touches_.find(id);
        if (it == touches_.end()) continue;
        Touch& touch = *it->second;
        touch.previousLocation_ = touch.location_;
        touch.phase_ = TouchPhase::ended;
        touch.timestamp_ = t;
        changed.push_back(it->second);
    }
    if (changed.empty()) return;
    deliver(Kind::ended, changed);
    // The touches leave after delivery, whose event still lists them. The last one lifted, in the
    // order of ids, then becomes the reference for the next tap count.
    for (const TouchId id : ids) touches_.erase(id);
    lastLift_ = changed.back()->location_;
    lastLiftTime_ = t;
    lastTapCount_ = changed.back()->tapCount_;
}

void TouchDriver::up(TouchId id) { up(std::vector<TouchId>{id}); }

// Unlike up(), this records no last lift, so a cancelled touch does not add to a later tap count.
void TouchDriver::cancel(const std::vector<TouchId>& ids) {
    TouchSet changed;
    for (const TouchId id : ids) {
        auto it = touches_.find(id);
        if (it == touches_.end()) continue;
        it->second->phase_ = TouchPhase::cancelled;
        it->second->timestamp_ = now();
        changed.push_back(it->second);
    }
    if (changed.empty()) return;
    deliver(Kind::cancelled, changed);
    for (const TouchId id : ids) touches_.erase(id);
}

// Each step lets its share of the time pass before it moves: 4 steps over 0.2 seconds move every
// 0.05, to 1/4, 2/4, 3/4 and all of the way. The lift follows with no further time.
void TouchDriver::drag(Point from, Point to, int steps, double seconds) {
    if (steps < 1) steps = 1;
    const TouchId id = down(from);
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        const double f = static_cast<double>(i) / steps;
        move(id, from + (to - from) * f);
    }
    up(id);
}

void TouchDriver::tap(const std::vector<Point>& points, double holdSeconds) {
    const std::vector<TouchId> ids = down(points);
    advance(holdSeconds);
    up(ids);
}

void TouchDriver::beginScroll(Point at) {
    endHover();
    scrollAt_ = at;
    std::vector<Touch::Route> routes;
    bool inWindow = false;
    const View* hit = route(at, routes, &inWindow);
    scrollRoutes_.clear();
    if (!hit) return;
    const double t = now();
    if (!inWindow) {
        // A registered view: its recognizers hear the whole scroll.
        scrollRoutes_ = routes;
        for (const auto& route : routes)
            if (auto r = route.recognizer.lock()) {
                r->setModifierFlags(scrollModifierFlags_);
                r->scrollEvent(ScrollPhase::began, at, {}, t);
            }
        return;
    }
    // Up the tree, view by view, until one has a recognizer that takes the scroll.
    for (const Touch::Route& route : routes) {
        // Once one recognizer has taken the scroll, others on the same view are still offered it,
        // but the walk stops at the next view up.
        if (!scrollRoutes_.empty() && route.view != scrollRoutes_.front().view) break;
        auto r = route.recognizer.lock();
        if (!r || r->view() != route.view) continue;
        r->setModifierFlags(scrollModifierFlags_);
        if (r->scrollEvent(ScrollPhase::began, at, {}, t)) scrollRoutes_.push_back(route);
    }
}

void TouchDriver::scroll(Point delta) {
    // A copy, since an action may call removeView(), which erases from scrollRoutes_ during the
    // loop.
    const std::vector<Touch::Route> routes = scrollRoutes_;
    for (const auto& route : routes) {
        auto r = route.recognizer.lock();
        if (!r || r->view() != route.view) continue;
        r->setModifierFlags(scrollModifierFlags_);
        r->scrollEvent(ScrollPhase::changed, scrollAt_, delta, now());
    }
}

void TouchDriver::endScroll() {
    // Emptied before delivery, so a scroll begun by an action keeps its own routes and a second
    // endScroll() does nothing.
    const std::vector<Touch::Route> routes = std::exchange(scrollRoutes_, {});
    for (const auto& route : routes) {
        auto r = route.recognizer.lock();
        if (!r || r->view() != route.view) continue;
        r->setModifierFlags(scrollModifierFlags_);
        r->scrollEvent(ScrollPhase::ended, scrollAt_, {}, now());
    }
}

void TouchDriver::advance(double seconds) {
    // Zero, negative and non-finite times leave the clock alone but still run the queue, so
    // advance(0) does the work already due.
    if (std::isfinite(seconds) && seconds > 0.0) clock_.advanceSeconds(seconds);
    queue_.runUntilIdle();
}

// Where the window has a hit, only its superview chain is searched; without a handler there the
// answer is null, and registered views are not tried.
View* TouchDriver::pointerTarget(Point window) const {
    if (window_) {
        if (ViewNode* hit = window_->viewAt(window)) {
            for (View* v = hit; v; v = v->superview())
                if (v->pointerHandler()) return v;
            return nullptr;
        }
    }
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->hitTest((*it)->convertFromWindow(window))) return (*it)->pointerHandler() ? *it : nullptr;
    return nullptr;
}

void TouchDriver::hover(Point window) {
    if (!touches_.empty()) return;
    View* target = pointerTarget(window);
    // The old view hears the end before the new one hears of the pointer. The lifetime check also
    // catches a new view that reuses the address of a dead one.
    if (target != hoverView_ || hoverAlive_.expired()) endHover();
    if (!target) return;
    // Stored before the handler runs, so a handler that has the view removed leaves no pointer to
    // it behind.
    hoverView_ = target;
    hoverAlive_ = target->lifetime();
    // The handler may close what lies under the pointer: the view is looked at again next time.
    target->pointerHandler()->pointerHovered(*target, target->convertFromWindow(window));
}

void TouchDriver::endHover() {
    // Both fields are cleared first, so a handler that comes back here does not report the end
    // twice.
    View* view = std::exchange(hoverView_, nullptr);
    const bool alive = !std::exchange(hoverAlive_, {}).expired();
    if (view && alive)
        if (PointerHandler* handler = view->pointerHandler()) handler->pointerHoverEnded(*view);
}

bool TouchDriver::secondaryClick(Point window) {
    if (!touches_.empty()) return false;
    endHover();
    View* target = pointerTarget(window);
    return target && target->pointerHandler()->secondaryClick(*target, target->convertFromWindow(window));
}

// The touch map keeps ownership: after up() or cancel() the id gives null, and a pointer kept from
// before may dangle.
const Touch* TouchDriver::touch(TouchId id) const {
    auto it = touches_.find(id);
    return it == touches_.end() ? nullptr : it->second.get();
}

}  // namespace platform::ui
