// SPDX-License-Identifier: GPL-3.0-or-later
// The switch: creation from layout attributes, pendulum taps, one-step swipes, momentary presses,
// undo with direction, range changes, tooltips, the sprite per position, the vector form's labels
// and glow, expansion, the scroll hand-over, the MIDI-learn badge seam, and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <stdexcept>

#include "SwitchRig.h"
#include "ZVButtonGlowWidget.h"
#include "ZVLayoutElements.h"
#include "ZVMidiLearnWidget.h"
#include "ZVScrollWidget.h"
#include "ZVTextWidget.h"
#include "ZVTexturedRect.h"
#include "ShaderTypes.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

// Fontconfig and Pango keep their caches until exit (see tests/ui/text/LabelTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::GestureState;
using Strings = std::vector<std::string>;

namespace {

// The ratios a sequence of taps walks through.
std::vector<double> tapRatios(ZVSwitchWidget& sw, int taps) {
    // The ratio is read after each tap, so the starting ratio is not in the list, and the walk
    // goes on from whatever position and direction the switch already has. A two-position switch
    // at 0 gives 1, 0, 1, 0 for four taps.
    std::vector<double> seen;
    for (int i = 0; i < taps; ++i) {
        sw.tapGesture();
        seen.push_back(sw.ratioValue());
    }
    return seen;
}

}  // namespace

// The switches come out of the rig's layout by name, so the element table, the attribute parsing
// and the screen's defaults are tested together. A renamed or altered entry in the layout file
// breaks the numbers here.
TEST(SwitchWidget, LayoutElementMakesSwitchesWithTheirAttributes) {
    SwitchRig rig;
    EXPECT_EQ(ZVLayoutElements::xmlElementToClass().at("Switch").className, "ZVSwitchWidget");
    auto toggle = rig.sw("toggle");
    auto selector = rig.sw("selector");
    auto button = rig.sw("button");
    // The lines below dereference all three pointers, so a switch missing from the layout has to
    // stop the test here instead of crashing it.
    ASSERT_TRUE(toggle && selector && button);
    EXPECT_EQ(toggle->positions(), 2u);
    EXPECT_EQ(toggle->valueArray(), (Strings{"off", "on"}));
    EXPECT_EQ(toggle->imagePatternName(), "toggle_%@.png");
    EXPECT_DOUBLE_EQ(toggle->minimumValue(), 0);
    EXPECT_DOUBLE_EQ(toggle->maximumValue(), 1);
    EXPECT_TRUE(toggle->stateful());
    EXPECT_FALSE(toggle->temporary());
    EXPECT_TRUE(toggle->swipe());  // the screen's default
    EXPECT_TRUE(toggle->enabled());
    EXPECT_FALSE(toggle->isVector());
    // Four positions over the range 0 to 3 make one position equal one whole value. The ratio
    // therefore moves in thirds, which the tap, swipe and undo tests below rely on.
    EXPECT_EQ(selector->positions(), 4u);
    EXPECT_DOUBLE_EQ(selector->maximumValue(), 3);
    // A momentary switch is not stateful: it springs back on release, so there is no position
    // worth an undo step. The undo test checks the other half of this with the same button.
    EXPECT_TRUE(button->temporary());
    EXPECT_FALSE(button->stateful());
    // A switch needs its attributes, so the inherited way of making a widget from a bare frame is
    // refused with an exception.
    EXPECT_THROW(ZVSwitchWidget::createWithFrame(CGRectMake(0, 0, 10, 10), rig.screen), std::logic_error);

    // Swipe follows the screen unless the layout says.
    SwitchRig noSwipe("Switches.xml", 200, 100, false);
    // The rig's last argument is the screen's swipe setting. The toggle says nothing about swiping
    // in its layout entry, so it reads true under the default rig and false here.
    EXPECT_FALSE(noSwipe.sw("toggle")->swipe());
    EXPECT_TRUE(noSwipe.sw("garbled")->swipe());  // "9" reads true
}

// The default becomes a ratio of the range, which is then rounded to a multiple of 1 / (positions
// - 1). For 1.4 in 0..3 with four positions: 1.4 / 3 = 0.467, times 3 is 1.4, rounded 1, so the
// ratio is 1/3. A half rounds up, as the 0.5 case shows, and a range without width gives 0 instead
// of a division by zero.
TEST(SwitchWidget, StartsAtTheDefaultRoundedToTheNearestPosition) {
    SwitchRig rig;
    struct Case {
        const char* values;
        const char* minimum;
        const char* maximum;
        const char* def;
        double ratio;
    } cases[] = {
        {"0;1;2;3", "0", "3", "1.4", 1.0 / 3},  // 0.467 of the way: position 1
        {"0;1;2;3", "0", "3", "2.6", 1.0},      // 0.867: position 3
        {"0;1", "0", "1", "0.49", 0.0},
        {"0;1", "0", "1", "0.5", 1.0},
        {"0;1;2", "1", "2", "5", 1.0},          // clamped
        {"0;1;2", "1", "1", "1", 0.0},          // empty range
        {"", "0", "1", "0.7", float(0.7)},      // no positions: not rounded
    };
    for (const Case& c : cases) {
        // These switches are not added to any parent and no frame is drawn, so the rounded ratio
        // has to be in place as soon as create returns.
        auto sw = ZVSwitchWidget::create({{"imageValues", c.values}, {"minimumValue", c.minimum}, {"maximumValue", c.maximum},
                                          {"defaultValue", c.def}},
                                         rig.r(), rig.screen);
        ASSERT_TRUE(sw);
        // The tolerance leaves room for single-precision steps in the calculation; the last case
        // expects the float nearest to 0.7, not the double.
        EXPECT_NEAR(sw->ratioValue(), c.ratio, 1e-6) << c.values << " " << c.def;
    }
}

