// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A screen for the knob and MIDI-learn tests: the knob atlas, a layout written by the test, a
// renderer with a device and a view, an undo manager, the active-badge slot, the MIDI-learn panel
// (the layout's "learn" panel), alerts kept as presented, and either a fake engine or a real
// one (ZVVizerControlFacade over a Vizer).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KnobAtlas.h"
#include "Vizer.h"
#include "RenderingRig.h"
#include "ZVControlEngine.h"
#include "ZVKnobWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVMidiLearnWidget.h"
#include "ZVTextureManager.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "gpu/Gpu.h"
#include "ui/alert/AlertController.h"

// Turns a layout string into live knob widgets over an atlas drawn in memory, and records what
// they ask of their surroundings. The rig fills its resource folder first, then creates the
// renderer, loads the textures, looks up the learn panel and configures the view, in that order.
// One shared screen answers for the engine, undo manager, badge slot and alerts, and its engine
// pointer starts at its own fake. The delegate keeps a list of value phases and can pass them to a
// Vizer, which is set separately from the screen's engine.
class KnobAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"knobs", "knobs-xml"}};
    }
};

// An engine that keeps assignments and settings in maps and logs the control calls.
class FakeControlEngine : public ZVEngineFacade, public ZVControlEngine {
public:
    bool activated = true;
    bool circular = false;
    bool defaultFromPreset = false;
    // Parameter index to controller number. A missing key means unassigned, which ccForParam()
    // reports as -1.
    std::map<int, int> cc;
    std::map<int, bool> fine;
    std::map<std::string, float> params;
    int selected = -1;
    std::vector<std::string> log;

    bool isActivated() const override { return activated; }
    bool getSendKnobsSwitches() const override { return false; }
    bool getTooltips() const override { return false; }
    int ccForParam(int index) override {
        auto it = cc.find(index);
        return it == cc.end() ? -1 : it->second;
    }
    // The lookup by [] adds a false entry for an index not seen before, so asking about a
    // parameter makes the map grow but reads as off.
    bool isParamMapping14bit(int index) override { return fine[index]; }
    void sendMidiChannelMessage(int, int, int) override {}
    void selectParamForMapping(int index) override {
        selected = index;
        log.push_back("select " + std::to_string(index));
    }
    void setMappingForParam(int index, int c) override {
        // Logged ahead of the range check, so a call that clears an assignment shows up too: index
        // 3 with -1 gives "map 3 -1".
        log.push_back("map " + std::to_string(index) + " " + std::to_string(c));
        // Controllers 0 to 119 are stored; other numbers, such as -1 or 120, remove the
        // assignment. Nothing stops two parameters from holding the same controller.
        if (c >= 0 && c < 120)
            cc[index] = c;
        else
            cc.erase(index), fine[index] = false;
    }
    void setParamMapping14bit(int index, bool on) override {
        log.push_back(std::string("14bit ") + std::to_string(index) + (on ? " on" : " off"));
        // Set whether or not the parameter has a controller; the two maps are tied together only
        // when an assignment is removed.
        fine[index] = on;
    }
    bool hasParameter(const std::string& name) override { return params.count(name) > 0; }
    float getParamValue(const std::string& name) override {
        auto it = params.find(name);
        // An unknown name reads as 0, the same as a stored 0; hasParameter() tells the two apart.
        return it == params.end() ? 0.0f : it->second;
    }
    bool getKnobsCircular() const override { return circular; }
    bool getDefaultFromPreset() const override { return defaultFromPreset; }
};

class KnobScreen : public ZVWidgetIntegrationProtocol, public ZVControlsScreen {
public:
    FakeControlEngine fake;
    // Not owned. A test may point it at another engine, which must then outlive its use here;
    // vizer() reads it anew on each call, so a swap counts from the next call.
    ZVEngineFacade* engine = &fake;
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
    std::shared_ptr<ZVTextureManager> textures = std::make_shared<KnobAtlases>();
    platform::UndoManager undo;
    // Set to false to act as a screen that has no undo manager; mainUndoManager() then returns
    // null.
    bool hasUndo = true;
    // Weak, so the slot does not keep a badge alive: once the widget is gone,
    // activeMidiLearnWidget() returns null.
    std::weak_ptr<ZVMidiLearnWidget> active;
    std::shared_ptr<ZVWidget> panel;
    std::vector<std::shared_ptr<platform::ui::AlertController>> alerts;
    int tooltipShown = 0, tooltipHidden = 0;

    ZVEngineFacade* vizer() override { return engine; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return textures; }
    void showTooltip() override { ++tooltipShown; }
    void hideTooltip() override { ++tooltipHidden; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}

