// SPDX-License-Identifier: GPL-3.0-or-later
// The controller strip's answers to its widgets: keyboard voices and wheels go to the engine (the
// wheels also as MIDI), knobs through the main screen's knob delegate, switches through a gate
// that keeps the strip's own switches (hold, compact/expanded keyboard, scales page, velocity or
// pitch steps) out of the engine, the ribbon's zones open its gate and drag its second value.
// Also the strip operations the main screen calls: panic, ribbon reset, MIDI-learn overlays and
// the arpeggiator menu.

#include <climits>
#include <cmath>

#include "Graph.h"
#include "Notifications.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVControllersViewController.h"
#include "ZVDevice.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardWidget.h"
#include "ZVKnobWidget.h"
#include "ZVMetalViewRenderer.h"
#include "ZVRibbonWidget.h"
#include "ZVSliderWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVTouchZoneWidgets.h"
#include "ZVWheelWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"
#include "ui/views/Button.h"

namespace {

// Compared with the names of the wheel widgets. Only these two wheels reach the engine or MIDI; a
// wheel with another name is ignored by the handlers below.
constexpr const char* kPitchWheel = "syn_pitchWheel_k";
constexpr const char* kModWheel = "syn_modWheel_k";

// Types 4 and 12 are the compact and the expanded Plexa keyboard; the standard pair is 1 and 3.
// The mini_big switch moves within a pair and never across.
bool isPlexaType(unsigned type) { return type == 4 || type == 12; }

// Gives null for a null root, for a name that isn't found and for a widget of another class, so
// callers need to test only the one pointer.
template <class T>
std::shared_ptr<T> childOf(const std::shared_ptr<ZVWidget>& root, const char* name) {
    return root ? std::dynamic_pointer_cast<T>(root->widgetWithPath(name, true)) : nullptr;
}

// The engine and its facade behind the main screen; none before set-up.
Vizer* engineOf(const ZVControllersViewController& strip) {
    // The pointer is borrowed: callers look it up again for each event and don't keep it.
    auto w = strip.wip();
    return w ? w->engine() : nullptr;
}

ZVEngineFacade* facadeOf(const ZVControllersViewController& strip) {
    auto w = strip.wip();
    return w ? w->vizer() : nullptr;
}

}  // namespace

// ---- keyboard voices

void ZVControllersViewController::voiceOn(int voice, float note, float velocity) {
    // The voice number passes through unchanged, here and in the calls below. Without an engine
    // the event is dropped, not queued.
    if (Vizer* v = engineOf(*this)) v->voiceOn(voice, note, velocity);
}

void ZVControllersViewController::voiceOff(int voice) {
    if (Vizer* v = engineOf(*this)) v->voiceOff(voice);
}

void ZVControllersViewController::noteForVoice(int voice, float note) {
    if (Vizer* v = engineOf(*this)) v->noteForVoice(voice, note);
}

void ZVControllersViewController::pressureForVoice(int voice, float value) {
    if (Vizer* v = engineOf(*this)) v->pressureForVoice(voice, value);
}

void ZVControllersViewController::timbreForVoice(int voice, float value) {
    if (Vizer* v = engineOf(*this)) v->timbreForVoice(voice, value);
}

void ZVControllersViewController::angleForVoice(int voice, float value) {
    if (Vizer* v = engineOf(*this)) v->angleForVoice(voice, value);
}

void ZVControllersViewController::allVoicesOff() {
    if (Vizer* v = engineOf(*this)) v->allVoicesOff();
}

// ---- wheels

void ZVControllersViewController::wheelWidgetValueChanged(ZVWheelWidget& wheel) {
    // The engine gets every change as a float, ahead of the duplicate test; MIDI gets only the
    // changes that survive rounding to its coarser steps.
    const double v = wheel.value();
    Vizer* engine = engineOf(*this);
    ZVEngineFacade* facade = facadeOf(*this);
    if (wheel.name() == kPitchWheel) {
        if (engine) engine->pitchBend(static_cast<float>(v));
        // A value outside every wheel range (NaN, huge) has no MIDI value.
        if (!std::isfinite(v) || std::fabs(v) > 2.0) return;
        // Maps -1..1 onto the 14-bit bend range with the centre at 8192: -1 gives 0.5, cut to 0; 0
        // gives 8192; 1 gives 16383.5, cut to 16383.
        const int m = static_cast<int>(std::fma(v, 8191.5, 8192.0));
        const int bits = m & 0xFFFF;
        // Movements smaller than one MIDI step end here, so a slow drag doesn't repeat the same
        // message.
        if (wheel.lastMidiValue() == bits) return;
        wheel.setLastMidiValue(bits);
        // Pitch bend carries the low seven bits first, then the high ones: the centre, 8192, goes
        // out as 0 and 64.
        if (facade) facade->sendMidiChannelMessage(0xE0, m & 0x7F, (m >> 7) & 0xFF);
    } else if (wheel.name() == kModWheel) {
        if (engine) engine->modWheel(static_cast<float>(v));
        if (!std::isfinite(v) || std::fabs(v) > 2.0) return;
        // Truncates, so 0.5 gives 63 and 127 is reached only at a full 1.0.
        const int m = static_cast<int>(v * 127);
        if (wheel.lastMidiValue() == m) return;
        wheel.setLastMidiValue(m);
        // Control change for controller 1, the modulation wheel.
        if (facade) facade->sendMidiChannelMessage(0xB0, 1, m & 0xFF);
    }
}

