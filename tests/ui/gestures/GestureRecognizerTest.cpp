// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/PinchGestureRecognizer.h"
#include "ui/gestures/ScreenEdgePanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"

using namespace platform::ui;
using platform::MainQueue;
using S = GestureState;

namespace {

// A view away from the window origin, so every conversion is exercised.
class GestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::shared().runUntilIdle();
        driver.addView(&view);
    }
    void TearDown() override { MainQueue::shared().runUntilIdle(); }

    template <class R>
    std::shared_ptr<R> attach() {
        auto r = std::make_shared<R>();
        r->addTarget([this](GestureRecognizer& g) { states.push_back(g.state()); });
        view.addGestureRecognizer(r);
        return r;
    }
    // Window point of a point of the view.
    static Point at(double x, double y) { return Point{x + 50, y + 20}; }

    TouchDriver driver;
    SimpleView view{Rect{{50, 20}, 400, 300}};
    std::vector<S> states;
};

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

TEST_F(GestureTest, PanBeginsAfterMovementThenChangesAndEnds) {
    auto pan = attach<PanGestureRecognizer>();
    const auto id = driver.down(at(100, 100));
    driver.advance(0.01);
    driver.move(id, at(105, 100));  // inside the hysteresis
    EXPECT_EQ(pan->state(), S::possible);
    EXPECT_TRUE(states.empty());
    driver.advance(0.01);
    driver.move(id, at(120, 100));
    EXPECT_EQ(pan->state(), S::began);
    // Measured from touch-down: the hysteresis does not eat the start of the drag.
    EXPECT_EQ(pan->translationInView(&view), (Point{20, 0}));
    EXPECT_EQ(pan->locationInView(&view), (Point{120, 100}));
    EXPECT_EQ(pan->startLocationInView(&view), (Point{100, 100}));
    EXPECT_EQ(pan->numberOfTouches(), 1u);
    driver.advance(0.01);
    driver.move(id, at(150, 110));
    driver.advance(0.01);
    driver.up(id);
    EXPECT_EQ(states, (std::vector<S>{S::began, S::changed, S::ended}));
    EXPECT_EQ(pan->translationInView(&view), (Point{50, 10}));
    EXPECT_FALSE(pan->isScrollWheel());

    // A pan that begins with one large step (a quick drag) starts where the finger went down.
    states.clear();
    const auto quick = driver.down(at(30, 40));
    driver.move(quick, at(30, 130));
    EXPECT_EQ(pan->state(), S::began);
    EXPECT_EQ(pan->startLocationInView(&view), (Point{30, 40}));
    EXPECT_EQ(pan->startLocationInView(nullptr), at(30, 40));
    driver.up(quick);

    // The next touch sequence starts from possible again.
    states.clear();
    driver.drag(at(10, 10), at(10, 60), 5, 0.05);
    EXPECT_EQ(states.front(), S::began);
    EXPECT_EQ(states.back(), S::ended);
    EXPECT_EQ(pan->translationInView(&view), (Point{0, 50}));
}

TEST_F(GestureTest, PanVelocityFollowsTheLastTenthOfASecond) {
    auto pan = attach<PanGestureRecognizer>();
    // 100 points in 0.1 s, lifted at once: 1000 points per second.
    driver.drag(at(0, 0), at(100, 0), 10, 0.1);
    EXPECT_NEAR(pan->velocityInView(&view).x, 1000.0, 1e-6);
    EXPECT_NEAR(pan->velocityInView(&view).y, 0.0, 1e-9);

    // Held still before lifting: no flick.
    const auto id = driver.down(at(0, 0));
    for (int i = 1; i <= 10; ++i) {
        driver.advance(0.01);
        driver.move(id, at(i * 10.0, 0));
    }
    EXPECT_GT(pan->velocityInView(&view).x, 0.0);
    driver.advance(0.3);
    driver.up(id);
    EXPECT_EQ(pan->state(), S::ended);
    EXPECT_EQ(pan->velocityInView(&view), (Point{0, 0}));
}

