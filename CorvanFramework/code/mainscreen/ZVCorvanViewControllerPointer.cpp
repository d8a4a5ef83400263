// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse pointer over the main screen's panel: tooltips of the control the pointer rests on,
// the menu a secondary click opens on a control (MIDI learn, reset to default), and MIDI learn
// for one control with what the toolbar says while it waits.

#include <cstdio>

#include "Graph.h"
#include "Jack.h"
#include "Vizer.h"
#include "ZVControlMenu.h"
#include "ZVCorvanViewController.h"
#include "ZVFixedColorWidget.h"
#include "ZVHoverTooltip.h"
#include "ZVMetalView.h"
#include "ZVMidiLearnHint.h"
#include "ZVMidiLearnWidget.h"
#include "foundation/LogSink.h"
#include "foundation/Timer.h"
#include "ui/gestures/PointerHandler.h"
#include "ui/views/ViewNode.h"

namespace {

// How often learn for one control looks whether a controller was bound.
constexpr double kLearnPollSeconds = 0.1;

// The panel's pointer, handed to the screen.
class PanelPointer : public platform::ui::PointerHandler {
public:
    // The handler is given to the panel's host view. A strong reference here would let that view
    // keep its own screen alive.
    explicit PanelPointer(std::weak_ptr<ZVCorvanViewController> screen) : screen_(std::move(screen)) {}
    void pointerHovered(platform::ui::View&, platform::ui::Point local) override {
        if (auto s = screen_.lock()) s->panelPointerHovered(CGPoint{local.x, local.y});
    }
    void pointerHoverEnded(platform::ui::View&) override {
        if (auto s = screen_.lock()) s->panelPointerHoverEnded();
    }
    bool secondaryClick(platform::ui::View&, platform::ui::Point local) override {
        auto s = screen_.lock();
        return s && s->panelSecondaryClick(CGPoint{local.x, local.y});
    }

private:
    std::weak_ptr<ZVCorvanViewController> screen_;
};

const char* jackKind(int type) {
    switch (type) {
        case ZVJackWidget::input: return "INPUT";
        case ZVJackWidget::output: return "OUTPUT";
        case ZVJackWidget::inputOutput: return "INPUT / OUTPUT";
        case ZVJackWidget::triggerInput: return "TRIGGER INPUT";
        case ZVJackWidget::triggerOutput: return "TRIGGER OUTPUT";
        default: return "";
    }
}

// Knobs hand out their badge already typed, switches need a cast. Anything else gives null, which
// the control menu and startMidiLearnForControl() take to mean that the control cannot learn.
std::shared_ptr<ZVMidiLearnWidget> badgeOf(ZVWidget& control) {
    if (auto* knob = dynamic_cast<ZVKnobWidget*>(&control)) return knob->midiLearn();
    if (auto* sw = dynamic_cast<ZVSwitchWidget*>(&control))
        return std::dynamic_pointer_cast<ZVMidiLearnWidget>(sw->midiLearn());
    return nullptr;
}

}  // namespace

ZVHoverTooltip& ZVCorvanViewController::hoverTooltip() {
    // Built on first use. The screen owns this object, so its actions hold the screen weakly; a
    // strong reference stored inside would form a cycle and neither would be freed.
    if (!hoverTooltip_) {
        std::weak_ptr<ZVCorvanViewController> weak = self();
        ZVHoverTooltip::Actions actions;
        actions.show = [weak](const std::shared_ptr<void>& target) {
            // The cast from void restores the type only if the pointer went in as a
            // shared_ptr<ZVWidget>. panelPointerHovered() passes just that; handing over a derived
            // widget type directly could give a wrong address here.
            if (auto screen = weak.lock()) screen->showPointerTooltip(std::static_pointer_cast<ZVWidget>(target));
        };
        actions.hide = [weak] {
            // What learn for one control says stays up until the learn ends.
            if (auto screen = weak.lock(); screen && !screen->controlLearn_) screen->hideTooltip();
        };
        hoverTooltip_ = std::make_unique<ZVHoverTooltip>(std::move(actions));
    }
    return *hoverTooltip_;
}

void ZVCorvanViewController::installPanelPointer() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    // Nothing is installed while the metal view or its host view is missing, so this has to be
    // called once both exist.
    if (metal && metal->hostView()) metal->hostView()->setPointerHandler(std::make_shared<PanelPointer>(self()));
}

