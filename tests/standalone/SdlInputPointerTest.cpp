// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse pointer over the product's main screen through the desktop window's SDL event path: a
// pointer resting on a knob or a jack shows its name and value in the toolbar after the delay,
// a button press drops the wait, and the right button opens a knob's menu whose RESET TO DEFAULT
// edits the knob as a double tap does (engine, undo) and whose MIDI LEARN binds the next
// controller moved to the knob, with Escape closing the menu and cancelling the learn; while no
// MIDI can reach the program, the learn says why where it waits.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MainScreenRig.h"
#include "Midi.h"
#include "MidiMemoryBackend.h"
#include "RenderingRig.h"
#include "SdlInput.h"
#include "Vizer.h"
#include "ZVControlMenu.h"
#include "ZVCorvanViewController.h"
#include "ZVFixedColorWidget.h"
#include "ZVHoverTooltip.h"
#include "ZVMetalView.h"
#include "ZVMidiLearnHint.h"
#include "ZVToolbar.h"
#include "foundation/UndoManager.h"

// (The suite's fontconfig suppression for LeakSanitizer is in SdlInputPanelTest.cpp.)

namespace {

SDL_Event blank() {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    return e;
}

SDL_Event motion(platform::ui::Point at, Uint32 buttons = 0) {
    SDL_Event e = blank();
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Sint32>(at.x);
    e.motion.y = static_cast<Sint32>(at.y);
    e.motion.state = buttons;
    return e;
}

SDL_Event button(Uint32 type, Uint8 which, platform::ui::Point at) {
    SDL_Event e = blank();
    e.type = type;
    e.button.button = which;
    e.button.x = static_cast<Sint32>(at.x);
    e.button.y = static_cast<Sint32>(at.y);
    return e;
}

// The product's screen in a 1920 x 1080 window with the program's SDL input.
struct PointerScreen {
    LogCatcher log;
    // The MIDI system, whatever the machine has: an in-memory one with a keyboard.
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    MidiRef keyboard = midiSystem->addSource("Keys");
    MainScreenRig rig{CORVAN_BUILD_RESOURCES};
    ZVCorvanViewController& s = *rig.screen;
    std::shared_ptr<platform::ui::Window> window =
        std::make_shared<platform::ui::Window>(platform::ui::Size{1920, 1080});
    platform::ui::TouchDriver touches;
    platform::ui::KeyboardDriver keys;
    std::unique_ptr<SdlInput> input;

    // With the keyboard chosen as the MIDI input, or not.
    bool start(bool chooseKeys = true) {
        if (!rig.setUp()) return false;
        Vizer& engine = *s.engine();
        if (chooseKeys)
            for (const std::string& port : engine.getMidiInputDriverNames()) engine.enableMidiInputDriver(port);
        window->addSubview(s.view());
        touches.setWindow(window.get());
        input = std::make_unique<SdlInput>(*window, touches, keys);
        return true;
    }
    ~PointerScreen() { touches.setWindow(nullptr); }

    // The middle of a widget of the panel in window points; none when it is out of view or the
    // window gives that point to something else.
    std::optional<platform::ui::Point> inWindow(ZVWidget& w) {
        ZVMetalView& metal = *s.metalView();
        const CGRect f = w.frame();
        const double zoom = metal.zoomScale();
        const CGPoint offset = metal.contentOffset();
        const platform::ui::Point p = metal.hostView()->convertToWindow(
            {(f.origin.x + f.size.width / 2 - offset.x) * zoom, (f.origin.y + f.size.height / 2 - offset.y) * zoom});
        // Well inside the window: the menu opens beside the pointer, not flipped over it.
        if (p.x < 0 || p.y < 150 || p.x >= 1500 || p.y >= 800) return std::nullopt;
        for (platform::ui::ViewNode* v = window->viewAt(p); v; v = v->superview())
            if (v == metal.hostView().get()) return p;
        return std::nullopt;
    }
    template <class W>
    std::pair<std::shared_ptr<W>, platform::ui::Point> firstInView(const std::vector<std::shared_ptr<W>>& widgets) {
        for (const auto& w : widgets)
            if (auto p = inWindow(*w)) return {w, *p};
        return {nullptr, {}};
    }
    void wait(double seconds) {
        input->advance(seconds);
        s.layoutViewIfNeeded();
    }
    bool tooltipShown() {
        auto toolbar = std::dynamic_pointer_cast<ZVToolbar>(s.parts().toolbar);
        auto area = toolbar ? toolbar->views().tooltipArea.lock() : nullptr;
        return area && area->alpha() == 1;
    }
    void escape() {
        for (const platform::ui::KeyCommand& k : s.keyCommands())
            if (k.input() == platform::ui::kKeyInputEscape && k.modifierFlags() == 0) return k.perform();
        ADD_FAILURE() << "no Escape command";
    }
};

constexpr double kDelay = ZVHoverTooltip::kDelaySeconds;

}  // namespace

