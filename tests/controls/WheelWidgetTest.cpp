// SPDX-License-Identifier: GPL-3.0-or-later
// The wheel: scripted drags through its own recognizer on the virtual clock, the delegate's view of
// a release, the drag arithmetic (render scale, fine mode, re-anchoring), the three drawing modes
// over the strip atlas, and what bad layout values and touches do.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "StripRig.h"
#include "ZVDevice.h"
#include "ZVLayoutElements.h"
#include "ZVTexturedRect.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

using strip::Rig;
using strip::WheelLog;
using Strings = std::vector<std::string>;
using platform::ui::Point;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A wheel 40 wide and 200 high at (20, 0), with a 40-high thumb unless the attributes say
// otherwise, in a view covering the window; its recognizer is attached to that view.
struct WheelRig {
    explicit WheelRig(ZVAttributes extra = {}, double screenScale = 1.0) : rig("", 240, 200, screenScale) {
        ZVAttributes a{{"x", "20"}, {"y", "0"}, {"width", "40"}, {"height", "200"}, {"thumbHeight", "40"}, {"thumbWidth", "40"}};
        for (auto& [k, v] : extra) a[k] = v;
        wheel = ZVWheelWidget::create(a, rig.r(), rig.screen);
        wheel->setDelegate(log);
        view.addGestureRecognizer(wheel->recognizer());
        driver.addView(&view);
    }
    ~WheelRig() { driver.removeView(&view); }
    void drawFrame() { wheel->refreshBeforeRender(0); }

    Rig rig;
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 240, 200}};
    std::shared_ptr<WheelLog> log = std::make_shared<WheelLog>();
    std::shared_ptr<ZVWheelWidget> wheel;
};

CGRect spriteFrame(Rig& rig, const std::string& name) {
    auto desc = rig.screen->textures->textureImageDescWithName(name);
    return desc ? desc->frame : CGRect{};
}

}  // namespace

TEST(WheelWidget, CentringWheelSpringsBackAndReportsActionThenChangedThenReleased) {
    WheelRig w(ZVAttributes{{"minimumValue", "-1"}, {"maximumValue", "1"}, {"defaultValue", "0"}, {"centerSpring", "YES"}});
    EXPECT_DOUBLE_EQ(w.wheel->value(), 0);
    const auto id = w.driver.down(Point{40, 150});
    EXPECT_TRUE(w.wheel->isTracking());
    w.driver.move(id, Point{40, 110});
    EXPECT_GT(w.wheel->value(), 0.4);
    w.log->take();
    w.driver.up(id);
    EXPECT_EQ(w.log->take(), (Strings{"action 0", "changed 0", "released 0"}));
    EXPECT_DOUBLE_EQ(w.wheel->value(), 0);
    EXPECT_FALSE(w.wheel->isTracking());
    EXPECT_FALSE(w.wheel->fineMode());

    // A plain wheel stays where it was let go, and reports no action.
    WheelRig plain(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "1"}});
    const auto p = plain.driver.down(Point{40, 150});
    plain.driver.move(p, Point{40, 110});
    plain.log->take();
    plain.driver.up(p);
    EXPECT_EQ(plain.log->take(), (Strings{"changed 0.25", "released 0.25"}));
}

TEST(WheelWidget, DragStepsFollowRenderScaleAndFineMode) {
    // Frame 200 high, thumb 40, render scale 2: a 20-point upward drag moves 40 / 160 = 0.25; in
    // fine mode a quarter of that. The first fine step only re-anchors.
    struct Case {
        bool fine;
        std::vector<double> ys;
        double ratio;
    } cases[] = {
        {false, {130}, 0.25},
        {false, {130, 150}, 0.0},     // back down to the start
        {false, {170}, 0.0},          // below the bottom clamps
        {false, {50}, 1.0},           // past the top clamps
        {true, {140, 120}, 0.0625},   // switch at 140, then 20 up
    };
    for (const Case& c : cases) {
        WheelRig w(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "1"}}, 2.0);
        ASSERT_EQ(ZVDevice::renderScale(), 2.0);
        w.log->fine = c.fine;
        const auto id = w.driver.down(Point{40, 150});
        for (double y : c.ys) w.driver.move(id, Point{40, y});
        EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), float(c.ratio)) << "fine " << c.fine << " steps " << c.ys.size();
        w.driver.up(id);
    }
}

