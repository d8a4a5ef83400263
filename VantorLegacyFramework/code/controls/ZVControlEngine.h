// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the panel controls (knobs, switches, MIDI-learn badges) ask of the engine and of the
// screen beyond ZVEngineFacade and ZVWidgetIntegrationProtocol. A facade or screen that also
// implements these interfaces offers them; the controls find them with `of` and do without
// them otherwise. ZVVizerControlFacade answers over a real Vizer; tests answer with fakes.

#include <memory>
#include <string>

#include "ZVEngineFacade.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace platform {
class UndoManager;
namespace ui {
class AlertController;
}
}  // namespace platform
class ZVMidiLearnWidget;
class ZVWidget;

class ZVControlEngine {
public:
    virtual ~ZVControlEngine() = default;
    // Controller learning and assignment, by parameter index.
    virtual void selectParamForMapping(int index) = 0;
    // A controller outside 0..119 removes the assignment.
    virtual void setMappingForParam(int index, int cc) = 0;
    virtual void setParamMapping14bit(int index, bool on) = 0;
    // Parameters by name.
    virtual bool hasParameter(const std::string& name) = 0;
    // 0 for an unknown name.
    virtual float getParamValue(const std::string& name) = 0;
    // User settings the knobs follow.
    virtual bool getKnobsCircular() const = 0;
    virtual bool getDefaultFromPreset() const = 0;

    static ZVControlEngine* of(ZVEngineFacade* facade) { return dynamic_cast<ZVControlEngine*>(facade); }
};

// The engine facade over a Vizer with the control operations added (the Vizer is borrowed).
class ZVVizerControlFacade final : public ZVEngineFacade, public ZVControlEngine {
public:
    explicit ZVVizerControlFacade(Vizer* vizer) : base_(vizer) {}
    bool isActivated() const override { return base_.isActivated(); }
    bool getSendKnobsSwitches() const override { return base_.getSendKnobsSwitches(); }
    bool getTooltips() const override { return base_.getTooltips(); }
    int ccForParam(int index) override { return base_.ccForParam(index); }
    bool isParamMapping14bit(int index) override { return base_.isParamMapping14bit(index); }
    void sendMidiChannelMessage(int status, int data1, int data2) override {
        base_.sendMidiChannelMessage(status, data1, data2);
    }
    void selectParamForMapping(int index) override;
    void setMappingForParam(int index, int cc) override;
    void setParamMapping14bit(int index, bool on) override;
    bool hasParameter(const std::string& name) override;
    float getParamValue(const std::string& name) override;
    bool getKnobsCircular() const override;
    bool getDefaultFromPreset() const override;
    float getTempo() override { return base_.getTempo(); }
    float getEffectiveTempo() override { return base_.getEffectiveTempo(); }
    void changeTempo(float bpm) override { base_.changeTempo(bpm); }
    void setActiveTempo(float bpm) override { base_.setActiveTempo(bpm); }
    void writePatchState() override { base_.writePatchState(); }
    void* getLinkRef() override { return base_.getLinkRef(); }
    void setLinkSessionTempoCallback(LinkTempoCallback callback, void* context) override {
        base_.setLinkSessionTempoCallback(callback, context);
    }
    DspGlobals* globals() override { return base_.globals(); }
    Vizer* engine() override { return base_.vizer(); }
    Vizer* vizer() const { return base_.vizer(); }

private:
    ZVVizerFacade base_;
};

// The screen's part for the controls: the one active MIDI-learn badge, the badge panels, the
// main undo manager and alert presentation.
class ZVControlsScreen : public ZVMainUndoManagerSource {
public:
    virtual ~ZVControlsScreen() = default;
    virtual std::shared_ptr<ZVMidiLearnWidget> activeMidiLearnWidget() = 0;
    virtual void setActiveMidiLearnWidget(const std::shared_ptr<ZVMidiLearnWidget>& badge) = 0;
    // The MIDI-learn panel that shows the control's badge, or none.
    virtual std::shared_ptr<ZVWidget> lookupMidiLearnPanelForWidget(ZVWidget& control) = 0;
    virtual void presentAlert(const std::shared_ptr<platform::ui::AlertController>& alert, bool animated) = 0;

    static ZVControlsScreen* of(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip) {
        return dynamic_cast<ZVControlsScreen*>(wip.get());
    }
};
