// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScrollWidget.h"

#include <algorithm>
#include <cmath>

#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVScrollbarWidget.h"
#include "ui/gestures/PanGestureRecognizer.h"

using platform::ui::GestureState;

namespace {

// Gesture velocities come from outside; one that is not a number must not poison the momentum.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

ZVScrollWidget::ZVScrollWidget(WipRef wip) : ZVWidget(std::move(wip)) {}

ZVScrollWidget::~ZVScrollWidget() = default;

std::shared_ptr<ZVWidget> ZVScrollWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVScrollWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVScrollWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // By default a widget scrolls vertically only, and a drag moves the content along with the
    // pointer.
    verticalScrolling_ = zvBoolAttribute(a, "verticalScrolling", true);
    horizontalScrolling_ = zvBoolAttribute(a, "horizontalScrolling", false);
    autoResizeContent_ = zvBoolAttribute(a, "autoResizeContent", false);
    naturalDirection_ = zvBoolAttribute(a, "naturalDirection", true);
    // Zero means not given; framesUpdated then puts the widget's own frame size in its place.
    contentHeight_ = zvNumberAttribute(a, "contentHeight", 0);
    contentWidth_ = zvNumberAttribute(a, "contentWidth", 0);
    bounce_ = zvNumberAttribute(a, "bounce", 0);

    // hideWidgets is read only after this check, so it has no effect from the layout unless
    // showScrollBar is set too.
    if (!zvBoolAttribute(a, "showScrollBar", false)) return;
    hideWidgets_ = zvBoolAttribute(a, "hideWidgets", false);
    const std::string* styleAttr = zvAttribute(a, "vectorStyle");
    const std::string style = styleAttr ? *styleAttr : "rect_active";
    // Bars are added as ordinary subwidgets. They therefore shift with the content on each scroll
    // step, and refreshScrollBars has to put them back.
    auto makeBar = [&](const ZVAttributes& attributes) {
        auto bar = ZVScrollbarWidget::createBar(attributes, renderer, wip_);
        if (!bar) return bar;
        if (locked()) bar->setLocked(true);
        addSubWidget(bar);
        return bar;
    };
    if (horizontalScrolling_)
        horizontalScrollbar_ = makeBar(
            {{"name", "horizontal_scrollbar"}, {"x", "0"}, {"y", "5Bb"}, {"height", "3"}, {"z", "5"}, {"vectorStyle", style}});
    if (verticalScrolling_)
        verticalScrollbar_ = makeBar(
            {{"name", "vertical_scrollbar"}, {"x", "5Rr"}, {"y", "0"}, {"width", "3"}, {"z", "5"}, {"vectorStyle", style}});
}

// Falls back to 1 without a renderer or view, so panGesture can still divide by it.
double ZVScrollWidget::zoomScale() const {
    if (auto r = renderer())
        if (auto view = r->metalView()) return view->zoomScale();
    return 1.0;
}

// --- gestures ---------------------------------------------------------------------------------

CGPoint ZVScrollWidget::locationInMetalView(const platform::ui::GestureRecognizer& gesture) const {
    // The Metal view's frame places it in the window.
    const platform::ui::Point window = gesture.locationInView(nullptr);
    // Without a view the origin stays at zero and the result is the plain window location.
    CGPoint origin{0, 0};
    if (auto r = renderer())
        if (auto view = r->metalView()) origin = view->frame().origin;
    return CGPoint{window.x - origin.x, window.y - origin.y};
}

bool ZVScrollWidget::panGesture(const platform::ui::PanGestureRecognizer& gesture, bool isScrollWheel) {
    // The velocity needs no origin correction, since moving the origin does not change a
    // difference between points.
    const platform::ui::Point v = gesture.velocityInView(nullptr);
    return panGesture(gesture.state(), locationInMetalView(gesture), CGPoint{v.x, v.y}, isScrollWheel);
}

