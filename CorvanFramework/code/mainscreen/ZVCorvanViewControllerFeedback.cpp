// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's MIDI learn, tooltips, toolbar buttons and per-frame feedback: the silence
// warning icon, the fading of the cable colour wheel and the cables' transparency.

#include <algorithm>
#include <chrono>

#include "Graph.h"
#include "Vizer.h"
#include "ZVAppEvents.h"
#include "ZVCorvanViewController.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVMetalViewRenderer.h"
#include "ZVMidiLearnWidget.h"
#include "ZVWireWidget.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "ui/views/ViewNode.h"

// ---- MIDI learn

void ZVCorvanViewController::enableMidiLearn(bool enable) {
    Vizer* vizer = engine();
    // Read before midiMappingEnabled changes it below; the saving test at the end needs the state
    // from before this call.
    const bool mappingWasEnabled = vizer && vizer->isMidiMappingEnabled();
    if (enable) ZVAppEvents::logUIEvent("MIDI Learn");
    // Switching on and switching off both start by dropping the widget being learned, so no
    // half-finished assignment carries over into the new mode.
    if (activeMidiLearnWidget_) activeMidiLearnWidget_->setActive(false);
    activeMidiLearnWidget_.reset();
    if (vizer) vizer->selectParamForMapping(-1);
    if (closeMidiLearn_) closeMidiLearn_->setHidden(!enable);
    if (midiLearnPanelWidget_) midiLearnPanelWidget_->setHidden(!enable);
    if (parts_.controllersTop) parts_.controllersTop->enableMidiLearn(enable);
    if (parts_.controllersBottom) parts_.controllersBottom->enableMidiLearn(enable);
    if (vizer) vizer->midiMappingEnabled(enable);
    hideSettings();
    if (wiringDimWidget_) wiringDimWidget_->setAlpha(enable ? 0.5f : 0.0f);
    if (tutorialFocusWidget_) tutorialFocusWidget_->setHidden(enable);
    if (tutorialHighlightWidget_) tutorialHighlightWidget_->setHidden(enable);
    // The learned assignments live in the settings file; a second "off" has nothing new to store.
    if (!enable && mappingWasEnabled && vizer)
        if (Graph* graph = vizer->graph()) graph->saveSettings();
}

// Finds the panel by the widget's depth. A widget whose parent has a parent of its own, or whose
// parent is named "modular", gets the panel at "modular.midi_learn" under the renderer's "synth"
// root. Otherwise the parent is a root, and the panel is looked up directly under it. The result
// is null when the widget has no parent, no renderer or no synth root to search.
std::shared_ptr<ZVWidget> ZVCorvanViewController::lookupMidiLearnPanelForWidget(ZVWidget& widget) {
    std::shared_ptr<ZVWidget> parent = widget.superwidget();
    if (!parent) return nullptr;
    if (parent->superwidget() || parent->name() == "modular") {
        std::shared_ptr<ZVMetalViewRenderer> owner = widget.renderer();
        if (!owner) return nullptr;
        const auto& roots = owner->rootWidgets();
        auto synth = roots.find("synth");
        if (synth == roots.end() || !synth->second) return nullptr;
        return synth->second->widgetWithPath("modular.midi_learn", true);
    }
    return parent->widgetWithPath("midi_learn", true);
}

// ---- tooltips

void ZVCorvanViewController::setTooltipFocus(ZVTooltipProtocol* focus) {
    // A plain pointer that keeps nothing alive: the focus must outlive its use here or be replaced
    // first, because the legend and value getters call through it.
    tooltipFocus_ = focus;
    tooltipNeedsUpdate();
}

void ZVCorvanViewController::showTooltip() {
    Vizer* vizer = engine();
    if (vizer && vizer->getTooltips() && parts_.toolbar) parts_.toolbar->showTooltip();
}

void ZVCorvanViewController::hideTooltip() {
    if (parts_.toolbar) parts_.toolbar->hideTooltip();
}

void ZVCorvanViewController::sayInToolbar(const std::string& legend, const std::string& value) {
    pointerTooltip_.set(legend, value);
    // The focus moves even without a toolbar, and it stays on pointerTooltip_ after the text is
    // shown. Unlike tooltipNeedsUpdate, this updates the toolbar at once and does not ask whether
    // tooltips are switched on.
    tooltipFocus_ = &pointerTooltip_;
    if (!parts_.toolbar) return;
    parts_.toolbar->showTooltip();
    parts_.toolbar->updateTooltip();
    parts_.toolbar->hideTooltip();
}