TEST(SdlInputPointerTest, ARestingPointerShowsAControlsNameAndValueAfterTheDelay) {
    PointerScreen p;
    ASSERT_TRUE(p.start());
    ZVCorvanViewController& s = p.s;
    auto [knob, atKnob] = p.firstInView(s.knobArray());
    auto [jack, atJack] = p.firstInView(s.jackArray());
    ASSERT_TRUE(knob);
    ASSERT_TRUE(jack);

    // On the knob: nothing before the delay, its name and value after it.
    ASSERT_TRUE(p.input->handleEvent(motion(atKnob)));
    p.wait(kDelay - 0.05);
    EXPECT_FALSE(p.tooltipShown());
    ASSERT_TRUE(p.input->handleEvent(motion({atKnob.x + 1, atKnob.y})));  // a wobble on the knob
    p.wait(0.1);
    EXPECT_TRUE(p.tooltipShown());
    EXPECT_EQ(s.tooltipFocus(), knob.get());
    EXPECT_EQ(s.currentTooltipLegend(), knob->tooltipLegend());
    EXPECT_EQ(s.currentTooltipValue(), knob->tooltipValue());

    // Onto the jack: its module and label, and what it is patched to or its kind, after the delay.
    ASSERT_TRUE(p.input->handleEvent(motion(atJack)));
    p.wait(kDelay + 0.05);
    EXPECT_TRUE(p.tooltipShown());
    EXPECT_EQ(s.currentTooltipLegend(), jack->moduleTitle() + " " + jack->tooltipLegend());
    EXPECT_FALSE(jack->moduleTitle().empty());
    const std::string value = s.currentTooltipValue();
    EXPECT_TRUE(value.ends_with("INPUT") || value.ends_with("OUTPUT") || value.starts_with("TO ") ||
                value.starts_with("FROM "))
        << value;

    // The pointer leaving the window hides it after the toolbar's hold and fade.
    SDL_Event leave = blank();
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    ASSERT_TRUE(p.input->handleEvent(leave));
    p.wait(ZVToolbar::kTooltipHoldSeconds + ZVToolbar::kTooltipFadeSeconds + 0.1);
    EXPECT_FALSE(p.tooltipShown());

    // A button pressed while the pointer waits drops the wait: the press is the knob's.
    ASSERT_TRUE(p.input->handleEvent(motion(atKnob)));
    p.wait(kDelay / 2);
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, atKnob)));
    EXPECT_EQ(s.hoverTooltip().pending(), nullptr);
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, atKnob)));
    p.wait(kDelay);
    EXPECT_EQ(s.hoverTooltip().shown(), nullptr);

    // Nothing in a tutorial step's shade; a control inside the step's section shows as ever.
    std::shared_ptr<ZVObscuredAreaWidget> shade = s.tutorialFocusWidget();
    ASSERT_TRUE(shade);
    const CGRect around = jack->frame();
    shade->addFocusArea(
        CGRectMake(around.origin.x - 10, around.origin.y - 10, around.size.width + 20, around.size.height + 20));
    shade->setHidden(false);
    ASSERT_TRUE(p.input->handleEvent(motion(atKnob)));
    p.wait(kDelay + 0.1);
    EXPECT_EQ(s.hoverTooltip().shown(), nullptr) << "a tooltip in the tutorial's shade";
    ASSERT_TRUE(p.input->handleEvent(motion(atJack)));
    p.wait(kDelay + 0.1);
    EXPECT_EQ(s.hoverTooltip().shown(), jack);
    shade->clearAreas();
    shade->setHidden(true);

    // Nothing while MIDI learn shows its badges.
    s.enableMidiLearn(true);
    ASSERT_TRUE(p.input->handleEvent(motion({atKnob.x + 2, atKnob.y})));
    p.wait(kDelay + 0.1);
    EXPECT_EQ(s.hoverTooltip().shown(), nullptr);
    s.enableMidiLearn(false);
}

