// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/ViewNode.h"

#include <algorithm>
#include <cmath>

#include "ui/views/ViewAnimations.h"

namespace platform::ui {

ViewNode::ViewNode(Rect frame) : frame_(frame) {}

// Removes the raw pointers that the focus, the open changes blocks and the stepper hold to this
// view. The focus is dropped without asking or telling: shouldEndFocus and didEndFocus are not
// called.
ViewNode::~ViewNode() {
    if (firstResponder_ == this) firstResponder_ = nullptr;
    // A view that goes inside a changes block is no longer there to animate.
    for (auto* context = detail::AnimationContext::current; context; context = context->outer)
        std::erase_if(context->changes, [this](const auto& change) { return change.view == this; });
    // This view and the subviews it lets go leave their tree.
    cancelAnimationsInSubtree();
    // Subviews are shared, so one may outlive this view; its raw pointer must not.
    for (const auto& child : subviews_) child->superview_ = nullptr;
}

void ViewNode::setFrame(Rect frame) {
    // Has to come before frame_ is assigned, because it reads the old frame as the start of an
    // animation.
    willChangeAnimatable(detail::kAnimateFrame, frame.origin.x != frame_.origin.x || frame.origin.y != frame_.origin.y ||
                                                    frame.width != frame_.width || frame.height != frame_.height);
    // A plain move needs no layout, as subviews are placed relative to this view's origin.
    if (frame.width != frame_.width || frame.height != frame_.height) needsLayout_ = true;
    frame_ = frame;
}

// Recurses to the root first and converts on the way back down; the root's frame is taken to be in
// window coordinates. With a root at (0, 20) and a child at (10, 30), window point (15, 60)
// becomes (15, 40) and then (5, 10).
Point ViewNode::convertFromWindow(Point window) const {
    return convertFromSuperview(superview_ ? superview_->convertFromWindow(window) : window);
}

Point ViewNode::convertToWindow(Point local) const {
    Point p = convertToSuperview(local);
    return superview_ ? superview_->convertToWindow(p) : p;
}

Point ViewNode::convertToSuperview(Point local) const {
    if (transform_.isIdentity()) return local + frame_.origin;
    // The transform acts about the centre, so the point is taken relative to it and put back
    // afterwards. For a 100 by 50 frame at (10, 10) scaled by 2, local (0, 0) becomes (-50, -25),
    // then (-100, -50), and ends at (-40, -15).
    const Point half{frame_.width / 2, frame_.height / 2};
    return transform_.apply(local - half) + frame_.origin + half;
}

Point ViewNode::convertFromSuperview(Point parent) const {
    if (transform_.isIdentity()) return parent - frame_.origin;
    const Point half{frame_.width / 2, frame_.height / 2};
    const auto inverse = transform_.inverted();
    // A flattened view covers no area: no point lands in it.
    if (!inverse) return {std::nan(""), std::nan("")};
    return inverse->apply(parent - frame_.origin - half) + half;
}

void ViewNode::addSubview(std::shared_ptr<ViewNode> view) {
    if (!view || view.get() == this) return;
    // This also covers a view that is already a subview here: it is taken out and added again on
    // top, and its running animations are cut.
    if (view->superview_) view->removeFromSuperview();
    view->superview_ = this;
    subviews_.push_back(std::move(view));
}

void ViewNode::insertSubviewAbove(std::shared_ptr<ViewNode> view, const ViewNode* sibling) {
    if (!view || view.get() == this) return;
    if (view->superview_) view->removeFromSuperview();
    view->superview_ = this;
    // Looked up only after the removal above, which may erase from this same vector and would
    // invalidate the iterator.
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const auto& v) { return v.get() == sibling; });
    subviews_.insert(it == subviews_.end() ? subviews_.end() : it + 1, std::move(view));
}

void ViewNode::removeFromSuperview() {
    ViewNode* parent = superview_;
    if (!parent) return;
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [this](const auto& v) { return v.get() == this; });
    // The parent's reference may be the last one: keep the view alive until this call returns.
    std::shared_ptr<ViewNode> keep;
    if (it != parent->subviews_.end()) {
        keep = *it;
        parent->subviews_.erase(it);
    }
    superview_ = nullptr;
    // Completions of the cut animations are queued, not run here, so no application code sees the
    // tree halfway through the removal.
    cancelAnimationsInSubtree();
}

