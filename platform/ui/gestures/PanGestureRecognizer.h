// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A continuous drag: begins once the centroid of its touches has moved kHysteresis points from
// where they went down, reports every movement as changed, and ends when the last finger lifts.
// Translation is measured from the touch-down point, so nothing of the drag is lost to the
// hysteresis; adding or lifting a finger moves the anchor so the translation does not jump.
//
// With allowsScrollWheel, scrolls over the view (wheel or trackpad) make a pan too, with no touches:
// translation is the sum of the scroll deltas and the location is the pointer moved by that
// translation, so a client that follows the location moves with the scroll. isScrollWheel() tells
// the two kinds apart for the gesture in progress.

#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/VelocityTracker.h"

namespace platform::ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10.0;

    size_t minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(size_t n) { minimumTouches_ = n < 1 ? 1 : n; }
    size_t maximumNumberOfTouches() const { return maximumTouches_; }
    // 0 makes a pan that touches never start: with allowsScrollWheel, a scroll-wheel-only pan.
    void setMaximumNumberOfTouches(size_t n) { maximumTouches_ = n; }

    bool allowsScrollWheel() const { return allowsScrollWheel_; }
    void setAllowsScrollWheel(bool allows) { allowsScrollWheel_ = allows; }
    bool isScrollWheel() const { return scrolling_; }

    // In `view`'s coordinate space (differences of points; the view only matters for scale-free
    // conversions, so a plain view gives the window value).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second; (0, 0) before there is movement to measure. Never NaN.
    Point velocityInView(const View* view) const;

    Point locationInView(const View* view) const override;
    // Where the drag started (the location less the translation): the touches' centroid as they
    // went down, or for a scroll pan the pointer as the scroll began. A quick drag may be far from
    // it by the time the pan begins.
    Point startLocationInView(const View* view) const;
    void reset() override;

    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;
    bool scrollEvent(ScrollPhase phase, Point windowLocation, Point delta, double timestamp) override;

protected:
    // Whether a touch sequence may start here (the screen-edge pan narrows this).
    virtual bool acceptsStart(const TouchSet&) const { return true; }
    Point windowTranslation() const;

private:
    void reanchor(Point oldCentroid);
    Point vectorInView(Point windowVector, const View* view) const;

    size_t minimumTouches_ = 1;
    size_t maximumTouches_ = static_cast<size_t>(-1);
    bool allowsScrollWheel_ = false;
    bool scrolling_ = false;
    bool started_ = false;  // touches went down and were accepted
    Point anchor_;          // window centroid that translation is measured from
    Point scrollPointer_;
    Point scrollTranslation_;
    VelocityTracker tracker_;
    Point velocity_;
};

}  // namespace platform::ui
