// SPDX-License-Identifier: GPL-3.0-or-later
// Binding the shown controller of a strip to the engine: the engine values its widgets display,
// the widget map, the strip as their delegate, their recognizers on the strip's Metal view, the
// keyboard touch recognizer handed to the keyboard, scrollers linked to keyboards, and the root's
// size as the strip's frame. Every layout pass binds again, so each step is safe to repeat.

#include <cmath>
#include <map>
#include <string>

#include "Vizer.h"
#include "ZVControllersViewController.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVKeyboardWidget.h"
#include "ZVKnobWidget.h"
#include "ZVRibbonWidget.h"
#include "ZVSliderWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVTouchZoneWidgets.h"
#include "ZVWheelWidget.h"
#include "ZVWidget.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace {

using ValueTable = std::map<std::string, double>;

// The engine value of a parameter; 0 without an engine or for a name that is no parameter.
double engineValue(Vizer* vizer, const std::string& name) { return vizer ? vizer->getParamValue(name) : 0.0; }

// The widget takes the table's value under its name; without an entry it keeps its own.
void valueFromTable(ZVWidget& widget, const ValueTable& table) {
    auto it = table.find(widget.name());
    if (it != table.end()) widget.setValue(static_cast<float>(it->second));
}

template <class W>
std::vector<std::shared_ptr<W>> widgetsOf(ZVWidget& root) {
    std::vector<std::shared_ptr<W>> found;
    for (const auto& w : root.widgetsWithKindOfClass<W>())
        if (auto typed = std::dynamic_pointer_cast<W>(w)) found.push_back(std::move(typed));
    return found;
}

