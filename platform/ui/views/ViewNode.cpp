#include "ui/views/ViewNode.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

ViewNode::ViewNode(Rect frame) : frame_(frame) {}

ViewNode::~ViewNode() {
    if (firstResponder_ == this) firstResponder_ = nullptr;
    for (const auto& child : subviews_) child->superview_ = nullptr;
}

void ViewNode::setFrame(Rect frame) {
    if (frame.width != frame_.width || frame.height != frame_.height) needsLayout_ = true;
    frame_ = frame;
}

Point ViewNode::convertFromWindow(Point window) const {
    Point p = superview_ ? superview_->convertFromWindow(window) : window;
    return p - frame_.origin;
}

Point ViewNode::convertToWindow(Point local) const {
    Point p = local + frame_.origin;
    return superview_ ? superview_->convertToWindow(p) : p;
}

void ViewNode::addSubview(std::shared_ptr<ViewNode> view) {
    if (!view || view.get() == this) return;
    if (view->superview_) view->removeFromSuperview();
    view->superview_ = this;
    subviews_.push_back(std::move(view));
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
}

void ViewNode::setAlpha(double alpha) {
    alpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
}

ViewNode* ViewNode::viewAt(Point window) { return viewAtLocal(convertFromWindow(window)); }

ViewNode* ViewNode::viewAtLocal(Point local) {
    // Hidden, transparent or non-interactive views and their subtrees take no touches.
    if (hidden_ || alpha_ < 0.01 || !interaction_ || !hitTest(local)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (ViewNode* hit = (*it)->viewAtLocal(local - (*it)->frame_.origin)) return hit;
    }
    return this;
}

void ViewNode::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    // A copy: a layout pass may add or remove subviews.
    std::vector<std::shared_ptr<ViewNode>> children = subviews_;
    for (const auto& child : children) child->layoutIfNeeded();
}

bool ViewNode::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (firstResponder_ && !firstResponder_->resignFirstResponder()) return false;
    firstResponder_ = this;
    return true;
}

bool ViewNode::resignFirstResponder() {
    if (isFirstResponder()) firstResponder_ = nullptr;
    return true;
}

}  // namespace platform::ui
