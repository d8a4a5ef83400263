#include "ui/views/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "ui/gestures/PanGestureRecognizer.h"

namespace platform::ui {

namespace {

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
                panStartOffset_ = offset_;
                showIndicator(false);
                break;
            case GestureState::changed: {
                const Point t = pan.translationInView(this);
                setContentOffset(Point{panStartOffset_.x - t.x, panStartOffset_.y - t.y});
                break;
            }
            case GestureState::ended:
            case GestureState::cancelled:
                showIndicator(true);
                break;
            default:
                break;
        }
    });
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() = default;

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
    return Point{std::max(low.x, contentSize_.width + inset_.right - b.width),
                 std::max(low.y, contentSize_.height + inset_.bottom - b.height)};
}

Point ScrollView::clamped(Point offset) const {
    const Point low = minimumContentOffset(), high = maximumContentOffset();
    return Point{std::clamp(finiteOrZero(offset.x), low.x, high.x), std::clamp(finiteOrZero(offset.y), low.y, high.y)};
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    offset_ = clamped(offset);
    if (animated) {
        ViewNode::animate(0.3, [this] { placeContent(); });
    } else {
        placeContent();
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
    placeIndicator();
    // Nothing to scroll: nothing to show.
    if (contentSize_.height + inset_.top + inset_.bottom <= bounds().height) {
        indicator_->setAlpha(0);
        return;
    }
    indicator_->setAlpha(1);
    if (fadeLater) {
        std::weak_ptr<ViewNode> weak = indicator_;
        ViewNode::animate(kIndicatorFadeSeconds, kIndicatorShowSeconds, [weak] {
            if (auto indicator = weak.lock()) indicator->setAlpha(0);
        });
    }
}

void ScrollView::setFrame(Rect frame) {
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
    const double height = std::max(kIndicatorWidth * 4, b.height * visible);
    const double travel = std::max(0.0, b.height - height);
    const double range = maximumContentOffset().y - minimumContentOffset().y;
    const double at = range > 0 ? (offset_.y - minimumContentOffset().y) / range : 0;
    indicator_->setFrame(Rect{{b.width - kIndicatorWidth - 1, travel * at}, kIndicatorWidth, height});
}

}  // namespace platform::ui