TEST(SdlInputPointerTest, TheRightButtonsMenuResetsAKnobAsAnEditAndLearnsTheNextController) {
    PointerScreen p;
    ASSERT_TRUE(p.start());
    ZVCorvanViewController& s = p.s;
    Vizer& engine = *s.engine();
    platform::UndoManager& undo = *s.mainUndoManager();
    auto [knob, atKnob] = p.firstInView(s.knobArray());
    ASSERT_TRUE(knob);
    const double defaultValue = knob->defaultValue();
    const double turned = defaultValue == knob->maximumValue() ? knob->minimumValue() : knob->maximumValue();
    knob->resetToValue(turned);
    ASSERT_NEAR(engine.getParamValue(knob->name()), turned, 1e-6);

    // The menu opens at the pointer with the knob's name.
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, atKnob)));
    std::shared_ptr<ZVControlMenu> menu = s.controlMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->caption(), knob->tooltipLegend());
    ASSERT_EQ(menu->items().size(), 2u);
    EXPECT_EQ(menu->items()[0].title, "MIDI LEARN");
    EXPECT_EQ(menu->items()[1].title, "RESET TO DEFAULT");
    const platform::ui::Rect card = menu->cardFrame();
    const platform::ui::Point corner = menu->convertToWindow(card.origin);
    EXPECT_NEAR(corner.x, atKnob.x + 2, 1);
    EXPECT_NEAR(corner.y, atKnob.y + 2, 1);

    // A click on RESET TO DEFAULT: the knob and the engine are back at the default, and one undo
    // step turns them back.
    const platform::ui::Rect row = menu->rowFrame(1);
    const platform::ui::Point atRow = menu->convertToWindow({row.origin.x + 20, row.origin.y + row.height / 2});
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, atRow)));
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, atRow)));
    p.wait(0.05);
    EXPECT_EQ(s.controlMenu(), nullptr);
    EXPECT_EQ(menu->superview(), nullptr);
    EXPECT_NEAR(knob->value(), defaultValue, 1e-6);
    EXPECT_NEAR(engine.getParamValue(knob->name()), defaultValue, 1e-6);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_NEAR(engine.getParamValue(knob->name()), turned, 1e-6);

    // A click beside the menu closes it and does nothing else; so does Escape.
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, atKnob)));
    ASSERT_TRUE(s.controlMenu());
    const platform::ui::Point beside{corner.x - 30, corner.y - 30};
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, beside)));
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, beside)));
    p.wait(0.05);
    EXPECT_EQ(s.controlMenu(), nullptr);
    EXPECT_NEAR(engine.getParamValue(knob->name()), turned, 1e-6);
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, atKnob)));
    ASSERT_TRUE(s.controlMenu());
    p.escape();
    EXPECT_EQ(s.controlMenu(), nullptr);

    // MIDI LEARN: learn is on for the knob and the toolbar says so; Escape cancels it.
    const int parameter = int(knob->tag());
    const int before = engine.ccForParam(parameter);
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, atKnob)));
    ASSERT_TRUE(s.controlMenu() && s.controlMenu()->choose("MIDI LEARN"));
    EXPECT_TRUE(s.controlLearnWaiting());
    EXPECT_FALSE(s.midiLearnPanelWidget()->isHidden());
    EXPECT_EQ(s.currentTooltipLegend(), "MIDI LEARN " + knob->tooltipLegend());
    EXPECT_NE(s.currentTooltipValue().find("ESC"), std::string::npos) << s.currentTooltipValue();
    EXPECT_TRUE(p.tooltipShown());
    // A second menu while it waits offers to cancel.
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, atKnob)));
    ASSERT_TRUE(s.controlMenu());
    EXPECT_EQ(s.controlMenu()->items().back().title, "CANCEL MIDI LEARN");
    p.escape();
    p.escape();
    EXPECT_FALSE(s.controlLearnWaiting());
    EXPECT_TRUE(s.midiLearnPanelWidget()->isHidden());
    EXPECT_EQ(engine.ccForParam(parameter), before);

    // Again, and a controller moved (a knob sends several messages) is bound to the knob; learn
    // ends by itself and the toolbar shows the number.
    const int controller = before == 21 ? 22 : 21;
    ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, atKnob)));
    ASSERT_TRUE(s.controlMenu() && s.controlMenu()->choose("MIDI LEARN"));
    for (int value : {60, 61, 62}) engine.midi()->midiEvent(1, 0xB0, uint8_t(controller), uint8_t(value));
    p.wait(0.25);
    EXPECT_EQ(engine.ccForParam(parameter), controller);
    EXPECT_FALSE(s.controlLearnWaiting());
    EXPECT_TRUE(s.midiLearnPanelWidget()->isHidden());
    EXPECT_EQ(s.currentTooltipValue(), "CC " + std::to_string(controller));
    // From now on the controller turns the knob.
    engine.midi()->midiEvent(1, 0xB0, uint8_t(controller), 0);
    p.wait(0.05);
    EXPECT_NEAR(engine.getParamValue(knob->name()), knob->minimumValue(), 1e-3);
}