// A tap moves one position in the current direction, and the direction turns round at either end
// instead of wrapping. With two positions that is a plain toggle; with four, the selector passes
// its inner positions on the way up and again on the way down.
TEST(SwitchWidget, TapsWalkThePositionsLikeAPendulum) {
    SwitchRig rig;
    auto toggle = rig.logged("toggle");
    EXPECT_EQ(tapRatios(*toggle, 4), (std::vector<double>{1, 0, 1, 0}));
    // Reports carry the ratio, not the value in the switch's range, and there is exactly one per
    // tap.
    EXPECT_EQ(rig.log->calls, (Strings{"changed 1", "changed 0", "changed 1", "changed 0"}));

    auto selector = rig.logged("selector");
    // Seven taps are enough to see both turns: up from 0 to 1 in three, down to 0 in three more,
    // and the seventh going up again.
    const std::vector<double> walk = tapRatios(*selector, 7);
    const double want[] = {1.0 / 3, 2.0 / 3, 1, 2.0 / 3, 1.0 / 3, 0, 1.0 / 3};
    for (size_t i = 0; i < walk.size(); ++i) EXPECT_DOUBLE_EQ(walk[i], want[i]) << "tap " << i;
    // Values in the selector's range 0..3.
    EXPECT_DOUBLE_EQ(selector->value(), 1);

    // A disabled switch ignores taps.
    selector->setEnabled(false);
    // The seven reports of the walk are dropped here, so that an empty log further down can only
    // mean that the disabled tap reported nothing.
    rig.log->calls.clear();
    selector->tapGesture();
    EXPECT_DOUBLE_EQ(selector->ratioValue(), 1.0 / 3);
    EXPECT_TRUE(rig.log->calls.empty());
}

// A swipe counts once its translation passes 20 points on either axis, the limit itself excluded.
// Right and down step up, left and up step down. After that one step the gesture is spent until it
// ends, however far the finger goes on.
TEST(SwitchWidget, ASwipeMovesOnePositionOncePastTwentyPoints) {
    SwitchRig rig;
    struct Case {
        const char* what;
        CGPoint t;
        double from, to;
    } cases[] = {
        {"15 points right: nothing", {15, 0}, 1.0 / 3, 1.0 / 3},
        {"20 points exactly: nothing", {20, 3}, 1.0 / 3, 1.0 / 3},
        {"21 points right: one up", {21, 0}, 1.0 / 3, 2.0 / 3},
        {"21 points down: one up", {2, 21}, 1.0 / 3, 2.0 / 3},
        {"21 points left: one down", {-21, 4}, 1.0 / 3, 0},
        {"21 points up: one down", {-3, -21}, 1.0 / 3, 0},
        {"at the top: stays", {40, 0}, 1, 1},
        {"at the bottom: stays", {0, -40}, 0, 0},
    };
    for (const Case& c : cases) {
        auto sel = rig.logged("selector");
        // Setting the ratio reports to the delegate like a user's change does, so the log is
        // cleared after it; otherwise the count below would include the setup.
        sel->setRatioValue(c.from);
        rig.log->calls.clear();
        // This repeats the rule under test: one axis past 20 is enough. {20, 3} gives false and
        // leaves the switch alone, {2, 21} gives true through its vertical part.
        const bool moves = std::fabs(c.t.x) > 20 || std::fabs(c.t.y) > 20;
        EXPECT_FALSE(sel->panGesture(GestureState::began, CGPoint{0, 0})) << c.what;
        // The return value says whether the switch used this event, so it is true just for the
        // event that makes the step, also when the switch already stands at the end.
        EXPECT_EQ(sel->panGesture(GestureState::changed, c.t), moves) << c.what;
        EXPECT_NEAR(sel->ratioValue(), c.to, 1e-12) << c.what;
        // Further movement in the same swipe does nothing.
        if (moves) {
            // Three times the distance, 63 points for a swipe of 21, would be room for further
            // steps if the switch measured distance instead of remembering that it has already
            // moved.
            EXPECT_FALSE(sel->panGesture(GestureState::changed, CGPoint{c.t.x * 3, c.t.y * 3})) << c.what;
            EXPECT_NEAR(sel->ratioValue(), c.to, 1e-12) << c.what;
        }
        // A swipe that moved reports once, even when the clamp kept the position.
        EXPECT_EQ(rig.log->calls.size(), moves ? 1u : 0u) << c.what;
        // The end of the gesture moves nothing but clears the started flag. If the flag stayed
        // set, the next swipe would be taken for the rest of this one and be ignored.
        EXPECT_FALSE(sel->panGesture(GestureState::ended, c.t)) << c.what;
        EXPECT_FALSE(sel->panGestureStarted()) << c.what;
    }
    // Direction follows the swipe: after a rightward swipe taps keep going up.
    auto sel = rig.sw("selector");
    sel->setRatioValue(0);
    // The ratio stays at 0 because of the clamp, yet the swipe still sets the direction. No began
    // event comes first: a changed event past the limit is enough to make the step.
    sel->panGesture(GestureState::changed, CGPoint{-30, 0});
    sel->panGesture(GestureState::ended, CGPoint{-30, 0});
    // A true direction means heading down, false means heading up.
    EXPECT_TRUE(sel->direction());
    // This works as a new swipe because the ended event above closed the first one. It steps from
    // 0 to 1/3 and turns the direction to up.
    sel->panGesture(GestureState::changed, CGPoint{30, 0});
    EXPECT_FALSE(sel->direction());
    EXPECT_DOUBLE_EQ(sel->ratioValue(), 1.0 / 3);
}

