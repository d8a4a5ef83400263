// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "foundation/DisplayLink.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"

namespace platform::ui {

namespace {

// Keeps offset_ as the single source of position: each change to it is clamped, and placeContent
// then derives the content view's frame and the indicator from it. The pan recognizer moves the
// offset during a drag and on release may start a glide, which a display link drives through
// glideFrame until the speed runs out or the edges stop it. Size, inset and frame changes clamp
// again, because they shift the limits.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

ScrollView::ScrollView(Rect frame) : ViewNode(frame) {
    content_ = std::make_shared<ViewNode>();
    addSubview(content_);
    indicator_ = std::make_shared<ViewNode>();
    indicator_->setUserInteractionEnabled(false);
    indicator_->setCornerRadius(kIndicatorWidth / 2);
    indicator_->setAlpha(0);
    addSubview(indicator_);
    setIndicatorStyle(ScrollIndicatorStyle::defaultStyle);
    setClipsToBounds(true);

    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setAllowsScrollWheel(true);
    // The recognizer belongs to this view, so it never outlives it.
    pan_->addTarget([this](GestureRecognizer& recognizer) {
        auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
        switch (pan.state()) {
            case GestureState::began:
                stopDecelerating();
                // The translation is applied to the offset held when the drag began, not added up
                // step by step: from 100, a drag 30 down gives 70.
                panStartOffset_ = offset_;
                showIndicator(false);
                break;
            case GestureState::changed: {
                const Point t = pan.translationInView(this);
                moveContent(Point{panStartOffset_.x - t.x, panStartOffset_.y - t.y});
                break;
            }
            case GestureState::ended: {
                // A wheel or trackpad scroll stops where it is left; a finger throws the content.
                const Point v = pan.velocityInView(this);
                if (!pan.isScrollWheel()) startDecelerating(Point{-v.x, -v.y});
                // startDecelerating may decline, so the glide is tested afterwards; when one did
                // start, glideFrame fades the indicator at its end.
                if (!isDecelerating()) showIndicator(true);
                break;
            }
            case GestureState::cancelled:
                showIndicator(true);
                break;
            default:
                break;
        }
    });
    addGestureRecognizer(pan_);

    // Any touch catches a gliding content where it is.
    touchDown_ = std::make_shared<LongPressGestureRecognizer>();
    touchDown_->setMinimumPressDuration(0);
    touchDown_->addTarget([this](GestureRecognizer& recognizer) {
        // Without the glide test, a plain touch on resting content would show the indicator.
        if (recognizer.state() == GestureState::began && isDecelerating()) {
            stopDecelerating();
            showIndicator(true);
        }
    });
    addGestureRecognizer(touchDown_);
}

// The display link holds its target (and so this view) until it is invalidated.
ScrollView::~ScrollView() { stopDecelerating(); }

void ScrollView::setContentSize(Size size) {
    contentSize_ = Size{std::max(0.0, finiteOrZero(size.width)), std::max(0.0, finiteOrZero(size.height))};
    offset_ = clamped(offset_);
    placeContent();
}

void ScrollView::setContentInset(ScrollInsets inset) {
    inset_ = ScrollInsets{finiteOrZero(inset.top), finiteOrZero(inset.left), finiteOrZero(inset.bottom),
                          finiteOrZero(inset.right)};
    offset_ = clamped(offset_);
    placeContent();
}

Point ScrollView::minimumContentOffset() const { return Point{-inset_.left, -inset_.top}; }

Point ScrollView::maximumContentOffset() const {
    const Point low = minimumContentOffset();
    const Rect b = bounds();
    // Content 1000 high with a bottom inset of 20 in bounds 400 high can scroll to 620. Content
    // smaller than the bounds would give a maximum below the minimum, so the minimum is used for
    // both; clamped() relies on that order, as std::clamp needs low <= high.
    return Point{std::max(low.x, contentSize_.width + inset_.right - b.width),
                 std::max(low.y, contentSize_.height + inset_.bottom - b.height)};
}

Point ScrollView::clamped(Point offset) const {
    const Point low = minimumContentOffset(), high = maximumContentOffset();
    return Point{std::clamp(finiteOrZero(offset.x), low.x, high.x), std::clamp(finiteOrZero(offset.y), low.y, high.y)};
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    // A glide left running would carry the content away from the requested offset on its next
    // frame.
    stopDecelerating();
    offset_ = clamped(offset);
    if (animated) {
        ViewNode::animate(0.3, [this] { placeContent(); });
    } else {
        placeContent();
    }
}

// Leaves a running glide alone, unlike setContentOffset, because glideFrame moves the content
// through here.
void ScrollView::moveContent(Point offset) {
    offset_ = clamped(offset);
    placeContent();
}

void ScrollView::startDecelerating(Point velocity) {
    stopDecelerating();
    // Only along an axis that can scroll, and not into an edge the content already rests on.
    const Point low = minimumContentOffset(), high = maximumContentOffset();
    auto usable = [](double v, double at, double lo, double hi) {
        if (!std::isfinite(v) || hi <= lo) return 0.0;
        // At the top edge a velocity of -500 counts as 0, while +500 is kept.
        if ((v < 0 && at <= lo) || (v > 0 && at >= hi)) return 0.0;
        return v;
    };
    glideVelocity_ = Point{usable(velocity.x, offset_.x, low.x, high.x), usable(velocity.y, offset_.y, low.y, high.y)};
    if (std::hypot(glideVelocity_.x, glideVelocity_.y) < kMinimumGlideSpeed) {
        glideVelocity_ = {};
        return;
    }
    // A negative value marks that no frame has run yet, so the first glideFrame uses the frame
    // duration instead of a time difference.
    glideLastFrame_ = -1;
    glideLink_ = DisplayLink::create([this](DisplayLink& link) { glideFrame(link.timestamp(), link.duration()); });
    glideLink_->addToRunLoop();
}

void ScrollView::stopDecelerating() {
    // Invalidating makes the link let go of its callback, and the null pointer is what
    // isDecelerating reads. Calling this with no glide running is harmless.
    if (glideLink_) glideLink_->invalidate();
    glideLink_.reset();
    glideVelocity_ = {};
}

void ScrollView::glideFrame(double timestamp, double frameDuration) {
    // Frames the display dropped still count: the content moves by the time that passed.
    const double dt = glideLastFrame_ < 0 ? frameDuration : std::max(0.0, timestamp - glideLastFrame_);
    glideLastFrame_ = timestamp;
    const Point wanted{offset_.x + glideVelocity_.x * dt, offset_.y + glideVelocity_.y * dt};
    // clamped() returns a coordinate within the limits unchanged, so an exact comparison with the
    // wanted point tells whether an edge was hit.
    moveContent(wanted);
    // An edge stops the glide along its axis.
    if (offset_.x != wanted.x) glideVelocity_.x = 0;
    if (offset_.y != wanted.y) glideVelocity_.y = 0;
    // The exponent is the elapsed milliseconds, so the slowdown does not depend on the frame rate:
    // one 60 Hz frame keeps about 0.967 of the speed, and two frames' time keeps that share
    // squared.
    const double decay = std::pow(kDecelerationRate, dt * 1000);
    glideVelocity_ = Point{glideVelocity_.x * decay, glideVelocity_.y * decay};
    if (std::abs(glideVelocity_.x) < kMinimumGlideSpeed && std::abs(glideVelocity_.y) < kMinimumGlideSpeed) {
        stopDecelerating();
        showIndicator(true);
    }
}

void ScrollView::setIndicatorStyle(ScrollIndicatorStyle style) {
    indicatorStyle_ = style;
    indicator_->setBackgroundColor(style == ScrollIndicatorStyle::white ? Color{1, 1, 1, 0.6} : Color{0, 0, 0, 0.5});
}

void ScrollView::flashScrollIndicators() {
    ++flashes_;
    showIndicator(true);
}

void ScrollView::showIndicator(bool fadeLater) {
    // Placed before it is shown, so it appears at the current offset. The test below looks at
    // height alone, so content that scrolls only sideways shows no indicator.
    placeIndicator();
    // Nothing to scroll: nothing to show.
    if (contentSize_.height + inset_.top + inset_.bottom <= bounds().height) {
        indicator_->setAlpha(0);
        return;
    }
    indicator_->setAlpha(1);
    if (fadeLater) {
        // The weak pointer keeps a waiting fade from prolonging the indicator's life.
        std::weak_ptr<ViewNode> weak = indicator_;
        ViewNode::animate(kIndicatorFadeSeconds, kIndicatorShowSeconds, [weak] {
            if (auto indicator = weak.lock()) indicator->setAlpha(0);
        });
    }
}

void ScrollView::setFrame(Rect frame) {
    // The base class takes the frame first, because the scroll limits are computed from bounds().
    ViewNode::setFrame(frame);
    offset_ = clamped(offset_);
    placeContent();
}

void ScrollView::layoutSubviews() {
    offset_ = clamped(offset_);
    placeContent();
}

void ScrollView::placeContent() {
    content_->setFrame(Rect{{-offset_.x, -offset_.y}, contentSize_.width, contentSize_.height});
    placeIndicator();
    // Subviews added directly to this view would otherwise cover the indicator.
    bringSubviewToFront(indicator_.get());
}

void ScrollView::placeIndicator() {
    const Rect b = bounds();
    const double total = contentSize_.height + inset_.top + inset_.bottom;
    if (total <= 0 || b.height <= 0) {
        indicator_->setFrame(Rect{{b.width - kIndicatorWidth - 1, 0}, kIndicatorWidth, 0});
        return;
    }
    const double visible = std::min(1.0, b.height / total);
    // Bounds 400 high over content 1000 high without insets give a height of 160 and a travel of
    // 240; at offset 300 of 600 the top lies at 120. The minimum height is 12, and for bounds
    // shorter than that the travel stays 0.
    const double height = std::max(kIndicatorWidth * 4, b.height * visible);
    const double travel = std::max(0.0, b.height - height);
    const double range = maximumContentOffset().y - minimumContentOffset().y;
    const double at = range > 0 ? (offset_.y - minimumContentOffset().y) / range : 0;
    indicator_->setFrame(Rect{{b.width - kIndicatorWidth - 1, travel * at}, kIndicatorWidth, height});
}

}  // namespace platform::ui
