// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTouchZoneWidgets.h"

#include <cmath>

#include "ui/gestures/PanGestureRecognizer.h"

using platform::ui::GestureState;

namespace {

// The three ways a gesture can finish; the zones treat them alike, so a cancelled touch is also
// reported as ended or up.
bool isOver(GestureState s) { return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed; }

}  // namespace

std::shared_ptr<ZVPanWidget> ZVPanWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVPanWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

// Reports steps, not totals. A drag that begins at (10, 10) and moves to (14, 9) and then (15, 9)
// gives (0, 0), (4, -1) and (1, 0). When no touch is left, the last step stays in value_ for the
// final report.
bool ZVPanWidget::panGesture(platform::ui::PanGestureRecognizer& g) {
    const GestureState state = g.state();
    if (g.numberOfTouches() > 0) {
        const platform::ui::Point at = g.locationOfTouch(0, g.view());
        const CGPoint p{at.x, at.y};
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            // A touch without a position moves nothing, and the next step counts from the last
            // known point.
            value_ = CGPoint{0, 0};
        } else if (state == GestureState::began) {
            touchPoint_ = p;
            value_ = CGPoint{0, 0};
        } else {
            // The step has to be taken before touchPoint_ is overwritten with the new position.
            value_ = CGPoint{p.x - touchPoint_.x, p.y - touchPoint_.y};
            touchPoint_ = p;
        }
    }
    if (auto d = delegate_.lock()) {
        if (isOver(state))
            d->panWidgetEnded(*this);
        else
            d->panWidgetChanged(*this);
    }
    return true;
}

std::shared_ptr<ZVTapWidget> ZVTapWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVTapWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

// Sends down on began and up on any finish; states in between are not reported.
void ZVTapWidget::tapGesture(platform::ui::GestureRecognizer& g) {
    if (longPressActive_) return;
    auto d = delegate_.lock();
    if (!d) return;
    if (g.state() == GestureState::began)
        d->tapWidgetDown(*this);
    else if (isOver(g.state()))
        d->tapWidgetUp(*this);
}

void ZVTapWidget::longPressGestureDown(platform::ui::GestureRecognizer& g) {
    const GestureState state = g.state();
    if (state == GestureState::began) {
        // Blocks tapGesture until the press is over, so a tap recognizer running on the same touch
        // can't send a second down or up. It is set even without a delegate.
        longPressActive_ = true;
        if (auto d = delegate_.lock()) d->tapWidgetDown(*this);
    } else if (isOver(state)) {
        // Cleared before the delegate is called, so longPressActive() is already false inside
        // tapWidgetUp.
        longPressActive_ = false;
        if (auto d = delegate_.lock()) d->tapWidgetUp(*this);
    }
}