// The tests above feed translations by hand; here a recognizer derives them from touches, which
// also covers the overload of panGesture that takes the recognizer.
TEST(SwitchWidget, ScriptedSwipesThroughARealPanRecognizer) {
    SwitchRig rig;
    auto toggle = rig.logged("toggle");
    platform::ui::SimpleView surface(platform::ui::Rect{{0, 0}, 200, 100});
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    std::vector<bool> used;
    // The downcast holds because this target is added to the pan recognizer alone. The answers are
    // kept so that the events that moved the switch can be counted.
    pan->addTarget([&](platform::ui::GestureRecognizer& g) { used.push_back(toggle->panGesture(static_cast<platform::ui::PanGestureRecognizer&>(g))); });
    surface.addGestureRecognizer(pan);
    platform::ui::TouchDriver driver;
    // The driver keeps a pointer to the view. It is declared after the view and so destroyed
    // before it, which means the pointer does not outlast what it points to.
    driver.addView(&surface);
    // 15 points: the pan begins (past its 10-point hysteresis) but the switch stays.
    driver.drag(platform::ui::Point{20, 30}, platform::ui::Point{35, 30}, 3, 0.1);
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 0);
    // 60 points right in six moves: one step, at the first move past 20 points.
    used.clear();
    // Six moves of 10 points. The answers of the first drag were cleared just before, so the count
    // below belongs to this drag alone.
    driver.drag(platform::ui::Point{20, 30}, platform::ui::Point{80, 30}, 6, 0.1);
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 1);
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 1);
    // The log was not cleared between the two drags, so a single entry also shows that the
    // 15-point drag reported nothing.
    EXPECT_EQ(rig.log->calls, (Strings{"changed 1"}));
}

// Gestures that carry no usable movement must leave the ratio alone and report nothing, in
// whatever state they arrive.
TEST(SwitchWidget, PansWithoutTouchesOrNumbersMoveNothing) {
    SwitchRig rig;
    auto toggle = rig.logged("toggle");
    // A recognizer driven by state alone has no touches and no translation.
    platform::ui::PanGestureRecognizer pan;
    for (GestureState s : {GestureState::began, GestureState::changed, GestureState::ended, GestureState::cancelled,
                           GestureState::failed, GestureState::possible}) {
        pan.setState(s);
        EXPECT_FALSE(toggle->panGesture(pan));
    }
    // Comparisons with NaN are false, so such an axis would simply fail the 20-point test. The
    // next line is the harder case: its vertical part of 30 is past the limit, but a translation
    // with one part that is no number is dropped as a whole.
    EXPECT_FALSE(toggle->panGesture(GestureState::changed, CGPoint{NAN, NAN}));
    EXPECT_FALSE(toggle->panGesture(GestureState::changed, CGPoint{NAN, 30}));
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 0);
    EXPECT_TRUE(rig.log->calls.empty());
}

// A pan has two possible takers. With swipe on the switch uses it; with swipe off it is passed to
// the scroll delegate, and without a delegate it is not used at all.
TEST(SwitchWidget, PansGoToTheScrollViewWhenSwipeIsOff) {
    SwitchRig rig;
    auto toggle = rig.logged("toggle");
    auto scroll = std::dynamic_pointer_cast<ZVScrollWidget>(ZVScrollWidget::create({{"name", "scroll"}}, rig.r(), rig.screen));
    ASSERT_TRUE(scroll);
    toggle->setSwipe(false);
    // No swipe and no scroll delegate yet: there is nobody to take a pan, so the switch must say
    // so, and even 40 points, twice the swipe limit, do nothing.
    EXPECT_FALSE(toggle->isPanGesturePossible());
    EXPECT_FALSE(toggle->panGesture(GestureState::changed, CGPoint{40, 0}));
    toggle->setScrollDelegate(scroll);
    EXPECT_TRUE(toggle->isPanGesturePossible());
    // The last argument is the touch location, which the scroll widget gets along with the state.
    // The answer is now true for began too, since it tells that the scroll widget took the event.
    EXPECT_TRUE(toggle->panGesture(GestureState::began, CGPoint{0, 0}, CGPoint{50, 50}));
    EXPECT_TRUE(scroll->dragging());
    EXPECT_TRUE(toggle->panGesture(GestureState::changed, CGPoint{0, 30}, CGPoint{50, 80}));
    // The finger went from y 50 to y 80, so the content is displaced by 30 while the switch keeps
    // its position.
    EXPECT_DOUBLE_EQ(scroll->tmpOffset().y, 30);
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 0);
    // With swipe on the switch keeps the pan for itself.
    toggle->setSwipe(true);
    // The delegate is still set, but swipe comes first. The same 30 points down are past the
    // limit, so the toggle steps from 0 to 1 and the scroll offset stays where the earlier event
    // left it.
    EXPECT_TRUE(toggle->panGesture(GestureState::changed, CGPoint{0, 30}, CGPoint{50, 80}));
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 1);
    EXPECT_DOUBLE_EQ(scroll->tmpOffset().y, 30);
}

