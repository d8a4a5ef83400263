// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A view of a view tree: a frame in its superview's coordinates, subviews drawn and hit in order
// (last on top), hidden/alpha/background, a layout pass on demand and the keyboard focus (first
// responder). Main thread only. The tree owns its subviews; a subview knows its superview by a raw
// pointer, cleared when it is removed or the superview goes.
//
// The look the compositor draws (ui/canvas/Compositor.h): a transform about the frame's centre
// (the frame itself stays the untransformed one; conversions and hit tests follow the transform),
// corner radius, border, shadow, clipping of the subviews to the bounds, the view's own drawing
// (draw) and a ready picture for its frame (contentsImage).
//
// Animations: a changes block run by animate() sets the end values of a view's frame, alpha,
// transform and background colour. Those model values change at once; the presentation values,
// which the compositor draws, move from where they were shown to the end values in steps of the
// main queue's timers on the host clock. Hit testing and layout use the model values.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/Image.h"
#include "ui/canvas/AffineTransform.h"
#include "ui/canvas/OpaqueFrame.h"
#include "ui/gestures/View.h"
#include "ui/text/Font.h"

namespace platform::ui {

class Canvas;

// The pace of an animation over its duration.
enum class AnimationCurve { easeInOut, easeIn, easeOut, linear };

namespace detail {
struct ViewAnimations;
struct Animator;
struct AnimationContext;
}  // namespace detail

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

    ViewNode* superview() const override { return superview_; }
    const std::vector<std::shared_ptr<ViewNode>>& subviews() const { return subviews_; }
    // Adds on top of the other subviews; a view that has another superview leaves it first.
    void addSubview(std::shared_ptr<ViewNode> view);
    // Adds just above a sibling (on top when the sibling is not a subview of this view).
    void insertSubviewAbove(std::shared_ptr<ViewNode> view, const ViewNode* sibling);
    void removeFromSuperview();
    // Moves a subview on top of its siblings; other views are ignored.
    void bringSubviewToFront(const ViewNode* view);
    // Moves a subview below its siblings; other views are ignored.
    void sendSubviewToBack(const ViewNode* view);

    bool isHidden() const { return hidden_; }
    // Virtual: some views load or drop what they show as they are shown or hidden.
    virtual void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> colour);
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }

    // An application-chosen number (0 by default).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Applied about the centre of the frame. A transform that is not finite is refused.
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // Layer look. Negative or non-finite sizes count as 0; the opacity is clamped to 0..1.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColour_; }
    void setBorderColor(Color colour) { borderColour_ = colour; }
    // The shadow is cast by everything the view draws (background, border, drawing, subviews);
    // a view that clips to its bounds clips its own shadow away.
    Color shadowColor() const { return shadowColour_; }
    void setShadowColor(Color colour) { shadowColour_ = colour; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    Point shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Point offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }

    // The view's own drawing, in its bounds' coordinates, over its background and under its
    // subviews; `dirty` is the part asked for (the compositor asks for the bounds). Draws nothing
    // by default.
    virtual void draw(Canvas& canvas, Rect dirty);
    // A ready picture stretched over the bounds, under the view's drawing (a rendered frame of a
    // GPU view). None by default.
    virtual std::shared_ptr<const gpu::ImageRGBA> contentsImage() const { return nullptr; }
    // The same picture as a GPU view's opaque frame, read in place; the compositor prefers it to
    // contentsImage. None by default.
    virtual std::optional<OpaqueFrame> contentsFrame() const { return std::nullopt; }

    // Points between this view's bounds coordinates and its superview's, through the transform.
    Point convertToSuperview(Point local) const;
    Point convertFromSuperview(Point parent) const;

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

    // Animates the changes `changes` makes to frames, alphas, transforms and background colours
    // over `duration` seconds, after `delay` seconds (the views show the start values meanwhile).
    // Each changed property moves from its presentation value to its new value. `completion` runs
    // once on the main queue: with true when every animation of the block has ended, with false
    // when one was cut short (replaced by a new animation or a plain change of the same property,
    // or its view left its tree). A duration that is not positive applies the changes at once and
    // runs the completion with true on the next main-queue turn, as does a block that changes
    // nothing. Main thread only.
    static void animate(double duration, std::function<void()> changes,
                        std::function<void(bool finished)> completion = {},
                        AnimationCurve curve = AnimationCurve::easeInOut);
    static void animate(double duration, double delay, std::function<void()> changes,
                        std::function<void(bool finished)> completion = {},
                        AnimationCurve curve = AnimationCurve::easeInOut);
    // Steps per second of the animation timer.
    static constexpr double kAnimationStepsPerSecond = 60;

    // What is shown now: the model value, or the in-between value of a running animation.
    Rect presentationFrame() const;
    double presentationAlpha() const;
    AffineTransform presentationTransform() const;
    std::optional<Color> presentationBackgroundColor() const;
    Rect presentationBounds() const {
        const Rect f = presentationFrame();
        return Rect{{0, 0}, f.width, f.height};
    }
    bool hasRunningAnimations() const;

    // Keyboard focus. Only views that can take it (text inputs) become first responder; becoming
    // it asks the view (shouldBeginFocus), then asks the current first responder to resign. Ending
    // it asks the view (shouldEndFocus) and tells it after the focus is gone, so a view that
    // resigns again from didEndFocus finds nothing left to do.
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return firstResponder_ == this; }
    static ViewNode* currentFirstResponder() { return firstResponder_; }

protected:
    // The steps around a change of focus (text inputs ask and tell their delegates here).
    virtual bool shouldBeginFocus() { return true; }
    virtual void didBeginFocus() {}
    virtual bool shouldEndFocus() { return true; }
    virtual void didEndFocus() {}

private:
    friend struct detail::Animator;
    friend struct detail::AnimationContext;

    ViewNode* viewAtLocal(Point local);
    // Called by the animatable setters before the model value changes; `changes` tells whether it
    // does. Inside an animation block it notes the property; outside, a real change cuts a running
    // animation of it short.
    void willChangeAnimatable(int property, bool changes);
    // Ends this view's animations (and its subtree's) unfinished: it left its tree.
    void cancelAnimationsInSubtree();

    Rect frame_;
    ViewNode* superview_ = nullptr;
    std::vector<std::shared_ptr<ViewNode>> subviews_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    std::optional<Color> background_;
    bool interaction_ = true;
    int tag_ = 0;
    AffineTransform transform_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColour_{0, 0, 0, 1};
    Color shadowColour_{0, 0, 0, 1};
    double shadowOpacity_ = 0;
    Point shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    bool clipsToBounds_ = false;
    bool needsLayout_ = true;
    uint64_t displayRequests_ = 0;
    std::unique_ptr<detail::ViewAnimations> animations_;  // none while nothing animates

    static inline ViewNode* firstResponder_ = nullptr;
};

}  // namespace platform::ui