bool ZVCorvanViewController::inTutorialShade(CGPoint content) const {
    // There is shade only while the tutorial widget is visible and has focus areas. The areas are
    // openings in it: a point inside any one of them is free. The point must be in content
    // coordinates, so callers convert it with contentPoint() first.
    if (!tutorialFocusWidget_ || tutorialFocusWidget_->isHidden() || !tutorialFocusWidget_->hasFocusAreas())
        return false;
    for (const CGRect& area : tutorialFocusWidget_->focusAreas())
        if (CGRectContainsPoint(area, content)) return false;
    return true;
}

bool ZVCorvanViewController::pointerMayShowTooltips(CGPoint at) const {
    // An open control menu blocks tooltips through controlMenu_, so that pointer must be cleared
    // when the menu closes or hovering would stay without effect.
    return !renderAsPreview() && !midiLearnPanelOpen() && !controlMenu_ && !wireBeingEdited() &&
           !doubleTapWiringActive() && !currentlyPannedWidget_.lock() && !inTutorialShade(contentPoint(at));
}

std::shared_ptr<ZVWidget> ZVCorvanViewController::pointerTarget(CGPoint at) const {
    std::shared_ptr<ZVWidget> hit = hitTestAt(at);
    // During MIDI learn the badges lie over their controls.
    if (auto* badge = dynamic_cast<ZVMidiLearnWidget*>(hit.get())) hit = badge->controlledWidget();
    // A badge without a control leaves hit null. The casts then all fail and the result is no
    // target.
    if (dynamic_cast<ZVKnobWidget*>(hit.get()) || dynamic_cast<ZVJackWidget*>(hit.get())) return hit;
    // A step lamp is shown, never touched: it has neither.
    if (auto* sw = dynamic_cast<ZVSwitchWidget*>(hit.get()); sw && sw->userInteractionEnabled()) return hit;
    return nullptr;
}

void ZVCorvanViewController::panelPointerHovered(CGPoint at) {
    ZVHoverTooltip& hover = hoverTooltip();
    if (!pointerMayShowTooltips(at)) {
        hover.end();
        return;
    }
    hover.pointerOver(pointerTarget(at));
}

void ZVCorvanViewController::panelPointerHoverEnded() {
    // The member is tested directly instead of calling hoverTooltip(), so leaving the panel does
    // not build a tooltip object that has not been needed yet.
    if (hoverTooltip_) hoverTooltip_->end();
}

std::string ZVCorvanViewController::jackTooltipValue(ZVJackWidget& jack) {
    Vizer* vizer = engine();
    Graph* graph = vizer ? vizer->graph() : nullptr;
    // Any lookup that fails leaves wire null, and the tooltip then falls back to the jack's kind
    // at the end. An unconnected jack takes the same way.
    Jack* own = graph ? graph->getJack(jack.name()) : nullptr;
    Wire* wire = own ? graph->getWire(own) : nullptr;
    if (wire) {
        const Jack* other = wire->first == own ? wire->second : wire->first;
        if (other) {
            std::shared_ptr<ZVJackWidget> end = jackWidgetNamed(other->name);
            std::string name = end ? end->tooltipLegend() : other->name;
            if (end && !end->moduleTitle().empty()) name = end->moduleTitle() + " " + name;
            // A jack with the output bit and no input bit reads "TO", any other reads "FROM". An
            // output wired to a jack with legend "IN" in a module titled "FILTER" shows "TO FILTER
            // IN".
            return (jack.type() & ZVJackWidget::output) && !(jack.type() & ZVJackWidget::input) ? "TO " + name
                                                                                                : "FROM " + name;
        }
    }
    return jackKind(jack.type());
}

void ZVCorvanViewController::showPointerTooltip(const std::shared_ptr<ZVWidget>& control) {
    if (!control) return;
    if (auto* jack = dynamic_cast<ZVJackWidget*>(control.get())) {
        const std::string legend =
            jack->moduleTitle().empty() ? jack->tooltipLegend() : jack->moduleTitle() + " " + jack->tooltipLegend();
        // A jack's text is put together here, so pointerTooltip_ takes the focus in its place.
        // Being a member of the screen, it outlives this call, which a local object behind that
        // pointer would not. Knobs and switches supply their own text.
        pointerTooltip_.set(legend, jackTooltipValue(*jack));
        setTooltipFocus(&pointerTooltip_);
    } else {
        setTooltipFocus(control.get());
    }
    showTooltip();
    if (tooltipFocus_)
        platform::log(platform::LogLevel::Trace, "corvan: pointer tooltip %s: %s\n",
                      tooltipFocus_->tooltipLegend().c_str(), tooltipFocus_->tooltipValue().c_str());
}

