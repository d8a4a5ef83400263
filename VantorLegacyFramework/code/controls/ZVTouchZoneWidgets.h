// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The invisible touch zones of the controller strips. A pan zone turns a drag into movement steps;
// a tap zone reports touch-down and touch-up, from a tap or a long press. Neither owns a
// recognizer or draws: the hosting screen forwards its pan, tap and long-press recognizers to the
// zone under the touch.
//
// Main thread only.

#include <memory>

#include "ZVWidget.h"

namespace platform::ui {
class GestureRecognizer;
class PanGestureRecognizer;
}  // namespace platform::ui
class ZVPanWidget;
class ZVTapWidget;

class ZVPanWidgetDelegate {
public:
    virtual ~ZVPanWidgetDelegate() = default;
    // The drag began or moved; the step is the zone's value().
    virtual void panWidgetChanged(ZVPanWidget& zone) = 0;
    // The drag ended, was cancelled or failed.
    virtual void panWidgetEnded(ZVPanWidget& zone) = 0;
};

class ZVTapWidgetDelegate {
public:
    virtual ~ZVTapWidgetDelegate() = default;
    virtual void tapWidgetDown(ZVTapWidget& zone) = 0;
    virtual void tapWidgetUp(ZVTapWidget& zone) = 0;
};

// Layout element "PanZone".
class ZVPanWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVPanWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);

    // Always true: the zone takes every pan forwarded to it.
    bool panGesture(platform::ui::PanGestureRecognizer& recognizer);
    // The movement since the previous report; (0, 0) when a drag begins.
    CGPoint panValue() const { return value_; }
    CGPoint touchPoint() const { return touchPoint_; }
    std::shared_ptr<ZVPanWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVPanWidgetDelegate>& d) { delegate_ = d; }

private:
    CGPoint touchPoint_{};
    CGPoint value_{};
    std::weak_ptr<ZVPanWidgetDelegate> delegate_;
};

// Layout element "TapZone".
class ZVTapWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVTapWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);

    // Ignored while a long press on the zone is active.
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    // Begin and end of a long press.
    void longPressGestureDown(platform::ui::GestureRecognizer& recognizer);
    bool longPressActive() const { return longPressActive_; }
    std::shared_ptr<ZVTapWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVTapWidgetDelegate>& d) { delegate_ = d; }

private:
    bool longPressActive_ = false;
    std::weak_ptr<ZVTapWidgetDelegate> delegate_;
};
