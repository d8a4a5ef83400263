// SPDX-License-Identifier: GPL-3.0-or-later
// The slider: ratio and value rules, bounds changes, reports, drags forwarded from a pan
// recognizer driven on the virtual clock (one undo step per change event), thumb placement after
// layout changes, and input it must survive.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "SliderRig.h"
#include "ZVLayoutElements.h"
#include "ZVTexturedRect.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

using platform::ui::Point;
using slider::Rig;
using slider::SliderLog;
using Strings = std::vector<std::string>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A slider 200 x 32 at (20, 20) with a 20 x 32 thumb, configured, its delegate logging; the
// screen forwards a pan recognizer to it.
struct SliderRig {
    explicit SliderRig(ZVAttributes extra = {}) {
        ZVAttributes a{{"x", "20"}, {"y", "20"}, {"width", "200"}, {"height", "32"}, {"thumbImageName", "slider-thumb"},
                       {"thumbWidth", "20"}, {"thumbHeight", "32"}, {"minimumValue", "0"}, {"maximumValue", "10"}};
        for (auto& [k, v] : extra) a[k] = v;
        slider = ZVSliderWidget::create(a, rig.r(), rig.screen);
        slider->setDelegate(log);
        slider->configure(rig.r());
        pan->addTarget([this](platform::ui::GestureRecognizer&) { answers.push_back(slider->panGesture(*pan)); });
        view.addGestureRecognizer(pan);
        driver.addView(&view);
    }
    ~SliderRig() { driver.removeView(&view); }
    double thumbX() { return slider->texturedRect()->frame().origin.x; }
    // Undo steps on the screen's history.
    int undoSteps() {
        int n = 0;
        while (rig.screen->undo.canUndo() && rig.screen->undo.undoActionName() == "slider" && n < 1000) {
            rig.screen->undo.undo();
            ++n;
        }
        return n;
    }

    Rig rig;
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 320, 160}};
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    std::shared_ptr<SliderLog> log = std::make_shared<SliderLog>();
    std::shared_ptr<ZVSliderWidget> slider;
    std::vector<bool> answers;
};

}  // namespace

TEST(SliderWidget, ValueAndBoundsRules) {
    struct Case {
        const char* what;
        double min, max;
        std::function<void(ZVSliderWidget&)> act;
        double ratio, value;
    };
    const Case cases[] = {
        {"value in range", 0, 10, [](ZVSliderWidget& s) { s.setValue(2.5); }, 0.25, 2.5},
        {"value above range is clamped", 0, 10, [](ZVSliderWidget& s) { s.setValue(12); }, 1, 10},
        {"value below range is clamped", 0, 10, [](ZVSliderWidget& s) { s.setValue(-3); }, 0, 0},
        {"negative ratio", 0, 10, [](ZVSliderWidget& s) { s.setRatioValue(-0.5); }, 0, 0},
        {"ratio above one", 0, 10, [](ZVSliderWidget& s) { s.setRatioValue(1.5); }, 1, 10},
        // A wider range keeps the value itself (2.5, not 2): position 2.5 / 20.
        {"maximum widened keeps the value", 0, 10, [](ZVSliderWidget& s) { s.setValue(2.5), s.setMaximumValue(20); }, 0.125, 2.5},
        {"minimum raised clamps the value", 0, 10, [](ZVSliderWidget& s) { s.setValue(2.5), s.setMinimumValue(4); }, 0, 4},
        {"equal bounds give position 0", 3, 3, [](ZVSliderWidget& s) { s.setValue(7); }, 0, 3},
        {"bounds made equal", 0, 10, [](ZVSliderWidget& s) { s.setValue(5), s.setMaximumValue(0); }, 0, 0},
        {"reversed bounds", 10, 0, [](ZVSliderWidget& s) { s.setValue(2.5); }, 0.75, 2.5},
        {"NaN value changes nothing", 0, 10, [](ZVSliderWidget& s) { s.setValue(4), s.setValue(kNaN); }, 0.4, 4},
        {"NaN ratio changes nothing", 0, 10, [](ZVSliderWidget& s) { s.setValue(4), s.setRatioValue(kNaN); }, 0.4, 4},
        {"NaN bound changes nothing", 0, 10, [](ZVSliderWidget& s) { s.setValue(4), s.setMaximumValue(kNaN); }, 0.4, 4},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = ZVSliderWidget::create({{"minimumValue", std::to_string(c.min)}, {"maximumValue", std::to_string(c.max)},
                                         {"width", "100"}, {"height", "10"}},
                                        rig.r(), rig.screen);
        c.act(*s);
        EXPECT_NEAR(s->ratioValue(), c.ratio, 1e-6);
        EXPECT_NEAR(s->value(), c.value, 1e-5);
    }
}