// ---- the control menu

bool ZVCorvanViewController::panelSecondaryClick(CGPoint at) {
    // An open menu closes before anything else is checked, so a click that leads to no new menu
    // still dismisses the old one.
    closeControlMenu();
    if (renderAsPreview() || wireBeingEdited() || doubleTapWiringActive() || currentlyPannedWidget_.lock() ||
        inTutorialShade(contentPoint(at)))
        return false;
    std::shared_ptr<ZVWidget> control = pointerTarget(at);
    if (!control) return false;
    if (hoverTooltip_) hoverTooltip_->end();
    if (dynamic_cast<ZVJackWidget*>(control.get())) {
        // A jack has nothing to learn or reset: what it is, at once, fading as after a touch.
        if (!controlLearn_) {
            // Skipped while a control is learning, because its waiting text must stay up. The
            // click counts as handled all the same.
            showPointerTooltip(control);
            hideTooltip();
        }
        return true;
    }
    std::shared_ptr<ZVMetalView> metal = metalView();
    std::shared_ptr<platform::ui::ViewNode> root = view();
    if (!metal || !metal->hostView() || !root) return false;
    // The click is given in the host view's coordinates but the menu becomes a child of the root
    // view, so the point is converted by way of the window.
    const platform::ui::Point where = root->convertFromWindow(metal->hostView()->convertToWindow({at.x, at.y}));

    std::weak_ptr<ZVCorvanViewController> weak = self();
    std::weak_ptr<ZVWidget> weakControl = control;
    // Builds a menu action from a method. Screen and control are held weakly, so an open menu
    // keeps neither alive, and an entry chosen after one of them has gone does nothing.
    auto act = [weak, weakControl](void (ZVCorvanViewController::*action)(ZVWidget&)) {
        return [weak, weakControl, action] {
            auto screen = weak.lock();
            auto c = weakControl.lock();
            if (screen && c) ((*screen).*action)(*c);
        };
    };
    std::vector<ZVControlMenu::Item> items;
    if (badgeOf(*control) && engine())
        items.push_back({"MIDI LEARN", act(&ZVCorvanViewController::startMidiLearnForControl)});
    // Jacks were dealt with above, so a null pointer here means a knob, and a knob gets the reset
    // entry without further conditions.
    auto* sw = dynamic_cast<ZVSwitchWidget*>(control.get());
    // A momentary switch has no position to go back to.
    if (!sw || (!sw->temporary() && sw->enabled()))
        items.push_back({"RESET TO DEFAULT", act(&ZVCorvanViewController::resetControlToDefault)});
    if (controlLearn_)
        items.push_back({"CANCEL MIDI LEARN", [weak] {
                             if (auto screen = weak.lock()) screen->cancelControlLearn();
                         }});
    if (items.empty()) return false;

    std::string caption = control->tooltipLegend();
    if (controlLearn_) caption = "WAITING FOR A CONTROLLER";
    controlMenu_ = std::make_shared<ZVControlMenu>(caption, std::move(items), where, root->bounds());
    controlMenu_->setCloseHandler([weak] {
        if (auto screen = weak.lock()) screen->controlMenu_.reset();
    });
    root->addSubview(controlMenu_);
    platform::log(platform::LogLevel::Trace, "corvan: control menu for %s\n", control->name().c_str());
    return true;
}

void ZVCorvanViewController::closeControlMenu() {
    // The local copy keeps the menu alive while close() runs, since the close handler may clear
    // controlMenu_ and drop the screen's own reference in the middle of the call.
    if (std::shared_ptr<ZVControlMenu> menu = controlMenu_) menu->close();
    controlMenu_.reset();
}

