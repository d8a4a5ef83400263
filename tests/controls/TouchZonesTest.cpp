// SPDX-License-Identifier: GPL-3.0-or-later
// Pan and tap zones: real pan, tap and long-press recognizers driven on the virtual clock and
// forwarded to the zones as a hosting screen does.

#include <gtest/gtest.h>

#include <limits>

#include "StripRig.h"
#include "ZVLayoutElements.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

using strip::Rig;
using strip::ZoneLog;
using Strings = std::vector<std::string>;
using platform::ui::GestureRecognizer;
using platform::ui::Point;

namespace {

struct ZoneRig {
    ZoneRig() {
        pan->addTarget([this](GestureRecognizer&) { EXPECT_TRUE(panZone->panGesture(*pan)); });
        tap->addTarget([this](GestureRecognizer& g) { tapZone->tapGesture(g); });
        press->addTarget([this](GestureRecognizer& g) { tapZone->longPressGestureDown(g); });
        panZone->setDelegate(log);
        tapZone->setDelegate(log);
        for (auto* v : {&panView, &tapView}) driver.addView(v);
        panView.addGestureRecognizer(pan);
        tapView.addGestureRecognizer(tap);
        tapView.addGestureRecognizer(press);
    }
    ~ZoneRig() {
        for (auto* v : {&panView, &tapView}) driver.removeView(v);
    }

    Rig rig;
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView panView{platform::ui::Rect{{0, 0}, 240, 100}};
    platform::ui::SimpleView tapView{platform::ui::Rect{{0, 100}, 240, 100}};
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> press = std::make_shared<platform::ui::LongPressGestureRecognizer>();
    std::shared_ptr<ZoneLog> log = std::make_shared<ZoneLog>();
    std::shared_ptr<ZVPanWidget> panZone = ZVPanWidget::create({{"name", "pan"}, {"width", "240"}, {"height", "100"}}, rig.r(), rig.screen);
    std::shared_ptr<ZVTapWidget> tapZone = ZVTapWidget::create({{"name", "gate"}}, rig.r(), rig.screen);
};

}  // namespace

TEST(TouchZones, PanReportsStepsFromWhereTheDragBegan) {
    ZoneRig z;
    auto id = z.driver.down(Point{90, 50});
    z.driver.move(id, Point{100, 50});  // past the pan's hysteresis: it begins here
    z.driver.move(id, Point{104, 50});
    z.driver.move(id, Point{110, 53});
    z.driver.up(id);
    EXPECT_EQ(z.log->take(), (Strings{"step 0 0", "step 4 0", "step 6 3", "ended"}));

    // A second drag starts again from (0, 0).
    z.driver.advance(1);
    id = z.driver.down(Point{50, 20});
    z.driver.move(id, Point{50, 40});
    z.driver.move(id, Point{45, 41});
    z.driver.cancel({id});
    EXPECT_EQ(z.log->take(), (Strings{"step 0 0", "step -5 1", "ended"}));
}

TEST(TouchZones, TapAndLongPressReportDownAndUp) {
    ZoneRig z;
    // A plain tap is recognized once it ends: up alone.
    z.driver.tap({Point{50, 150}});
    EXPECT_EQ(z.log->take(), (Strings{"up"}));
    EXPECT_FALSE(z.tapZone->longPressActive());

    // A long press: down when recognized, up when the finger lifts; the tap that the lift would
    // make is ignored.
    z.driver.advance(1);
    const auto id = z.driver.down(Point{50, 150});
    z.driver.advance(0.6);
    EXPECT_TRUE(z.tapZone->longPressActive());
    EXPECT_EQ(z.log->take(), (Strings{"down"}));
    z.tapZone->tapGesture(*z.tap);  // a tap forwarded during the press
    EXPECT_TRUE(z.log->take().empty());
    z.driver.up(id);
    EXPECT_EQ(z.log->take(), (Strings{"up"}));
    EXPECT_FALSE(z.tapZone->longPressActive());

    // A long press taken away by the system still reports up and clears the flag.
    z.driver.advance(1);
    const auto c = z.driver.down(Point{50, 150});
    z.driver.advance(0.6);
    z.driver.cancel({c});
    EXPECT_EQ(z.log->take(), (Strings{"down", "up"}));
    EXPECT_FALSE(z.tapZone->longPressActive());
}

TEST(TouchZones, FailedOrCancelledPressesReportUp) {
    // The recognizer states as a host may forward them, straight to the zone.
    struct Case {
        platform::ui::GestureState state;
        const char* tap;
        const char* press;
    } cases[] = {
        {platform::ui::GestureState::began, "down", "down"},
        {platform::ui::GestureState::changed, "", ""},
        {platform::ui::GestureState::ended, "up", "up"},
        {platform::ui::GestureState::cancelled, "up", "up"},
        {platform::ui::GestureState::failed, "up", "up"},
    };
    for (const Case& c : cases) {
        ZoneRig z;
        platform::ui::TapGestureRecognizer g;
        g.setState(c.state);
        z.tapZone->tapGesture(g);
        const Strings tapped = z.log->take();
        EXPECT_EQ(tapped.empty() ? "" : tapped.front(), std::string(c.tap)) << int(c.state);
        platform::ui::LongPressGestureRecognizer lp;
        lp.setState(c.state);
        z.tapZone->longPressGestureDown(lp);
        const Strings pressed = z.log->take();
        EXPECT_EQ(pressed.empty() ? "" : pressed.front(), std::string(c.press)) << int(c.state);
        EXPECT_EQ(z.tapZone->longPressActive(), c.state == platform::ui::GestureState::began);
    }
}

TEST(TouchZones, BadInputIsHarmless) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    ZoneRig z;
    // A pan with no touches (a scroll, or a state forwarded late) keeps its last step.
    platform::ui::PanGestureRecognizer lone;
    lone.setState(platform::ui::GestureState::changed);
    EXPECT_TRUE(z.panZone->panGesture(lone));
    EXPECT_EQ(z.log->take(), (Strings{"step 0 0"}));
    // A finger without a position makes a step of nothing and leaves the anchor where it was.
    const auto id = z.driver.down(Point{20, 20});
    z.driver.move(id, Point{40, 20});
    z.driver.move(id, Point{nan, 20});
    z.driver.move(id, Point{45, 20});
    z.driver.up(id);
    EXPECT_EQ(z.log->take(), (Strings{"step 0 0", "step 0 0", "step 5 0", "ended"}));
    // Zones without a delegate take their gestures silently; the layout elements make them.
    z.panZone->setDelegate(nullptr);
    z.tapZone->setDelegate(nullptr);
    z.driver.tap({Point{50, 150}});
    EXPECT_TRUE(z.panZone->panGesture(lone));
    auto& table = ZVLayoutElements::xmlElementToClass();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVPanWidget>(table.at("PanZone").factory({}, z.rig.r(), z.rig.screen)));
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVTapWidget>(table.at("TapZone").factory({}, z.rig.r(), z.rig.screen)));
}
