// SPDX-License-Identifier: GPL-3.0-or-later
// The scroll view's glide after a drag: it carries on at the drag's speed, slows every display
// frame, stops at the content's edges, and is caught by a touch, a new drag or a programmatic move.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/MainQueue.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/ScrollView.h"

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ScrollView;

namespace {

constexpr double kFrame = 1.0 / 60;

// A 400 x 300 scroll view over content of the given height, taking the driver's touches.
struct GlideRig {
    platform::ui::TouchDriver driver;
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect{{0, 0}, 400, 300});

    explicit GlideRig(double contentHeight) {
        platform::MainQueue::shared().setMainThread();
        scroll->setContentSize({400, contentHeight});
        driver.addView(scroll.get());
    }
    ~GlideRig() {
        if (scroll) driver.removeView(scroll.get());
    }
    // A quick upward throw: 200 points in a tenth of a second (2000 points per second).
    void flickUp() { driver.drag(Point{200, 260}, Point{200, 60}, 10, 0.1); }
    // Display frames, one at a time; the offsets seen after each.
    std::vector<double> frames(int count) {
        std::vector<double> seen;
        for (int i = 0; i < count; ++i) {
            driver.advance(kFrame);
            seen.push_back(scroll->contentOffset().y);
        }
        return seen;
    }
};

}  // namespace

TEST(ScrollGlide, AThrowCarriesOnSlowingEachFrameUntilItStops) {
    GlideRig rig(4000);
    rig.flickUp();
    EXPECT_NEAR(rig.scroll->contentOffset().y, 200, 1e-9);
    ASSERT_TRUE(rig.scroll->isDecelerating());
    EXPECT_NEAR(rig.scroll->decelerationVelocity().y, 2000, 1);
    EXPECT_EQ(rig.scroll->decelerationVelocity().x, 0);

    // Each frame moves less than the one before, by the per-millisecond rate over a frame.
    const std::vector<double> seen = rig.frames(20);
    double step = seen[0] - 200;
    EXPECT_NEAR(step, 2000 * kFrame, 0.5);
    for (size_t i = 1; i < seen.size(); ++i) {
        const double next = seen[i] - seen[i - 1];
        EXPECT_NEAR(next / step, std::pow(ScrollView::kDecelerationRate, 1000 * kFrame), 1e-3) << i;
        step = next;
    }

    // It comes to rest by itself, about v / ln(1/rate) beyond where the finger left it.
    rig.frames(600);
    EXPECT_FALSE(rig.scroll->isDecelerating());
    const double travel = 2000 / (1000 * -std::log(ScrollView::kDecelerationRate));
    EXPECT_NEAR(rig.scroll->contentOffset().y, 200 + travel, travel * 0.05);
    const double rest = rig.scroll->contentOffset().y;
    rig.frames(10);
    EXPECT_EQ(rig.scroll->contentOffset().y, rest);
}

TEST(ScrollGlide, StopsAtTheContentsEdge) {
    // 500 points of content in 300: 200 to scroll, all used by the drag, the rest by the glide.
    GlideRig rig(500);
    rig.driver.drag(Point{200, 260}, Point{200, 160}, 10, 0.05);
    ASSERT_TRUE(rig.scroll->isDecelerating());
    rig.frames(30);
    EXPECT_EQ(rig.scroll->contentOffset().y, 200);
    EXPECT_FALSE(rig.scroll->isDecelerating());

    // Thrown on into the edge it rests on: no glide at all.
    rig.driver.drag(Point{200, 260}, Point{200, 100}, 10, 0.05);
    EXPECT_FALSE(rig.scroll->isDecelerating());
    EXPECT_EQ(rig.scroll->contentOffset().y, 200);
}

TEST(ScrollGlide, CaughtByATouchOrAProgrammedMoveAndNoneWithoutAThrow) {
    enum class Move { flick, heldBeforeLifting, wheel };
    struct Case {
        const char* name;
        Move move;
        void (*after)(GlideRig&);
    } cases[] = {
        {"a finger lands", Move::flick, [](GlideRig& r) { r.driver.up(r.driver.down(Point{100, 100})); }},
        {"the program moves the content", Move::flick, [](GlideRig& r) { r.scroll->setContentOffset(Point{0, 50}); }},
        {"the finger stopped before lifting", Move::heldBeforeLifting, nullptr},
        {"a wheel scroll", Move::wheel, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlideRig rig(4000);
        if (c.move == Move::flick) {
            rig.flickUp();
            ASSERT_TRUE(rig.scroll->isDecelerating());
            c.after(rig);
        } else if (c.move == Move::heldBeforeLifting) {
            const auto id = rig.driver.down(Point{200, 260});
            for (int i = 1; i <= 10; ++i) {
                rig.driver.advance(0.01);
                rig.driver.move(id, Point{200, 260 - 20.0 * i});
            }
            rig.driver.advance(0.2);
            rig.driver.up(id);
        } else {
            rig.driver.beginScroll(Point{200, 150});
            for (int i = 0; i < 10; ++i) {
                rig.driver.advance(0.01);
                rig.driver.scroll(Point{0, -20});
            }
            rig.driver.endScroll();
        }
        EXPECT_GT(rig.scroll->contentOffset().y, 0);
        EXPECT_FALSE(rig.scroll->isDecelerating());
        const double at = rig.scroll->contentOffset().y;
        rig.frames(10);
        EXPECT_EQ(rig.scroll->contentOffset().y, at);
    }
}

TEST(ScrollGlide, AViewThatGoesWhileGlidingIsFreedAndStops) {
    GlideRig rig(4000);
    rig.flickUp();
    ASSERT_TRUE(rig.scroll->isDecelerating());
    std::weak_ptr<ScrollView> weak = rig.scroll;
    rig.driver.removeView(rig.scroll.get());
    rig.scroll.reset();
    EXPECT_TRUE(weak.expired());
    // Frames after it went find nothing to move.
    for (int i = 0; i < 10; ++i) rig.driver.advance(kFrame);
}