// A press jumps straight to the top with one report, while a release walks down position by
// position and reports each one. With three positions that makes 0.5 and then 0. The reports are
// ratios, so they are the same for 0..1, 1..2 and -5..-1; only value() shows the range.
TEST(SwitchWidget, MomentaryPressReleaseAndCancelInAnyRange) {
    struct Case {
        const char* what;
        const char* values;
        const char* minimum;
        const char* maximum;
        Strings release;  // reports of the release
    } cases[] = {
        {"two positions 0..1", "off;on", "0", "1", {"changed 0"}},
        {"two positions 1..2", "off;on", "1", "2", {"changed 0"}},
        {"two positions -5..-1", "off;on", "-5", "-1", {"changed 0"}},
        {"three positions 0..10", "a;b;c", "0", "10", {"changed 0.5", "changed 0"}},
    };
    for (const Case& c : cases) {
        SwitchRig rig;
        // The default equals the minimum, so the switch starts at ratio 0 and the press has the
        // whole way to go, also where the range is negative.
        auto sw = ZVSwitchWidget::create({{"imageValues", c.values}, {"minimumValue", c.minimum}, {"maximumValue", c.maximum},
                                          {"defaultValue", c.minimum}, {"temporary", "YES"}},
                                         rig.r(), rig.screen);
        ASSERT_TRUE(sw);
        sw->setDelegate(rig.log);
        sw->longPressGestureDown();
        EXPECT_EQ(rig.log->calls, (Strings{"changed 1"})) << c.what;
        // The bounds in the table are attribute strings, so the number is read from the same text
        // that the switch was made with.
        EXPECT_DOUBLE_EQ(sw->value(), zvLeadingNumber(c.maximum)) << c.what;
        rig.log->calls.clear();
        sw->longPressGestureUp();
        EXPECT_EQ(rig.log->calls, c.release) << c.what;
        EXPECT_DOUBLE_EQ(sw->value(), zvLeadingNumber(c.minimum)) << c.what;

        // Cancelled: back to the bottom, even when disabled, and reported so the engine follows.
        sw->longPressGestureDown();
        // The switch is disabled while it is held down. The cancel must still let go, or the
        // switch would stay at the top with nothing left to release it.
        sw->setEnabled(false);
        rig.log->calls.clear();
        sw->longPressGestureCancelled();
        EXPECT_DOUBLE_EQ(sw->ratioValue(), 0) << c.what;
        // A cancel goes to the bottom in one move: even with three positions there is a single
        // report and no 0.5 in between, unlike the release above.
        EXPECT_EQ(rig.log->calls, (Strings{"changed 0"})) << c.what;
        // Disabled: a press does nothing.
        sw->longPressGestureDown();
        EXPECT_DOUBLE_EQ(sw->ratioValue(), 0) << c.what;
    }
    // A switch that is not momentary ignores presses; a tap on a momentary one springs back.
    SwitchRig rig;
    auto toggle = rig.logged("toggle");
    toggle->longPressGestureDown();
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 0);
    auto button = rig.logged("button");
    // One tap does both halves, press and release, in a single call, so the delegate sees the
    // pulse although the ratio is back at 0 when the call returns.
    button->tapGesture();
    EXPECT_EQ(rig.log->calls, (Strings{"changed 1", "changed 0"}));
}

// An undo step has to hold the direction as well as the ratio. With the ratio alone, a tap after
// an undo at an inner position could go the wrong way.
TEST(SwitchWidget, UndoRestoresPositionAndDirectionAndRedoAlternates) {
    SwitchRig rig;
    auto sel = rig.logged("selector");
    platform::UndoManager& undo = rig.screen->undo;
    // At the top the direction still says up; it is turned by the fourth tap, the one that leaves
    // the top. That is why the undo below expects ratio 1 together with a false direction.
    for (int i = 0; i < 3; ++i) sel->tapGesture();  // 1/3, 2/3, 1
    sel->tapGesture();                              // 2/3, now going down
    EXPECT_TRUE(sel->direction());
    EXPECT_EQ(undo.undoActionName(), "switch");
    ASSERT_TRUE(undo.undo());
    EXPECT_DOUBLE_EQ(sel->ratioValue(), 1);
    EXPECT_FALSE(sel->direction());
    // Undo reports through the delegate like a tap does; otherwise the engine would keep the
    // position that was taken back.
    EXPECT_EQ(rig.log->calls.back(), "changed 1");
    ASSERT_TRUE(undo.redo());
    EXPECT_DOUBLE_EQ(sel->ratioValue(), 2.0 / 3);
    EXPECT_TRUE(sel->direction());
    // Undone a second time after the redo: this checks that a redo leaves a step that can be
    // undone again, and puts the switch back at the top for the next tap.
    ASSERT_TRUE(undo.undo());
    // The next tap goes the way it went before the undone one: down again from the top.
    sel->tapGesture();
    EXPECT_DOUBLE_EQ(sel->ratioValue(), 2.0 / 3);
    // Four taps and the one after the undo: five steps remain possible to take back in turn.
    int steps = 0;
    while (undo.undo()) ++steps;
    // Four steps come back: the first three taps and the one after the undo. The original fourth
    // tap was undone, and its redo was dropped when the new tap registered its own step.
    EXPECT_EQ(steps, 4);
    EXPECT_DOUBLE_EQ(sel->ratioValue(), 0);

    // Not stateful: no steps. No undo manager: none either, and no crash.
    undo.removeAllActions();
    auto button = rig.logged("button");
    button->tapGesture();
    EXPECT_FALSE(undo.canUndo());
    // From here on the screen hands out no undo manager. The tap must still work and simply leave
    // no step.
    rig.screen->offersUndo = false;
    sel->tapGesture();
    EXPECT_FALSE(undo.canUndo());
}

