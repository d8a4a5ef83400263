// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vertical wheel of the controller strips (pitch bend, modulation): a vertical drag moves its
// value between a minimum and a maximum, at a quarter of the speed in fine mode; a centring wheel
// springs back to the middle of its range on release. It draws a sliding thumb, one picture of an
// image sequence, or an LED bar, chosen by which sprite name the layout gives (LED bar first, then
// thumb, then image pattern). One single-touch recognizer feeds it.
//
// Main thread only.

#include <array>
#include <memory>
#include <string>

#include "ZVWidget.h"
#include "ui/gestures/GestureRecognizer.h"

class ZVMetalView;
class ZVTexturedRect;
class ZVWheelGestureRecognizer;
class ZVWheelWidget;

// The controller strip's side of a wheel.
class ZVWheelWidgetDelegate {
public:
    virtual ~ZVWheelWidgetDelegate() = default;
    // After every recognizer event (begin, move, end).
    virtual void wheelWidgetValueChanged(ZVWheelWidget& wheel) = 0;
    // After every setValue (a value from outside, and the spring-back).
    virtual void wheelWidgetAction(ZVWheelWidget& wheel) = 0;
    // When the drag ends or is cancelled, after wheelWidgetValueChanged.
    virtual void wheelWidgetReleased(ZVWheelWidget& wheel) = 0;
    // Asked on every move: true puts the drag in fine mode.
    virtual bool fineControlEnabled(ZVWheelGestureRecognizer& recognizer) = 0;
};

// Follows one touch at a time and hands every step to its wheel. It never checks which touch
// moved or lifted: any lift ends the drag.
class ZVWheelGestureRecognizer : public platform::ui::GestureRecognizer, public ZVGestureRecognizer {
public:
    std::shared_ptr<ZVWheelWidget> wheel() const { return wheel_.lock(); }
    void setWheel(const std::shared_ptr<ZVWheelWidget>& wheel) { wheel_ = wheel; }
    // The Metal view the recognizer's view shows (none when it shows no Metal view).
    std::shared_ptr<ZVMetalView> metalView() const { return metalView_.lock(); }
    void setMetalView(const std::shared_ptr<ZVMetalView>& view) { metalView_ = view; }
    const platform::ui::TouchPtr& activeTouch() const { return activeTouch_; }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void reset() override;

private:
    void touchesStopped(platform::ui::GestureState state);

    platform::ui::TouchPtr activeTouch_;
    std::weak_ptr<ZVWheelWidget> wheel_;
    std::weak_ptr<ZVMetalView> metalView_;
};

class ZVWheelWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVWheelWidget() override;

    // From a layout element ("Wheel").
    static std::shared_ptr<ZVWheelWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;
    // Creates the recognizer when there is none and attaches it to this wheel.
    void initCommons();
    // A wheel needs its layout attributes: always throws std::logic_error.
    void initWithFrame(const CGRect& frame);

    double value() override;
    // Moves the wheel to a value from outside (clamped to the range) and reports wheelWidgetAction.
    void setValue(double value) override;
    void setAlpha(float a) override;

    // Drag handling (the recognizer calls wheelGesture).
    void wheelGesture(ZVWheelGestureRecognizer& recognizer);
    bool verticalHandleTouch(CGPoint point, bool fine);
    // Places the LED bar's two halves for a ratio.
    void layoutStripForRatio(double ratio, ZVTexturedRect* top, ZVTexturedRect* bottom);
    void updateWheelImage();

    // ZVWidget.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

    // Accessors.
    CGSize thumbSize() const { return thumbSize_; }
    bool isTracking() const { return isTracking_; }
    bool fineMode() const { return fineMode_; }
    double ratioValue() const { return ratioValue_; }
    float internalRatioValue() const { return internalRatioValue_; }
    int64_t defaultValue() const { return defaultValue_; }
    void setDefaultValue(int64_t v) { defaultValue_ = v; }
    double minimumValue() const { return minimumValue_; }
    void setMinimumValue(double v) { minimumValue_ = v; }
    double maximumValue() const { return maximumValue_; }
    void setMaximumValue(double v) { maximumValue_ = v; }
    bool centerSpring() const { return centerSpring_; }
    void setCenterSpring(bool v) { centerSpring_ = v; }
    CGPoint touchPoint() const { return touchPoint_; }
    int64_t currentIdx() const { return currentIdx_; }
    bool needsUpdate() const { return needsUpdate_; }
    const std::string& thumbImageName() const { return thumbImageName_; }
    const std::string& imagePatternName() const { return imagePatternName_; }
    const std::string& ledStripImageName() const { return ledStripImageName_; }
    double ledStripTextureHeight() const { return ledStripTextureHeight_; }
    std::shared_ptr<ZVWheelWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVWheelWidgetDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<ZVWheelGestureRecognizer>& recognizer() const { return recognizer_; }
    // The drawing rectangles: moving pair, then full pair (LED mode); only the first otherwise.
    const std::shared_ptr<ZVTexturedRect>& texturedRect() const { return rects_[0]; }
    const std::shared_ptr<ZVTexturedRect>& texturedRect2() const { return rects_[1]; }
    const std::shared_ptr<ZVTexturedRect>& texturedRectb() const { return rects_[2]; }
    const std::shared_ptr<ZVTexturedRect>& texturedRect2b() const { return rects_[3]; }

private:
    enum class Mode { none, ledStrip, thumb, imageSequence };
    Mode mode() const;
    void storeRatio(float ratio);

    double minimumValue_ = 0, maximumValue_ = 0;
    int64_t defaultValue_ = 0;
    double ratioValue_ = 0;
    float internalRatioValue_ = 0;
    bool centerSpring_ = false;
    bool isTracking_ = false;
    bool fineMode_ = false;
    CGPoint touchPoint_{};
    CGSize thumbSize_{};
    std::string thumbImageName_, imagePatternName_, ledStripImageName_;
    double ledStripWidth_ = 0, ledStripTopMargin_ = 0, ledStripHeight_ = 0, ledTrackHeight_ = 0;
    double ledStripTextureHeight_ = 0;
    int64_t currentIdx_ = 0;
    bool needsUpdate_ = false;
    std::array<std::shared_ptr<ZVTexturedRect>, 4> rects_;
    std::shared_ptr<ZVWheelGestureRecognizer> recognizer_;
    std::weak_ptr<ZVWheelWidgetDelegate> delegate_;
};
