// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/PanGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

// Turns either a set of touches or a scroll into one pan, with scrolling_ choosing which fields
// hold it: anchor_ for touches, scrollPointer_ and scrollTranslation_ for scrolls. touchesBegan
// sets the anchor, touchesMoved and scrollEvent feed tracker_ and advance the state, and the
// getters work in window coordinates before converting. Vectors convert as the difference of two
// converted points, which cancels the view's offset. reset() must run between gestures, since
// nothing else here clears started_ and scrolling_.
Point PanGestureRecognizer::vectorInView(Point v, const View* view) const {
    if (!view) return v;
    return view->convertFromWindow(v) - view->convertFromWindow(Point{});
}

Point PanGestureRecognizer::windowTranslation() const {
    if (scrolling_) return scrollTranslation_;
    if (!started_) return {};
    return centroidInWindow() - anchor_;
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    return vectorInView(windowTranslation(), view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    // The inverse of vectorInView for the translation-only conversions views use.
    const Point window = view ? view->convertToWindow(translation) - view->convertToWindow(Point{}) : translation;
    if (scrolling_) {
        // The pointer takes up what the translation gives away, so their sum, the reported
        // location, stays put: pointer 100 with translation 30, set to 0, becomes pointer 130 with
        // translation 0.
        scrollPointer_ = scrollPointer_ + scrollTranslation_ - window;
        scrollTranslation_ = window;
    } else {
        anchor_ = centroidInWindow() - window;
    }
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return vectorInView(velocity_, view); }

Point PanGestureRecognizer::locationInView(const View* view) const {
    if (!scrolling_) return GestureRecognizer::locationInView(view);
    const Point w = scrollPointer_ + scrollTranslation_;
    return view ? view->convertFromWindow(w) : w;
}

Point PanGestureRecognizer::startLocationInView(const View* view) const {
    // Until touches are accepted there is no anchor, so the centroid itself is the start. Both
    // stored starts shift with setTranslation, and anchor_ also when the finger count changes.
    const Point w = scrolling_ ? scrollPointer_ : started_ ? anchor_ : centroidInWindow();
    return view ? view->convertFromWindow(w) : w;
}

void PanGestureRecognizer::reset() {
    scrolling_ = false;
    started_ = false;
    anchor_ = {};
    scrollPointer_ = {};
    scrollTranslation_ = {};
    tracker_.clear();
    velocity_ = {};
    GestureRecognizer::reset();
}

// With the anchor at 100, a centroid going from 130 to 165 moves the anchor to 135 and the
// translation stays 30. The tracker is emptied because the jump would otherwise count as movement.
void PanGestureRecognizer::reanchor(Point oldCentroid) {
    // Keep the translation where it was although the centroid jumped with the finger count.
    anchor_ = anchor_ + (centroidInWindow() - oldCentroid);
    tracker_.clear();
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent& event) {
    if (scrolling_) return;  // a scroll pan in progress keeps going; fingers wait for the next one
    // The new touches are already in the count here. Going over the maximum ends a running pan but
    // fails one that has not begun.
    if (numberOfTouches() > maximumTouches_) {
        if (isActive()) {
            setState(GestureState::ended);
        } else {
            setState(GestureState::failed);
        }
        return;
    }
    if (!started_) {
        if (!acceptsStart(touches)) {
            setState(GestureState::failed);
            return;
        }
        started_ = true;
        anchor_ = centroidInWindow();
        tracker_.add(event.timestamp, anchor_);
        return;
    }
    // A finger joined: the centroid moved by the new touch only.
    Point before;
    const size_t n = numberOfTouches();
    for (size_t i = 0; i < n; ++i) {
        bool isNew = false;
        for (const TouchPtr& t : touches) isNew = isNew || t == this->touches()[i];
        if (!isNew) before = before + this->touches()[i]->locationInView(nullptr);
    }
    const size_t old = n - touches.size();
    if (old > 0) reanchor(before * (1.0 / static_cast<double>(old)));
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const TouchEvent& event) {
    if (!started_ || scrolling_) return;
    const Point c = centroidInWindow();
    tracker_.add(event.timestamp, c);
    velocity_ = tracker_.velocity();
    if (state() == GestureState::possible) {
        const Point t = c - anchor_;
        // A start at (0, 0) moved to (6, 8) is exactly 10 points away and begins; too few fingers
        // keep it possible however far they go.
        if (numberOfTouches() < minimumTouches_ || std::hypot(t.x, t.y) < kHysteresis) return;
        setState(GestureState::began);
    } else {
        setState(GestureState::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent& event) {
    if (scrolling_ || !started_) return;
    const size_t remaining = numberOfTouches() - touches.size();
    if (remaining == 0) {
        tracker_.add(event.timestamp, centroidInWindow());
        velocity_ = tracker_.velocity();
        setState(isActive() ? GestureState::ended : GestureState::failed);
        return;
    }
    if (isActive() && remaining < minimumTouches_) {
        setState(GestureState::ended);
        return;
    }
    // Fingers remain: move the anchor so the centroid of the rest carries on from here.
    const Point oldCentroid = centroidInWindow();
    // The lifting touches are still listed, so reanchor() cannot be used here. With fingers at 100
    // and 200 and the anchor at 120, lifting the second takes the centroid from 150 to 100 and the
    // anchor to 70; the translation stays 30.
    Point rest;
    for (const TouchPtr& t : this->touches()) {
        bool lifting = false;
        for (const TouchPtr& l : touches) lifting = lifting || l == t;
        if (!lifting) rest = rest + t->locationInView(nullptr);
    }
    rest = rest * (1.0 / static_cast<double>(remaining));
    anchor_ = anchor_ + (rest - oldCentroid);
    tracker_.clear();
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches, const TouchEvent&) {
    if (scrolling_ || !started_) return;
    if (numberOfTouches() - touches.size() > 0) return;
    setState(isActive() ? GestureState::cancelled : GestureState::failed);
}

bool PanGestureRecognizer::scrollEvent(ScrollPhase phase, Point windowLocation, Point delta, double timestamp) {
    if (!allowsScrollWheel_ || !isEnabled()) return false;
    // A single NaN or infinite delta would stay in the running sum for the rest of the scroll, so
    // it counts as no movement.
    if (!std::isfinite(delta.x)) delta.x = 0.0;
    if (!std::isfinite(delta.y)) delta.y = 0.0;
    switch (phase) {
        case ScrollPhase::began:
            // Touches own the recognizer while they are down.
            if (numberOfTouches() > 0 || isActive()) return false;
            if (state() != GestureState::possible) reset();
            scrolling_ = true;
            // The pan starts where the pointer is; movement comes with the changes that follow.
            scrollPointer_ = windowLocation;
            scrollTranslation_ = {};
            tracker_.clear();
            tracker_.add(timestamp, scrollTranslation_);
            velocity_ = {};
            setState(GestureState::began);
            return true;
        case ScrollPhase::changed:
            if (!scrolling_ || !isActive()) return false;
            scrollTranslation_ = scrollTranslation_ + delta;
            tracker_.add(timestamp, scrollTranslation_);
            velocity_ = tracker_.velocity();
            setState(GestureState::changed);
            return true;
        case ScrollPhase::ended:
            if (!scrolling_ || !isActive()) return false;
            // The delta of this phase is not added. scrolling_ stays set until reset(), so the
            // getters still answer from the scroll fields when the end is reported.
            tracker_.add(timestamp, scrollTranslation_);
            velocity_ = tracker_.velocity();
            setState(GestureState::ended);
            return true;
    }
    return false;
}

}  // namespace platform::ui