// The action name is the panel, the label in small letters and the word switch. The panel text
// brings its own trailing space: "Filter " and "Sync" give "Filter sync switch".
TEST(SwitchWidget, UndoNamesCarryThePanelAndTheLabel) {
    SwitchRig rig;
    rig.root()->setUndoManagerPanel("Filter ");
    auto power = rig.logged("power");
    ASSERT_TRUE(power);
    power->tapGesture();
    EXPECT_EQ(rig.screen->undo.undoActionName(), "Filter sync switch");
    rig.sw("toggle")->tapGesture();
    // The toggle has no label, and then the panel is left out as well, although the root still
    // carries one.
    EXPECT_EQ(rig.screen->undo.undoActionName(), "switch");
}

// Values pushed by the engine are reported as "action", changes by the user as "changed". Keeping
// them apart lets a delegate tell which ones have to go on to the engine.
TEST(SwitchWidget, EnginePushesAndRangeChangesKeepTheValue) {
    SwitchRig rig;
    auto toggle = rig.logged("toggle");
    toggle->setValue(0.5);  // not rounded to a position
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 0.5);
    EXPECT_EQ(rig.log->calls, (Strings{"action 0.5"}));
    toggle->setValue(0.5);  // unchanged: no call
    EXPECT_EQ(rig.log->calls.size(), 1u);
    // A value that is no number is dropped before it reaches the ratio; once stored, NaN would
    // spread into every later calculation with it.
    toggle->setValue(NAN);
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 0.5);

    // Each new bound keeps the value 0.5 (it used to be cut to 0), clamped into the range.
    struct Step {
        const char* what;
        bool minimum;
        double bound;
        double value;
    } steps[] = {
        {"maximum 2", false, 2, 0.5},  {"minimum -1", true, -1, 0.5}, {"minimum 0.75", true, 0.75, 0.75},
        {"maximum 0.75", false, 0.75, 0.75}, {"maximum inf: ignored", false, INFINITY, 0.75}, {"maximum 10", false, 10, 0.75},
    };
    // The ratio is recalculated for each new bound so that the value stays. From 0.5 in 0..1, a
    // maximum of 2 makes the ratio 0.25, and a minimum of -1 then makes it 1.5 / 3 = 0.5. The
    // minimum 0.75 lies above the value and pulls it up, and from there on 0.75 is the value that
    // is kept.
    for (const Step& s : steps) {
        if (s.minimum)
            toggle->setMinimumValue(s.bound);
        else
            toggle->setMaximumValue(s.bound);
        // When both bounds are equal, value() can give nothing but that bound, whatever the ratio
        // is.
        const double span = toggle->maximumValue() - toggle->minimumValue();
        EXPECT_NEAR(toggle->value(), span == 0 ? toggle->minimumValue() : s.value, 1e-6) << s.what;
        // This guards the step that makes both bounds 0.75, where a ratio calculated without a
        // check would divide by zero.
        EXPECT_TRUE(std::isfinite(toggle->ratioValue())) << s.what;
    }
    EXPECT_EQ(rig.log->calls.size(), 1u);  // range changes report nothing
    // The range is now 0.75 to 10, and the default is clamped into it from both sides: 20 becomes
    // 10 and -3 becomes 0.75.
    toggle->setDefaultValue(20);
    EXPECT_DOUBLE_EQ(toggle->defaultValue(), 10);
    toggle->setDefaultValue(-3);
    EXPECT_DOUBLE_EQ(toggle->defaultValue(), 0.75);
    // An empty range: ratio 0, normalised value 0.
    toggle->setMaximumValue(0.75);
    toggle->setValue(3);
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 0);
    EXPECT_DOUBLE_EQ(toggle->normalizedValue(), 0);
    // setRatioValue clamps and reports.
    toggle->setRatioValue(7);
    EXPECT_DOUBLE_EQ(toggle->ratioValue(), 1);
    EXPECT_EQ(rig.log->calls.back(), "changed 1");
}

// A step is 1 / (positions - 1), which has no meaning for one position and none for zero. Such
// switches must ignore taps, swipes and presses, register no undo, and still be drawable.
TEST(SwitchWidget, FewerThanTwoPositionsIsOneFixedPosition) {
    SwitchRig rig;
    for (const char* name : {"bare", "garbled"}) {
        auto sw = rig.logged(name);
        ASSERT_TRUE(sw) << name;
        EXPECT_EQ(sw->positions(), 0u) << name;
        const double start = sw->ratioValue();
        sw->tapGesture();
        EXPECT_FALSE(sw->panGesture(GestureState::changed, CGPoint{50, 0})) << name;
        // Made momentary first, because a switch that is not momentary ignores presses anyway and
        // the two calls below would then prove nothing.
        sw->setTemporary(true);
        sw->longPressGestureDown();
        sw->longPressGestureUp();
        EXPECT_DOUBLE_EQ(sw->ratioValue(), start) << name;
        // The log is shared by both switches and is not cleared in between, so it must stay empty
        // over the whole loop.
        EXPECT_TRUE(rig.log->calls.empty()) << name;
        EXPECT_FALSE(rig.screen->undo.canUndo()) << name;
        EXPECT_EQ(sw->tooltipValue(), "0") << name;
        sw->updateSwitchImage();  // no entry to name a sprite: nothing
        EXPECT_EQ(sw->currentIdx(), 0u) << name;
    }
    // One position: no step either.
    auto one = ZVSwitchWidget::create({{"imageValues", "only"}, {"defaultValue", "1"}}, rig.r(), rig.screen);
    ASSERT_TRUE(one);
    one->setDelegate(rig.log);
    EXPECT_DOUBLE_EQ(one->ratioValue(), 1);
    one->tapGesture();
    EXPECT_DOUBLE_EQ(one->ratioValue(), 1);
    EXPECT_TRUE(rig.log->calls.empty());
    one->updateSwitchImage();
    EXPECT_EQ(one->currentIdx(), 0u);
    // A frame of the whole layout draws the odd switches without trouble.
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
}

