// SPDX-License-Identifier: GPL-3.0-or-later
// The controller strip's touch routing. The strip draws all of its controls into one Metal view,
// so the platform cannot hand a touch to the control under it: the strip answers the touch filter
// of every recognizer on its Metal view, picks the widget that owns a pan, a careful press or a
// long press, and forwards each gesture to it. The keyboard, the wheels and the ribbon bring
// recognizers of their own; the filter keeps them to their own widget.

#include "ZVControllersViewController.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVMetalView.h"
#include "ZVMidiLearnWidget.h"
#include "ZVWidgetIntegrationProtocol.h"

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

bool gestureFinished(GestureState s) { return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed; }

template <class T>
T* as(ZVWidget* w) {
    return dynamic_cast<T*>(w);
}

// What a widget of the strips does with the strip's gestures: the widget classes that have a pan,
// tap, double-tap or long-press handler.
bool takesPan(ZVWidget* w) {
    return as<ZVKnobWidget>(w) || as<ZVSwitchWidget>(w) || as<ZVSliderWidget>(w) || as<ZVPanWidget>(w) ||
           as<ZVKeyboardScrollerWidget>(w);
}
bool takesTap(ZVWidget* w) {
    return as<ZVKnobWidget>(w) || as<ZVSwitchWidget>(w) || as<ZVTapWidget>(w) || as<ZVKeyboardScrollerWidget>(w) ||
           as<ZVMidiLearnWidget>(w);
}
bool takesDoubleTap(ZVWidget* w) { return as<ZVKnobWidget>(w) || as<ZVMidiLearnWidget>(w); }
// Touch-down: switches and tap zones (release and cancel: switches only).
bool takesLongPressDown(ZVWidget* w) { return as<ZVSwitchWidget>(w) || as<ZVTapWidget>(w); }

void forwardTap(ZVWidget& w, GestureRecognizer& g) {
    if (auto* knob = as<ZVKnobWidget>(&w))
        knob->tapGesture(g);
    else if (auto* sw = as<ZVSwitchWidget>(&w))
        sw->tapGesture();
    else if (auto* zone = as<ZVTapWidget>(&w))
        zone->tapGesture(g);
    else if (auto* scroller = as<ZVKeyboardScrollerWidget>(&w))
        scroller->tapGesture(g);
    else if (auto* badge = as<ZVMidiLearnWidget>(&w))
        badge->tapGesture(&g);
}

void forwardLongPressDown(ZVWidget& w, GestureRecognizer& g) {
    if (auto* sw = as<ZVSwitchWidget>(&w))
        sw->longPressGestureDown();
    else if (auto* zone = as<ZVTapWidget>(&w))
        zone->longPressGestureDown(g);
}

// Disabling and enabling a recognizer cancels what it was tracking.
void restart(GestureRecognizer* g) {
    if (!g) return;
    g->setEnabled(false);
    g->setEnabled(true);
}

}  // namespace

// ---- positions and hit tests

CGPoint ZVControllersViewController::contentPointOf(platform::ui::Point inHostView) const {
    std::shared_ptr<ZVMetalView> metal = metalView();
    const CGPoint p{inHostView.x, inHostView.y};
    return metal ? metal->locationInContent(p) : p;
}

std::shared_ptr<ZVWidget> ZVControllersViewController::widgetAtContent(CGPoint content) const {
    std::shared_ptr<ZVWidget> shown = currentController();
    return shown ? shown->hitTest(content) : nullptr;
}

std::shared_ptr<ZVWidget> ZVControllersViewController::widgetUnder(const GestureRecognizer& g) const {
    std::shared_ptr<ZVMetalView> metal = metalView();
    return widgetAtContent(contentPointOf(g.locationInView(metal ? metal->hostView().get() : nullptr)));
}

bool ZVControllersViewController::inFrameOfNamed(const char* name, CGPoint content) const {
    std::shared_ptr<ZVWidget> shown = currentController();
    std::shared_ptr<ZVWidget> w = shown ? shown->widgetWithPath(name, true) : nullptr;
    return w && CGRectContainsPoint(w->frame(), content);
}

// ---- the touch filter