TEST(WheelWidget, SwitchingToFineModeMidDragReanchorsWithoutMoving) {
    WheelRig w(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "1"}}, 2.0);
    const auto id = w.driver.down(Point{40, 150});
    w.driver.move(id, Point{40, 130});
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.25f);
    w.log->fine = true;
    w.driver.move(id, Point{40, 120});  // the change of mode: no movement
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.25f);
    EXPECT_TRUE(w.wheel->fineMode());
    EXPECT_EQ(w.wheel->touchPoint().y, 120);
    w.driver.move(id, Point{40, 100});  // measured from the point of the change
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.3125f);
    w.log->fine = false;
    w.driver.move(id, Point{40, 90});  // back to normal: again no movement
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.3125f);
    w.driver.move(id, Point{40, 70});
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.5625f);
}

TEST(WheelWidget, SecondFingerLiftingEndsTheDrag) {
    WheelRig w(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "1"}});
    const auto first = w.driver.down(Point{40, 150});
    const auto second = w.driver.down(Point{45, 100});
    w.driver.move(first, Point{40, 110});
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.25f);  // the second finger was ignored
    w.log->take();
    w.driver.up(second);
    EXPECT_FALSE(w.wheel->isTracking());
    EXPECT_EQ(w.log->take(), (Strings{"changed 0.25", "released 0.25"}));
    w.driver.move(first, Point{40, 50});  // the first finger no longer drives the wheel
    EXPECT_TRUE(w.log->take().empty());
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.25f);
    w.driver.up(first);
    // A new touch starts a new drag.
    const auto again = w.driver.down(Point{40, 150});
    EXPECT_TRUE(w.wheel->isTracking());
    w.driver.up(again);
}

TEST(WheelWidget, SetValueMapsTheRangeAndReportsAction) {
    WheelRig w(ZVAttributes{{"minimumValue", "-10"}, {"maximumValue", "30"}, {"defaultValue", "0"}});
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.25f);
    struct Case {
        double in, ratio;
    } cases[] = {{30, 1}, {-10, 0}, {10, 0.5}, {100, 1}, {-100, 0}};
    for (const Case& c : cases) {
        w.wheel->setValue(c.in);
        EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), float(c.ratio)) << c.in;
        EXPECT_FLOAT_EQ(w.wheel->internalRatioValue(), float(c.ratio));
        EXPECT_TRUE(w.wheel->needsUpdate());
    }
    EXPECT_EQ(w.log->take(), (Strings{"action 30", "action -10", "action 10", "action 30", "action -10"}));
}

TEST(WheelWidget, ImageSequenceIndexRule) {
    // Ratio 1 is picture 0 (top), ratio 0 picture 120; without high memory a "wheel-" pattern
    // shows even pictures only.
    struct Case {
        double ratio;
        bool highMem;
        int64_t index;
    } cases[] = {{1, true, 0}, {0, true, 120}, {0.5, true, 60}, {0.49, true, 61}, {0.49, false, 60}, {0.25, true, 90}, {0.99, false, 0}};
    for (const Case& c : cases) {
        WheelRig w(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "1"}, {"imagePatternName", "wheel-%d"}});
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.physicalMemory = c.highMem ? 4000000000ULL : 2000000000ULL;
        ZVDevice::setFacts(facts);
        w.wheel->configure(w.rig.r());
        w.wheel->setValue(c.ratio);
        w.drawFrame();
        EXPECT_EQ(w.wheel->currentIdx(), c.index) << c.ratio << " highMem " << c.highMem;
        ASSERT_TRUE(w.wheel->texturedRect());
        EXPECT_EQ(w.wheel->texturedRect()->textureFrame(), spriteFrame(w.rig, "wheel-" + std::to_string(c.index)));
        EXPECT_EQ(w.wheel->texturedRect()->frame(), w.wheel->frame());
    }
}