void ZVCorvanViewController::tooltipNeedsUpdate() {
    Vizer* vizer = engine();
    if (!vizer || !vizer->getTooltips() || !parts_.toolbar) return;
    // The update runs later from the main queue, when the screen may already be gone. The weak
    // pointer lets it lapse then, and the toolbar is tested again for the same reason.
    std::weak_ptr<ZVCorvanViewController> weak = self();
    platform::MainQueue::shared().async([weak] {
        auto screen = weak.lock();
        if (screen && screen->parts_.toolbar) screen->parts_.toolbar->updateTooltip();
    });
}

std::string ZVCorvanViewController::currentTooltipLegend() {
    return tooltipFocus_ ? tooltipFocus_->tooltipLegend() : std::string();
}

std::string ZVCorvanViewController::currentTooltipValue() {
    return tooltipFocus_ ? tooltipFocus_->tooltipValue() : std::string("0.0");
}

// ---- toolbar buttons

void ZVCorvanViewController::previousPresetPressed() {
    if (parts_.presetsTable) parts_.presetsTable->previousPreset();
}

void ZVCorvanViewController::nextPresetPressed() {
    if (parts_.presetsTable) parts_.presetsTable->nextPreset();
}

void ZVCorvanViewController::undoPressed() {
    // A pending double-tap cable edit ends before the history moves.
    cancelCurrentWire();
    setDoubleTapWiring(false);
    platform::UndoManager* undo = mainUndoManager();
    if (undo && undo->canUndo()) undo->undo();
}

void ZVCorvanViewController::redoPressed() {
    // The same order as in undoPressed: the open cable edit is ended before the history changes
    // under it.
    cancelCurrentWire();
    setDoubleTapWiring(false);
    platform::UndoManager* undo = mainUndoManager();
    if (undo && undo->canRedo()) undo->redo();
}

// ---- silence warning

void ZVCorvanViewController::setSilenceWarningViews(std::shared_ptr<platform::ui::ViewNode> icon,
                                                    std::shared_ptr<platform::ui::ViewNode> dialog) {
    warningIcon_ = std::move(icon);
    silenceWarningDialog_ = std::move(dialog);
}

void ZVCorvanViewController::fadeView(const std::shared_ptr<platform::ui::ViewNode>& view, double alpha,
                                      double seconds, bool hideAfter) {
    // The callbacks hold the view weakly, so a running fade does not keep it alive.
    std::weak_ptr<platform::ui::ViewNode> weakView = view;
    platform::ui::ViewNode::animate(
        seconds, [weakView, alpha] {
            if (auto v = weakView.lock()) v->setAlpha(alpha);
        },
        [weakView, hideAfter](bool finished) {
            // A fade cut short by a new one leaves the view to the new one.
            if (auto v = weakView.lock(); v && hideAfter && finished) v->setHidden(true);
        });
}

// Shows the icon once silence has lasted a moment and fades it when sound returns or the silent
// readings stop for a while. All times are in seconds and are only compared with each other, so
// they must come from one clock.
void ZVCorvanViewController::handleSilenceWarning() {
    Vizer* vizer = engine();
    if (!vizer) return;
    const SilenceWarning w = vizer->getSilenceWarning();
    const double now = feedbackNow_ ? feedbackNow_()
                                    : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (w == SilenceWarning::Silent || w == SilenceWarning::SilentInput) {
        silenceKind_ = w;
        lastSilenceWarning_ = now;
        // Marks the start of an unbroken run of silent readings. Later silent readings leave it
        // alone, and any other reading clears it.
        if (!silenceWarningStart_) silenceWarningStart_ = now;
        if (!warningIcon_) return;
        if (!warningIcon_->isHidden() && warningIcon_->alpha() == 1.0) return;
        // A single silent reading does not raise the icon. With a run starting at 10.000, a frame
        // at 10.016 shows nothing, while one at 10.033 starts the fade.
        if (now - *silenceWarningStart_ > 0.02) {
            warningIcon_->setAlpha(0);
            warningIcon_->setHidden(false);
            fadeView(warningIcon_, 1.0, 0.1, false);
        }
        return;
    }
    silenceWarningStart_.reset();
    if (!warningIcon_ || warningIcon_->isHidden() || warningIcon_->alpha() == 0) return;
    // Sounding hides the icon at once. Any other non-silent reading must wait until more than 3
    // seconds after the last silent one: if that was at 20.0, the icon stays at 22.9 and fades at
    // 23.1.
    if (w == SilenceWarning::Sounding || (lastSilenceWarning_ && now - *lastSilenceWarning_ > 3.0)) {
        lastSilenceWarning_.reset();
        warningIcon_->setAlpha(0.99);
        fadeView(warningIcon_, 0.0, 0.2, true);
    }
}