// Learn for one control waits in the toolbar; where no controller can reach the program it says
// why there, and where MIDI comes on.
TEST(SdlInputPointerTest, MidiLearnSaysWhereItWaitsWhyNoControllerCanReachIt) {
    struct Case {
        const char* name;
        bool sequencer, chosen, unplugged;
        const char* said;
    } cases[] = {
        {"the keyboard chosen", true, true, false, ZVMidiLearnHint::kWaiting},
        {"no input chosen", true, false, false, ZVMidiLearnHint::kNoInputChosen},
        {"the chosen keyboard unplugged", true, true, true, ZVMidiLearnHint::kNoInputChosen},
        {"no sequencer", false, false, false, ZVMidiLearnHint::kNoMidiSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointerScreen p;
        p.midiSystem->failures.client = !c.sequencer;
        ASSERT_TRUE(p.start(c.chosen));
        if (c.unplugged) {
            ASSERT_TRUE(p.midiSystem->removeEndpoint(p.keyboard));
            p.rig.run();
        }
        ZVCorvanViewController& s = p.s;
        auto [knob, atKnob] = p.firstInView(s.knobArray());
        ASSERT_TRUE(knob);
        ASSERT_TRUE(p.input->handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, atKnob)));
        ASSERT_TRUE(s.controlMenu() && s.controlMenu()->choose("MIDI LEARN"));
        EXPECT_TRUE(s.controlLearnWaiting());
        EXPECT_EQ(s.currentTooltipLegend(), "MIDI LEARN " + knob->tooltipLegend());
        EXPECT_EQ(s.currentTooltipValue(), c.said);
        EXPECT_TRUE(p.tooltipShown());
        // The text stays while it waits, and Escape still ends it.
        p.wait(1);
        EXPECT_EQ(s.currentTooltipValue(), c.said);
        p.escape();
        EXPECT_FALSE(s.controlLearnWaiting());
    }
}