void ZVCorvanViewController::resetControlToDefault(ZVWidget& control) {
    if (auto* knob = dynamic_cast<ZVKnobWidget*>(&control)) {
        // As a double tap: the preset's value where the settings ask for it, else the default.
        if (recognizers_.doubleTap) knob->doubleTapGesture(*recognizers_.doubleTap);
    } else if (auto* sw = dynamic_cast<ZVSwitchWidget*>(&control)) {
        sw->resetToDefaultValue();
        if (sw->stateful()) {
            // Shown and released at once, so that the switch's new value appears briefly and then
            // fades.
            setTooltipFocus(sw);
            showTooltip();
            hideTooltip();
        }
    }
}

// ---- MIDI learn for one control

void ZVCorvanViewController::startMidiLearnForControl(ZVWidget& control) {
    std::shared_ptr<ZVMidiLearnWidget> badge = badgeOf(control);
    Vizer* vizer = engine();
    if (!badge || !vizer) return;
    // A learn that is still waiting is dropped together with its timer. Left running, the old poll
    // would go on beside the new one and check the new learn twice as often.
    if (controlLearn_ && controlLearn_->poll) controlLearn_->poll->invalidate();
    controlLearn_.reset();
    if (!midiLearnPanelOpen()) enableMidiLearn(true);
    // The badge's tap makes the control the learn target, as in the learn panel.
    badge->tapGesture(nullptr);
    ControlLearn learn;
    learn.parameter = int(control.tag());
    // Remembered so that an existing binding is not taken for the result: with 7 bound before,
    // reading 7 again keeps waiting, while 21 ends the learn.
    learn.controllerBefore = vizer->ccForParam(learn.parameter);
    learn.legend = control.tooltipLegend();
    controlLearn_ = learn;
    pointerTooltip_.set("MIDI LEARN " + learn.legend, ZVMidiLearnHint::waitingText(*vizer));
    setTooltipFocus(&pointerTooltip_);
    showTooltip();
    tooltipNeedsUpdate();
    platform::log(platform::LogLevel::Trace, "corvan: MIDI learn for %s waits for a controller\n",
                  control.name().c_str());
    // The first check is made directly and starts the chain of timers.
    checkControlLearn();
}

void ZVCorvanViewController::checkControlLearn() {
    if (!controlLearn_) return;
    Vizer* vizer = engine();
    // Closed by the learn panel's own close key, or the engine went.
    if (!vizer || !midiLearnPanelOpen()) {
        controlLearn_.reset();
        hideTooltip();
        return;
    }
    const int cc = vizer->ccForParam(controlLearn_->parameter);
    // A negative number does not count as a binding, and 120 to 127 are channel mode messages in
    // MIDI, not controllers. Only a change to a number from 0 to 119 ends the learn.
    if (cc >= 0 && cc <= 119 && cc != controlLearn_->controllerBefore) {
        char value[48];
        std::snprintf(value, sizeof value, "CC %d%s", cc,
                      vizer->isParamMapping14bit(controlLearn_->parameter) ? " 14-BIT" : "");
        // The legend is read here and in the log line before controlLearn_ is reset, as the reset
        // destroys it.
        pointerTooltip_.set("MIDI LEARN " + controlLearn_->legend, value);
        platform::log(platform::LogLevel::Trace, "corvan: MIDI learn bound %s to %s\n", controlLearn_->legend.c_str(),
                      value);
        controlLearn_.reset();
        enableMidiLearn(false);
        setTooltipFocus(&pointerTooltip_);
        showTooltip();
        tooltipNeedsUpdate();
        hideTooltip();
        return;
    }
    std::weak_ptr<ZVCorvanViewController> weak = self();
    // Each timer fires once, and the check it runs sets up the next one only while the learn is
    // still waiting. Ending the learn therefore ends the polling too.
    controlLearn_->poll = platform::Timer::scheduledOneShot(kLearnPollSeconds, [weak] {
        if (auto screen = weak.lock()) screen->checkControlLearn();
    });
}

void ZVCorvanViewController::cancelControlLearn() {
    if (!controlLearn_) return;
    // Stopping the timer ends the chain at once. A check that ran after this would return at its
    // first line, because controlLearn_ is empty by then.
    if (controlLearn_->poll) controlLearn_->poll->invalidate();
    controlLearn_.reset();
    enableMidiLearn(false);
    hideTooltip();
    platform::log(platform::LogLevel::Trace, "corvan: MIDI learn cancelled\n");
}