bool ZVControllersViewController::shouldReceiveTouch(GestureRecognizer& g, const platform::ui::Touch& touch) {
    std::shared_ptr<ZVMetalView> metal = metalView();
    const CGPoint p = contentPointOf(touch.locationInView(metal ? metal->hostView().get() : nullptr));
    const bool ribbon = type() == kTypeRibbon;

    if (auto* keys = dynamic_cast<ZVKeyboardGestureRecognizer*>(&g)) {
        std::shared_ptr<ZVWidget> keyboard = keys->widget();
        return keyboard && !keyboard->isHidden() && CGRectContainsPoint(keyboard->frame(), p);
    }
    if (auto* wheelRecognizer = dynamic_cast<ZVWheelGestureRecognizer*>(&g)) {
        std::shared_ptr<ZVWheelWidget> wheel = wheelRecognizer->wheel();
        return wheel && widgetAtContent(p) == std::static_pointer_cast<ZVWidget>(wheel);
    }
    if (&g == carefulWidgetGestureRecognizer_.get()) return !currentlyPannedWidget_.lock();
    if (&g == panGestureRecognizer_.get()) {
        // The keyboard keeps the touches on its keys.
        if (keyboardGestureRecognizer_) {
            std::shared_ptr<ZVWidget> root = keyboardGestureRecognizer_->rootWidget();
            std::shared_ptr<ZVWidget> keyboard = keyboardGestureRecognizer_->widget();
            if (root && root == currentController() && keyboard && !keyboard->isHidden() &&
                CGRectContainsPoint(keyboard->frame(), p))
                return false;
        }
        // A second finger joins the pan (fine control), except on the ribbon where each finger
        // plays on its own.
        if (g.numberOfTouches() > 0) return !ribbon;
        std::shared_ptr<ZVWidget> hit = widgetAtContent(p);
        if (!hit || !hit->isPanGesturePossible()) return false;
        hit->setPanInitialTouch(p);
        if (takesPan(hit.get())) return true;
        return ribbon && inFrameOfNamed("left_pan_zone", p);
    }
    for (const auto& tap : tapGestureRecognizers_) {
        if (&g != tap.get()) continue;
        if (takesTap(widgetAtContent(p).get())) return true;
        return ribbon && (inFrameOfNamed("1_2_tap_zone", p) || inFrameOfNamed("on_off_tap_zone", p));
    }
    if (&g == doubleTapGestureRecognizer_.get()) return takesDoubleTap(widgetAtContent(p).get());
    if (&g == longPressGestureRecognizer_.get()) return takesLongPressDown(widgetAtContent(p).get());
    // The ribbon's, the scrollers' and other widgets' own recognizers.
    return true;
}

// ---- pans

void ZVControllersViewController::forwardPan(ZVWidget& owner, GestureRecognizer& g) {
    auto* pan = dynamic_cast<platform::ui::PanGestureRecognizer*>(&g);
    if (auto* knob = as<ZVKnobWidget>(&owner))
        knob->panGesture(g);
    else if (auto* scroller = as<ZVKeyboardScrollerWidget>(&owner))
        scroller->panGesture(g);
    else if (!pan)
        return;
    else if (auto* sw = as<ZVSwitchWidget>(&owner))
        sw->panGesture(*pan);
    else if (auto* slider = as<ZVSliderWidget>(&owner))
        slider->panGesture(*pan);
    else if (auto* zone = as<ZVPanWidget>(&owner))
        zone->panGesture(*pan);
}

void ZVControllersViewController::panWidgetGesture(GestureRecognizer& g) {
    const GestureState state = g.state();
    // Held here: the widget stays alive while it handles the gesture, whatever the layout does.
    std::shared_ptr<ZVWidget> owner = currentlyPannedWidget_.lock();
    if (!owner) {
        // The control the drag started on: a quick drag is far from it by the time the pan begins.
        const auto* pan = dynamic_cast<const platform::ui::PanGestureRecognizer*>(&g);
        std::shared_ptr<ZVMetalView> metal = metalView();
        std::shared_ptr<ZVWidget> hit =
            pan ? widgetAtContent(contentPointOf(pan->startLocationInView(metal ? metal->hostView().get() : nullptr)))
                : widgetUnder(g);
        if (takesPan(hit.get())) {
            owner = hit;
        } else if (std::shared_ptr<ZVWidget> shown = currentController()) {
            std::shared_ptr<ZVWidget> zone = shown->widgetWithPath("left_pan_zone", true);
            if (takesPan(zone.get())) owner = zone;
        }
        currentlyPannedWidget_ = owner;
    }
    if (owner) {
        // A drag never ends as a tap.
        resetTapGestureRecognizers();
        auto w = wip();
        if (as<ZVKnobWidget>(owner.get())) {
            restart(longPressGestureRecognizer_.get());
            if (w && state == GestureState::began) w->showTooltip();
            if (w && (state == GestureState::ended || state == GestureState::cancelled)) w->hideTooltip();
        } else if (auto* sw = as<ZVSwitchWidget>(owner.get())) {
            restart(longPressGestureRecognizer_.get());
            if (w && sw->stateful()) {
                w->showTooltip();
                w->hideTooltip();
            }
        }
        forwardPan(*owner, g);
    }
    if (gestureFinished(state)) currentlyPannedWidget_.reset();
}

// ---- taps