TEST_F(GestureTest, PanVelocityIsNeverNaN) {
    auto pan = attach<PanGestureRecognizer>();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto id = driver.down(at(0, 0));
    // Moves with no time between them, then a corrupt location.
    driver.move(id, at(30, 0));
    driver.move(id, at(60, 0));
    EXPECT_TRUE(finite(pan->velocityInView(&view)));
    driver.advance(0.01);
    driver.move(id, Point{nan, nan});
    EXPECT_TRUE(finite(pan->velocityInView(&view)));
    driver.up(id);
    EXPECT_TRUE(finite(pan->velocityInView(&view)));

    // A scroll with a corrupt delta neither.
    pan->setAllowsScrollWheel(true);
    driver.beginScroll(at(10, 10));
    driver.advance(0.01);
    driver.scroll({nan, 5});
    EXPECT_TRUE(finite(pan->velocityInView(&view)));
    EXPECT_TRUE(finite(pan->translationInView(&view)));
    driver.endScroll();
}

TEST_F(GestureTest, PanSetTranslationAndFingersJoiningKeepTheTranslationSteady) {
    auto pan = attach<PanGestureRecognizer>();
    const auto a = driver.down(at(100, 100));
    driver.move(a, at(130, 100));
    pan->setTranslation({0, 0}, &view);
    driver.move(a, at(140, 100));
    EXPECT_EQ(pan->translationInView(&view), (Point{10, 0}));

    // A second finger far away moves the centroid but not the translation.
    const auto b = driver.down(at(300, 200));
    EXPECT_EQ(pan->translationInView(&view), (Point{10, 0}));
    driver.move({{a, at(150, 100)}, {b, at(310, 200)}});
    EXPECT_EQ(pan->translationInView(&view), (Point{20, 0}));
    // Lifting it hands the drag back to the first finger without a jump.
    driver.up(b);
    EXPECT_EQ(pan->state(), S::changed);
    EXPECT_EQ(pan->translationInView(&view), (Point{20, 0}));
    driver.up(a);
    EXPECT_EQ(pan->state(), S::ended);
}

TEST_F(GestureTest, ScrollWheelPansOnlyWhenAllowed) {
    auto pan = attach<PanGestureRecognizer>();
    driver.beginScroll(at(200, 150));
    driver.scroll({0, -12});
    driver.endScroll();
    EXPECT_TRUE(states.empty());

    pan->setAllowsScrollWheel(true);
    driver.beginScroll(at(200, 150));
    EXPECT_EQ(pan->state(), S::began);
    EXPECT_TRUE(pan->isScrollWheel());
    EXPECT_EQ(pan->numberOfTouches(), 0u);
    EXPECT_EQ(pan->locationInView(&view), (Point{200, 150}));
    driver.advance(0.01);
    driver.scroll({0, -12});
    driver.advance(0.01);
    driver.scroll({4, -8});
    // The location moves with the scroll, so location differences are the scroll steps.
    EXPECT_EQ(pan->translationInView(&view), (Point{4, -20}));
    EXPECT_EQ(pan->locationInView(&view), (Point{204, 130}));
    EXPECT_EQ(pan->startLocationInView(&view), (Point{200, 150}));
    EXPECT_TRUE(finite(pan->velocityInView(&view)));
    driver.endScroll();
    EXPECT_EQ(states, (std::vector<S>{S::began, S::changed, S::changed, S::ended}));

    // A touch pan afterwards is no scroll-wheel pan.
    states.clear();
    driver.drag(at(10, 10), at(60, 10), 2, 0.02);
    EXPECT_FALSE(pan->isScrollWheel());
    EXPECT_EQ(states.back(), S::ended);
}

TEST_F(GestureTest, AScrollCarriesTheModifierKeysHeldWithIt) {
    auto pan = attach<PanGestureRecognizer>();
    pan->setAllowsScrollWheel(true);
    std::vector<uint32_t> seen;
    pan->addTarget([&](GestureRecognizer& g) { seen.push_back(g.modifierFlags()); });
    driver.setScrollModifierFlags(0x40000);
    driver.beginScroll(at(200, 150));
    // Released during the scroll: the next events carry no modifier.
    driver.setScrollModifierFlags(0);
    driver.scroll({0, -12});
    driver.endScroll();
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x40000, 0, 0}));
}

struct TapCase {
    size_t taps;
    size_t touches;
};

