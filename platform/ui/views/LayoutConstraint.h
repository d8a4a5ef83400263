#pragma once
// A layout constraint as far as code adjusts one: the constant that places or sizes a view. Views
// here are laid out by hand, so whoever owns the view reads the constant when it lays it out.

namespace platform::ui {

class LayoutConstraint {
public:
    explicit LayoutConstraint(double constant = 0) : constant_(constant) {}
    double constant() const { return constant_; }
    void setConstant(double constant) { constant_ = constant; }

private:
    double constant_;
};

}  // namespace platform::ui
