// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/Control.h"

#include <algorithm>

#include "ui/gestures/GestureRecognizer.h"

namespace platform::ui {

// Follows the first finger of a touch sequence on the control. It never recognizes a gesture, so
// it stands in no other recognizer's way.
class Control::Tracker : public GestureRecognizer {
public:
    explicit Tracker(Control& control) : control_(control) {}

    void touchesBegan(const TouchSet& touches, const TouchEvent&) override {
        // While one finger is followed, later ones are ignored, so a second touch can't restart or
        // end the tracking.
        if (finger_ || touches.empty() || !control_.isEnabled()) return;
        // The pointer serves as an identity: it is compared with the touches delivered later and
        // never dereferenced itself.
        finger_ = touches.front().get();
        control_.tracking_ = true;
        control_.setHighlighted(true);
    }
    void touchesMoved(const TouchSet& touches, const TouchEvent&) override {
        // The control may have been disabled in mid-touch, so a move must not bring the highlight
        // back.
        if (const Touch* t = followed(touches)) control_.setHighlighted(control_.isEnabled() && inside(*t));
    }
    void touchesEnded(const TouchSet& touches, const TouchEvent&) override {
        const Touch* t = followed(touches);
        if (!t) return;
        const bool hit = inside(*t);
        // Tracking and highlight end before the actions run, so an action sees the control already
        // released.
        stop();
        if (hit && control_.isEnabled()) control_.sendActions(ControlEvent::touchUpInside);
    }
    void touchesCancelled(const TouchSet& touches, const TouchEvent&) override {
        if (followed(touches)) stop();
    }
    void reset() override {
        // Clears a finger still being followed, which would otherwise block every later
        // touchesBegan.
        if (finger_) stop();
        GestureRecognizer::reset();
    }

private:
    const Touch* followed(const TouchSet& touches) const {
        for (const auto& t : touches)
            if (t.get() == finger_) return t.get();
        return nullptr;
    }
    bool inside(const Touch& t) const { return control_.hitTest(t.locationInView(&control_)); }
    void stop() {
        finger_ = nullptr;
        control_.tracking_ = false;
        control_.setHighlighted(false);
    }

    Control& control_;
    const Touch* finger_ = nullptr;
};

// The tracker keeps a plain reference to this control, so it must not receive touches after the
// control is gone.
Control::Control(Rect frame) : ViewNode(frame) { addGestureRecognizer(std::make_shared<Tracker>(*this)); }

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Set directly rather than through setHighlighted(), so stateDidChange() runs once for both
    // changes. The finger stays tracked, but lifting it while disabled sends nothing.
    if (!enabled) highlighted_ = false;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
}

unsigned Control::state() const {
    // Flags add up: highlighted and selected give 1 | 4 = 5.
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

Control::TargetId Control::addTarget(ControlEvent event, Action action) {
    const TargetId id = nextTarget_++;
    // An empty action still uses up an id but is not stored, because calling an empty
    // std::function throws. Ids start at 1.
    if (action) targets_.push_back({id, event, std::move(action)});
    return id;
}

void Control::removeTarget(TargetId id) {
    // An unknown or already removed id changes nothing.
    std::erase_if(targets_, [id](const Target& t) { return t.id == id; });
}

void Control::sendActions(ControlEvent event) {
    // A copy: an action may add or remove targets.
    const std::vector<Target> targets = targets_;
    // A target removed by an earlier action in this run is still called, and one added waits for
    // the next send.
    for (const auto& t : targets)
        if (t.event == event) t.action(*this);
}

}  // namespace platform::ui
