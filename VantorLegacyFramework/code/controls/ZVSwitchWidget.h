// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The multi-position switch and push button of the panels (layout element `Switch`): toggle
// switches, selector switches with several positions and momentary buttons. Its n positions
// (one per `imageValues` entry) are spread evenly over the ratio 0..1. Taps walk the positions
// like a pendulum, a swipe moves one position, a long press holds a momentary switch on; every
// change is reported to the delegate, which sets the engine parameter. It draws one sprite per
// position, or a vector face with a label, a second label shown only when on, an icon and a glow
// or shadow.
//
// Main thread only. Each frame index has its own uniform entry and shader buffer, so the frame
// the GPU reads is never the one being written.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZVBufferPools.h"
#include "ZVWidget.h"
#include "ui/gestures/GestureRecognizer.h"

namespace platform {
class UndoManager;
}
namespace platform::ui {
class PanGestureRecognizer;
}
class Vizer;
class ZVButtonGlowWidget;
class ZVScrollWidget;
class ZVSwitchWidget;
class ZVTextWidget;
class ZVTexturedRect;
class ZVVertexPathWidget;

// Observer of a switch (the main screen, a controller strip). Both calls are required.
class ZVSwitchWidgetDelegate {
public:
    virtual ~ZVSwitchWidgetDelegate() = default;
    // After every change made by a gesture, by undo or redo, or by setRatioValue.
    virtual void switchWidgetValueChanged(ZVSwitchWidget& sw) = 0;
    // After a change made by setValue (a value pushed by the engine); the switch ignores the answer.
    virtual bool switchWidgetAction(ZVSwitchWidget& sw) = 0;
};

// How a switch makes and attaches its MIDI-learn badge. The badge class lives with the knob; it
// plugs in here (by default; tests may install others). Without hooks the switch has no badge (as with `midiLearnDisabled`).
struct ZVSwitchMidiLearnHooks {
    // The badge for a control made from the control's attributes; none when the control gets none.
    std::function<std::shared_ptr<ZVWidget>(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                            const std::shared_ptr<ZVWidget>& control, std::weak_ptr<ZVWidgetIntegrationProtocol> wip)>
        create;
    // Attaches the badge to the control's MIDI-learn panel (from the control's configure).
    std::function<void(ZVWidget& badge, ZVMetalViewRenderer* renderer, const std::shared_ptr<ZVWidget>& control)> configure;
};

class ZVSwitchWidget : public ZVWidget {
public:
    explicit ZVSwitchWidget(WipRef wip = {});
    ~ZVSwitchWidget() override;