TEST(SliderWidget, DefaultsFromTheLayout) {
    Rig rig;
    auto plain = ZVSliderWidget::create({}, rig.r(), rig.screen);
    EXPECT_EQ(plain->minimumValue(), 0);
    EXPECT_EQ(plain->maximumValue(), 1);
    EXPECT_EQ(plain->ratioValue(), 0);
    auto s = ZVSliderWidget::create({{"minimumValue", "-1"}, {"maximumValue", "3"}, {"defaultValue", "2"}}, rig.r(), rig.screen);
    EXPECT_DOUBLE_EQ(s->ratioValue(), 0.75);
    EXPECT_DOUBLE_EQ(s->defaultValue(), 2);
    s->setDefaultValue(5);
    EXPECT_EQ(s->defaultValue(), 3);  // kept within the bounds
    s->setDefaultValue(-9);
    EXPECT_EQ(s->defaultValue(), -1);
    // A default on equal bounds, or bounds that are no numbers, still give a position.
    auto flat = ZVSliderWidget::create({{"minimumValue", "2"}, {"maximumValue", "2"}, {"defaultValue", "2"}}, rig.r(), rig.screen);
    EXPECT_EQ(flat->ratioValue(), 0);
    EXPECT_EQ(flat->value(), 2);
    auto junk = ZVSliderWidget::create({{"minimumValue", "nan"}, {"maximumValue", "inf"}, {"defaultValue", "nan"}}, rig.r(), rig.screen);
    EXPECT_FALSE(std::isnan(junk->ratioValue()));
    EXPECT_FALSE(std::isnan(junk->value()));
}

TEST(SliderWidget, CodeCreationIsRefusedWithTheClassName) {
    try {
        ZVSliderWidget::createWithFrame(CGRectMake(0, 0, 10, 10), {});
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "You can't use this init method with the class ZVSliderWidget");
    }
}

TEST(SliderWidget, OnlyUserChangesAreReported) {
    SliderRig s;
    s.slider->setValue(5);
    s.slider->setMaximumValue(20);
    s.slider->setMinimumValue(1);
    EXPECT_TRUE(s.log->take().empty());
    s.slider->setRatioValue(0.5);
    EXPECT_EQ(s.log->take(), (Strings{"changed 10.5"}));
    s.slider->setDelegate(nullptr);
    s.slider->setRatioValue(0.25);  // nobody to tell: no crash
}

TEST(SliderWidget, ThumbFollowsTheValueAlsoAfterLayoutChanges) {
    SliderRig s;
    ASSERT_TRUE(s.slider->texturedRect());
    EXPECT_EQ(s.slider->texturedRect()->frame(), CGRectMake(20, 20, 20, 32));
    s.slider->setValue(8);
    EXPECT_NEAR(s.thumbX(), 20 + 180 * 0.8, 1e-4);
    // Moving and resizing the slider keeps the thumb where the value puts it.
    s.slider->setFrame(CGRectMake(40, 60, 100, 32));
    s.slider->frame();
    EXPECT_NEAR(s.thumbX(), 40 + 80 * 0.8, 1e-4);
    EXPECT_EQ(s.slider->texturedRect()->frame().origin.y, 60);
    EXPECT_EQ(s.slider->texturedRect()->frame().size, (CGSize{20, 32}));
    // A thumb wider than the slider, or a slider of no size, places without trouble.
    s.slider->setFrame(CGRectMake(0, 0, 0, 0));
    s.slider->frame();
    EXPECT_TRUE(std::isfinite(s.thumbX()));
}