    std::shared_ptr<ZVMidiLearnWidget> activeMidiLearnWidget() override { return active.lock(); }
    void setActiveMidiLearnWidget(const std::shared_ptr<ZVMidiLearnWidget>& b) override { active = b; }
    std::shared_ptr<ZVWidget> lookupMidiLearnPanelForWidget(ZVWidget&) override { return panel; }
    platform::UndoManager* mainUndoManager() override { return hasUndo ? &undo : nullptr; }
    // The alert is only stored, never shown, and the shared pointer keeps it alive for the test to
    // inspect. The flag is ignored.
    void presentAlert(const std::shared_ptr<platform::ui::AlertController>& alert, bool) override { alerts.push_back(alert); }
};

// Logs the phases and calls; optionally forwards them to a real engine the way the main screen
// does (touched/changed/released/instant with the knob's value).
class RecordingKnobDelegate : public ZVKnobWidgetDelegate {
public:
    std::vector<std::string> phases;
    int actions = 0, taps = 0, doubleTaps = 0;
    bool fine = false;
    // Decides the answer of respondsToKnobWidgetDoubleTapped(); doubleTaps counts the calls that
    // arrive, whatever this says.
    bool offersDoubleTap = false;
    // Not owned; null means record only.
    Vizer* forwardTo = nullptr;

    void knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) override;
    // Counts the call, then returns true, the value after the comma.
    bool knobWidgetAction(ZVKnobWidget&) override { return ++actions, true; }
    bool fineControlEnabled(platform::ui::GestureRecognizer&) override { return fine; }
    void knobWidgetTapped(ZVKnobWidget&) override { ++taps; }
    bool respondsToKnobWidgetDoubleTapped() const override { return offersDoubleTap; }
    void knobWidgetDoubleTapped(ZVKnobWidget&) override { ++doubleTaps; }
};

struct KnobRig {
    // `body` goes inside <UI>; a panel named "learn" is found as the MIDI-learn panel.
    explicit KnobRig(const std::string& body, double width = 200, double height = 150) {
        platform::MainQueue::shared().setMainThread();
        const auto atlas = knobfixtures::makeAtlas();
        // The file names follow the pair given by KnobAtlases: "knobs" for the picture and
        // "knobs-xml" for its sprite table. Rename them together.
        resources.write("knobs.png", fixtures::png(atlas.image));
        resources.write("knobs-xml.xml", atlas.table);
        resources.write("Layout.xml", "<UI>" + body + "</UI>");
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile("Layout.xml", device, 0, screen);
        screen->textures->ensureTextures(*device);
        // Done before configure(), so a widget that asks for the panel during that call already
        // gets it. Without a root the panel stays null.
        if (auto root = this->root()) screen->panel = root->widgetWithPath("learn", true);
        renderer->configure(view.get());
    }
    std::shared_ptr<ZVWidget> root() const {
        // Takes the first root widget only; null when the renderer was not created or the layout
        // gave no root.
        return renderer && !renderer->rootWidgets().empty() ? renderer->rootWidgets().begin()->second : nullptr;
    }
    std::shared_ptr<ZVKnobWidget> knob(const std::string& path) const {
        auto r = root();
        // Also null when the path leads to a widget that is not a knob, since the cast then fails.
        return r ? std::dynamic_pointer_cast<ZVKnobWidget>(r->widgetWithPath(path, true)) : nullptr;
    }
    ZVMetalViewRenderer* r() const { return renderer.get(); }

    // Members are built in this order before the constructor body, which relies on the folder,
    // screen and device being there. They are destroyed in reverse, so the rig lets go of the
    // renderer and view before the device, screen and folder.
    ResourceFolder resources;
    std::shared_ptr<KnobScreen> screen = std::make_shared<KnobScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};

inline void RecordingKnobDelegate::knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) {
    // Indexed by the enum's number, so the order here has to follow ZVValueChangeType, with slot 0
    // left blank. A new enumerator needs its own entry.
    static const char* const names[] = {"", "touched", "changed", "released", "instant"};
    // Recorded before the forwarding check, so the phase list is the same with or without an
    // engine.
    phases.push_back(names[int(type)]);
    if (!forwardTo) return;
    // As the main screen does: the knob's value with its tag as parameter index.
    const float v = float(knob.value());
    // The layout's tag has to equal the engine's parameter index for the value to reach the right
    // parameter.
    const int index = int(knob.tag());
    switch (type) {
    case ZVValueChangeType::touched: forwardTo->modularValueTouched(index, v); break;
    case ZVValueChangeType::changed: forwardTo->modularValueChanged(index, v); break;
    case ZVValueChangeType::released: forwardTo->modularValueReleased(index, v); break;
    case ZVValueChangeType::instant: forwardTo->modularValueInstant(index, v); break;
    }
}