bool hasPrefix(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool hasSuffix(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void ZVControllersViewController::synchronizeStandardKeyboard(bool big) { synchronizeKeyboard(false, big); }

void ZVControllersViewController::synchronizePlexaKeyboard(bool big) { synchronizeKeyboard(true, big); }

void ZVControllersViewController::synchronizeKeyboard(bool plexa, bool big) {
    std::shared_ptr<ZVWidget> root = rootWidgetNamed(plexa ? (big ? "PlexaKeyboardBig" : "PlexaKeyboard")
                                                           : (big ? "K93KeyboardBig" : "K93Keyboard"));
    syncWithMetalFrame(root ? root->frame() : CGRect{});
    if (!root) return;
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip = wip_.lock();
    Vizer* vizer = wip ? wip->engine() : nullptr;

    ValueTable table;
    for (const char* name : {"syn_volume_k", "syn_glide_k", "syn_modWheel_k", "syn_arp_on_off_t", "keyboard_hold_t"})
        table[name] = engineValue(vizer, name);
    table["mini_big"] = big ? 1 : 0;
    if (plexa) {
        for (const char* name : {"plexa_keyboard_scroller_s", "plexa_keyboard_scroller_width_s", "syn_corr_k"})
            table[name] = engineValue(vizer, name);
        // Rounded to the nearest whole mask; a negative value counts as none.
        const double scale = std::trunc(engineValue(vizer, "plexa_keyboard_scale_s") + 0.5);
        table["plexa_keyboard_scale_s"] = scale > 0 ? scale : 0;
    } else {
        table["standard_keyboard_scroller_s"] = engineValue(vizer, "standard_keyboard_scroller_s");
    }
    auto addToMap = [&wip](const std::shared_ptr<ZVWidget>& widget, const std::string& name) {
        if (wip && !name.empty()) wip->uiAddToMap(widget, name);
    };

    // 1 to 3.
    for (const auto& knob : widgetsOf<ZVKnobWidget>(*root)) {
        addToMap(knob, knob->name());
        knob->setDelegate(selfAs<ZVKnobWidgetDelegate>());
        valueFromTable(*knob, table);
    }
    for (const auto& sw : widgetsOf<ZVSwitchWidget>(*root)) {
        addToMap(sw, sw->name());
        sw->setDelegate(selfAs<ZVSwitchWidgetDelegate>());
        valueFromTable(*sw, table);
    }
    for (const auto& wheel : widgetsOf<ZVWheelWidget>(*root)) {
        wheel->setDelegate(selfAs<ZVWheelWidgetDelegate>());
        valueFromTable(*wheel, table);
        attachWidgetRecognizers(*wheel);
    }

    // 4. The keyboards take over the strip's keyboard touch recognizer.
    std::map<std::string, std::shared_ptr<ZVKeyboardWidget>> keyboards;
    const double keyWidth = plexa ? table["plexa_keyboard_scroller_width_s"] : 0;
    for (const auto& keyboard : widgetsOf<ZVKeyboardWidget>(*root)) {
        if (plexa) {
            addToMap(keyboard, keyboard->widthName());
            if (const auto& mask = keyboard->scaleMaskWidget()) addToMap(mask, mask->name());
        }
        keyboard->setDelegate(selfAs<ZVKeyboardWidgetDelegate>());
        if (plexa) {
            keyboard->setScaleMask(static_cast<uint16_t>(static_cast<uint64_t>(table["plexa_keyboard_scale_s"])));
            keyboard->setCorrection(static_cast<float>(table["syn_corr_k"]));
            keyboard->setWhiteKeyWidth(keyWidth);
        }
        if (keyboardGestureRecognizer_) keyboard->setActive(root, keyboardGestureRecognizer_);
        keyboards[keyboard->name()] = keyboard;
        attachWidgetRecognizers(*keyboard);
    }

    // 5.
    for (const auto& scroller : widgetsOf<ZVKeyboardScrollerWidget>(*root)) {
        addToMap(scroller, scroller->name());
        auto linked = keyboards.find(scroller->linkedTo());
        scroller->setLinkedKeyboard(linked != keyboards.end() ? linked->second : nullptr);
        if (plexa) scroller->setKeyWidth(keyWidth);
        auto entry = table.find(scroller->name());
        scroller->setValue(entry != table.end() ? static_cast<float>(entry->second) : 0.0f);
        attachWidgetRecognizers(*scroller);
    }
}

void ZVControllersViewController::synchronizeArpeggiator() {
    std::shared_ptr<ZVWidget> root = rootWidgetNamed("Arpeggiator");
    if (!root) {
        frame_ = CGRect{};
        return;
    }
    syncWithMetalFrame(root->frame());
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip = wip_.lock();

    // 1. The widget map delivers the knobs' engine values.
    for (const auto& knob : widgetsOf<ZVKnobWidget>(*root)) {
        if (wip) wip->uiAddToMap(knob, knob->name());
        knob->setDelegate(selfAs<ZVKnobWidgetDelegate>());
    }
    // 2. The lit variant of a step starts hidden, the plain one shown.
    for (const auto& sw : widgetsOf<ZVSwitchWidget>(*root)) {
        if (hasPrefix(sw->name(), "arp_step")) sw->setHidden(hasSuffix(sw->name(), "_active_t"));
        if (wip) wip->uiAddToMap(sw, sw->name());
        sw->setDelegate(selfAs<ZVSwitchWidgetDelegate>());
    }
    // 3.
    Vizer* vizer = wip ? wip->engine() : nullptr;
    updateArpVelocityPitchSwitch(engineValue(vizer, "arp_velocity_pitch_t") != 0);
}

void ZVControllersViewController::synchronizeRibbon() {
    std::shared_ptr<ZVWidget> root = rootWidgetNamed("Ribbon");
    if (!root) {
        frame_ = CGRect{};
        return;
    }
    syncWithMetalFrame(root->frame());
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip = wip_.lock();
    Vizer* vizer = wip ? wip->engine() : nullptr;
    ValueTable table;
    for (const char* name : {"ribbon_1_2_t", "ribbon_on_off_t", "ribbon_aux_k"}) table[name] = engineValue(vizer, name);

    for (const auto& slider : widgetsOf<ZVSliderWidget>(*root)) {
        if (wip) wip->uiAddToMap(slider, slider->name());
        slider->setDelegate(selfAs<ZVSliderWidgetDelegate>());
        valueFromTable(*slider, table);
    }
    for (const auto& sw : widgetsOf<ZVSwitchWidget>(*root)) {
        if (wip) wip->uiAddToMap(sw, sw->name());
        sw->setDelegate(selfAs<ZVSwitchWidgetDelegate>());
        valueFromTable(*sw, table);
    }
    for (const auto& zone : widgetsOf<ZVTapWidget>(*root)) zone->setDelegate(selfAs<ZVTapWidgetDelegate>());
    for (const auto& zone : widgetsOf<ZVPanWidget>(*root)) zone->setDelegate(selfAs<ZVPanWidgetDelegate>());
    // The binding runs before the new type is stored: the ribbon is activated from the layout
    // pass after the change, when the strip already shows it.
    const bool shown = currentController() == root;
    for (const auto& ribbon : widgetsOf<ZVRibbonWidget>(*root)) {
        if (wip) wip->uiAddToMap(ribbon, ribbon->name());
        ribbon->setDelegate(selfAs<ZVRibbonDelegate>());
        // Its touches arrive in the strip's Metal view, whose content coordinates are the ribbon's.
        if (const auto& recognizer = ribbon->ribbonWidgetRibbonGesture()) recognizer->setMetalView(metalView());
        if (shown) ribbon->setActive();
        valueFromTable(*ribbon, table);
        attachWidgetRecognizers(*ribbon);
    }
}
