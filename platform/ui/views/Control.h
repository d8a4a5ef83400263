// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A view that takes part in target-action: enabled, highlighted and selected states, and actions
// run for events. A control follows the touches the TouchDriver (or a window's input) delivers to
// it: touch-down highlights it, the highlight follows the finger in and out of the bounds, and
// lifting inside sends touchUpInside. A disabled control ignores touches. sendActions runs the
// actions of an event directly.

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/views/ViewNode.h"

namespace platform::ui {

// Bit flags; a state is a combination (normal is none of them).
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

enum class ControlEvent { touchUpInside, valueChanged };

class Control : public ViewNode {
public:
    using Action = std::function<void(Control& sender)>;
    using TargetId = uint64_t;

    explicit Control(Rect frame = {});

    bool isEnabled() const { return enabled_; }
    // Disabling also ends a highlight.
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The combination of ControlState flags in effect.
    unsigned state() const;
    // Whether a finger that went down on the control is still down.
    bool isTracking() const { return tracking_; }

    TargetId addTarget(ControlEvent event, Action action);
    void removeTarget(TargetId id);
    // Runs the actions for `event` in the order they were added.
    void sendActions(ControlEvent event);

protected:
    // Subclasses redraw on state changes.
    virtual void stateDidChange() { setNeedsDisplay(); }

private:
    class Tracker;
    friend class Tracker;

    struct Target {
        TargetId id;
        ControlEvent event;
        Action action;
    };
    std::vector<Target> targets_;
    TargetId nextTarget_ = 1;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool tracking_ = false;
};

}  // namespace platform::ui
