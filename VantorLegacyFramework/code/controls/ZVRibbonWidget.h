// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The horizontal ribbon controller of the ribbon strip: its value follows the horizontal position
// of the rightmost finger on it. The first finger presses it down by 2 points and the last one
// lifting raises it again, then sets it back to 0 when the engine's "ribbon 1 returns to zero"
// setting is on. It draws nothing of its own: its children are its look and move with it.
//
// Main thread only.

#include <memory>
#include <vector>

#include "ZVWidget.h"
#include "ui/gestures/GestureRecognizer.h"

class ZVMetalView;
class ZVRibbonWidget;

class ZVRibbonDelegate {
public:
    virtual ~ZVRibbonDelegate() = default;
    virtual void ribbonValueChanged(ZVRibbonWidget& ribbon) = 0;
};

// Follows every finger that lands on its ribbon, rightmost first. It never recognizes a gesture;
// it resets itself when the last followed finger is gone.
class ZVRibbonGestureRecognizer : public platform::ui::GestureRecognizer, public ZVGestureRecognizer {
public:
    explicit ZVRibbonGestureRecognizer(std::weak_ptr<ZVWidgetIntegrationProtocol> wip);

    bool hasActiveTouches() const { return !touchArray_.empty(); }
    // Forgets the followed fingers.
    void reset() override;
    // Orders the followed fingers by x, rightmost first.
    void sort();

    std::shared_ptr<ZVRibbonWidget> ribbon() const { return ribbon_.lock(); }
    void setRibbon(const std::shared_ptr<ZVRibbonWidget>& ribbon) { ribbon_ = ribbon; }
    // The Metal view the recognizer's view shows; its content coordinates are the ribbon's. Without
    // one the view's coordinates are the content coordinates.
    std::shared_ptr<ZVMetalView> metalView() const { return metalView_.lock(); }
    void setMetalView(const std::shared_ptr<ZVMetalView>& view) { metalView_ = view; }
    const platform::ui::TouchSet& touchArray() const { return touchArray_; }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;

private:
    void touchesStopped(const platform::ui::TouchSet& touches);
    void updateFromLeadTouch(ZVRibbonWidget& ribbon);
    CGPoint viewLocation(const platform::ui::Touch& touch) const;

    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    platform::ui::TouchSet touchArray_;
    std::weak_ptr<ZVRibbonWidget> ribbon_;
    std::weak_ptr<ZVMetalView> metalView_;
};

class ZVRibbonWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVRibbonWidget() override;

    // From a layout element ("Ribbon").
    static std::shared_ptr<ZVRibbonWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    double value() override;
    // Engine to screen: no delegate call follows; `scale` is not applied.
    void setValue(double value) override;
    // A new bound keeps the current value cut to a whole number.
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    // Stored clamped to the range; the ribbon does not move.
    void setDefaultValue(double v);
    // The ratio for a point in the recognizer's view.
    double valueWithPoint(CGPoint point);
    // Pressed (down) or released: moves the ribbon and its children by 2 points.
    void upDown(bool down);
    // Makes this ribbon the recognizer's, with no finger followed.
    void setActive();
    bool hasActiveTouches() const { return recognizer_ && recognizer_->hasActiveTouches(); }

    double ratioValue() const { return ratioValue_; }
    void setRatioValue(double r) { ratioValue_ = r; }
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    double defaultValue() const { return defaultValue_; }
    double minimumValue() const { return minimumValue_; }
    double maximumValue() const { return maximumValue_; }
    std::shared_ptr<ZVRibbonDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVRibbonDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<ZVRibbonGestureRecognizer>& ribbonWidgetRibbonGesture() const { return recognizer_; }

private:
    void keepWholeValue(double previousValue);

    double minimumValue_ = 0, maximumValue_ = 1, defaultValue_ = 0, scale_ = 1;
    double ratioValue_ = 0;
    std::shared_ptr<ZVRibbonGestureRecognizer> recognizer_;
    std::weak_ptr<ZVRibbonDelegate> delegate_;
};
