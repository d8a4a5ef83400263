// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging a knob: the linear law, fine steps within their 0.1 s window, circular turning across
// 0 degrees, re-anchoring when fine control switches, and whole pans through a pan recognizer
// and the touch driver with their phases, undo and redo, centre spring and no-touch pans.

#include <gtest/gtest.h>

#include <cmath>

#include "KnobRig.h"
#include "foundation/HostClock.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

namespace {

using platform::ui::GestureState;

const char* const kOne =
    R"(<View name="panel" x="0" y="0" width="200" height="150">
         <Knob name="cutoff" x="68" y="43" width="64" height="64"/>
       </View>)";

struct DragRig {
    platform::ManualClock clock{1'000'000'000};
    platform::ScopedHostClock useClock{clock};
    KnobRig rig{kOne};
    std::shared_ptr<ZVKnobWidget> knob = rig.knob("cutoff");
    std::shared_ptr<RecordingKnobDelegate> delegate = std::make_shared<RecordingKnobDelegate>();
    DragRig() { knob->setDelegate(delegate); }
    // Starts a drag at p (the position the next step is measured from).
    void anchor(CGPoint p, bool fine = false) {
        if (knob->fineMode() == fine) knob->crossHandleTouch(p, !fine);  // a mode change re-anchors
        knob->crossHandleTouch(p, fine);
    }
};

double law(double points, double h = 1024) { return (1.0 / 384) * std::pow(points / h * 1024, 1.3); }

TEST(KnobDragTest, LinearLaw) {
    DragRig d;
    const struct {
        const char* what;
        CGPoint to;
        double delta;
    } cases[] = {
        {"10 up", {100, 40}, law(10)},
        {"10 down", {100, 60}, -law(10)},
        {"12 right", {112, 50}, law(12)},
        {"12 left", {88, 50}, -law(12)},
        {"right 8, up 9: vertical counts", {108, 41}, law(9)},
        {"no movement counts as up by 0", {100, 50}, 0},
    };
    for (const auto& c : cases) {
        d.knob->setNewRatioValue(0.5);
        d.anchor({100, 50});
        d.knob->crossHandleTouch(c.to, false);
        EXPECT_NEAR(d.knob->ratioValue(), 0.5 + c.delta, 1e-6) << c.what;
        EXPECT_EQ(d.knob->touchPoint().x, c.to.x) << c.what;
    }
    EXPECT_NEAR(law(10), 0.0520, 5e-5);
    // Clamped at both ends.
    d.knob->setNewRatioValue(0.99);
    d.anchor({100, 50});
    d.knob->crossHandleTouch({100, -400}, false);
    EXPECT_EQ(d.knob->ratioValue(), 1.0);
    d.knob->crossHandleTouch({100, 900}, false);
    EXPECT_EQ(d.knob->ratioValue(), 0.0);
}

TEST(KnobDragTest, FineStepsGrowBy0004WithinTheWindow) {
    DragRig d;
    d.knob->setNewRatioValue(0.5);
    d.anchor({100, 50}, true);
    double y = 50, last = 0.5;
    // Fast 40-point steps: each fine step may exceed the previous by 0.004 at most.
    const double want[] = {0.004, 0.008, 0.012, 0.016};
    for (double w : want) {
        d.clock.advanceSeconds(0.016);
        y -= 40;
        d.knob->crossHandleTouch({100, y}, true);
        EXPECT_NEAR(d.knob->ratioValue() - last, w, 1e-6);
        last = d.knob->ratioValue();
    }
    // After a pause longer than 0.1 s the ramp starts again.
    d.clock.advanceSeconds(0.2);
    y -= 40;
    d.knob->crossHandleTouch({100, y}, true);
    EXPECT_NEAR(d.knob->ratioValue() - last, 0.004, 1e-6);
    last = d.knob->ratioValue();
    // A slow one-point step is below the cap: the law with the fine scale (4096 stepless).
    d.clock.advanceSeconds(0.2);
    d.knob->crossHandleTouch({100, y - 1}, true);
    EXPECT_NEAR(d.knob->ratioValue() - last, law(1, 4096), 1e-7);
    // Stepped knobs use 2048 for fine control.
    d.knob->setStepsCount(1000);
    d.knob->setNewRatioValue(0.5);
    d.anchor({100, 50}, true);
    d.clock.advanceSeconds(0.2);
    d.knob->crossHandleTouch({100, 49}, true);
    EXPECT_NEAR(d.knob->internalRatioValue() - 0.5, law(1, 2048), 1e-6);
}

TEST(KnobDragTest, SwitchingFineControlReanchorsWithoutMoving) {
    DragRig d;
    d.knob->setNewRatioValue(0.5);
    d.anchor({100, 50});
    d.knob->crossHandleTouch({100, 40}, false);
    const double before = d.knob->ratioValue();
    d.knob->crossHandleTouch({100, 10}, true);  // second finger: fine, nothing moves
    EXPECT_EQ(d.knob->ratioValue(), before);
    EXPECT_TRUE(d.knob->fineMode());
    EXPECT_EQ(d.knob->touchPoint().y, 10);
    d.clock.advanceSeconds(0.2);
    d.knob->crossHandleTouch({100, 9}, true);  // continues in fine control from the new anchor
    EXPECT_NEAR(d.knob->ratioValue() - before, law(1, 4096), 1e-6);
}

TEST(KnobDragTest, CircularTurnAcrossZeroDegrees) {
    DragRig d;
    d.rig.screen->fake.circular = true;
    const CGPoint c = d.knob->center();
    auto at = [&](double deg) {
        const double r = deg * M_PI / 180;
        return CGPoint{c.x + 40 * std::cos(r), c.y + 40 * std::sin(r)};
    };
    const struct {
        double from, to;
    } cases[] = {{-5, 5}, {5, -5}, {350, 10}, {170, 190}, {90, 100}, {-90, -100}};
    for (const auto& t : cases) {
        d.knob->setNewRatioValue(0.5);
        d.anchor(at(t.from));
        d.knob->crossHandleTouch(at(t.to), false);
        double sweep = t.to - t.from;
        while (sweep > 180) sweep -= 360;
        while (sweep < -180) sweep += 360;
        EXPECT_NEAR(d.knob->ratioValue(), 0.5 + sweep / 360, 1e-5) << t.from << " -> " << t.to;
    }
    // Fine circular steps: a quarter of the sweep, capped at 0.5 degree more than the last.
    d.knob->setNewRatioValue(0.5);
    d.anchor(at(0), true);
    d.clock.advanceSeconds(0.2);
    d.knob->crossHandleTouch(at(20), true);
    EXPECT_NEAR(d.knob->ratioValue(), 0.5 + 0.5 / 360, 1e-5);
}

// A pan recognizer on a view over the metal view's area, its actions forwarded to the knob.
struct PanRig : DragRig {
    platform::ui::TouchDriver driver;
    std::unique_ptr<platform::ui::SimpleView> view =
        std::make_unique<platform::ui::SimpleView>(platform::ui::Rect{{0, 0}, 200, 150});
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    platform::ScopedHostClock driverClock{driver.clock()};
    PanRig() {
        view->addGestureRecognizer(pan);
        pan->addTarget([this](platform::ui::GestureRecognizer& r) { knob->panGesture(r); });
        driver.addView(view.get());
    }
    ~PanRig() { driver.removeView(view.get()); }
};

TEST(KnobDragTest, PanPhasesUndoAndRedo) {
    PanRig p;
    p.rig.screen->fake.params["cutoff"] = 0.25f;  // the engine's value when the drag begins
    p.knob->setValue(0.25);
    p.driver.drag({100, 80}, {100, 40}, 8, 0.2);
    ASSERT_FALSE(p.delegate->phases.empty());
    EXPECT_EQ(p.delegate->phases.front(), "touched");
    EXPECT_EQ(p.delegate->phases.back(), "released");
    EXPECT_GT(p.knob->ratioValue(), 0.3);
    EXPECT_FALSE(p.knob->isTracking());
    EXPECT_EQ(p.knob->panGestureStartValue(), 0.25f);
    const double dragged = p.knob->ratioValue();

    auto& undo = p.rig.screen->undo;
    EXPECT_EQ(undo.undoActionName(), "knob position");
    p.delegate->phases.clear();
    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(p.knob->ratioValue(), 0.25);
    EXPECT_EQ(p.delegate->phases, std::vector<std::string>{"instant"});
    EXPECT_EQ(undo.redoActionName(), "knob position");
    ASSERT_TRUE(undo.redo());
    EXPECT_NEAR(p.knob->ratioValue(), dragged, 1e-6);
    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(p.knob->ratioValue(), 0.25);
}

TEST(KnobDragTest, CentreSpringReturnsWithoutUndo) {
    PanRig p;
    p.knob->setMinimumValue(-2);
    p.knob->setMaximumValue(6);
    p.knob->setCenterSpring(true);
    p.driver.drag({100, 80}, {100, 30}, 5, 0.1);
    EXPECT_DOUBLE_EQ(p.knob->value(), 2.0);
    EXPECT_EQ(p.delegate->phases.back(), "released");
    EXPECT_FALSE(p.rig.screen->undo.canUndo());
}

TEST(KnobDragTest, PanWithoutTouchesMovesNothing) {
    DragRig d;
    platform::ui::PanGestureRecognizer pan;  // attached to no view: no touches
    d.knob->setNewRatioValue(0.4);
    for (GestureState s : {GestureState::began, GestureState::changed, GestureState::ended, GestureState::possible}) {
        pan.setState(s);
        EXPECT_TRUE(d.knob->panGesture(pan));
    }
    EXPECT_EQ(d.delegate->phases, (std::vector<std::string>{"changed", "released"}));
    EXPECT_FLOAT_EQ(d.knob->ratioValue(), 0.4);
    EXPECT_FALSE(d.rig.screen->undo.canUndo());  // never tracking: no step
}

TEST(KnobDragTest, ResetDoubleTapAndTap) {
    DragRig d;
    platform::ui::PanGestureRecognizer any;
    d.knob->setDefaultValue(0.75);
    d.knob->setValue(0.2);
    d.rig.screen->fake.params["cutoff"] = 0.2f;
    d.rig.screen->fake.defaultFromPreset = true;  // but the delegate has no double-tap handler
    d.knob->doubleTapGesture(any);
    EXPECT_FLOAT_EQ(d.knob->ratioValue(), 0.75);
    EXPECT_EQ(d.delegate->phases.back(), "instant");
    EXPECT_EQ(d.rig.screen->tooltipShown, 1);
    EXPECT_EQ(d.rig.screen->tooltipHidden, 1);
    EXPECT_EQ(d.rig.screen->undo.undoActionName(), "knob position");
    ASSERT_TRUE(d.rig.screen->undo.undo());
    EXPECT_FLOAT_EQ(d.knob->ratioValue(), 0.2);

    d.delegate->offersDoubleTap = true;
    d.knob->doubleTapGesture(any);
    EXPECT_EQ(d.delegate->doubleTaps, 1);
    EXPECT_FLOAT_EQ(d.knob->ratioValue(), 0.2);
    d.rig.screen->fake.defaultFromPreset = false;
    d.knob->doubleTapGesture(any);
    EXPECT_FLOAT_EQ(d.knob->ratioValue(), 0.75);
    d.knob->tapGesture(any);
    EXPECT_EQ(d.delegate->taps, 1);

    // Without an undo manager, a reset still moves the knob.
    d.rig.screen->hasUndo = false;
    d.knob->resetToValue(0.1);
    EXPECT_FLOAT_EQ(d.knob->ratioValue(), 0.1);
}

}  // namespace