bool ZVScrollWidget::panGesture(GestureState state, CGPoint p, CGPoint velocity, bool isScrollWheel) {
    // A location that is not a number moves nothing: it stands where the gesture last was.
    if (!std::isfinite(p.x)) p.x = panGestureLastPoint_.x;
    if (!std::isfinite(p.y)) p.y = panGestureLastPoint_.y;
    // A new gesture clears the momentum and any offset not yet applied, so touching moving content
    // stops it.
    if (state == GestureState::began) {
        pendingMomentumVelocity_ = CGPoint{0, 0};
        momentum_ = CGPoint{0, 0};
        panGestureLastPoint_ = p;
        tmpOffset_ = CGPoint{0, 0};
        dragging_ = true;
    } else if (state == GestureState::changed) {
        // Wheel steps scroll at once and store no velocity. Drag steps are only summed here and
        // applied once per frame by applyPanVelocity, however many events arrive in between.
        if (isScrollWheel) {
            handleScrollingX(horizontalScrolling_ ? p.x - panGestureLastPoint_.x : 0,
                             verticalScrolling_ ? p.y - panGestureLastPoint_.y : 0);
        } else {
            // Turns view points into content units: at render scale 2 and zoom 1, a move of 10
            // points adds 20; at zoom 2 it adds 10.
            const double s = ZVDevice::renderScale() / zoomScale();
            tmpOffset_.x += s * (p.x - panGestureLastPoint_.x);
            tmpOffset_.y += s * (p.y - panGestureLastPoint_.y);
            pendingMomentumVelocity_ = CGPoint{finiteOrZero(velocity.x), finiteOrZero(velocity.y)};
        }
        dragging_ = true;
        panGestureLastPoint_ = p;
    } else {
        // Every state other than began and changed ends the drag here, cancellation included. The
        // last velocity is divided by 60 to give a step per frame, so 600 becomes a momentum of
        // 10.
        if (!isScrollWheel)
            momentum_ = CGPoint{finiteOrZero(pendingMomentumVelocity_.x) * 0.016666666666666666,
                                finiteOrZero(pendingMomentumVelocity_.y) * 0.016666666666666666};
        dragging_ = false;
    }
    return true;
}

// --- per frame --------------------------------------------------------------------------------

void ZVScrollWidget::applyPanVelocity() {
    // Drag movement goes first and uses up the frame. If some is left when the gesture ends, it is
    // applied in full and the momentum starts in the next frame.
    if (tmpOffset_.x != 0 || tmpOffset_.y != 0) {
        handleScrollingX(horizontalScrolling_ ? tmpOffset_.x : 0, verticalScrolling_ ? tmpOffset_.y : 0);
        tmpOffset_ = CGPoint{0, 0};
        return;
    }
    if (momentum_.x != 0 || momentum_.y != 0) {
        // Momentum that is not a number stops rather than stepping by nothing forever.
        auto decay = [](double m) {
            m *= 0.96;
            return std::isfinite(m) && std::fabs(m) >= 1 ? m : 0.0;
        };
        // Each frame keeps 96 percent, and a value below 1 becomes 0 so that the motion ends. A
        // momentum of 10 steps by 9.6 first and stops at the 57th frame.
        momentum_.x = decay(momentum_.x);
        momentum_.y = decay(momentum_.y);
        const double s = ZVDevice::renderScale();
        handleScrollingX(horizontalScrolling_ ? s * momentum_.x : 0, verticalScrolling_ ? s * momentum_.y : 0);
        return;
    }
    if (!dragging_ && bounceOffset_ != 0) handleScrollingX(0, 0);
}

void ZVScrollWidget::refreshBeforeRender(uint64_t frameIndex) {
    // Scrolls before the base class refreshes, so the new positions are in place when the renderer
    // starts drawing this frame.
    applyPanVelocity();
    ZVWidget::refreshBeforeRender(frameIndex);
}

// --- scroll steps -----------------------------------------------------------------------------

void ZVScrollWidget::handleScrollingX(double a, double b) {
    a = finiteOrZero(a), b = finiteOrZero(b);
    // From here on a positive value means towards the end of the content. With natural direction,
    // dragging down by 20 becomes -20 and goes back towards the top.
    if (naturalDirection_) a = -a, b = -b;
    const CGRect f = frame();
    double dx = 0, dy = 0;
    if (horizontalScrolling_ && a != 0) {
        // Limits the step to the room left. With content 1000, frame 300 and offset 650, a step of
        // 100 becomes 50 and a step of -700 becomes -650. The inner maximum gives no room, not a
        // negative one, when the content is smaller than the frame.
        dx = a < 0 ? std::max(a, -totalOffsetX_) : std::min(a, std::max(contentWidth_ - (totalOffsetX_ + f.size.width), 0.0));
        totalOffsetX_ += dx;
    }
    if (verticalScrolling_ && b != 0) {
        dy = b < 0 ? std::max(b, -totalOffsetY_) : std::min(b, std::max(contentHeight_ - (totalOffsetY_ + f.size.height), 0.0));
        totalOffsetY_ += dy;
    }
    // The shift gets the limited steps and not the requested ones, which keeps the children in
    // line with the total offsets.
    shiftSubWidgetByX(dx, dy);
    // Must follow the shift, which has just moved the bars together with the content.
    refreshScrollBars();
}

