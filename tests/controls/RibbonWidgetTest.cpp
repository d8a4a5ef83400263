// SPDX-License-Identifier: GPL-3.0-or-later
// The ribbon: fingers scripted through its recognizer on the virtual clock against a real engine
// facade (whose "ribbon 1 returns to zero" setting decides the release), the value rules of its
// bounds and `scale`, and touches that should not count.

#include <gtest/gtest.h>

#include <limits>

#include "FacadeRig.h"
#include "StripRig.h"
#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "ZVImageWidget.h"
#include "ZVLayoutElements.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

using strip::RibbonLog;
using strip::Rig;
using Strings = std::vector<std::string>;
using platform::ui::Point;

namespace {

// A ribbon 200 wide and 40 high at (20, 50) with one child image, made active, in a view covering
// the window, over a real engine facade.
struct RibbonRig {
    explicit RibbonRig(ZVAttributes extra = {}) {
        engine.start();
        rig.screen->real = &facade;
        ZVAttributes a{{"x", "20"}, {"y", "50"}, {"width", "200"}, {"height", "40"}};
        for (auto& [k, v] : extra) a[k] = v;
        ribbon = ZVRibbonWidget::create(a, rig.r(), rig.screen);
        child = ZVImageWidget::createWithFrame(CGRectMake(20, 50, 200, 40), rig.screen);
        ribbon->addSubWidget(child);
        ribbon->setDelegate(log);
        view.addGestureRecognizer(ribbon->ribbonWidgetRibbonGesture());
        driver.addView(&view);
        ribbon->setActive();
    }
    ~RibbonRig() { driver.removeView(&view); }
    // The point at a share of the ribbon's width, on its middle line.
    static Point at(double share) { return Point{20 + 200 * share, 70}; }

    FacadeRig engine;
    ZVVizerFacade facade{engine.vizer.get()};
    Rig rig;
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 240, 200}};
    std::shared_ptr<RibbonLog> log = std::make_shared<RibbonLog>();
    std::shared_ptr<ZVRibbonWidget> ribbon;
    std::shared_ptr<ZVImageWidget> child;
};

}  // namespace

TEST(RibbonWidget, RightmostFingerWinsAndTheLastLiftReturnsToZero) {
    RibbonRig r;
    ASSERT_TRUE(r.engine.vizer->getRibbon1ReturnsToZero());
    const auto left = r.driver.down(RibbonRig::at(0.2));
    EXPECT_EQ(r.ribbon->location().y, 52);  // pressed, and the child with it
    EXPECT_EQ(r.child->location().y, 52);
    const auto right = r.driver.down(RibbonRig::at(0.7));
    EXPECT_FLOAT_EQ(float(r.ribbon->value()), 0.7f);
    EXPECT_EQ(r.ribbon->location().y, 52);  // pressed once only
    r.log->take();
    r.driver.move(left, RibbonRig::at(0.3));  // the left finger moving changes nothing
    EXPECT_FLOAT_EQ(float(r.ribbon->value()), 0.7f);
    r.driver.up(right);
    EXPECT_FLOAT_EQ(float(r.ribbon->value()), 0.3f);
    EXPECT_EQ(r.log->take().back(), "value 0.3");
    r.driver.up(left);
    EXPECT_EQ(r.log->take(), (Strings{"value 0"}));
    EXPECT_EQ(r.ribbon->value(), 0);
    EXPECT_EQ(r.ribbon->location().y, 50);
    EXPECT_EQ(r.child->location().y, 50);
    EXPECT_FALSE(r.ribbon->hasActiveTouches());

    // Crossing fingers: whichever is rightmost at each event leads.
    const auto a = r.driver.down(RibbonRig::at(0.1));
    const auto b = r.driver.down(RibbonRig::at(0.5));
    r.driver.move(a, RibbonRig::at(0.9));
    EXPECT_FLOAT_EQ(float(r.ribbon->value()), 0.9f);
    r.driver.up(std::vector{a, b});
    EXPECT_EQ(r.ribbon->value(), 0);
}

TEST(RibbonWidget, WithoutReturnToZeroTheValueStays) {
    RibbonRig r;
    r.engine.vizer->setRibbon1ReturnsToZero(false);
    const auto id = r.driver.down(RibbonRig::at(0.6));
    r.driver.up(id);
    EXPECT_FLOAT_EQ(float(r.ribbon->value()), 0.6f);
    EXPECT_EQ(r.log->take(), (Strings{"value 0.6"}));
    EXPECT_EQ(r.ribbon->location().y, 50);
}

TEST(RibbonWidget, OnlyTouchesThatLandOnTheRibbonAreFollowed) {
    RibbonRig r;
    const auto outside = r.driver.down(Point{100, 150});
    r.driver.move(outside, RibbonRig::at(0.5));
    r.driver.up(outside);
    EXPECT_TRUE(r.log->take().empty());
    EXPECT_EQ(r.ribbon->location().y, 50);

    // A followed finger sliding past either end clamps to that end.
    const auto id = r.driver.down(RibbonRig::at(0.5));
    r.driver.move(id, Point{400, 70});
    EXPECT_EQ(r.ribbon->ratioValue(), 1);
    r.driver.move(id, Point{-50, 300});
    EXPECT_EQ(r.ribbon->ratioValue(), 0);
    r.driver.up(id);
}

