// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A view that shows a part of a larger content: the content view (put the scrolled views in it)
// stands at minus the content offset, the offset stays within the content size plus the insets,
// and a drag or the scroll wheel over the view moves it. A finger that lifts while moving lets the
// content glide on at the drag's speed, slowing each display frame and stopping at the content's
// edges; a touch on the view, a new drag or a programmatic move stops it. A thin vertical indicator
// shows where the visible part lies while the view scrolls and when it is asked to flash. Main
// thread only.

#include <cstdint>
#include <memory>

#include "ui/canvas/Image.h"
#include "ui/views/ViewNode.h"

namespace platform {
class DisplayLink;
}

namespace platform::ui {

class LongPressGestureRecognizer;
class PanGestureRecognizer;

struct ScrollInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const ScrollInsets&) const = default;
};

enum class ScrollIndicatorStyle { defaultStyle, black, white };

class ScrollView : public ViewNode {
public:
    // Seconds a flashed indicator stays before it fades, and the fade.
    static constexpr double kIndicatorShowSeconds = 0.8, kIndicatorFadeSeconds = 0.3;
    static constexpr double kIndicatorWidth = 3;
    // The glide keeps this share of its speed per millisecond, and ends below kMinimumGlideSpeed
    // (points per second) on both axes.
    static constexpr double kDecelerationRate = 0.998;
    static constexpr double kMinimumGlideSpeed = 10;

    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    const std::shared_ptr<ViewNode>& contentView() const { return content_; }

    Size contentSize() const { return contentSize_; }
    // Negative or non-finite sides count as 0; the offset is clamped again.
    void setContentSize(Size size);
    ScrollInsets contentInset() const { return inset_; }
    void setContentInset(ScrollInsets inset);

    Point contentOffset() const { return offset_; }
    // Clamped to (-left inset, -top inset) .. (content + insets - bounds); animated moves the
    // content view over a short animation (the offset itself changes at once). Stops a glide.
    void setContentOffset(Point offset, bool animated = false);
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    ScrollIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollIndicatorStyle style);
    // Shows the indicator for a moment (only when there is something to scroll).
    void flashScrollIndicators();
    uint64_t flashCount() const { return flashes_; }
    const std::shared_ptr<ViewNode>& verticalIndicator() const { return indicator_; }

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    // Whether the content is gliding after a drag, and at what speed (content points per second).
    bool isDecelerating() const { return glideLink_ != nullptr; }
    Point decelerationVelocity() const { return glideVelocity_; }
    void stopDecelerating();

    void setFrame(Rect frame) override;
    void layoutSubviews() override;

private:
    Point clamped(Point offset) const;
    void placeContent();
    void placeIndicator();
    void showIndicator(bool fadeLater);
    void moveContent(Point offset);
    void startDecelerating(Point velocity);
    void glideFrame(double timestamp, double frameDuration);

    std::shared_ptr<ViewNode> content_;
    std::shared_ptr<ViewNode> indicator_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<LongPressGestureRecognizer> touchDown_;
    std::shared_ptr<DisplayLink> glideLink_;
    Point glideVelocity_;
    double glideLastFrame_ = -1;
    Size contentSize_;
    ScrollInsets inset_;
    Point offset_;
    Point panStartOffset_;
    ScrollIndicatorStyle indicatorStyle_ = ScrollIndicatorStyle::defaultStyle;
    uint64_t flashes_ = 0;
};

}  // namespace platform::ui