void ZVScrollWidget::shiftSubWidgetByX(double dx, double dy) {
    const double bottom = getFrameBottom();
    // A copy of the list keeps the loop valid if a call on a child changes the subwidgets.
    for (auto& child : std::vector<std::shared_ptr<ZVWidget>>(subwidgets())) {
        const CGPoint at = child->location();
        // Children move against the scroll direction: a dy of 50 takes a child from y = 200 to y =
        // 150.
        child->setLocation(CGPoint{at.x - dx, at.y - dy}, true);
        child->refreshBuffers();
        if (hideWidgets_) {
            // Only children whose top lies below the widget's bottom edge are hidden; those
            // scrolled out above stay visible. The check below calls setHidden only on a change.
            const bool below = child->getFrameTop() > bottom;
            if (child->isHidden() != below) child->setHidden(below);
        }
    }
}

void ZVScrollWidget::returnToOrigin() {
    // The shift subtracts its arguments, so passing the negated totals adds them back: after
    // scrolling by 120, each child moves by +120. The totals must be cleared only afterwards.
    shiftSubWidgetByX(-totalOffsetX_, -totalOffsetY_);
    totalOffsetX_ = 0;
    totalOffsetY_ = 0;
}

void ZVScrollWidget::setHidden(bool hidden) {
    ZVWidget::setHidden(hidden);
    if (auto bar = horizontalScrollbar()) bar->setHidden(hidden);
    if (auto bar = verticalScrollbar()) bar->setHidden(hidden);
}

// --- frames and bars --------------------------------------------------------------------------

void ZVScrollWidget::framesUpdated() {
    const CGRect f = frame();
    // Fills in a size the layout did not give. The value is no longer zero after that, so later
    // frame changes do not replace it.
    if (contentWidth_ == 0) contentWidth_ = f.size.width;
    if (contentHeight_ == 0) contentHeight_ = f.size.height;
    if (autoResizeContent_) {
        auto h = horizontalScrollbar(), v = verticalScrollbar();
        for (auto& child : std::vector<std::shared_ptr<ZVWidget>>(subwidgets())) {
            // Bars must not count as content. The vertical one sits 5 beyond the right edge and
            // would widen the content by itself.
            if (child == h || child == v || dynamic_cast<ZVScrollbarWidget*>(child.get())) continue;
            const CGRect c = child->frame();
            // Measures the child's far edge from this widget's left edge: a widget at x = 20 with
            // a child at 300 of width 200 needs 480. The content only grows here and never
            // shrinks.
            contentWidth_ = std::max(contentWidth_, c.origin.x + c.size.width - f.origin.x);
            contentHeight_ = std::max(contentHeight_, c.origin.y + c.size.height - f.origin.y);
        }
    }
    refreshScrollBars();
}

void ZVScrollWidget::refreshScrollBars() {
    const CGRect f = frame();
    const double x = f.origin.x, y = f.origin.y, W = f.size.width, H = f.size.height;
    const double right = x + W, bottom = y + H;
    if (auto bar = horizontalScrollbar()) {
        const double h = bar->frame().size.height;
        // The bar covers the same share of the frame as the frame does of the content. With W =
        // 300, content 1200 and offset 600, r is 0.25, the bar starts 150 in and is 75 wide. The
        // minimum of 1 avoids dividing by zero.
        const double c = std::max(contentWidth_, 1.0), r = W / c;
        const double bx = x + totalOffsetX_ * W / c;
        const double width = std::min(r * W, right - bx);
        bar->setFrame(CGRectMake(bx, bottom - h, width, h));
        bar->refreshBuffers();
        // Hidden when all the content fits, as there is then nothing to scroll.
        bar->setHidden(r >= 1 || bx + width > right);
    }
    if (auto bar = verticalScrollbar()) {
        const double w = bar->frame().size.width;
        const double c = std::max(contentHeight_, 1.0), r = H / c;
        // The offset share is held between 0 and 1 and the start is kept at or above the bottom
        // edge, so the height below cannot turn negative.
        const double by = std::min(y + std::min(std::max(totalOffsetY_ / c, 0.0), 1.0) * H, bottom);
        const double height = std::min(r * H, bottom - by);
        // Placed 5 to the right of the frame, unlike the horizontal bar, which lies inside the
        // bottom edge. The width is read back from the bar, so its thickness is kept.
        bar->setFrame(CGRectMake(right + 5, by, w, height));
        bar->refreshBuffers();
        bar->setHidden(r >= 1 || by + height > bottom);
    }
}