TEST(RibbonWidget, ScaleStretchesTheRatioAroundTheMiddle) {
    struct Case {
        const char* scale;
        double share, ratio;
    } cases[] = {{"0.5", 0, 0.25}, {"0.5", 1, 0.75}, {"0.5", 0.5, 0.5}, {"1", 0.25, 0.25}, {"2", 0.1, -0.3}, {"2", 1, 1.5}};
    for (const Case& c : cases) {
        RibbonRig r(ZVAttributes{{"scale", c.scale}});
        r.engine.vizer->setRibbon1ReturnsToZero(false);
        const auto id = r.driver.down(Point{20 + 200 * c.share - (c.share == 1 ? 0.5 : 0), 70});
        EXPECT_NEAR(r.ribbon->ratioValue(), c.ratio, 0.006) << c.scale << " at " << c.share;
        r.driver.up(id);
    }
    // The starting ratio goes through the scale too; setValue does not.
    RibbonRig s(ZVAttributes{{"scale", "0.5"}, {"defaultValue", "1"}});
    EXPECT_DOUBLE_EQ(s.ribbon->ratioValue(), 0.75);
    s.ribbon->setValue(1);
    EXPECT_DOUBLE_EQ(s.ribbon->ratioValue(), 1);
}

TEST(RibbonWidget, BoundsKeepTheWholeValue) {
    RibbonRig r;
    r.ribbon->setValue(0.75);
    r.ribbon->setMaximumValue(2);
    EXPECT_EQ(r.ribbon->value(), 0);
    EXPECT_EQ(r.ribbon->ratioValue(), 0);

    RibbonRig w(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "10"}});
    w.ribbon->setValue(7.9);
    w.ribbon->setMaximumValue(20);
    EXPECT_NEAR(w.ribbon->value(), 7, 1e-5);
    w.ribbon->setValue(7.5);
    w.ribbon->setMaximumValue(20);  // the same bound again: nothing
    EXPECT_DOUBLE_EQ(w.ribbon->value(), 7.5);
    w.ribbon->setMinimumValue(7.5);
    w.ribbon->setMaximumValue(7.5);  // empty range
    EXPECT_EQ(w.ribbon->ratioValue(), 0);
    w.ribbon->setValue(3);
    EXPECT_EQ(w.ribbon->ratioValue(), 0);
    w.ribbon->setDefaultValue(100);
    EXPECT_EQ(w.ribbon->defaultValue(), 7.5);
    EXPECT_TRUE(w.log->take().empty());  // pushed values report nothing
}

TEST(RibbonWidget, BadInputIsHarmless) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Fingers without a position: sorted last, never a crash.
    RibbonRig r;
    const auto a = r.driver.down(RibbonRig::at(0.4));
    const auto b = r.driver.down(RibbonRig::at(0.6));
    r.driver.move(b, Point{nan, nan});
    EXPECT_FLOAT_EQ(float(r.ribbon->value()), 0.4f);
    r.driver.up(std::vector{a, b});
    EXPECT_EQ(r.ribbon->location().y, 50);

    // A ribbon of no width takes no finger; an inactive one neither.
    RibbonRig flat(ZVAttributes{{"width", "0"}});
    const auto f = flat.driver.down(Point{20, 70});
    flat.driver.up(f);
    EXPECT_TRUE(flat.log->take().empty());
    RibbonRig idle;
    idle.ribbon->ribbonWidgetRibbonGesture()->setRibbon(nullptr);
    const auto i = idle.driver.down(RibbonRig::at(0.5));
    idle.driver.up(i);
    EXPECT_TRUE(idle.log->take().empty());

    // Missing attributes keep the defaults; an empty range starts at the left end.
    auto bare = ZVRibbonWidget::create({}, flat.rig.r(), flat.rig.screen);
    EXPECT_EQ(bare->minimumValue(), 0);
    EXPECT_EQ(bare->maximumValue(), 1);
    EXPECT_EQ(bare->scale(), 1);
    EXPECT_EQ(bare->ratioValue(), 0);
    auto empty = ZVRibbonWidget::create({{"minimumValue", "3"}, {"maximumValue", "3"}, {"defaultValue", "3"}}, flat.rig.r(), flat.rig.screen);
    EXPECT_EQ(empty->ratioValue(), 0);

    // The layout element makes a ribbon with its recognizer attached.
    auto made = ZVLayoutElements::xmlElementToClass().at("Ribbon").factory({}, flat.rig.r(), flat.rig.screen);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZVRibbonWidget>(made));
    EXPECT_EQ(made->gestureRecognizers().size(), 1u);
}