TEST(WheelWidget, DrawingModeFollowsWhichNameIsGiven) {
    const ZVAttributes all{{"ledStripImageName", "led-strip"}, {"thumbImageName", "wheel-thumb"}, {"imagePatternName", "wheel-%d"}};
    WheelRig led(all);
    led.wheel->configure(led.rig.r());
    EXPECT_TRUE(led.wheel->texturedRect() && led.wheel->texturedRect2() && led.wheel->texturedRectb() && led.wheel->texturedRect2b());
    EXPECT_EQ(led.wheel->ledStripTextureHeight(), 100);

    WheelRig thumb(ZVAttributes{{"thumbImageName", "wheel-thumb"}, {"imagePatternName", "wheel-%d"}, {"minimumValue", "0"}, {"maximumValue", "1"}});
    thumb.wheel->configure(thumb.rig.r());
    ASSERT_TRUE(thumb.wheel->texturedRect());
    EXPECT_FALSE(thumb.wheel->texturedRect2());
    EXPECT_EQ(thumb.wheel->texturedRect()->textureFrame(), spriteFrame(thumb.rig, "wheel-thumb"));
    // Ratio 1 puts the thumb at the top, 0 at the bottom, 0.25 a quarter of the travel up.
    for (auto [value, y] : {std::pair{1.0, 0.0}, std::pair{0.0, 160.0}, std::pair{0.25, 120.0}}) {
        thumb.wheel->setValue(value);
        thumb.drawFrame();
        EXPECT_EQ(thumb.wheel->texturedRect()->frame(), CGRectMake(20, y, 40, 40)) << value;
    }
}

TEST(WheelWidget, LedBarGeometry) {
    // Sprite 100 rows (untrimmed), bar 80 high on an 80 track: margin m = 10.
    const ZVAttributes led{{"ledStripImageName", "led-strip"}, {"ledStripHeight", "80"}, {"ledStripTopMargin", "5"},
                           {"minimumValue", "0"}, {"maximumValue", "1"}};
    WheelRig w(led);
    w.wheel->configure(w.rig.r());
    w.wheel->setValue(0.5);
    w.drawFrame();
    // L = 40, halves 30 + 30, growing up from the fixed lower edge 0 + 5 + 80 + 10 = 95.
    const auto& top = *w.wheel->texturedRect();
    const auto& bottom = *w.wheel->texturedRect2();
    const double x = 20 + (40 - 12) * 0.5;
    EXPECT_EQ(top.frame(), CGRectMake(x, 35, 12, 30));
    EXPECT_EQ(bottom.frame(), CGRectMake(x, 65, 12, 30));
    EXPECT_EQ(top.textureFrame().size.height, 30);
    EXPECT_EQ(bottom.textureFrame().origin.y, strip::kLedY + 100 - 30);
    EXPECT_FLOAT_EQ(float(top.alpha()), 0.5f);
    EXPECT_FLOAT_EQ(float(w.wheel->texturedRectb()->alpha()), std::cbrt(0.5f));
    // The full pair: L = 80, the bar from 5 to 95 with the sprite's margin above it.
    EXPECT_EQ(w.wheel->texturedRectb()->frame(), CGRectMake(x, -5, 12, 50));
    EXPECT_EQ(w.wheel->texturedRect2b()->frame(), CGRectMake(x, 45, 12, 50));
    EXPECT_EQ(w.wheel->texturedRectb()->textureFrame().size.height, 50);

    // Centring at 0.5: no moving bar and the full pair invisible.
    ZVAttributes centred = led;
    centred["centerSpring"] = "1";
    WheelRig c(centred);
    c.wheel->configure(c.rig.r());
    c.wheel->setValue(0.5);
    c.drawFrame();
    EXPECT_EQ(c.wheel->texturedRect()->frame().size.height, 0);
    EXPECT_EQ(c.wheel->texturedRect2()->frame().size.height, 0);
    EXPECT_TRUE(c.wheel->texturedRect()->isHidden());
    EXPECT_FLOAT_EQ(float(c.wheel->texturedRectb()->alpha()), 0.0f);
    // Below the centre the bar hangs from the middle of the track (45) downward: L = 20, drawn
    // from 45 - m.
    c.wheel->setValue(0.25);
    c.drawFrame();
    EXPECT_EQ(c.wheel->texturedRect()->frame(), CGRectMake(x, 35, 12, 20));
    EXPECT_EQ(c.wheel->texturedRect2()->frame(), CGRectMake(x, 55, 12, 20));
}

