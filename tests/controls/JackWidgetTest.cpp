// SPDX-License-Identifier: GPL-3.0-or-later
// The jack widget: attributes from the layout, focus rectangle, and the gestures it forwards to
// its delegate.

#include <gtest/gtest.h>

#include "CableRig.h"
#include "ZVJackWidget.h"
#include "ZVLayoutElements.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"

namespace {

// Each callback appends a short string with the jack's name where it gets one, so a test can
// compare the order of calls as well as which calls came.
class RecordingDelegate : public ZVJackWidgetDelegate {
public:
    std::vector<std::string> calls;
    CGPoint lastPoint{};
    void startWireAtJack(ZVJackWidget& jack) override { calls.push_back("start " + jack.name()); }
    void drawWireToPoint(CGPoint p, ZVJackWidget& jack) override {
        lastPoint = p;
        calls.push_back("draw " + jack.name());
    }
    void createWire() override { calls.push_back("create"); }
    void cancelCurrentWire() override { calls.push_back("cancel"); }
    void doubleTapOnJack(ZVJackWidget& jack) override { calls.push_back("double " + jack.name()); }
};

// A pan whose state and touches the test sets.
class ScriptedPan : public platform::ui::PanGestureRecognizer {
public:
    void set(platform::ui::GestureState s) { setState(s); }
};

// Builds the jack through the factory registered for the "Jack" layout element, so the attribute
// strings go through the same parsing as a layout's. The cast yields null if the factory makes
// another class.
std::shared_ptr<ZVJackWidget> jack(CableRig& rig, const ZVAttributes& a) {
    auto& element = ZVLayoutElements::xmlElementToClass().at("Jack");
    EXPECT_EQ(element.className, "ZVJackWidget");
    return std::dynamic_pointer_cast<ZVJackWidget>(element.factory(a, rig.r(), rig.screen));
}

}  // namespace

TEST(JackWidgetTest, TypeVariantAndFocus) {
    CableRig rig;
    // The values combine as bits: inputoutput 3 is 1 + 2, trigger_input 5 is 4 + 1 and
    // trigger_output 6 is 4 + 2. Names match by exact case and a number is not taken as a type, so
    // "Input" and "7" give 0.
    const struct {
        const char* type;
        int want;
    } types[] = {{"input", 1}, {"output", 2}, {"inputoutput", 3}, {"trigger_input", 5}, {"trigger_output", 6},
                 {"Input", 0}, {"", 0},       {"7", 0}};
    for (const auto& t : types) {
        auto j = jack(rig, ZVAttributes{{"name", "j"}, {"type", t.type}});
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->type(), t.want) << t.type;
    }
    EXPECT_EQ(jack(rig, ZVAttributes{{"name", "j"}})->type(), 0);
    EXPECT_TRUE(jack(rig, ZVAttributes{{"type", "trigger_output"}})->type() & ZVJackWidget::kTriggerBit);

    // An empty variant falls back to 1, while text without a leading number gives 0. Reading stops
    // at the first character that is no digit, so "1e12" gives 1, and negative values are kept.
    const struct {
        const char* variant;
        int want;
    } variants[] = {{"3", 3}, {"", 1}, {"abc", 0}, {"1e12", 1}, {"-2", -2}};
    for (const auto& v : variants) EXPECT_EQ(jack(rig, ZVAttributes{{"variant", v.variant}})->variant(), v.want) << v.variant;
    EXPECT_EQ(jack(rig, ZVAttributes{})->variant(), 1);

    auto j = jack(rig, ZVAttributes{{"x", "100"}, {"y", "200"}, {"width", "128"}, {"height", "128"}});
    // The focus rectangle is not centred: it starts 33 right of and 9 below the jack's origin and
    // covers about half of its 128 by 128 size.
    EXPECT_EQ(j->focusFrame(), CGRectMake(133, 209, 64, 63));
}

TEST(JackWidgetTest, GesturesReachTheDelegate) {
    CableRig rig;
    // The metal view sits at (10, 20) of the window; the delegate gets metal-view points.
    rig.view->setFrame(CGRectMake(10, 20, 600, 400));
    auto j = jack(rig, ZVAttributes{{"name", "out1"}, {"type", "output"}});
    auto d = std::make_shared<RecordingDelegate>();
    platform::ui::SimpleView window(platform::ui::Rect{{0, 0}, 800, 600});
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    // Two touches must be allowed, or the two-finger drag below would not reach the jack as a pan.
    pan->setMaximumNumberOfTouches(2);
    // The jack must report the gesture as handled in every state, also while it has no delegate.
    pan->addTarget([&](platform::ui::GestureRecognizer& g) { EXPECT_TRUE(j->panGesture(static_cast<platform::ui::PanGestureRecognizer&>(g))); });
    window.addGestureRecognizer(pan);
    platform::ui::TouchDriver driver;
    driver.addView(&window);

    // Without a delegate the gestures are dropped.
    driver.drag({100, 100}, {200, 100}, 4, 0.1);
    EXPECT_TRUE(d->calls.empty());

    j->setDelegate(d);
    driver.drag({110, 220}, {210, 320}, 4, 0.1);
    // The number of draws depends on the driver's steps, so only the minimum is checked: one
    // start, one draw, one create.
    ASSERT_GE(d->calls.size(), 3u);
    EXPECT_EQ(d->calls.front(), "start out1");
    EXPECT_EQ(d->calls[1], "draw out1");
    EXPECT_EQ(d->calls.back(), "create");
    // The drag ends at window point (210, 320); less the metal view's origin (10, 20) that is
    // (200, 300).
    EXPECT_EQ(d->lastPoint, (CGPoint{200, 300}));

    // Two fingers: no start, but the changes and the end still arrive.
    d->calls.clear();
    auto ids = driver.down(std::vector<platform::ui::Point>{{100, 100}, {140, 100}});
    driver.move({{ids[0], {130, 130}}, {ids[1], {170, 130}}});
    driver.move({{ids[0], {160, 160}}, {ids[1], {200, 160}}});
    driver.up(ids);
    ASSERT_GE(d->calls.size(), 2u);
    EXPECT_EQ(d->calls.front(), "draw out1");
    EXPECT_EQ(d->calls.back(), "create");

    // Cancel and failure end the drag like an end.
    d->calls.clear();
    ScriptedPan scripted;
    for (auto s : {platform::ui::GestureState::cancelled, platform::ui::GestureState::failed, platform::ui::GestureState::possible}) {
        scripted.set(s);
        EXPECT_TRUE(j->panGesture(scripted));
    }
    // Three states give two calls: cancelled and failed each finish the wire with create, not
    // cancel, and possible calls nothing.
    EXPECT_EQ(d->calls, (std::vector<std::string>{"create", "create"}));

    d->calls.clear();
    platform::ui::TapGestureRecognizer tap;
    j->doubleTapGesture(tap);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"double out1"}));
}