void ZVControllersViewController::wheelWidgetReleased(ZVWheelWidget& wheel) {
    // The patch state is written once on release instead of on each move. The pitch wheel writes
    // nothing.
    if (wheel.name() != kModWheel) return;
    if (ZVEngineFacade* facade = facadeOf(*this)) facade->writePatchState();
}

void ZVControllersViewController::wheelWidgetAction(ZVWheelWidget&) {}

bool ZVControllersViewController::fineControlEnabled(ZVWheelGestureRecognizer& recognizer) {
    // Exactly two fingers; a third one ends fine control again.
    return recognizer.numberOfTouches() == 2;
}

bool ZVControllersViewController::fineControlEnabled(platform::ui::GestureRecognizer& recognizer) {
    return recognizer.numberOfTouches() == 2;
}

// ---- knobs

void ZVControllersViewController::knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) {
    // Runs first so that the keyboard on screen has the new correction before the delegate hears
    // of the change.
    if (!knobWidgetAction(knob)) return;
    auto w = wip();
    if (ZVKnobWidgetDelegate* d = w ? w->knobWidgetDelegate() : nullptr) d->knobWidgetValueChanged(knob, type);
}

bool ZVControllersViewController::knobWidgetAction(ZVKnobWidget& knob) {
    // The Plexa keyboard holds its own copy of the correction, which synchronizeKeyboard sets on
    // binding; this keeps it current while the knob turns.
    if (isPlexaType(type()) && knob.name() == "syn_corr_k")
        if (auto keyboard = childOf<ZVKeyboardWidget>(currentController(), "plexa_keyboard"))
            keyboard->setCorrection(static_cast<float>(knob.value()));
    return true;
}

void ZVControllersViewController::knobWidgetTapped(ZVKnobWidget&) {}

// ---- switches

bool ZVControllersViewController::switchWidgetAction(ZVSwitchWidget& sw) {
    // The result tells switchWidgetValueChanged whether to go on to the engine, MIDI and the
    // tooltip. True doesn't mean that the switch did nothing here: some act on the strip and go on
    // as well.
    const double v = sw.value();
    const std::string& name = sw.name();
    if (name == "keyboard_hold_t") {
        const unsigned t = type();
        // Stays null for the arpeggiator and the ribbon, which have no keyboard to hold.
        const char* keyboardName = (t == 1 || t == 3) ? "keyboard" : isPlexaType(t) ? "plexa_keyboard" : nullptr;
        if (keyboardName)
            if (auto keyboard = childOf<ZVKeyboardWidget>(currentController(), keyboardName)) keyboard->setHold(v != 0);
        // The hold goes to the engine too, and synchronizeKeyboard reads it back from there at the
        // next binding.
        return true;
    }
    if (name == "arp_velocity_pitch_t") {
        // Swaps the visible knobs at once; the value still goes to the engine, from which
        // synchronizeArpeggiator restores the same view.
        updateArpVelocityPitchSwitch(v != 0);
        return true;
    }
    if (name == "mini_big") {
        // Read once, before setType. A value that already matches the layout, such as 1 on type 3,
        // falls through to the last branch and changes nothing.
        const unsigned t = type();
        bool changed = true;
        if (v == 0 && t == 3) {
            expandedKeyboard_ = false;
            setType(1);
        } else if (v == 1 && t == 1) {
            // The flag is set ahead of setType, so it already agrees with the new layout while
            // setType runs. Example: value 1 on type 1 sets it to true and moves to type 3.
            expandedKeyboard_ = true;
            setType(3);
        } else if (v == 0 && t == 12) {
            expandedKeyboard_ = false;
            setType(4);
        } else if (v == 1 && t == 4) {
            expandedKeyboard_ = true;
            setType(12);
        } else {
            changed = false;
        }
        if (changed)
            if (auto w = wip()) w->bigSwitch();
        // Not an engine value: synchronizeKeyboard works out this switch's position from the
        // layout it binds.
        return false;
    }
    if (name == "kbscale_toggle") {
        // Acts only on a non-zero value; the switch going back to 0 doesn't toggle the page a
        // second time.
        if (v != 0)
            if (auto w = wip()) w->toggleKBScales();
        return false;
    }
    return true;
}

