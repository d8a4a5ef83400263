// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A horizontal slider: a thumb sprite that runs along the widget's width and stands for a value
// between a minimum and a maximum. Engine values arrive through setValue (no report); drags
// forwarded by the owner's pan recognizer move the thumb, record one undo step per change event
// and report to the delegate.
//
// Main thread only.

#include <memory>
#include <string>

#include "ZVWidget.h"

namespace platform::ui {
class PanGestureRecognizer;
}
class ZVTexturedRect;
class ZVSliderWidget;

class ZVSliderWidgetDelegate {
public:
    virtual ~ZVSliderWidgetDelegate() = default;
    virtual void sliderWidgetValueChanged(ZVSliderWidget& slider) = 0;
};

class ZVSliderWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVSliderWidget() override;

    // From a layout element ("Slider").
    static std::shared_ptr<ZVSliderWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // Sliders exist only from a layout: always throws std::logic_error.
    static std::shared_ptr<ZVSliderWidget> createWithFrame(const CGRect& frame, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // minimum + ratio x (maximum - minimum).
    double value() override;
    double normalizedValue() override { return ratioValue_; }
    // Engine to slider: moves the thumb, reports nothing.
    void setValue(double v) override;
    // Moves the thumb and reports.
    void setRatioValue(double ratio);
    // The undo target: records its own reverse, then moves the thumb (unclamped) and reports.
    void internalSetRatioValue(float ratio);
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    void setDefaultValue(double v);
    // Places the thumb from the current position.
    void updateSliderImage();
    // A drag change from the owner's pan recognizer; true when it moved the thumb.
    bool panGesture(platform::ui::PanGestureRecognizer& recognizer);

    // ZVWidget.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void setAlpha(float a) override;

    double ratioValue() const { return ratioValue_; }
    double minimumValue() const { return minimumValue_; }
    double maximumValue() const { return maximumValue_; }
    double defaultValue() const { return defaultValue_; }
    CGSize thumbSize() const { return thumbSize_; }
    const std::string& thumbImageName() const { return thumbImageName_; }
    const std::shared_ptr<ZVTexturedRect>& texturedRect() const { return texturedRect_; }
    std::shared_ptr<ZVSliderWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVSliderWidgetDelegate>& d) { delegate_ = d; }

private:
    void report();
    // Records a step that puts the thumb back to `ratio`.
    void registerUndo(float ratio, bool named);
    // Position of `v` in the current bounds, clamped; 0 for equal bounds.
    double ratioForValue(double v) const;
    void boundsChanged(double previousValue);

    double ratioValue_ = 0;
    double minimumValue_ = 0, maximumValue_ = 1, defaultValue_ = 0;
    CGSize thumbSize_{0, 0};
    std::string thumbImageName_;
    std::shared_ptr<ZVTexturedRect> texturedRect_;
    std::weak_ptr<ZVSliderWidgetDelegate> delegate_;
};
