// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One finger (or pen) on the screen, followed from touch-down to lift, and the event that carries
// the touches that changed together. Locations are kept in window coordinates and converted on
// request.

#include <cmath>
#include <memory>
#include <vector>

#include "ui/gestures/Geometry.h"
#include "ui/gestures/View.h"

namespace platform::ui {

class GestureRecognizer;

enum class TouchPhase { began, moved, stationary, ended, cancelled };
enum class TouchType { direct, indirect, stylus };

class Touch {
public:
    // In `view`'s coordinates; with no view, in window coordinates.
    Point locationInView(const View* view) const { return convert(location_, view); }
    Point previousLocationInView(const View* view) const { return convert(previousLocation_, view); }
    // No sub-point precision here: the same as the plain location.
    Point preciseLocationInView(const View* view) const { return locationInView(view); }

    TouchPhase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    // Seconds on the host clock of the touch's last change.
    double timestamp() const { return timestamp_; }
    double force() const { return force_; }
    double maximumPossibleForce() const { return maximumPossibleForce_; }
    TouchType type() const { return type_; }
    // Radians from the surface for a pen; pi/2 (perpendicular) for fingers.
    double altitudeAngle() const { return altitudeAngle_; }
    // The view the touch landed on; it stays that view until lift. Null when it landed on none or
    // the view has gone.
    View* view() const { return viewAlive_.expired() ? nullptr : view_; }

private:
    friend class TouchDriver;
    static Point convert(Point window, const View* view) { return view ? view->convertFromWindow(window) : window; }

    Point location_;
    Point previousLocation_;
    TouchPhase phase_ = TouchPhase::began;
    int tapCount_ = 1;
    double timestamp_ = 0.0;
    double force_ = 0.0;
    double maximumPossibleForce_ = 0.0;
    TouchType type_ = TouchType::direct;
    double altitudeAngle_ = M_PI / 2;
    View* view_ = nullptr;
    std::weak_ptr<const void> viewAlive_;
    // The recognizers that follow the touch, fixed when it goes down, each with the view it was
    // attached to then (one that left that view since gets nothing more).
    struct Route {
        std::weak_ptr<GestureRecognizer> recognizer;
        const View* view;
    };
    std::vector<Route> routes_;
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

struct TouchEvent {
    double timestamp = 0.0;
    // Every touch on the screen at the time of the event, changed or not.
    TouchSet allTouches;
};

}  // namespace platform::ui