void ZVCorvanViewController::silenceWarningIconPressed() {
    auto& dialog = silenceWarningDialog_;
    if (!dialog || (!dialog->isHidden() && dialog->alpha() == 1.0)) return;
    // Uses the kind stored with the latest silent reading, so the dialog can still explain the
    // icon after the reading has changed.
    if (sayWhySilent_) sayWhySilent_(silenceKind_);
    dialog->setAlpha(0);
    dialog->setHidden(false);
    fadeView(dialog, 1.0, 0.1, false);
}

void ZVCorvanViewController::hideSilenceWarningDialog() {
    if (silenceWarningDialog_) fadeView(silenceWarningDialog_, 0.0, 0.1, true);
}

// ---- colour wheel and cable transparency

void ZVCorvanViewController::handleWireColorSelection() {
    if (!colorWheel_ || colorWheel_->isHidden()) return;
    double& c = currentColorWheelAlpha_;
    const double t = targetColorWheelAlpha_;
    // Rising, the step aims past 1 and is clamped, so 1.0 is really reached: from 0.65 it goes
    // 0.7065, 0.7579 and so on, arriving on the ninth frame. Towards a lower target it closes 5%
    // of the gap each frame.
    if (t == 1.0)
        c = std::min(c * 0.91 + 0.115, 1.0);
    else
        c = std::max(c + (t - c) * 0.05, 0.0);
    // The drawn alpha is the mean of the wheel's present alpha and the new value, with a floor of
    // 0.65. With c at 0.2 and the wheel at 1.0 it becomes 0.825, so the wheel never jumps straight
    // to the floor.
    const double shown = (std::max(c, static_cast<double>(0.65f)) + colorWheel_->alpha()) / 2.0;
    colorWheel_->setAlpha(static_cast<float>(shown));
    int pick = -1;
    // A focused segment counts as picked only when the fade is back at full. Clearing it here
    // makes the pick happen once, although c stays at 1.0 on later frames.
    if (c >= 1.0) {
        pick = lastFocusedColorWheelSegment_;
        lastFocusedColorWheelSegment_ = -1;
    }
    // The target returns to 1 at least every eleventh frame, whatever a fast drag set it to.
    if (wireColorSelectionFrames_++ >= 10) {
        wireColorSelectionFrames_ = 0;
        targetColorWheelAlpha_ = 1.0;
    }
    // The same index reads WIRE_COLORS below, so that table needs an entry for each wheel, in the
    // same order.
    if (pick < 0 || pick >= static_cast<int>(colorWheels_.size())) return;
    if (!wireEdited_) return;
    // The drawn cable takes the picked colour, and the picked colour's wheel replaces the shown one.
    wireEdited_->setColor(WIRE_COLORS[pick]);
    // Taken before the swap so that the new wheel appears exactly where the old one stood.
    const CGRect frame = colorWheel_->frame();
    colorWheel_->removeFromSuperwidget();
    colorWheel_->setAlpha(0.65f);
    // The slot may be empty. colorWheel_ is then null, the cable still keeps its new colour, and
    // later frames return at the top.
    colorWheel_ = colorWheels_[static_cast<size_t>(pick)];
    if (colorWheel_) {
        colorWheel_->removeFromSuperwidget();
        colorWheel_->setFrame(frame);
        colorWheel_->setAlpha(1.0f);
        // Both values start at full, so the next frame does not fade the new wheel.
        currentColorWheelAlpha_ = targetColorWheelAlpha_ = 1.0;
        if (auto layer = cableLayer(currentWireWidget_, "color_wheel")) layer->addSubWidget(colorWheel_);
        colorWheel_->configure(renderer().get());
        colorWheel_->setHidden(false);
    }
    wireEdited_->update();
}