void ZVControllersViewController::switchWidgetValueChanged(ZVSwitchWidget& sw) {
    // When the gate returns false, the engine, MIDI and the tooltip focus are all skipped.
    if (!switchWidgetAction(sw)) return;
    if (Vizer* engine = engineOf(*this)) engine->modularValueInstant(static_cast<int>(sw.tag()), static_cast<float>(sw.value()));
    sw.sendMidi();
    if (auto w = wip()) w->setTooltipFocus(&sw);
}

void ZVControllersViewController::updateArpVelocityPitchSwitch(bool pitch) {
    // Found by name and not through currentController(), because a binding can run before the
    // strip's new type is stored.
    std::shared_ptr<ZVWidget> root = rootWidgetNamed("Arpeggiator");
    if (!root) return;
    auto hide = [&](const std::string& name, bool hidden) {
        // A layout that lacks one of these widgets is fine; the others are still switched.
        if (auto w = root->widgetWithPath(name, true)) w->setHidden(hidden);
    };
    hide("veloffset", pitch);
    hide("pitchoffset", !pitch);
    // The names count from 1. Of each step's two knobs exactly one is left visible: with pitch
    // true, arp_velocity1_k is hidden and arp_pitch1_k shown.
    for (int i = 1; i <= 8; ++i) {
        hide("arp_velocity" + std::to_string(i) + "_k", pitch);
        hide("arp_pitch" + std::to_string(i) + "_k", !pitch);
    }
}

// ---- sliders and the ribbon

void ZVControllersViewController::sliderWidgetValueChanged(ZVSliderWidget& slider) {
    if (Vizer* engine = engineOf(*this)) engine->modularValueChanged(static_cast<int>(slider.tag()), static_cast<float>(slider.value()));
}

void ZVControllersViewController::ribbonValueChanged(ZVRibbonWidget& ribbon) {
    if (Vizer* engine = engineOf(*this)) engine->modularValueChanged(static_cast<int>(ribbon.tag()), static_cast<float>(ribbon.value()));
}

void ZVControllersViewController::tapWidgetDown(ZVTapWidget& zone) {
    // The gate opens on touch-down and closes in tapWidgetUp, so it lasts as long as the finger
    // rests. The zones for the two ribbon switches act only on release.
    if (zone.name() != "trigger") return;
    Vizer* engine = engineOf(*this);
    if (Graph* graph = engine ? engine->graph() : nullptr) graph->triggerRibbonGate(1.0f);
}

void ZVControllersViewController::tapWidgetUp(ZVTapWidget& zone) {
    const std::string& name = zone.name();
    if (name == "trigger") {
        Vizer* engine = engineOf(*this);
        if (Graph* graph = engine ? engine->graph() : nullptr) graph->triggerRibbonGate(0.0f);
        return;
    }
    const char* switchName = name == "1_2_tap_zone" ? "ribbon_1_2_t" : name == "on_off_tap_zone" ? "ribbon_on_off_t" : nullptr;
    if (!switchName) return;
    // Flips between the two ends; any ratio other than 0 goes to 0.
    if (auto sw = childOf<ZVSwitchWidget>(rootWidgetNamed("Ribbon"), switchName)) sw->setRatioValue(sw->ratioValue() == 0 ? 1 : 0);
}

void ZVControllersViewController::moveRibbonAux(double dx) {
    auto slider = childOf<ZVSliderWidget>(rootWidgetNamed("Ribbon"), "ribbon_aux_k");
    if (!slider) return;
    const double w = slider->frame().size.width;
    // A slider without width cannot be dragged (and would divide by zero).
    if (!(w > 0) || !std::isfinite(dx)) return;
    // Adds to the present ratio, so dx has to be a step and not a position. At scale 1 on a slider
    // 200 wide, a dx of 100 adds 100 * 0.66 / 200 = 0.33; a drag over the full width covers 0.66
    // of the range.
    slider->setRatioValue(slider->ratioValue() + dx * 0.66 * layoutScale() / w);
}

void ZVControllersViewController::panWidgetChanged(ZVPanWidget& zone) { moveRibbonAux(zone.panValue().x); }