TEST(SliderWidget, ADragMapsTheFingerOntoTheWholeWidthAndRecordsEveryStep) {
    SliderRig s;
    auto id = s.driver.down(Point{30, 30});
    for (int i = 1; i <= 10; ++i) {
        s.driver.advance(0.02);
        s.driver.move(id, Point{30.0 + 15 * i, 30});
    }
    s.driver.advance(0.02);
    s.driver.up(id);
    // The first move only begins the pan (false); each change after it moves the thumb.
    int changes = 0;
    for (bool b : s.answers) changes += b;
    ASSERT_GE(changes, 9);
    EXPECT_FALSE(s.answers.back());  // the end changes nothing
    EXPECT_NEAR(s.slider->ratioValue(), (180.0 - 20) / 200, 1e-6);
    EXPECT_EQ(s.log->lines.size(), size_t(changes));
    EXPECT_EQ(s.rig.screen->undo.undoActionName(), "slider");

    // Undoing one step puts the thumb back to before that event and reports it.
    s.log->take();
    ASSERT_TRUE(s.rig.screen->undo.undo());
    EXPECT_NEAR(s.slider->ratioValue(), (165.0 - 20) / 200, 1e-6);
    EXPECT_EQ(s.log->take().size(), 1u);
    ASSERT_TRUE(s.rig.screen->undo.redo());
    EXPECT_NEAR(s.slider->ratioValue(), (180.0 - 20) / 200, 1e-6);
    s.rig.screen->undo.undo();
    EXPECT_EQ(1 + s.undoSteps(), changes);  // one step per change event
}

TEST(SliderWidget, DragsBeyondTheEndsClamp) {
    SliderRig s;
    auto id = s.driver.down(Point{100, 30});
    s.driver.advance(0.02);
    s.driver.move(id, Point{120, 30});
    s.driver.advance(0.02);
    s.driver.move(id, Point{5, 30});
    EXPECT_EQ(s.slider->ratioValue(), 0);
    s.driver.advance(0.02);
    s.driver.move(id, Point{300, 30});
    EXPECT_EQ(s.slider->ratioValue(), 1);
    EXPECT_DOUBLE_EQ(s.thumbX(), 200);
    s.driver.up(id);
}

TEST(SliderWidget, DragsWithoutHistoryWidthOrSliderStaySafe) {
    SliderRig s;
    s.rig.screen->hasUndo = false;
    auto id = s.driver.down(Point{100, 30});
    s.driver.advance(0.02);
    s.driver.move(id, Point{120, 30});
    s.driver.advance(0.02);
    s.driver.move(id, Point{70, 30});
    EXPECT_NEAR(s.slider->ratioValue(), 0.25, 1e-6);  // still moves and reports
    EXPECT_FALSE(s.rig.screen->undo.canUndo());
    // A slider of no width refuses the drag.
    s.slider->setFrame(CGRectMake(20, 20, 0, 0));
    s.answers.clear();
    s.driver.advance(0.02);
    s.driver.move(id, Point{90, 30});
    ASSERT_FALSE(s.answers.empty());
    EXPECT_FALSE(s.answers.back());
    EXPECT_NEAR(s.slider->ratioValue(), 0.25, 1e-6);
    s.driver.up(id);

    // A step recorded for a slider that has gone since does nothing.
    s.rig.screen->hasUndo = true;
    s.slider->setFrame(CGRectMake(20, 20, 200, 32));
    s.slider->setRatioValue(0.5);
    id = s.driver.down(Point{100, 30});
    s.driver.advance(0.02);
    s.driver.move(id, Point{120, 30});
    s.driver.advance(0.02);
    s.driver.move(id, Point{140, 30});
    s.driver.up(id);
    ASSERT_TRUE(s.rig.screen->undo.canUndo());
    s.slider.reset();
    EXPECT_FALSE(s.rig.screen->undo.canUndo());  // its steps left the history with it
}

TEST(SliderWidget, LayoutElementMakesASlider) {
    Rig rig("Slider.xml");
    auto root = rig.root();
    ASSERT_TRUE(root);
    auto cutoff = std::dynamic_pointer_cast<ZVSliderWidget>(root->widgetWithPath("cutoff"));
    ASSERT_TRUE(cutoff);
    EXPECT_DOUBLE_EQ(cutoff->ratioValue(), 0.75);
    EXPECT_EQ(cutoff->thumbSize(), (CGSize{20, 32}));
    ASSERT_TRUE(cutoff->texturedRect());
    EXPECT_DOUBLE_EQ(cutoff->texturedRect()->frame().origin.x, 20 + 180 * 0.75);
}