    // From a `Switch` element's attributes; none for a vector switch on a renderer without device.
    static std::shared_ptr<ZVSwitchWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // The layout element factory.
    static std::shared_ptr<ZVWidget> createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // Switches exist only from layouts: throws std::logic_error
    // "You can't use this init method with the class ZVSwitchWidget".
    static std::shared_ptr<ZVSwitchWidget> createWithFrame(const CGRect& frame, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    static void setMidiLearnHooks(ZVSwitchMidiLearnHooks hooks);
    // The MIDI-learn badge every switch gets unless tests install others.
    static ZVSwitchMidiLearnHooks defaultMidiLearnHooks();

    // Value model. value = minimum + ratio x (maximum - minimum).
    double ratioValue() const { return ratioValue_; }
    float internalRatioValue() const { return internalRatioValue_; }
    bool direction() const { return direction_; }
    double value() override;
    double normalizedValue() override;
    // A value in value units (from the engine): no rounding to a position; switchWidgetAction.
    void setValue(double v) override;
    // A ratio, clamped into 0..1; switchWidgetValueChanged.
    void setRatioValue(double ratio);
    double minimumValue() const { return minimumValue_; }
    double maximumValue() const { return maximumValue_; }
    double defaultValue() const { return defaultValue_; }
    // A new bound keeps the current value (clamped into the new range).
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    void setDefaultValue(double v);
    // Number of positions (entries of `imageValues`); fewer than two is one fixed position.
    size_t positions() const { return valueArray_.size(); }
    const std::vector<std::string>& valueArray() const { return valueArray_; }

    // Flags.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool temporary() const { return temporary_; }
    void setTemporary(bool v) { temporary_ = v; }
    bool stateful() const { return stateful_; }
    void setStateful(bool v) { stateful_ = v; }
    bool swipe() const { return swipe_; }
    void setSwipe(bool v) { swipe_ = v; }
    bool panGestureStarted() const { return panGestureStarted_; }
    bool needsUpdate() const { return needsUpdate_; }

    // Gestures forwarded by the owner.
    void tapGesture();
    // True when the pan was used (it moved the switch, or went to the scroll view).
    bool panGesture(const platform::ui::PanGestureRecognizer& gesture);
    // The same with the gesture's facts: state, translation in the Metal view, and location and
    // velocity there (for a scroll view that takes the pan).
    bool panGesture(platform::ui::GestureState state, CGPoint translation, CGPoint location = {}, CGPoint velocity = {});
    bool isPanGesturePossible() override;
    void longPressGestureDown();
    void longPressGestureUp();
    void longPressGestureCancelled();
    // Back to the default position as a gesture moves the switch (report, undo step); a momentary
    // or disabled switch, or one already there, is left alone.
    void resetToDefaultValue();
    // The common ending of every gesture change: report, undo step, momentary return.
    void ratioUpdatedFromGesture(float oldRatio, bool oldDirection);
    // The undo and redo target.
    void internalSetRatioValue(float ratio, bool direction);

    // Delegates.
    void setDelegate(std::weak_ptr<ZVSwitchWidgetDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ZVSwitchWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setScrollDelegate(const std::shared_ptr<ZVScrollWidget>& s) { scrollDelegate_ = s; }
    std::shared_ptr<ZVScrollWidget> scrollDelegate() const { return scrollDelegate_.lock(); }

    // Labels, icon, glow, badge.
    void setText(const std::string& text);
    std::string getText() const;
    void toggleLabel();
    std::shared_ptr<ZVTextWidget> label() const { return label_.lock(); }
    std::shared_ptr<ZVTextWidget> toggleOnLabel() const { return toggleOnLabel_.lock(); }
    const std::shared_ptr<ZVVertexPathWidget>& icon() const { return icon_; }
    std::shared_ptr<ZVButtonGlowWidget> glow() const { return glow_.lock(); }
    const std::shared_ptr<ZVWidget>& midiLearn() const { return midiLearn_; }
    void showMidiLearn();
    void hideMidiLearn();
    const std::string& textStyle() const { return textStyle_; }
    const std::string& textStyleOn() const { return textStyleOn_; }
    const std::string& textStyleDisabled() const { return textStyleDisabled_; }
    double iconWidth() const { return iconWidth_; }
    double iconHeight() const { return iconHeight_; }

    // Expansion.
    bool expanded() const { return expanded_; }
    double expandWidth() const { return expandWidth_; }
    void setExpanded(bool expanded) { setExpanded(expanded, 0); }
    void setExpanded(bool expanded, double superDisplacedWidth);

    // Tooltips.
    const std::string& tooltipTexts() const { return tooltipTexts_; }
    void setTooltipTexts(const std::string& texts);
    const std::vector<std::string>& tooltipTextsArray() const { return tooltipTextsArray_; }
    std::string tooltipLegend() override;
    std::string tooltipValue() override;

    // Drawing.
    bool isVector() const { return isVector_; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    void setVectorStyle(const std::string& style);
    const std::string& vectorStyleDisabled() const { return vectorStyleDisabled_; }
    const std::string& imagePatternName() const { return imagePatternName_; }
    void setImagePatternName(const std::string& p) { imagePatternName_ = p, hasImagePattern_ = true; }
    uint64_t currentIdx() const { return currentIdx_; }
    const std::shared_ptr<ZVTexturedRect>& texturedRect() const { return texturedRect_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& vertexEntry() const { return buffer_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniformsEntry() const { return uniforms_; }
    bool needsRefresh(uint64_t frameIndex) const { return frameIndex < 2 && refreshBuffer_[frameIndex]; }
    void updateSwitchImage();
    void updateBuffers(uint64_t frameIndex);

    // ZVWidget.
    void setAlpha(float a) override;
    void setLocked(bool v) override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void refreshBuffers() override;

private:
    void reportChanged();
    void registerUndo(float ratio, bool direction);
    void applyLocation();
    double step() const;
    // The ratio of a value under the current range, clamped into 0..1; 0 for an empty range.
    double ratioOfValue(double v) const;

    double ratioValue_ = 0;
    float internalRatioValue_ = 0;
    bool direction_ = false;
    double defaultValue_ = 0, minimumValue_ = 0, maximumValue_ = 1;
    std::vector<std::string> valueArray_;
    std::string imagePatternName_;
    bool hasImagePattern_ = false;
    uint64_t currentIdx_ = 0;
    std::shared_ptr<ZVTexturedRect> texturedRect_;
    bool needsUpdate_ = true;
    bool enabled_ = true;
    bool temporary_ = false;
    bool stateful_ = true;
    bool swipe_ = false;
    bool panGestureStarted_ = false;
    bool expanded_ = false;
    double expandWidth_ = 0, superDisplacedWidth_ = 0;
    double startX_ = 0;
    bool startXSet_ = false;
    bool move_ = false;
    double iconWidth_ = 0, iconHeight_ = 0;
    std::string tooltipLegend_;
    std::string tooltipTexts_;
    std::vector<std::string> tooltipTextsArray_;
    bool isVector_ = false;
    std::string vectorStyle_, vectorStyleDisabled_;
    std::string textStyle_, textStyleOn_, textStyleDisabled_, toggleOnTextStyle_;
    std::weak_ptr<ZVTextWidget> label_, toggleOnLabel_;
    std::shared_ptr<ZVVertexPathWidget> icon_;
    std::weak_ptr<ZVButtonGlowWidget> glow_;
    std::shared_ptr<ZVWidget> midiLearn_;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_, uniforms_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> shaderBuffer_;
    std::array<bool, 2> refreshBuffer_{false, false};
    std::array<float, 2> prevValue_{0, 0};
    std::weak_ptr<ZVSwitchWidgetDelegate> delegate_;
    std::weak_ptr<ZVScrollWidget> scrollDelegate_;
};

// The main screen's answer to a switch over the engine facade: a change sets the parameter at
// the switch's tag as a one-shot change (touched, changed and released at once for the host) and
// sends the switch's controller. attach() registers a switch with the engine the way the shell's
// widget map does: tag, range and default from the parameter of the switch's name, then the
// parameter's current value. The facade is borrowed; it outlives the delegate.
class ZVSwitchEngineDelegate : public ZVSwitchWidgetDelegate {
public:
    explicit ZVSwitchEngineDelegate(Vizer* vizer) : vizer_(vizer) {}
    // False when the engine has no parameter of that name (the switch is left as it was).
    bool attach(ZVSwitchWidget& sw, const std::string& parameterName);
    void switchWidgetValueChanged(ZVSwitchWidget& sw) override;
    bool switchWidgetAction(ZVSwitchWidget& sw) override;

private:
    Vizer* vizer_;
};