TEST_F(GestureTest, TapsOfOneToEightFingersAndDoubleTapsAreRecognized) {
    const TapCase cases[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 8}, {3, 1}};
    for (const TapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps of " << c.touches << " fingers");
        states.clear();
        auto tap = attach<TapGestureRecognizer>();
        tap->setNumberOfTapsRequired(c.taps);
        tap->setNumberOfTouchesRequired(c.touches);
        std::vector<Point> fingers;
        for (size_t i = 0; i < c.touches; ++i) fingers.push_back(at(20 + 30.0 * i, 100));
        for (size_t t = 0; t < c.taps; ++t) {
            EXPECT_EQ(tap->state(), S::possible);
            if (t > 0) driver.advance(0.2);  // within the double-tap interval
            driver.tap(fingers);
        }
        EXPECT_EQ(states, std::vector<S>{S::ended});
        EXPECT_EQ(tap->locationInView(&view).y, 100.0);
        view.removeGestureRecognizer(tap.get());
    }
}

TEST_F(GestureTest, ADoubleTapWaitsForTheTwoFingerDoubleTapToFail) {
    // Attached first, as a screen does, so it decides first in every event.
    auto one = std::make_shared<TapGestureRecognizer>();
    auto two = std::make_shared<TapGestureRecognizer>();
    std::vector<std::string> fired;
    one->setNumberOfTapsRequired(2);
    two->setNumberOfTapsRequired(2);
    two->setNumberOfTouchesRequired(2);
    one->addTarget([&](GestureRecognizer& g) { fired.push_back(g.state() == S::ended ? "one" : "one?"); });
    two->addTarget([&](GestureRecognizer& g) { fired.push_back(g.state() == S::ended ? "two" : "two?"); });
    one->requireGestureRecognizerToFail(*two);
    view.addGestureRecognizer(one);
    view.addGestureRecognizer(two);

    // One finger twice: the two-finger recognizer fails on the same lift, then the double tap acts.
    driver.tap({at(20, 100)});
    driver.advance(0.2);
    driver.tap({at(20, 100)});
    EXPECT_EQ(fired, std::vector<std::string>{"one"});

    // Two fingers twice: the two-finger double tap acts and the one-finger one never does.
    fired.clear();
    driver.advance(1.0);
    driver.tap({at(20, 100), at(60, 100)});
    driver.advance(0.2);
    driver.tap({at(20, 100), at(60, 100)});
    EXPECT_EQ(fired, std::vector<std::string>{"two"});

    // A required recognizer that follows no touch (its delegate refuses them) counts as failed.
    struct Refuse : GestureRecognizerDelegate {
        bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return false; }
    } refuse;
    two->setDelegate(&refuse);
    fired.clear();
    driver.advance(1.0);
    driver.tap({at(20, 100)});
    driver.advance(0.2);
    driver.tap({at(20, 100)});
    EXPECT_EQ(fired, std::vector<std::string>{"one"});
    two->setDelegate(nullptr);
    view.removeGestureRecognizer(one.get());
    view.removeGestureRecognizer(two.get());
}

