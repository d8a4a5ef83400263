// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI-learn badge of a knob, switch or button group: the controller number that moves the
// control's engine parameter ("--" when none) and a "14-bit" mark, drawn over the control while
// the screen is in MIDI-learn mode. A tap makes the control's parameter the learn target; a
// double tap opens the "MIDI CC Assignment" alert. The badge polls the engine every frame, so it
// also shows assignments made by learning or by loading a controller map.
//
// Its control creates it from its own attributes and calls configure(renderer, control) from its
// own configure pass; the badge then lives in the control's MIDI-learn panel. Texture form:
// plate, 14-bit mark and up to three digit sprites. Vector form (a `vectorStyle` attribute):
// one plate quad for the widget pipeline, which draws nothing without a vector-style provider.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ZVBufferPools.h"
#include "ZVWidget.h"

namespace platform::ui {
class AlertController;
class GestureRecognizer;
}  // namespace platform::ui
class ZVControlEngine;
class ZVEngineFacade;
class ZVTexturedRect;
class ZVTextWidget;

class ZVMidiLearnWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVMidiLearnWidget() override;

    // None when the attributes set `midiLearnDisabled`, or for the vector form on a renderer
    // without a device.
    static std::shared_ptr<ZVMidiLearnWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                     const std::shared_ptr<ZVWidget>& control, WipRef wip);
    // A badge belongs to a control; the plain widget initialiser is refused (std::logic_error).
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Moves the badge into the control's MIDI-learn panel, when the screen has one.
    void configure(ZVMetalViewRenderer* renderer, ZVWidget& control);
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void setZPosition(float z) override;
    void setAlpha(float a) override;

    bool active() const { return active_; }
    void setActive(bool active);
    double midiLearnOffsetX() const { return midiLearnOffsetX_; }
    double midiLearnOffsetY() const { return midiLearnOffsetY_; }
    double midiLearnSizeRatio() const { return midiLearnSizeRatio_; }
    bool midiLearnCenterX() const { return midiLearnCenterX_; }
    bool isVector() const { return isVector_; }
    std::shared_ptr<ZVTextWidget> label() const { return label_.lock(); }
    std::shared_ptr<ZVTextWidget> label14bit() const { return label14bit_.lock(); }
    std::shared_ptr<ZVWidget> controlledWidget() const { return controlledWidget_.lock(); }

    void tapGesture(platform::ui::GestureRecognizer* recognizer);
    // Builds and presents the assignment alert; returns it (none without engine or screen).
    std::shared_ptr<platform::ui::AlertController> doubleTapGesture(platform::ui::GestureRecognizer* recognizer);
    void deactivateWidgetForMapping();

    void createTexturedRectsForAssignment(const std::string& text, ZVMetalViewRenderer* renderer);
    const std::string& lastAssignment() const { return lastAssignment_; }
    int64_t lastCC() const { return lastCC_; }
    const std::shared_ptr<ZVTexturedRect>& texturedRectArea() const { return texturedRectArea_; }
    const std::shared_ptr<ZVTexturedRect>& texturedRect14bit() const { return texturedRect14bit_; }
    const std::array<std::shared_ptr<ZVTexturedRect>, 3>& texturedRectsAssignment() const { return digits_; }

    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void refreshBuffers() override { refreshBuffer_ = {true, true}; }
    void updateBuffers(uint64_t frameIndex);

    // The number a text field holds for the alert: its leading decimal integer, or none when the
    // text has no leading digits (an empty or non-numeric field changes nothing).
    static std::optional<long long> fieldNumber(const std::string& text);

private:
    int parameterIndex() const;
    // The facade when there is one and it is activated.
    ZVEngineFacade* liveFacade() const;
    ZVControlEngine* controlEngine() const;
    void assign(const std::string& fieldText, std::optional<bool> make14bit);

    std::weak_ptr<ZVWidget> controlledWidget_;
    double midiLearnOffsetX_ = 0, midiLearnOffsetY_ = 0, midiLearnSizeRatio_ = 0;
    bool midiLearnCenterX_ = false;
    bool active_ = false;
    bool laying_ = false;
    int64_t lastCC_ = -1;
    std::string lastAssignment_;
    bool hasAssignment_ = false;
    std::shared_ptr<ZVTexturedRect> texturedRectArea_, texturedRect14bit_;
    std::array<std::shared_ptr<ZVTexturedRect>, 3> digits_;
    bool isVector_ = false;
    std::weak_ptr<ZVTextWidget> label_, label14bit_;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_, uniforms_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> shaderBuffer_;
    std::array<bool, 2> refreshBuffer_{false, false};
};
