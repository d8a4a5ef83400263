// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's touch routing: for every touch that lands on the panel, which of the panel's
// recognizers may follow it. The answer depends on what lies under the finger, on a cable edit in
// progress, on the MIDI-learn panel and on what the other recognizers are doing; in the preview
// only the tap (which opens the full panel) sees touches.

#include <typeinfo>

#include "ZVCorvanViewController.h"
#include "ZVMetalView.h"
#include "ZVMidiLearnWidget.h"
#include "ZVTouchZoneWidgets.h"

namespace {

bool busy(const platform::ui::GestureRecognizer* g) {
    return g && (g->state() == platform::ui::GestureState::began || g->state() == platform::ui::GestureState::changed);
}

// The panel background and the plain module and section containers.
bool isPlainWidget(const ZVWidget* w) { return w && typeid(*w) == typeid(ZVWidget); }

template <class T>
bool is(const std::shared_ptr<ZVWidget>& w) {
    return dynamic_cast<T*>(w.get()) != nullptr;
}

}  // namespace

bool ZVCorvanViewController::shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) {
    return !renderAsPreview();
}

bool ZVCorvanViewController::shouldReceiveTouch(platform::ui::GestureRecognizer& g, const platform::ui::Touch& touch) {
    const Recognizers& r = recognizers_;
    if (renderAsPreview()) return &g == r.tap.get();

    // What lies under the finger, in panel content coordinates.
    std::shared_ptr<ZVMetalView> metal = metalView();
    CGPoint p{0, 0};
    if (metal) {
        const platform::ui::Point v = touch.locationInView(metal->hostView().get());
        p = metal->locationInContent(CGPoint{v.x, v.y});
    }
    const std::shared_ptr<ZVWidget> hit = modularWidget_ ? modularWidget_->hitTest(p) : nullptr;
    const bool editing = wireBeingEdited();
    const bool learning = midiLearnPanelOpen();
    auto overMidiLearnBadge = [&] {
        return midiLearnPanelWidget_ && is<ZVMidiLearnWidget>(midiLearnPanelWidget_->hitTest(p));
    };

    if (&g == r.doubleTap.get()) {
        if (doubleTapWiringActive()) return true;
        if (editing) return false;
        if (!learning) return is<ZVKnobWidget>(hit) || is<ZVJackWidget>(hit) || isPlainWidget(hit.get());
        return overMidiLearnBadge() || isPlainWidget(hit.get());
    }
    if (&g == r.carefulWidget.get()) return !currentlyPannedWidget_.lock() && !editing && !learning;
    if (&g == r.pan1.get()) return editing;
    if (&g == r.panWidget.get()) {
        if (editing || learning) return false;
        const bool possible = hit && hit->isPanGesturePossible();
        if (possible) hit->setPanInitialTouch(p);
        if (g.numberOfTouches() == 0)
            return possible && (is<ZVKnobWidget>(hit) || is<ZVJackWidget>(hit) || is<ZVSwitchWidget>(hit));
        // A second finger (fine control on a knob) only while the panel is not being moved.
        return !busy(r.pan1.get()) && !busy(r.scrollWheel.get()) && !busy(r.pan2.get()) && !busy(r.pinch.get());
    }
    if (&g == r.stop.get()) return editing && !busy(r.pan1.get());
    if (&g == r.twoFingerStop.get())
        return !busy(r.pan1.get()) && !busy(r.scrollWheel.get()) && !busy(r.pan2.get()) && !busy(r.pinch.get()) &&
               !busy(r.panWidget.get());
    if (&g == r.tap.get()) return !editing && (!learning || overMidiLearnBadge());
    if (&g == r.longPress.get())
        // The widgets that answer to a touch-down, a release and a cancelled press.
        return !editing && !learning && (is<ZVSwitchWidget>(hit) || is<ZVTapWidget>(hit));
    // The scroll wheel, the two-finger pan, the pinch, the two-finger double tap and the edges.
    return true;
}