TEST_F(GestureTest, TapsFail) {
    // A second tap too late: the timer fails the recognizer without waiting for another touch.
    auto doubleTap = attach<TapGestureRecognizer>();
    doubleTap->setNumberOfTapsRequired(2);
    driver.tap({at(10, 10)});
    driver.advance(0.3);
    EXPECT_EQ(doubleTap->state(), S::possible);
    driver.advance(0.1);
    EXPECT_EQ(doubleTap->state(), S::failed);
    // A tap after the failure starts a fresh attempt, which a quick second tap completes.
    driver.tap({at(10, 10)});
    EXPECT_EQ(doubleTap->state(), S::possible);
    driver.advance(0.1);
    driver.tap({at(10, 10)});
    EXPECT_EQ(doubleTap->state(), S::ended);
    view.removeGestureRecognizer(doubleTap.get());
    states.clear();

    auto tap = attach<TapGestureRecognizer>();
    // Too many fingers.
    driver.tap({at(10, 10), at(40, 10)});
    EXPECT_EQ(tap->state(), S::failed);
    // Too few for a two-finger tap.
    tap->setNumberOfTouchesRequired(2);
    driver.tap({at(10, 10)});
    EXPECT_EQ(tap->state(), S::failed);
    // Moved too far.
    tap->setNumberOfTouchesRequired(1);
    const auto id = driver.down(at(10, 10));
    driver.move(id, at(25, 10));
    driver.up(id);
    EXPECT_EQ(tap->state(), S::failed);
    EXPECT_TRUE(states.empty());
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationOnTheVirtualClock) {
    auto press = attach<LongPressGestureRecognizer>();
    const auto id = driver.down(at(100, 100));
    driver.advance(0.49);
    EXPECT_EQ(press->state(), S::possible);
    driver.advance(0.02);
    EXPECT_EQ(press->state(), S::began);
    // Once begun it follows the finger as far as it goes.
    driver.move(id, at(180, 100));
    driver.up(id);
    EXPECT_EQ(states, (std::vector<S>{S::began, S::changed, S::ended}));

    // Lifted early: failed, and the stale timer does not begin it later.
    states.clear();
    driver.tap({at(100, 100)}, 0.3);
    EXPECT_EQ(press->state(), S::failed);
    driver.advance(1.0);
    EXPECT_EQ(press->state(), S::failed);

    // Moved beyond the allowable movement before the duration: failed.
    const auto moved = driver.down(at(100, 100));
    driver.advance(0.2);
    driver.move(moved, at(100, 108));
    EXPECT_EQ(press->state(), S::possible);
    driver.move(moved, at(100, 115));
    EXPECT_EQ(press->state(), S::failed);
    driver.advance(1.0);
    driver.up(moved);
    EXPECT_TRUE(states.empty());
}

TEST_F(GestureTest, LongPressWithNoDurationBeginsAtTouchDown) {
    auto press = attach<LongPressGestureRecognizer>();
    press->setMinimumPressDuration(0.0);
    const auto id = driver.down(at(5, 5));
    EXPECT_EQ(press->state(), S::began);
    driver.up(id);
    EXPECT_EQ(states, (std::vector<S>{S::began, S::ended}));
}

TEST_F(GestureTest, PinchScalesWithTheDistanceBetweenTwoFingers) {
    auto pinch = attach<PinchGestureRecognizer>();
    const auto ids = driver.down({at(100, 100), at(200, 100)});
    driver.advance(0.05);
    driver.move(ids[1], at(204, 100));  // inside the hysteresis
    EXPECT_EQ(pinch->state(), S::possible);
    driver.advance(0.05);
    driver.move({{ids[0], at(50, 100)}, {ids[1], at(250, 100)}});
    EXPECT_EQ(pinch->state(), S::began);
    EXPECT_DOUBLE_EQ(pinch->scale(), 2.0);
    EXPECT_GT(pinch->velocity(), 0.0);
    driver.advance(0.05);
    driver.move(ids[1], at(100, 100));
    EXPECT_DOUBLE_EQ(pinch->scale(), 0.5);
    EXPECT_LT(pinch->velocity(), 0.0);
    driver.up(ids[0]);
    EXPECT_EQ(states, (std::vector<S>{S::began, S::changed, S::ended}));
    driver.up(ids[1]);

    // Three fingers: when one of the measured pair lifts, the next pair carries on from the scale
    // reached, without a jump.
    states.clear();
    const auto three = driver.down({at(100, 100), at(200, 100), at(300, 250)});
    driver.move(three[1], at(300, 100));
    EXPECT_DOUBLE_EQ(pinch->scale(), 2.0);
    driver.up(three[0]);
    EXPECT_EQ(pinch->state(), S::began);
    driver.move(three[2], at(300, 400));  // the new pair: 150 apart before the move, 300 after
    EXPECT_DOUBLE_EQ(pinch->scale(), 4.0);
    driver.up({three[1], three[2]});
    EXPECT_EQ(states.back(), S::ended);

    // Two fingers on one point: no scale until they part, and never a NaN.
    states.clear();
    const auto same = driver.down({at(100, 100), at(100, 100)});
    driver.move(same[1], at(100, 100));
    EXPECT_DOUBLE_EQ(pinch->scale(), 1.0);
    driver.move(same[1], at(100, 150));
    driver.advance(0.02);
    driver.move(same[1], at(100, 200));
    EXPECT_DOUBLE_EQ(pinch->scale(), 2.0);
    EXPECT_TRUE(std::isfinite(pinch->velocity()));
    driver.up(same);
}