void ViewNode::sendSubviewToBack(const ViewNode* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // Rotating keeps the order of the others: sending C back in A, B, C, D gives C, A, B, D.
    std::rotate(subviews_.begin(), it, it + 1);
}

void ViewNode::bringSubviewToFront(const ViewNode* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    std::rotate(it, it + 1, subviews_.end());
}

namespace {
// Turns -2, NaN and infinity into 0.
double nonNegative(double v) { return std::isfinite(v) ? std::max(0.0, v) : 0.0; }
}  // namespace

void ViewNode::setTransform(const AffineTransform& t) {
    if (!(std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.tx) &&
          std::isfinite(t.ty)))
        return;
    // Reached only for a finite transform, so a refused one neither cuts a running animation nor
    // joins a changes block.
    willChangeAnimatable(detail::kAnimateTransform, !(t == transform_));
    transform_ = t;
}

void ViewNode::setBackgroundColor(std::optional<Color> colour) {
    willChangeAnimatable(detail::kAnimateBackground, colour != background_);
    background_ = colour;
}

void ViewNode::setCornerRadius(double radius) { cornerRadius_ = nonNegative(radius); }
void ViewNode::setBorderWidth(double width) { borderWidth_ = nonNegative(width); }
void ViewNode::setShadowOpacity(double opacity) {
    shadowOpacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
}
// Unlike the sizes, which fall back to 0, an offset that is not finite leaves the old one in
// place.
void ViewNode::setShadowOffset(Point offset) {
    if (std::isfinite(offset.x) && std::isfinite(offset.y)) shadowOffset_ = offset;
}
void ViewNode::setShadowRadius(double radius) { shadowRadius_ = nonNegative(radius); }

void ViewNode::draw(Canvas&, Rect) {}

void ViewNode::setAlpha(double alpha) {
    // The clamped value is what gets compared: setting 1.5 on an opaque view is no change and cuts
    // nothing outside a block. A value that is not finite counts as 1.
    const double clamped = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    willChangeAnimatable(detail::kAnimateAlpha, clamped != alpha_);
    alpha_ = clamped;
}

ViewNode* ViewNode::viewAt(Point window) { return viewAtLocal(convertFromWindow(window)); }

ViewNode* ViewNode::viewAtLocal(Point local) {
    // Hidden, transparent or non-interactive views and their subtrees take no touches.
    if (hidden_ || alpha_ < 0.01 || !interaction_ || !hitTest(local)) return nullptr;
    // Walks backwards because the last subview is on top, and the first hit wins. A point that
    // fails this view's own hitTest doesn't reach its subviews.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (ViewNode* hit = (*it)->viewAtLocal((*it)->convertFromSuperview(local))) return hit;
    }
    return this;
}

void ViewNode::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so a setNeedsLayout made during layoutSubviews stays for the
        // next pass. Subviews resized there are marked by setFrame and laid out in the loop below.
        needsLayout_ = false;
        layoutSubviews();
    }
    // One child held at a time (a layout pass may add or remove subviews): the whole tree is walked
    // every frame, and copying every list of subviews on the way cost more than the walk.
    for (size_t i = 0; i < subviews_.size(); ++i) {
        const std::shared_ptr<ViewNode> child = subviews_[i];
        child->layoutIfNeeded();
    }
}

bool ViewNode::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !shouldBeginFocus()) return false;
    // Asked last, so the old holder loses the focus only when this view can and will take it. If
    // it refuses, nothing has changed.
    if (firstResponder_ && !firstResponder_->resignFirstResponder()) return false;
    firstResponder_ = this;
    didBeginFocus();
    return true;
}

bool ViewNode::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!shouldEndFocus()) return false;
    // Cleared before didEndFocus, so that isFirstResponder is already false there.
    firstResponder_ = nullptr;
    didEndFocus();
    return true;
}

}  // namespace platform::ui