void ZVControllersViewController::tapGesture(GestureRecognizer& g) {
    std::shared_ptr<ZVMetalView> metal = metalView();
    const platform::ui::View* host = metal ? metal->hostView().get() : nullptr;
    std::shared_ptr<ZVWidget> shown = currentController();
    auto w = wip();
    // One touch gives the recognizer's own location.
    const size_t n = g.numberOfTouches() > 0 ? g.numberOfTouches() : 1;
    for (size_t i = 0; i < n; ++i) {
        const CGPoint p = contentPointOf(g.locationOfTouch(i, host));
        std::shared_ptr<ZVWidget> hit = widgetAtContent(p);
        if (auto* sw = as<ZVSwitchWidget>(hit.get()); sw && sw->stateful() && w) {
            w->showTooltip();
            w->hideTooltip();
        }
        if (takesTap(hit.get())) {
            forwardTap(*hit, g);
            continue;
        }
        if (!shown) continue;
        for (const char* name : {"1_2_tap_zone", "on_off_tap_zone"}) {
            std::shared_ptr<ZVWidget> zone = shown->widgetWithPath(name, true);
            if (zone && CGRectContainsPoint(zone->frame(), p)) {
                if (takesTap(zone.get())) forwardTap(*zone, g);
                break;
            }
        }
    }
}

void ZVControllersViewController::doubleTapGesture(GestureRecognizer& g) {
    std::shared_ptr<ZVWidget> hit = widgetUnder(g);
    if (auto* knob = as<ZVKnobWidget>(hit.get()))
        knob->doubleTapGesture(g);
    else if (auto* badge = as<ZVMidiLearnWidget>(hit.get()))
        badge->doubleTapGesture(&g);
}

void ZVControllersViewController::resetTapGestureRecognizers() {
    for (const auto& tap : tapGestureRecognizers_)
        if (tap) tap->setEnabled(false);
    if (doubleTapGestureRecognizer_) doubleTapGestureRecognizer_->setEnabled(false);
    for (const auto& tap : tapGestureRecognizers_)
        if (tap) tap->setEnabled(true);
    if (doubleTapGestureRecognizer_) doubleTapGestureRecognizer_->setEnabled(true);
}

// ---- long press (touch-down and release of momentary widgets)

void ZVControllersViewController::longPressGesture(GestureRecognizer& g) {
    const GestureState state = g.state();
    std::shared_ptr<ZVWidget> owner = currentlyLongPressedWidget_.lock();
    if (!owner) {
        std::shared_ptr<ZVWidget> hit = widgetUnder(g);
        if (auto* sw = as<ZVSwitchWidget>(hit.get())) {
            if (sw->temporary()) {
                owner = hit;
                resetTapGestureRecognizers();
            }
        } else if (takesLongPressDown(hit.get())) {
            owner = hit;
        }
        currentlyLongPressedWidget_ = owner;
    }
    if (!owner) return;
    // Every state goes to the owner, the final one too: it tells them apart itself.
    forwardLongPressDown(*owner, g);
    if (!gestureFinished(state)) return;
    auto* sw = as<ZVSwitchWidget>(owner.get());
    if (widgetUnder(g) == owner && state == GestureState::ended) {
        if (sw) sw->longPressGestureUp();
    } else if (sw) {
        // The finger slid off, or the gesture was cancelled or failed.
        sw->longPressGestureCancelled();
    }
    currentlyLongPressedWidget_.reset();
}

// ---- careful press (half a second on a knob: tooltip, and the knob keeps the drag that follows)

void ZVControllersViewController::carefulWidgetGesture(GestureRecognizer& g) {
    const GestureState state = g.state();
    auto w = wip();
    if (state == GestureState::began) {
        if (currentlyPannedWidget_.lock()) return;
        std::shared_ptr<ZVWidget> hit = widgetUnder(g);
        if (auto* knob = as<ZVKnobWidget>(hit.get())) {
            currentlyPannedWidget_ = hit;
            resetTapGestureRecognizers();
            if (w) {
                w->setTooltipFocus(knob);
                w->showTooltip();
            }
        } else if (auto* sw = as<ZVSwitchWidget>(hit.get()); sw && sw->stateful()) {
            resetTapGestureRecognizers();
            if (w) {
                w->setTooltipFocus(sw);
                w->showTooltip();
            }
        }
        return;
    }
    if (!gestureFinished(state)) return;
    // While a pan runs, its own end hides the tooltip and lets the knob go.
    const GestureState pan = panGestureRecognizer_ ? panGestureRecognizer_->state() : GestureState::possible;
    if (pan == GestureState::began || pan == GestureState::changed) return;
    if (w) w->hideTooltip();
    currentlyPannedWidget_.reset();
}

// ---- whether a finger is still down

bool ZVControllersViewController::hasActiveTouches() {
    switch (type()) {
        case kTypeStandardKeyboard:
        case kTypeStandardKeyboardBig:
        case kTypePlexaKeyboard:
        case kTypePlexaKeyboardBig:
            return keyboardGestureRecognizer_ && keyboardGestureRecognizer_->hasActiveTouches();
        case kTypeRibbon: {
            if (currentlyPannedWidget_.lock() || currentlyLongPressedWidget_.lock()) return true;
            std::shared_ptr<ZVWidget> root = rootWidgetNamed("Ribbon");
            auto ribbon = root ? std::dynamic_pointer_cast<ZVRibbonWidget>(root->widgetWithPath("ribbon_value_k", true)) : nullptr;
            return ribbon && ribbon->hasActiveTouches();
        }
        default:
            return false;
    }
}