TEST_F(GestureTest, ScreenEdgePanStartsOnlyAtItsEdge) {
    auto edge = attach<ScreenEdgePanGestureRecognizer>();
    edge->setEdges(kRectEdgeLeft);
    driver.drag(at(5, 100), at(120, 100), 4, 0.04);
    EXPECT_EQ(states, (std::vector<S>{S::began, S::changed, S::changed, S::changed, S::ended}));

    states.clear();
    driver.drag(at(100, 100), at(250, 100), 4, 0.04);
    EXPECT_TRUE(states.empty());
    // The right edge is not one of its edges.
    driver.drag(at(395, 100), at(250, 100), 4, 0.04);
    EXPECT_TRUE(states.empty());
    edge->setEdges(kRectEdgeRight);
    driver.drag(at(395, 100), at(250, 100), 4, 0.04);
    EXPECT_EQ(states.back(), S::ended);
}

TEST_F(GestureTest, DisablingMidGestureCancels) {
    auto pan = attach<PanGestureRecognizer>();
    auto pinch = attach<PinchGestureRecognizer>();
    const auto ids = driver.down({at(100, 100), at(200, 100)});
    driver.move({{ids[0], at(60, 140)}, {ids[1], at(240, 140)}});
    ASSERT_EQ(pan->state(), S::began);
    ASSERT_EQ(pinch->state(), S::began);
    states.clear();
    pan->setEnabled(false);
    pinch->setEnabled(false);
    EXPECT_EQ(states, (std::vector<S>{S::cancelled, S::cancelled}));
    EXPECT_EQ(pan->state(), S::possible);
    EXPECT_EQ(pan->numberOfTouches(), 0u);
    // Disabled recognizers see nothing of the rest of the touches, nor after re-enabling.
    driver.move(ids[0], at(20, 140));
    pan->setEnabled(true);
    driver.move(ids[0], at(0, 140));
    driver.up(ids);
    EXPECT_EQ(states.size(), 2u);
    driver.drag(at(10, 10), at(10, 100), 3, 0.03);
    EXPECT_EQ(states.back(), S::ended);

    // A long press disabled before its duration never begins.
    auto press = attach<LongPressGestureRecognizer>();
    states.clear();
    const auto id = driver.down(at(50, 50));
    press->setEnabled(false);
    driver.advance(1.0);
    driver.up(id);
    EXPECT_EQ(press->state(), S::possible);
    for (S s : states) EXPECT_NE(s, S::began);
}

TEST_F(GestureTest, AnActionMayDetachItsRecognizer) {
    auto pan = attach<PanGestureRecognizer>();
    pan->addTarget([this](GestureRecognizer& g) { view.removeGestureRecognizer(&g); });
    std::weak_ptr<PanGestureRecognizer> weak = pan;
    pan.reset();
    driver.drag(at(0, 0), at(80, 0), 4, 0.04);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(view.gestureRecognizers().empty());
    // Detaching cancelled the gesture it was reporting.
    EXPECT_EQ(states, (std::vector<S>{S::began, S::cancelled}));
}

// A raw-touch recognizer that follows touches itself, as the instrument controls do.
class FollowingRecognizer : public GestureRecognizer {
public:
    void touchesBegan(const TouchSet& touches, const TouchEvent&) override {
        began += touches.size();
        setState(GestureState::began);
    }
    void touchesMoved(const TouchSet&, const TouchEvent&) override { setState(GestureState::changed); }
    void touchesEnded(const TouchSet&, const TouchEvent&) override {
        touchesAtEnd = numberOfTouches();
        endLocation = locationOfTouch(0, view());
        setState(GestureState::ended);
    }
    size_t began = 0;
    size_t touchesAtEnd = 0;
    Point endLocation;
};

