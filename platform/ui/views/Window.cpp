// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/Window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/controllers/ViewController.h"

namespace platform::ui {

// Keeps one view tree and the views of its presented controllers fitted to the window's size.
// Setting the root controller swaps its view in between paired appearance calls. Showing a
// presentation records the size its view came with, adds the view on top and places it through
// presentedFrame; removal undoes the entry and the subview link. A size change goes to the
// window's own frame first, then the root controller, then each view still presented, since all of
// these are measured against the new bounds.
Window::Window(Size size) : ViewNode(Rect{{0, 0}, size.width, size.height}) {}

Window::~Window() = default;

// A frame with a negative, infinite or NaN size is dropped whole, so the window keeps its last
// good size and the layout arithmetic stays finite.
void Window::setFrame(Rect frame) {
    if (!std::isfinite(frame.width) || !std::isfinite(frame.height) || frame.width < 0 || frame.height < 0) return;
    // Compared before ViewNode::setFrame runs, because afterwards the old size is gone.
    const bool resized = frame.width != this->frame().width || frame.height != this->frame().height;
    ViewNode::setFrame(Rect{{0, 0}, frame.width, frame.height});
    if (resized && rootController_) rootController_->transitionToSize(size());
    if (!resized) return;
    // A copy: a controller's layout may present or dismiss.
    const std::vector<Presented> shown = presented_;
    for (const Presented& p : shown) {
        ViewController* controller = ViewController::controllerForView(p.view);
        // Skips a view that an earlier turn of this loop took out of the window, so a dismissed
        // popover is not laid out again.
        if (!controller || p.view->superview() != this) continue;
        controller->viewIfLoaded()->setFrame(presentedFrame(*controller));
        controller->layoutViewIfNeeded();
    }
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootController_) return;
    // The member is emptied before the old controller hears that it is disappearing, so
    // rootViewController() already returns null during those calls.
    if (const auto old = std::exchange(rootController_, nullptr)) {
        old->beginAppearanceTransition(false, false);
        // The superview check leaves a view alone that has meanwhile been moved to another parent.
        if (ViewNode* view = old->viewIfLoaded(); view && view->superview() == this) view->removeFromSuperview();
        old->endAppearanceTransition();
    }
    rootController_ = std::move(controller);
    if (!rootController_) return;
    const std::shared_ptr<ViewNode> view = rootController_->view();
    // Without a view the controller stays as root but gets no appearance calls.
    if (!view) return;
    rootController_->beginAppearanceTransition(true, false);
    // Sized before it is added, so the view enters the tree already filling the window.
    view->setFrame(bounds());
    addSubview(view);
    rootController_->endAppearanceTransition();
}

void Window::showPresentedController(ViewController& controller) {
    const std::shared_ptr<ViewNode>& view = controller.view();
    if (!view) return;
    const ViewNode* raw = view.get();
    // Showing the same view twice leaves one entry, holding the size from the later call.
    presented_.erase(std::remove_if(presented_.begin(), presented_.end(),
                                    [raw](const Presented& p) { return p.view == raw; }),
                     presented_.end());
    // Must come before setFrame below, which may shrink the view. A view that arrives as 300 x 400
    // and is cut down in a small window asks for 300 x 400 again once the window grows.
    presented_.push_back({raw, Size{view->frame().width, view->frame().height}});
    addSubview(view);
    // Nothing blurs what lies beneath a popover here: one whose view brings no ground of its own
    // gets an opaque dark one, or the screen would show through its list.
    if (controller.modalPresentationStyle() == ModalPresentationStyle::popover && !view->backgroundColor()) {
        view->setBackgroundColor(kPopoverGround);
        view->setCornerRadius(8);
        view->setClipsToBounds(true);
        view->setBorderWidth(1);
        view->setBorderColor(kPopoverBorder);
    }
    view->setFrame(presentedFrame(controller));
    controller.layoutViewIfNeeded();
}

void Window::removePresentedController(ViewController& controller) {
    ViewNode* view = controller.viewIfLoaded();
    if (!view) return;
    presented_.erase(std::remove_if(presented_.begin(), presented_.end(),
                                    [view](const Presented& p) { return p.view == view; }),
                     presented_.end());
    if (view->superview() == this) view->removeFromSuperview();
}

// For example, take a 400 x 300 window, a popover of 200 x 150, and a source spanning 100 to 140
// down and centred at 380 across. Below there is 300 - 8 - 146 = 146 of room, above 100 - 6 - 8 =
// 86. Neither holds 150, so the larger side wins: height 146 at y 146. Across, 380 - 100 = 280 is
// clamped to 400 - 8 - 200 = 192.
Rect Window::presentedFrame(ViewController& controller) const {
    const Rect window = bounds();
    if (controller.modalPresentationStyle() != ModalPresentationStyle::popover) return window;
    Size size = controller.preferredContentSize();
    // Both preferred dimensions must be positive; one alone is ignored and the recorded size is
    // used for both.
    if (size.width <= 0 || size.height <= 0) {
        const ViewNode* view = controller.viewIfLoaded();
        auto it = std::find_if(presented_.begin(), presented_.end(),
                               [view](const Presented& p) { return p.view == view; });
        size = it != presented_.end() ? it->natural
               : view                 ? Size{view->frame().width, view->frame().height}
                                      : Size{};
    }
    // A margin from the edges, when the window has room for one.
    const double m = window.width > 4 * kPopoverMargin && window.height > 4 * kPopoverMargin ? kPopoverMargin : 0.0;
    // The margin is nonzero only in windows larger than 32 each way, so taking off 16 cannot make
    // this upper bound negative, which std::clamp would not allow.
    const double w = std::clamp(size.width, 0.0, window.width - 2 * m);
    double h = std::clamp(size.height, 0.0, window.height - 2 * m);
    const std::shared_ptr<ViewNode> source = controller.popoverSourceView();
    if (!source) return Rect{{(window.width - w) / 2, (window.height - h) / 2}, w, h};

    // The source rectangle in window points (its corners: the source may be scaled).
    const Rect r = controller.popoverSourceRect();
    const Point a = source->convertToWindow(r.origin);
    const Point b = source->convertToWindow({r.origin.x + r.width, r.origin.y + r.height});
    // Sorted with min and max because a flipping transform can swap the two corners.
    const double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const double top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);

    const double below = window.height - m - (bottom + kPopoverGap);
    const double above = top - kPopoverGap - m;
    double y;
    if (h <= below || (h > above && below >= above)) {
        h = std::min(h, std::max(0.0, below));
        y = bottom + kPopoverGap;
    } else {
        h = std::min(h, std::max(0.0, above));
        y = top - kPopoverGap - h;
    }
    // A source outside the window still leaves the popover inside it.
    y = std::clamp(y, m, std::max(m, window.height - m - h));
    // The std::max keeps the upper bound from falling under m, since std::clamp needs ordered
    // bounds.
    const double x = std::clamp((left + right) / 2 - w / 2, m, std::max(m, window.width - m - w));
    return Rect{{x, y}, w, h};
}

ViewNode* Window::firstResponder() const {
    // Climbs from the focused view to its ancestors, so the cost is the depth of that view and not
    // the size of the tree.
    for (ViewNode* v = currentFirstResponder(); v; v = v->superview()) {
        if (v == this) return currentFirstResponder();
    }
    return nullptr;
}

}  // namespace platform::ui
