#pragma once
// A view of a view tree: a frame in its superview's coordinates, subviews drawn and hit in order
// (last on top), hidden/alpha/background, a layout pass on demand and the keyboard focus (first
// responder). Main thread only. The tree owns its subviews; a subview knows its superview by a raw
// pointer, cleared when it is removed or the superview goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/gestures/View.h"
#include "ui/text/Font.h"

namespace platform::ui {

class ViewNode : public View {
public:
    explicit ViewNode(Rect frame = {});
    ~ViewNode() override;

    Rect frame() const { return frame_; }
    // A change of size asks for a layout pass.
    virtual void setFrame(Rect frame);

    Rect bounds() const override { return Rect{{0, 0}, frame_.width, frame_.height}; }
    Point convertFromWindow(Point window) const override;
    Point convertToWindow(Point local) const override;

    ViewNode* superview() const { return superview_; }
    const std::vector<std::shared_ptr<ViewNode>>& subviews() const { return subviews_; }
    // Adds on top of the other subviews; a view that has another superview leaves it first.
    void addSubview(std::shared_ptr<ViewNode> view);
    void removeFromSuperview();

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> colour) { background_ = colour; }
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }

    // The frontmost visible view that takes touches at a point in window coordinates: this view
    // or one of its descendants; none when the point misses or the views there take no touches.
    ViewNode* viewAt(Point window);

    // Layout: subclasses place their subviews here. setNeedsLayout marks the view;
    // layoutIfNeeded lays out the marked views of the tree, parents before children.
    virtual void layoutSubviews() {}
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();

    // Redraw requests since creation (the compositor draws the whole tree; tests read the count).
    void setNeedsDisplay() { ++displayRequests_; }
    uint64_t displayRequests() const { return displayRequests_; }

    // Keyboard focus. Only views that can take it (text inputs) become first responder; becoming
    // it first asks the current first responder to resign.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const { return firstResponder_ == this; }
    static ViewNode* currentFirstResponder() { return firstResponder_; }

protected:
    // For subclasses that manage the focus themselves (they call the delegate around it).
    static void setCurrentFirstResponder(ViewNode* view) { firstResponder_ = view; }

private:
    ViewNode* viewAtLocal(Point local);

    Rect frame_;
    ViewNode* superview_ = nullptr;
    std::vector<std::shared_ptr<ViewNode>> subviews_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    std::optional<Color> background_;
    bool interaction_ = true;
    bool needsLayout_ = true;
    uint64_t displayRequests_ = 0;

    static inline ViewNode* firstResponder_ = nullptr;
};

}  // namespace platform::ui
