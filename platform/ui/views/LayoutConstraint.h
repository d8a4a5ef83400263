// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A layout constraint as far as code adjusts one: the constant that places or sizes a view, and
// whether it takes part in the layout (a view with two alternative placements activates one).
// Views here are laid out by hand, so whoever owns the view reads the constraint when it lays it out.

namespace platform::ui {

class LayoutConstraint {
public:
    explicit LayoutConstraint(double constant = 0, bool active = true) : constant_(constant), active_(active) {}
    double constant() const { return constant_; }
    void setConstant(double constant) { constant_ = constant; }
    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }

private:
    double constant_;
    bool active_;
};

}  // namespace platform::ui