void ZVControllersViewController::panWidgetEnded(ZVPanWidget& zone) {
    Vizer* engine = engineOf(*this);
    // With return to zero on, the last movement is dropped, since the slider springs back anyway.
    // Otherwise, or without an engine, the movement is added and the slider stays where it was
    // left.
    if (engine && engine->getRibbon2ReturnsToZero()) {
        if (auto slider = childOf<ZVSliderWidget>(rootWidgetNamed("Ribbon"), "ribbon_aux_k")) slider->setRatioValue(0);
        return;
    }
    moveRibbonAux(zone.panValue().x);
}

// ---- operations of the main screen

void ZVControllersViewController::panic() {
    // Covers only the controller on screen; nothing happens when none is shown.
    std::shared_ptr<ZVWidget> shown = currentController();
    if (!shown) return;
    for (const auto& w : shown->widgetsWithKindOfClass<ZVKeyboardWidget>()) {
        auto* keyboard = static_cast<ZVKeyboardWidget*>(w.get());
        ZVKeyboardGestureRecognizer* attached = keyboard->keyboardGestureRecognizer().get();
        // The handed-over recognizer may also be in the keyboard's own list, so the loop below
        // skips it to avoid releasing its notes twice.
        if (attached) attached->allNotesOff();
        for (const auto& g : keyboard->gestureRecognizers())
            if (auto* k = dynamic_cast<ZVKeyboardGestureRecognizer*>(g.get()); k && k != attached) k->allNotesOff();
        // Comes last, after the recognizers have let go of their notes.
        keyboard->allVoicesOff();
    }
}

void ZVControllersViewController::resetRibbon() {
    // Looked up by name, so the reset also works while the strip shows another controller. A
    // missing root makes both lookups below come back null.
    std::shared_ptr<ZVWidget> root = rootWidgetNamed("Ribbon");
    if (auto ribbon = childOf<ZVRibbonWidget>(root, "ribbon_value_k")) {
        ribbon->setValue(0);
        // The change handler is called directly, so the engine receives the zero within this call
        // and not just the widget.
        ribbonValueChanged(*ribbon);
    }
    if (auto slider = childOf<ZVSliderWidget>(root, "ribbon_aux_k")) {
        slider->setValue(0);
        sliderWidgetValueChanged(*slider);
    }
}

void ZVControllersViewController::enableMidiLearn(bool enable) {
    if (!renderer()) return;
    // Both orientations are switched, so the overlays are already right after a rotation. Pointers
    // to the maps keep the loop from copying them.
    for (const auto* roots : {&renderer()->landscapeRootWidgets(), &renderer()->portraitRootWidgets()})
        for (const auto& [name, root] : *roots)
            if (auto badge = root ? root->widgetWithPath("midi_learn", true) : nullptr) badge->setHidden(!enable);
}

void ZVControllersViewController::arpeggiatorMenuButtonPressed(platform::ui::Button& button) {
    // The selected state is the record of whether the user wants the menu open: it picks the
    // notification below, and showTopControllerCompleted reads it later.
    button.setSelected(!button.isSelected());
    auto w = wip();
    platform::NotificationCenter* centre = w ? w->notificationCenter() : nullptr;
    if (!centre) return;
    centre->post(button.isSelected() ? ZVShowArpeggiatorMenuPanel : ZVHideArpeggiatorMenuPanelNotification);
}

void ZVControllersViewController::showArpeggiatorMenuPanel() {
    // Shows the panel only; the button's state is left alone, as in the hide call below.
    if (auto toolbar = arpeggiatorToolbarPanel()) toolbar->showPanel();
}

void ZVControllersViewController::hideArpeggiatorMenuPanel() {
    if (auto toolbar = arpeggiatorToolbarPanel()) toolbar->hidePanel();
}

void ZVControllersViewController::showTopControllerCompleted() {
    if (type() != kTypeArpeggiator || !arpeggiatorToolbarPanel()) return;
    auto w = wip();
    platform::NotificationCenter* centre = w ? w->notificationCenter() : nullptr;
    if (!centre) return;
    // The menu comes back with the strip when the user left it open.
    auto button = arpeggiatorMenuExpandButton();
    // w can't be null here, since the centre was obtained through it. A selected button isn't
    // enough: if the strip is no longer visible, the hide notification goes out instead.
    const bool open = button && button->isSelected() && w->topControllerVisible();
    centre->post(open ? ZVShowArpeggiatorMenuPanel : ZVHideArpeggiatorMenuPanelNotification);
}

void ZVControllersViewController::hideControllerTop() {
    auto w = wip();
    // Only posts the request; the strip changes none of its own state here.
    if (platform::NotificationCenter* centre = w ? w->notificationCenter() : nullptr) centre->post(ZVHideControllerTopNotification);
}