TEST(WheelWidget, BadInputLeavesTheWheelSound) {
    // Empty range: the initial ratio is the top, or the bottom for a default below it; setValue
    // gives 0.
    WheelRig empty(ZVAttributes{{"minimumValue", "5"}, {"maximumValue", "5"}, {"defaultValue", "5"}});
    EXPECT_EQ(empty.wheel->ratioValue(), 1);
    WheelRig below(ZVAttributes{{"minimumValue", "5"}, {"maximumValue", "5"}, {"defaultValue", "1"}});
    EXPECT_EQ(below.wheel->ratioValue(), 0);
    empty.wheel->setValue(7);
    EXPECT_EQ(empty.wheel->ratioValue(), 0);

    // Missing attributes: range 0..0, no sprites, nothing to draw, drags still safe.
    WheelRig bare(ZVAttributes{{"thumbHeight", ""}, {"thumbWidth", ""}});
    bare.wheel->configure(bare.rig.r());
    bare.drawFrame();
    EXPECT_FALSE(bare.wheel->texturedRect());
    const auto b = bare.driver.down(Point{40, 150});
    bare.driver.move(b, Point{40, 100});
    bare.driver.up(b);
    EXPECT_TRUE(std::isfinite(bare.wheel->ratioValue()));

    // Touches without a position, and a value that is not a number, change nothing.
    WheelRig w(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "1"}, {"imagePatternName", "wheel-%d"}});
    w.wheel->configure(w.rig.r());
    const auto id = w.driver.down(Point{40, 150});
    w.driver.move(id, Point{40, 110});
    w.driver.move(id, Point{kNaN, kNaN});
    w.driver.move(id, Point{40, 110});
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.25f);
    w.wheel->setValue(kNaN);
    EXPECT_FLOAT_EQ(float(w.wheel->ratioValue()), 0.25f);
    w.driver.up(id);
    w.drawFrame();
    EXPECT_EQ(w.wheel->currentIdx(), 90);

    // A frame no taller than its thumb has no travel.
    WheelRig flat(ZVAttributes{{"height", "40"}, {"minimumValue", "0"}, {"maximumValue", "1"}});
    const auto f = flat.driver.down(Point{40, 30});
    flat.driver.move(f, Point{40, 30});
    EXPECT_EQ(flat.wheel->ratioValue(), 0);
    flat.driver.move(f, Point{40, 10});
    EXPECT_EQ(flat.wheel->ratioValue(), 1);
    flat.driver.up(f);

    // A pattern with a conversion it cannot fill names no sprite.
    for (const char* pattern : {"wheel-%s", "%n%d", "wheel-%d-%d", "wheel-%"}) {
        WheelRig p(ZVAttributes{{"imagePatternName", pattern}, {"minimumValue", "0"}, {"maximumValue", "1"}});
        p.wheel->configure(p.rig.r());
        p.wheel->setValue(0.3);
        p.drawFrame();
        EXPECT_FALSE(p.wheel->texturedRect()) << pattern;
    }

    // The code-only initializer is refused by name.
    try {
        w.wheel->initWithFrame(CGRectMake(0, 0, 10, 10));
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "You can't use this init method with the class ZVWheelWidget");
    }
}

TEST(WheelWidget, RecognizerWhoseWheelIsGoneResetsOnTheNextTouch) {
    WheelRig w(ZVAttributes{{"minimumValue", "0"}, {"maximumValue", "1"}});
    auto recognizer = w.wheel->recognizer();
    w.wheel.reset();
    const auto id = w.driver.down(Point{40, 150});
    EXPECT_EQ(recognizer->state(), platform::ui::GestureState::possible);
    EXPECT_FALSE(recognizer->activeTouch());
    w.driver.move(id, Point{40, 100});
    w.driver.up(id);
    EXPECT_TRUE(w.log->take().empty());
}

TEST(WheelWidget, LayoutElementMakesAWheelWithTheLayoutScale) {
    Rig rig;
    auto make = ZVLayoutElements::xmlElementToClass().at("Wheel").factory;
    ASSERT_TRUE(make);
    auto w = std::dynamic_pointer_cast<ZVWheelWidget>(
        make(ZVAttributes{{"thumbWidth", "30"}, {"thumbHeight", "10"}, {"minimumValue", "0"}, {"maximumValue", "127"}, {"defaultValue", "64"}},
             rig.r(), rig.screen));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->thumbSize().width, 30);  // no Scale element: factor 1
    EXPECT_EQ(w->thumbSize().height, 10);
    EXPECT_FLOAT_EQ(float(w->ratioValue()), 64.0f / 127.0f);
    ASSERT_EQ(w->gestureRecognizers().size(), 1u);
    EXPECT_EQ(w->recognizer()->wheel(), w);
}