TEST_F(GestureTest, RawTouchRecognizersSeeTheTouchesOfTheirView) {
    SimpleView other{Rect{{500, 0}, 100, 100}};
    driver.addView(&other);
    auto raw = attach<FollowingRecognizer>();
    const auto id = driver.down(at(10, 10), TouchOptions{.force = 2.0, .maximumPossibleForce = 6.0, .type = TouchType::stylus});
    driver.down(Point{550, 50});  // on the other view
    EXPECT_EQ(raw->began, 1u);
    EXPECT_EQ(raw->numberOfTouches(), 1u);
    const Touch* touch = driver.touch(id);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->view(), &view);
    EXPECT_EQ(touch->type(), TouchType::stylus);
    EXPECT_DOUBLE_EQ(touch->force() / touch->maximumPossibleForce(), 1.0 / 3.0);
    EXPECT_EQ(touch->locationInView(&view), (Point{10, 10}));
    driver.move(id, at(12, 30));
    EXPECT_EQ(touch->previousLocationInView(&view), (Point{10, 10}));
    EXPECT_EQ(touch->phase(), TouchPhase::moved);
    driver.up(id);
    // During the ended hook the lifting touch is still counted and locatable.
    EXPECT_EQ(raw->touchesAtEnd, 1u);
    EXPECT_EQ(raw->endLocation, (Point{12, 30}));
    EXPECT_EQ(raw->numberOfTouches(), 0u);
    EXPECT_EQ(states, (std::vector<S>{S::began, S::changed, S::ended}));
    EXPECT_EQ(raw->state(), S::ended);
    // The next touch sequence starts from possible.
    driver.down(at(20, 20));
    EXPECT_EQ(raw->began, 2u);
    EXPECT_EQ(states.back(), S::began);
}

TEST_F(GestureTest, TouchesCountRepeatedTaps) {
    const auto first = driver.down(at(10, 10));
    EXPECT_EQ(driver.touch(first)->tapCount(), 1);
    driver.up(first);
    driver.advance(0.2);
    const auto second = driver.down(at(14, 12));
    EXPECT_EQ(driver.touch(second)->tapCount(), 2);
    driver.up(second);
    driver.advance(0.5);
    const auto third = driver.down(at(14, 12));
    EXPECT_EQ(driver.touch(third)->tapCount(), 1);
    driver.up(third);
}

// Refuses touches that begin in the left half of the view.
class RightHalfOnly : public GestureRecognizerDelegate {
public:
    explicit RightHalfOnly(const View& view) : view_(view) {}
    bool shouldReceiveTouch(GestureRecognizer&, const Touch& touch) override {
        ++asked;
        return touch.locationInView(&view_).x >= view_.bounds().width / 2;
    }
    int asked = 0;

private:
    const View& view_;
};

TEST_F(GestureTest, ADelegateDecidesWhichTouchesARecognizerFollows) {
    auto tap = attach<TapGestureRecognizer>();
    auto pan = attach<PanGestureRecognizer>();
    RightHalfOnly delegate(view);
    tap->setDelegate(&delegate);
    pan->setDelegate(&delegate);

    driver.tap({at(50, 50)});
    driver.drag(at(50, 50), at(150, 50), 4, 0.1);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(delegate.asked, 4);  // each touch once per recognizer

    driver.tap({at(300, 50)});
    EXPECT_EQ(states, (std::vector<S>{S::ended}));
    driver.advance(1);
    // Of two fingers only the accepted one is followed.
    const auto ids = driver.down({at(100, 50), at(300, 50)});
    EXPECT_EQ(pan->numberOfTouches(), 1u);
    driver.up(ids);

    tap->setDelegate(nullptr);
    states.clear();
    driver.tap({at(50, 50)});
    EXPECT_EQ(states, (std::vector<S>{S::ended}));
}

TEST_F(GestureTest, APanForNoTouchesTakesOnlyTheScrollWheel) {
    auto pan = attach<PanGestureRecognizer>();
    pan->setAllowsScrollWheel(true);
    pan->setMaximumNumberOfTouches(0);
    driver.drag(at(10, 10), at(90, 10), 4, 0.1);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(pan->state(), S::failed);

    driver.beginScroll(at(200, 150));
    driver.scroll({0, 10});
    driver.endScroll();
    EXPECT_EQ(states, (std::vector<S>{S::began, S::changed, S::ended}));
}

}  // namespace