// An attribute that cannot be read must act like one that was left out. The layout entry mixes
// words, a huge number and a NaN, and none of them may reach the range, the ratio or the frame.
TEST(SwitchWidget, UnparsableAttributesReadAsTheirDefaults) {
    SwitchRig rig;
    auto garbled = rig.sw("garbled");
    ASSERT_TRUE(garbled);
    EXPECT_DOUBLE_EQ(garbled->minimumValue(), 0);   // "low"
    EXPECT_DOUBLE_EQ(garbled->maximumValue(), 1);   // "1e300" is too large: default
    EXPECT_DOUBLE_EQ(garbled->defaultValue(), 0);   // "nan" has no number
    EXPECT_FALSE(garbled->temporary());              // "maybe"
    EXPECT_DOUBLE_EQ(garbled->ratioValue(), 0);
    EXPECT_DOUBLE_EQ(garbled->frame().origin.x, 0);  // "abc"
    EXPECT_DOUBLE_EQ(garbled->frame().size.width, 24);
    // The value is worked out from minimum, maximum and ratio, so this one check covers all three
    // of them at once.
    EXPECT_TRUE(std::isfinite(garbled->value()));
    auto bare = rig.sw("bare");
    ASSERT_TRUE(bare);
    // With neither a label nor a legend of its own the switch is announced by its name.
    EXPECT_EQ(bare->tooltipLegend(), "bare");
    EXPECT_EQ(bare->tooltipValue(), "0");
    EXPECT_EQ(bare->getText(), "");
}

TEST(SwitchWidget, TooltipsNameTheSwitchAndItsPosition) {
    SwitchRig rig;
    auto sel = rig.sw("selector");
    EXPECT_EQ(sel->tooltipLegend(), "WAVE");
    const char* texts[] = {"SAW", "SQUARE", "TRIANGLE", "SINE"};
    for (int k = 0; k < 4; ++k) {
        // k / 3.0 is exactly the ratio of position k, so each of the four texts is reached once
        // and in order.
        sel->setRatioValue(k / 3.0);
        EXPECT_EQ(sel->tooltipValue(), texts[k]);
    }
    // 0.49 times 3 is 1.47, which rounds to position 1. A ratio between two positions can come
    // from the engine, whose values are not rounded.
    sel->setRatioValue(0.49);  // nearest entry
    EXPECT_EQ(sel->tooltipValue(), "SQUARE");
    sel->setTooltipTexts("");
    // An empty string must give an empty list, not a list with one empty entry, or the tooltip
    // would show a blank text.
    EXPECT_TRUE(sel->tooltipTextsArray().empty());

    // Image form without texts: the whole value, 0..2 over three positions.
    auto three = ZVSwitchWidget::create({{"name", "range"}, {"imageValues", "a;b;c"}, {"maximumValue", "2"}}, rig.r(), rig.screen);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->tooltipLegend(), "range");
    // The taps go to ratios 0.5, 1, 0.5 and 0, which over the range 0..2 are the values 1, 2, 1
    // and 0.
    for (const char* want : {"1", "2", "1", "0"}) {
        three->tapGesture();
        EXPECT_EQ(three->tooltipValue(), want);
    }

    // Vector form: panel and label in capitals, "OFF" and "ON".
    rig.root()->setUndoManagerPanel("Filter ");
    auto power = rig.sw("power");
    EXPECT_EQ(power->tooltipLegend(), "FILTER SYNC");
    EXPECT_EQ(power->tooltipValue(), "OFF");
    power->tapGesture();
    EXPECT_EQ(power->tooltipValue(), "ON");
    power->setText("ON");
    // A label that reads "ON" is left out of the legend, since the tooltip's value already says
    // it. The panel remains with its trailing space.
    EXPECT_EQ(power->tooltipLegend(), "FILTER ");
}

