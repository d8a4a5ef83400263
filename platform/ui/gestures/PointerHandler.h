// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a mouse pointer does besides touching: resting over a view with no button held, and a
// secondary (right) click. Neither is a touch: no recognizer hears of them, so they can never start
// a drag or break into a gesture of several fingers. A view that wants them sets a handler
// (View::setPointerHandler); the driver finds it from the view under the pointer upwards, the way
// a touch finds its recognizers. Main thread only.

#include "ui/gestures/Geometry.h"

namespace platform::ui {

class View;

class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    // The pointer is at `local` (the view's coordinates), no button held. Called on every move.
    virtual void pointerHovered(View& view, Point local) {
        (void)view;
        (void)local;
    }
    // The pointer no longer rests on the view: it went to another, left the window, or a button,
    // a finger or the wheel took over.
    virtual void pointerHoverEnded(View& view) { (void)view; }
    // A secondary click at `local`; true when the view used it.
    virtual bool secondaryClick(View& view, Point local) {
        (void)view;
        (void)local;
        return false;
    }
};

}  // namespace platform::ui
