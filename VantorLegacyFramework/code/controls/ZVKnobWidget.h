// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rotary control of the modular panel. The layout element "Knob" makes one; the screen
// registers it under its engine parameter (tag, range, default, step count) and becomes its
// delegate. The knob turns drags forwarded by the screen into a position 0..1 (linear, circular
// or fine), reports each gesture phase to the delegate, records undo steps, answers tooltips, and
// draws one sprite of a numbered sequence (image form) or a face for the knob pipeline (vector
// form, which draws nothing without a vector-style provider). It owns its MIDI-learn badge.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZVBufferPools.h"
#include "ZVValueChangeType.h"
#include "ZVWidget.h"

namespace platform::ui {
class GestureRecognizer;
}
class ZVButtonGlowWidget;
class ZVTextWidget;
class ZVMidiLearnWidget;
class ZVTexturedRect;
class ZVKnobWidget;

class ZVKnobWidgetDelegate {
public:
    virtual ~ZVKnobWidgetDelegate() = default;
    virtual void knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) = 0;
    // After every programmatic position change; the knob ignores the answer.
    virtual bool knobWidgetAction(ZVKnobWidget& knob) = 0;
    // Whether this movement of the recognizer is in fine control.
    virtual bool fineControlEnabled(platform::ui::GestureRecognizer& recognizer) = 0;
    virtual void knobWidgetTapped(ZVKnobWidget& knob) = 0;
    // Optional: a double tap while the engine resets to the preset's values.
    virtual bool respondsToKnobWidgetDoubleTapped() const { return false; }
    virtual void knobWidgetDoubleTapped(ZVKnobWidget&) {}
};

class ZVKnobWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVKnobWidget() override;

    // A knob from its layout attributes; none for the vector form on a renderer without a device.
    static std::shared_ptr<ZVKnobWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Value model.
    void setValue(double v) override;
    double value() override;
    double normalizedValue() override;
    void setNewRatioValue(double ratio);
    double ratioValue() const { return ratioValue_; }
    float internalRatioValue() const { return internalRatioValue_; }
    double minimumValue() const { return minimumValue_; }
    double maximumValue() const { return maximumValue_; }
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    double defaultValue() const { return defaultValue_; }
    void setDefaultValue(double v);
    int64_t stepsCount() const { return stepsCount_; }
    void setStepsCount(int64_t n);
    bool biDirectional() const { return biDirectional_; }
    double modulationValue() const { return modulationValue_; }
    void setModulationValue(double v) { modulationValue_ = v; }
    double modulationRange() const { return modulationRange_; }
    void setModulationRange(double v) { modulationRange_ = v; }
    bool centerSpring() const { return centerSpring_; }
    void setCenterSpring(bool v) { centerSpring_ = v; }
    void resetToDefaultValue();
    void resetToValue(double x);
    // The undo and redo target: moves to x, reports instant, registers the way back.
    void internalSetValue(float x);

    // Gestures forwarded by the screen.
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    void doubleTapGesture(platform::ui::GestureRecognizer& recognizer);
    bool panGesture(platform::ui::GestureRecognizer& recognizer);
    // One drag step to p (metal-view points).
    bool crossHandleTouch(CGPoint p, bool fine);
    bool isTracking() const { return isTracking_; }
    void setIsTracking(bool v) { isTracking_ = v; }
    bool fineMode() const { return fineMode_; }
    CGPoint touchPoint() const { return touchPoint_; }
    float panGestureStartValue() const { return panGestureStartValue_; }

    void showMidiLearn();
    void hideMidiLearn();
    void setHidden(bool h) override;
    void setAlpha(float a) override;
    void setLocked(bool v) override;
    const std::shared_ptr<ZVMidiLearnWidget>& midiLearn() const { return midiLearn_; }

    // Tooltips.
    void setTooltipTexts(const std::string& texts);
    void setValidFrames(const std::string& frames);
    const std::vector<std::string>& tooltipTextsArray() const { return tooltipTextsArray_; }
    const std::vector<int64_t>& validFramesArray() const { return validFramesArray_; }
    std::string tooltipLegend() override;
    std::string tooltipValue() override;
    void setTooltipOverride(const std::string& s) { tooltipOverride_ = s; }
    void setTooltipTransfer(const std::string& s) { tooltipTransfer_ = s; }
    void setTooltipRange(double minimum, double maximum, int64_t digits) {
        tooltipMinimumValue_ = minimum, tooltipMaximumValue_ = maximum, tooltipDigits_ = digits;
    }
    const std::string& tooltipUnit() const { return tooltipUnit_; }
    // The built-in value scales: (position, display value) pairs, piecewise linear.
    static const std::vector<std::pair<double, double>>& frequencyModuleK63Table();
    static const std::vector<std::pair<double, double>>& timeModuleK51Table();
    static const std::array<int, 7>& syncValues();
    static double transfer(const std::vector<std::pair<double, double>>& table, double v);
    // The undo step's name.
    std::string undoActionName();

    // Sprites.
    const std::string& imagePatternName() const { return imagePatternName_; }
    uint64_t centerImageIndex() const { return centerImageIndex_; }
    uint64_t maximumImageIndex() const { return maximumImageIndex_; }
    double minimumImageAngle() const { return minimumImageAngle_; }
    double maximumImageAngle() const { return maximumImageAngle_; }
    uint64_t currentIdx() const { return currentIdx_; }
    uint64_t framesCount() const { return framesCount_; }
    void setFramesCount(uint64_t n) { framesCount_ = n; }
    uint64_t currentFrame();
    // The sprite index for the current position (wrapped into the sequence).
    int64_t imageIndexForRatio() const;
    void updateKnobImage();
    bool needsUpdate() const { return needsUpdate_; }
    const std::shared_ptr<ZVTexturedRect>& texturedRect() const { return texturedRect_; }
    bool isVector() const { return isVector_; }

    void setDelegate(std::weak_ptr<ZVKnobWidgetDelegate> d) { delegate_ = std::move(d); }
    // Seconds on the host clock; the fine-control windows use it.
    static double now();

    // Rendering.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void refreshBuffers() override { refreshBuffer_ = {true, true}; }
    void updateBuffers(uint64_t frameIndex);
    const std::shared_ptr<ZVPooledMTLBuffer>& vertexEntry() const { return buffer_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniformsEntry() const { return uniforms_; }

private:
    void report(ZVValueChangeType type);
    void notifyAction();
    void quantise();
    void registerUndo(float value);
    void computeBiDirectional();
    float engineValueForName();
    double range() const { return maximumValue_ - minimumValue_; }

    double ratioValue_ = 0;
    float internalRatioValue_ = 0;
    double defaultValue_ = 0;
    double minimumValue_ = 0, maximumValue_ = 1;
    int64_t stepsCount_ = 0;
    double modulationValue_ = 0, modulationRange_ = 0;
    bool centerSpring_ = false;
    CGPoint touchPoint_{};
    bool isTracking_ = false;
    bool fineMode_ = false;
    float panGestureStartValue_ = 0;
    double fineCircularLastDiff_ = 0, fineLinearLastDelta_ = 0;
    double fineCircularLastDate_ = 0, fineLinearLastDate_ = 0;
    bool needsUpdate_ = true;
    std::string imagePatternName_;
    uint64_t centerImageIndex_ = 0;
    uint64_t maximumImageIndex_ = 255;
    double minimumImageAngle_ = -180, maximumImageAngle_ = 180;
    uint64_t currentIdx_ = 0;
    std::shared_ptr<ZVTexturedRect> texturedRect_;
    uint64_t framesCount_ = 0;
    std::string validFrames_;
    std::vector<int64_t> validFramesArray_;
    std::string tooltipLegend_;
    bool hasTooltipLegend_ = false;
    double tooltipMinimumValue_ = 0, tooltipMaximumValue_ = 1;
    int64_t tooltipDigits_ = 2;
    std::string tooltipTexts_;
    std::vector<std::string> tooltipTextsArray_;
    std::string tooltipTransfer_, tooltipUnit_, tooltipOverride_;
    bool isVector_ = false;
    std::string vectorStyle_;
    bool biDirectional_ = false;
    std::string labelText_;
    std::weak_ptr<ZVTextWidget> label_;
    std::weak_ptr<ZVButtonGlowWidget> glow_;
    std::shared_ptr<ZVMidiLearnWidget> midiLearn_;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_, uniforms_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> shaderBuffer_;
    std::array<bool, 2> refreshBuffer_{false, false};
    std::array<float, 2> prevValue_{0, 0}, prevMod_{0, 0}, prevModRange_{0, 0};
    std::weak_ptr<ZVKnobWidgetDelegate> delegate_;
};