// Tapping changes the ratio and marks the switch for an update; the sprite itself is exchanged at
// the next refresh. That is why each check of the quad here comes after a refresh.
TEST(SwitchWidget, TheSpriteFollowsThePosition) {
    SwitchRig rig;
    auto sel = rig.sw("selector");
    ASSERT_TRUE(sel->texturedRect());
    auto* textures = rig.screen->textures.get();
    // Looks up where a sprite lies in its texture. Comparing that rectangle with the quad's shows
    // which image is drawn without rendering anything.
    auto spriteFrame = [&](const std::string& name) {
        CGRect f{};
        textures->textureWithImageName(name, &f);
        return f;
    };
    rig.refresh();
    EXPECT_EQ(sel->currentIdx(), 0u);
    EXPECT_EQ(sel->texturedRect()->textureFrame(), spriteFrame("sel_0.png"));
    for (int k = 1; k <= 3; ++k) {
        sel->tapGesture();
        // The mark must be set by the tap and gone after the refresh. If it stayed, the sprite
        // would be looked up again in every frame; if it were missing, the old one would remain on
        // screen.
        EXPECT_TRUE(sel->needsUpdate());
        rig.refresh();
        EXPECT_FALSE(sel->needsUpdate());
        EXPECT_EQ(sel->currentIdx(), uint64_t(k));
        EXPECT_EQ(sel->texturedRect()->textureFrame(), spriteFrame("sel_" + std::to_string(k) + ".png"));
        EXPECT_EQ(sel->texturedRect()->frame(), sel->frame());
    }
    // A single-precision swipe step lands on its sprite too.
    sel->setRatioValue(0);
    sel->panGesture(GestureState::changed, CGPoint{30, 0});
    sel->panGesture(GestureState::ended, CGPoint{30, 0});
    // The second swipe brings the ratio from 1/3 to 2/3. Times 3 that may come out slightly below
    // 2 in floating point, so the index has to be rounded: cutting it off would show sprite 1.
    sel->panGesture(GestureState::changed, CGPoint{30, 0});
    rig.refresh();
    EXPECT_EQ(sel->currentIdx(), 2u);
    // The quad's alpha follows the switch's.
    sel->setAlpha(0.5f);
    rig.refresh();
    EXPECT_FLOAT_EQ(sel->texturedRect()->alpha(), 0.5f);
}

TEST(SwitchWidget, VectorFormLabelsGlowAndUniforms) {
    SwitchRig rig;
    auto power = rig.logged("power");
    ASSERT_TRUE(power);
    EXPECT_TRUE(power->isVector());
    auto label = power->label();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->getText(), "Sync");
    EXPECT_EQ(label->getStyle(), "Control");
    auto glow = power->glow();
    ASSERT_TRUE(glow);
    EXPECT_EQ(power->subwidgets().front(), glow);  // inserted first
    EXPECT_TRUE(glow->shadow());
    EXPECT_EQ(glow->vectorStyle(), "rect_shadow");
    ASSERT_TRUE(power->vertexEntry() && power->uniformsEntry());

    rig.refresh();
    // The pointer is taken once and read again after later refreshes, so the switch must keep
    // writing to the same block for buffer 0.
    auto* u = static_cast<WidgetUniforms*>(power->uniformsEntry()->data(0));
    ASSERT_TRUE(u);
    EXPECT_FLOAT_EQ(u->value, 0);
    EXPECT_FLOAT_EQ(u->position.x, 100);
    EXPECT_FLOAT_EQ(u->size.x, 40);
    // The need for a refresh is kept per buffer. Buffer 0 has just been written, while buffer 1
    // still lacks the current state and must be filled when its turn comes.
    EXPECT_FALSE(power->needsRefresh(0));
    EXPECT_TRUE(power->needsRefresh(1));

    power->tapGesture();
    rig.refresh();
    EXPECT_FLOAT_EQ(u->value, 1);
    EXPECT_EQ(label->getStyle(), "ControlAbove");
    EXPECT_FLOAT_EQ(glow->offset(), 0.5f);
    EXPECT_FLOAT_EQ(glow->offsetWidth(), 0.5f);
    // The switch is still on when it is disabled, so the style below shows that disabled outranks
    // on: the label goes from ControlAbove to ControlBelow.
    power->setEnabled(false);
    EXPECT_TRUE(power->needsRefresh(0));
    rig.refresh();
    EXPECT_EQ(label->getStyle(), "ControlBelow");
    power->setEnabled(true);
    // Enabled first, because a disabled switch would ignore the tap. The tap turns it off, which
    // brings back the plain style and takes the glow's offset back to 0.
    power->tapGesture();
    rig.refresh();
    EXPECT_EQ(label->getStyle(), "Control");
    EXPECT_FLOAT_EQ(glow->offset(), 0);

    // A second label shows only while on; glows by style.
    struct StyleCase {
        const char* style;
        const char* glowStyle;  // "" for none
        bool shadow;
    } styles[] = {
        {"rect_button_glow", "rect_glow", false},
        {"rect_button_glow_active", "rect_glow_active", false},
        {"rect_switch_tap", "rect_shadow", true},
        {"rect_plain", "", false},
    };
    // The vector style decides whether there is a glow and of which kind. The last row has a style
    // without one, so a missing glow is a valid result and is tested for before its shadow is
    // read.
    for (const StyleCase& s : styles) {
        auto sw = ZVSwitchWidget::create(
            {{"vectorStyle", s.style}, {"text", "Hold"}, {"textToggle", "YES"}, {"textToggleStyle", "Header"}, {"imageValues", "0;1"}},
            rig.r(), rig.screen);
        ASSERT_TRUE(sw) << s.style;
        EXPECT_EQ(sw->label()->getStyle(), "ControlBottomEdge") << s.style;  // the default style
        auto toggle = sw->toggleOnLabel();
        ASSERT_TRUE(toggle) << s.style;
        EXPECT_EQ(toggle->getStyle(), "Header");
        EXPECT_EQ(toggle->getText(), "Hold");
        auto g = sw->glow();
        EXPECT_EQ(g ? g->vectorStyle() : "", s.glowStyle) << s.style;
        if (g) {
            EXPECT_EQ(g->shadow(), s.shadow) << s.style;
        }
        // Which of the two labels is visible is settled in the refresh, not in the tap, so it has
        // to run before either check. The two labels take turns: one is hidden exactly when the
        // other shows.
        sw->refreshBeforeRender(0);
        EXPECT_TRUE(toggle->isHidden());
        EXPECT_FALSE(sw->label()->isHidden());
        sw->tapGesture();
        sw->refreshBeforeRender(0);
        EXPECT_FALSE(toggle->isHidden());
        EXPECT_TRUE(sw->label()->isHidden());
        // One call must change both labels, or the text would jump back to the old one when the
        // switch changes state.
        sw->setText("Latch");
        EXPECT_EQ(toggle->getText(), "Latch");
        EXPECT_EQ(sw->getText(), "Latch");
    }
    // A vector switch needs a device; no icon is made without a vector-style provider.
    EXPECT_EQ(ZVSwitchWidget::create({{"vectorStyle", "rect_switch"}}, nullptr, rig.screen), nullptr);
    auto withIcon = ZVSwitchWidget::create({{"vectorStyle", "rect_switch"}, {"icon", "play"}}, rig.r(), rig.screen);
    ASSERT_TRUE(withIcon);
    EXPECT_EQ(withIcon->icon(), nullptr);
}

