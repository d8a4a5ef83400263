// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A container whose children form a content area larger than itself. A pan (touch, scroll wheel
// or trackpad) moves the children; a flick keeps them moving with momentum that decays by 0.96 per
// frame; optional thin bars show where the visible part lies.
//
// Scrolling moves the children themselves: each step shifts every child's location and adds the
// step to totalOffsetX / totalOffsetY. Nothing is clipped here; subclasses that must hide content
// outside the frame place masks or use hideWidgets. Subclasses (list view, scrollable text) reuse
// the gesture handling and momentum and override how a step is applied (handleScrollingX) and how
// the bars are placed (refreshScrollBars).
//
// Main thread only: gestures arrive there and applyPanVelocity runs in the frame refresh.

#include <memory>

#include "ZVWidget.h"
#include "ui/gestures/GestureRecognizer.h"

namespace platform::ui {
class PanGestureRecognizer;
}
class ZVScrollbarWidget;

class ZVScrollWidget : public ZVWidget {
public:
    explicit ZVScrollWidget(WipRef wip = {});
    ~ZVScrollWidget() override;

    // A scroll widget from a "ScrollView" element's attributes.
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // A pan forwarded by the screen (or by a child control that passes pans on). isScrollWheel is
    // true for wheel and trackpad scrolling, which moves the content at once and leaves no
    // momentum. Always true: the gesture was used.
    virtual bool panGesture(const platform::ui::PanGestureRecognizer& gesture, bool isScrollWheel);
    // The same with the gesture's facts spelled out: its state, its location in the renderer's
    // Metal view (points) and its velocity there (points per second). A velocity that is not a
    // finite number counts as no velocity.
    bool panGesture(platform::ui::GestureState state, CGPoint locationInMetalView, CGPoint velocity, bool isScrollWheel);

    // Once per frame: applies the drag gathered since the last frame, else one step of momentum,
    // else (not dragging, bounce pending) a zero step so a subclass can settle its bounce.
    void applyPanVelocity();
    // One scroll step from raw steps (before the direction rule), limited to the content.
    virtual void handleScrollingX(double a, double b);
    // Moves every child by minus the step.
    void shiftSubWidgetByX(double dx, double dy);
    virtual void returnToOrigin();
    virtual void refreshScrollBars();
    void stopMomentum() { momentum_ = CGPoint{0, 0}; }

    void setHidden(bool hidden) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;

    // Properties.
    CGPoint panGestureLastPoint() const { return panGestureLastPoint_; }
    void setPanGestureLastPoint(CGPoint p) { panGestureLastPoint_ = p; }
    CGPoint tmpOffset() const { return tmpOffset_; }
    void setTmpOffset(CGPoint p) { tmpOffset_ = p; }
    std::shared_ptr<ZVScrollbarWidget> horizontalScrollbar() const { return horizontalScrollbar_.lock(); }
    std::shared_ptr<ZVScrollbarWidget> verticalScrollbar() const { return verticalScrollbar_.lock(); }
    bool hideWidgets() const { return hideWidgets_; }
    void setHideWidgets(bool v) { hideWidgets_ = v; }
    bool verticalScrolling() const { return verticalScrolling_; }
    void setVerticalScrolling(bool v) { verticalScrolling_ = v; }
    bool horizontalScrolling() const { return horizontalScrolling_; }
    void setHorizontalScrolling(bool v) { horizontalScrolling_ = v; }
    bool autoResizeContent() const { return autoResizeContent_; }
    void setAutoResizeContent(bool v) { autoResizeContent_ = v; }
    bool naturalDirection() const { return naturalDirection_; }
    void setNaturalDirection(bool v) { naturalDirection_ = v; }
    bool dragging() const { return dragging_; }
    void setDragging(bool v) { dragging_ = v; }
    double bounce() const { return bounce_; }
    void setBounce(double v) { bounce_ = v; }
    double bounceOffset() const { return bounceOffset_; }
    void setBounceOffset(double v) { bounceOffset_ = v; }
    double totalOffsetX() const { return totalOffsetX_; }
    void setTotalOffsetX(double v) { totalOffsetX_ = v; }
    double totalOffsetY() const { return totalOffsetY_; }
    void setTotalOffsetY(double v) { totalOffsetY_ = v; }
    double contentWidth() const { return contentWidth_; }
    void setContentWidth(double v) { contentWidth_ = v; }
    double contentHeight() const { return contentHeight_; }
    void setContentHeight(double v) { contentHeight_ = v; }
    CGPoint momentum() const { return momentum_; }
    void setMomentum(CGPoint p) { momentum_ = p; }
    CGPoint pendingMomentumVelocity() const { return pendingMomentumVelocity_; }
    void setPendingMomentumVelocity(CGPoint p) { pendingMomentumVelocity_ = p; }

protected:
    // The Metal view's zoom scale, 1 without a view.
    double zoomScale() const;
    // Where a gesture is in the renderer's Metal view (gestures report window points).
    CGPoint locationInMetalView(const platform::ui::GestureRecognizer& gesture) const;

    CGPoint panGestureLastPoint_{};
    CGPoint tmpOffset_{};
    std::weak_ptr<ZVScrollbarWidget> horizontalScrollbar_, verticalScrollbar_;
    bool hideWidgets_ = false;
    bool verticalScrolling_ = true;
    bool horizontalScrolling_ = false;
    bool autoResizeContent_ = false;
    bool naturalDirection_ = true;
    bool dragging_ = false;
    double bounce_ = 0;
    double bounceOffset_ = 0;
    double totalOffsetX_ = 0, totalOffsetY_ = 0;
    double contentWidth_ = 0, contentHeight_ = 0;
    CGPoint momentum_{};
    CGPoint pendingMomentumVelocity_{};
};