// The shift on expansion is the switch's own expandWidth plus the extra passed to setExpanded. It
// is added to the x it was laid out with; y stays as it is.
TEST(SwitchWidget, ExpansionShiftsTheSwitchFromWhereItWasLaidOut) {
    SwitchRig rig;
    auto toggle = ZVSwitchWidget::create({{"name", "exp"}, {"x", "10"}, {"y", "20"}, {"width", "24"}, {"height", "40"},
                                          {"imageValues", "off;on"}, {"expandWidth", "30"}},
                                         rig.r(), rig.screen);
    ASSERT_TRUE(toggle);
    rig.root()->addSubWidget(toggle);
    EXPECT_DOUBLE_EQ(toggle->expandWidth(), 30);
    toggle->refreshBeforeRender(0);
    toggle->setExpanded(true, 5);
    toggle->refreshBeforeRender(0);
    // 10 from the layout, 30 from expandWidth and 5 from the call.
    EXPECT_DOUBLE_EQ(toggle->location().x, 45);
    EXPECT_DOUBLE_EQ(toggle->location().y, 20);
    toggle->setExpanded(true);
    toggle->refreshBeforeRender(0);
    // Without the extra it is 10 + 30 = 40. The switch was already at 45, so a shift counted from
    // its current place would have given 75.
    EXPECT_DOUBLE_EQ(toggle->location().x, 40);
    toggle->setExpanded(false);
    toggle->refreshBeforeRender(0);
    EXPECT_DOUBLE_EQ(toggle->location().x, 10);
}

// The hooks belong to the class, not to one switch. They must be set before a rig builds its
// layout, and this test must leave the default ones behind for the tests that run after it.
TEST(SwitchWidget, MidiLearnBadgeThroughTheHooks) {
    struct Seen {
        std::vector<std::string> calls;
    };
    auto seen = std::make_shared<Seen>();
    // The lambdas hold the shared record by value, so it lives as long as the hooks do, even if
    // they were to outlast this function.
    ZVSwitchWidget::setMidiLearnHooks(ZVSwitchMidiLearnHooks{
        [seen](const ZVAttributes&, ZVMetalViewRenderer*, const std::shared_ptr<ZVWidget>& control, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
            seen->calls.push_back("create " + control->name());
            return ZVWidget::createWithFrame(CGRectMake(0, 0, 10, 10), wip);
        },
        [seen](ZVWidget&, ZVMetalViewRenderer*, const std::shared_ptr<ZVWidget>& control) { seen->calls.push_back("configure " + control->name()); }});
    {
        SwitchRig rig;
        auto toggle = rig.sw("toggle");
        ASSERT_TRUE(toggle->midiLearn());
        // The record is searched, not compared as a whole, because the other switches of the
        // layout call the same hooks.
        EXPECT_NE(std::find(seen->calls.begin(), seen->calls.end(), "create toggle"), seen->calls.end());
        EXPECT_NE(std::find(seen->calls.begin(), seen->calls.end(), "configure toggle"), seen->calls.end());
        toggle->hideMidiLearn();
        EXPECT_TRUE(toggle->midiLearn()->isHidden());
        toggle->showMidiLearn();
        EXPECT_FALSE(toggle->midiLearn()->isHidden());
        // The badge moves with an expanded switch.
        toggle->refreshBeforeRender(0);
        // The stub badge was made at x 0. It has to be moved together with the switch in the
        // refresh, or it would stay behind while the switch slides away.
        toggle->setExpanded(true, 7);
        toggle->refreshBeforeRender(0);
        EXPECT_DOUBLE_EQ(toggle->midiLearn()->location().x, 17);
        auto none = ZVSwitchWidget::create({{"name", "quiet"}, {"midiLearnDisabled", "YES"}}, rig.r(), rig.screen);
        EXPECT_EQ(none->midiLearn(), nullptr);
        // A switch without a badge has to accept the call, since callers need not know whether
        // there is one.
        none->showMidiLearn();  // nothing to show
    }
    // Empty hooks are allowed and mean that switches are made without a badge; the creation must
    // test for them before calling.
    ZVSwitchWidget::setMidiLearnHooks({});
    {
        SwitchRig rig;
        EXPECT_EQ(rig.sw("toggle")->midiLearn(), nullptr);
    }
    // By default a switch carries the knob's badge.
    ZVSwitchWidget::setMidiLearnHooks(ZVSwitchWidget::defaultMidiLearnHooks());
    SwitchRig rig;
    EXPECT_NE(std::dynamic_pointer_cast<ZVMidiLearnWidget>(rig.sw("toggle")->midiLearn()), nullptr);
}
