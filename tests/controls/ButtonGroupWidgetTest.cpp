// SPDX-License-Identifier: GPL-3.0-or-later
// The button group: loading with its buttons, the value model and selection, choosing a button
// by tap and pan with its undo step and name, undo and redo, engine values, range changes,
// tooltips, the glow bar, the badge, hiding, and the lone button.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "ButtonGroupRig.h"
#include "ZVButtonGlowWidget.h"
#include "ZVButtonGroupWidget.h"
#include "ZVLayoutElements.h"
#include "ZVMidiLearnWidget.h"
#include "ZVTextWidget.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

using Strings = std::vector<std::string>;
using platform::ui::Point;

namespace {

// Logs "action <value>" and "changed <value>" for each report of a group.
class GroupLog : public ZVButtonGroupWidgetDelegate {
public:
    std::vector<std::string> calls;
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    void buttonGroupWidgetAction(ZVButtonGroupWidget& g) override { calls.push_back(entry("action", g.value())); }
    void buttonGroupWidgetValueChanged(ZVButtonGroupWidget& g) override { calls.push_back(entry("changed", g.value())); }
    static std::string entry(const char* kind, double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %.4g", kind, v);
        return buf;
    }
};

// The fixture layout with its groups; the screen forwards a tap recognizer over the whole view to
// the wave group, as a screen hands a tap to the control under it. The panel is "Osc ".
struct GroupRig {
    GroupRig() {
        rig.root()->setUndoManagerPanel("Osc ");
        wave = rig.find<ZVButtonGroupWidget>("wave");
        range = rig.find<ZVButtonGroupWidget>("range");
        single = rig.find<ZVButtonGroupWidget>("single");
        for (auto& g : {wave, range, single})
            if (g) g->setDelegate(log);
        tap->addTarget([this](platform::ui::GestureRecognizer&) {
            if (tap->state() == platform::ui::kGestureRecognized && target) target->tapGesture(*tap);
        });
        view.addGestureRecognizer(tap);
        driver.addView(&view);
        rig.refresh();
    }
    ~GroupRig() { driver.removeView(&view); }
    // A finger tap at a view point, delivered to `g`.
    void tapAt(const std::shared_ptr<ZVButtonGroupWidget>& g, double x, double y) {
        target = g;
        driver.tap({Point{x, y}});
        driver.advance(0.5);
    }
    // The index of each selected button.
    static std::vector<size_t> selected(const ZVButtonGroupWidget& g) {
        std::vector<size_t> on;
        for (size_t i = 0; i < g.buttonGroupItems().size(); ++i)
            if (g.buttonGroupItems()[i]->selected()) on.push_back(i);
        return on;
    }

    ButtonGroupRig rig{"ButtonGroup.xml"};
    std::shared_ptr<ZVButtonGroupWidget> wave, range, single, target;
    std::shared_ptr<GroupLog> log = std::make_shared<GroupLog>();
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 240, 160}};
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap = std::make_shared<platform::ui::TapGestureRecognizer>();
};

// Centre of button i of the wave group (50 wide from x 20, y 20..60).
Point waveButton(size_t i) { return Point{45.0 + 50 * double(i), 40}; }

}  // namespace

TEST(ButtonGroup, LoadsItsButtonsInLayoutOrderAndSelectsTheDefault) {
    GroupRig g;
    EXPECT_EQ(ZVLayoutElements::xmlElementToClass().at("ButtonGroup").className, "ZVButtonGroupWidget");
    ASSERT_TRUE(g.wave && g.range && g.single);

    auto& items = g.wave->buttonGroupItems();
    ASSERT_EQ(items.size(), 4u);
    const char* names[] = {"saw", "square", "triangle", "sine"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->name(), names[i]);
        EXPECT_EQ(items[i]->delegate(), g.wave);
        EXPECT_EQ(items[i]->isHidden(), i != 2) << "only the selected sprite shows";
    }
    EXPECT_DOUBLE_EQ(g.wave->minimumValue(), 0);
    EXPECT_DOUBLE_EQ(g.wave->maximumValue(), 3);
    EXPECT_DOUBLE_EQ(g.wave->defaultValue(), 2);
    EXPECT_FLOAT_EQ(g.wave->value(), 2);
    EXPECT_FLOAT_EQ(g.wave->normalizedValue(), 2.0 / 3);
    EXPECT_EQ(g.wave->selectedItem(), items[2]);
    EXPECT_EQ(GroupRig::selected(*g.wave), (std::vector<size_t>{2}));
    ASSERT_TRUE(g.wave->label());
    EXPECT_EQ(g.wave->label()->getText(), "Wave");
    EXPECT_EQ(g.wave->label()->getStyle(), "ControlBelow");
    ASSERT_TRUE(g.wave->glow());
    EXPECT_EQ(g.wave->subwidgets().front(), g.wave->glow());
    EXPECT_EQ(g.wave->glow()->vectorStyle(), "rect_glow");
    EXPECT_FALSE(g.wave->glow()->shadow());
    EXPECT_EQ(g.wave->tooltipTextsArray(), (Strings{"SAW", "SQUARE", "TRIANGLE", "SINE"}));

    // Vector buttons light their face instead of hiding.
    EXPECT_DOUBLE_EQ(g.range->maximumValue(), 2);
    EXPECT_EQ(g.range->selectedItem(), g.range->buttonGroupItems()[1]);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.range->buttonGroupItems()[i]->animate(), i == 1);
        EXPECT_FALSE(g.range->buttonGroupItems()[i]->isHidden());
    }
    EXPECT_FALSE(g.range->label());
}

TEST(ButtonGroup, StartsAtTheDefaultRoundedToTheImageValuesBeforeAnyButton) {
    ButtonGroupRig rig;
    // Before buttons the range is 0.1 (single precision) .. 1.
    struct Case {
        const char* what;
        ZVAttributes attributes;
        double ratio;
    } cases[] = {
        {"no image values: not rounded", {{"defaultValue", "0.4"}}, float(float(0.4 - double(0.1f)) / float(1 - double(0.1f)))},
        {"three image values: nearest of 0, 0.5, 1", {{"defaultValue", "0.4"}, {"imageValues", "a;b;c"}}, 0.5},
        {"above the range", {{"defaultValue", "5"}, {"imageValues", "a;b;c"}}, 1},
        {"below the range", {{"defaultValue", "-2"}}, 0},
        {"one image value: its only position", {{"defaultValue", "0.8"}, {"imageValues", "a"}}, 0},
        {"empty range", {{"minimumValue", "1"}, {"defaultValue", "1"}, {"imageValues", "a;b"}}, 0},
        {"not a number", {{"defaultValue", "nan"}, {"imageValues", "a;b"}}, 0},
    };
    for (const Case& c : cases) {
        auto g = ZVButtonGroupWidget::create(c.attributes, rig.r(), rig.screen);
        ASSERT_TRUE(g) << c.what;
        EXPECT_NEAR(g->ratioValue(), c.ratio, 1e-7) << c.what;
        EXPECT_TRUE(std::isfinite(g->value())) << c.what;
    }
    auto bare = ZVButtonGroupWidget::create({}, rig.r(), rig.screen);
    EXPECT_DOUBLE_EQ(bare->minimumValue(), double(0.1f));
    EXPECT_DOUBLE_EQ(bare->maximumValue(), 1);
    EXPECT_EQ(bare->textStyle(), "ControlBelow");
    EXPECT_FALSE(bare->selectedItem());
}

TEST(ButtonGroup, EachAddedButtonSetsTheRangeAndTheButtonAtTheDefaultIsSelected) {
    ButtonGroupRig rig;
    struct Case {
        int buttons;
        const char* def;
        double maximum, value;
        std::vector<size_t> selected;
    } cases[] = {
        {4, "2", 3, 2, {2}},
        {4, "1.6", 3, 2, {1}},  // the ratio rounds to button 2, the selection truncates to 1
        {3, "0", 2, 0, {0}},
        {1, "0", 1, 0, {0}},
        {1, "3", 1, 0, {0}},  // a lone button stands for the minimum and is always selected
        {2, "1", 1, 1, {1}},  // the lone button's selection goes when a second one is not at the default
    };
    for (const Case& c : cases) {
        auto g = ZVButtonGroupWidget::create({{"defaultValue", c.def}}, rig.r(), rig.screen);
        for (int i = 0; i < c.buttons; ++i)
            g->addSubWidget(ZVButtonGroupItemWidget::create({{"imageName", "button-lit.png"}}, rig.r(), rig.screen));
        g->addSubWidget(ZVWidget::create({}, rig.r(), rig.screen));  // not a button: just a child
        EXPECT_EQ(g->buttonGroupItems().size(), size_t(c.buttons));
        EXPECT_DOUBLE_EQ(g->minimumValue(), 0) << c.buttons << " " << c.def;
        EXPECT_DOUBLE_EQ(g->maximumValue(), c.maximum) << c.buttons << " " << c.def;
        EXPECT_NEAR(g->value(), c.value, 1e-6) << c.buttons << " " << c.def;
        EXPECT_EQ(GroupRig::selected(*g), c.selected) << c.buttons << " " << c.def;
        EXPECT_EQ(g->selectedItem(), g->buttonGroupItems()[c.selected.front()]) << c.buttons << " " << c.def;
    }
}

TEST(ButtonGroup, TappingAnotherButtonRecordsOneNamedStepThatUndoesAndRedoes) {
    GroupRig g;
    auto& items = g.wave->buttonGroupItems();
    g.tapAt(g.wave, waveButton(0).x, waveButton(0).y);
    EXPECT_FLOAT_EQ(g.wave->value(), 0);
    EXPECT_EQ(g.wave->selectedItem(), items[0]);
    EXPECT_EQ(GroupRig::selected(*g.wave), (std::vector<size_t>{0}));
    EXPECT_FALSE(items[0]->isHidden());
    EXPECT_TRUE(items[2]->isHidden());
    EXPECT_EQ(g.log->take(), (Strings{"action 0", "changed 0"}));
    auto& undo = g.rig.screen->undo;
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "Osc wave button");

    // Undo brings button 2 back and tells the delegate twice; redo goes to button 0 again.
    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(g.wave->value(), 2);
    EXPECT_EQ(GroupRig::selected(*g.wave), (std::vector<size_t>{2}));
    EXPECT_EQ(g.log->take(), (Strings{"action 2", "changed 2", "changed 2"}));
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(undo.canRedo());
    ASSERT_TRUE(undo.redo());
    EXPECT_FLOAT_EQ(g.wave->value(), 0);
    EXPECT_EQ(GroupRig::selected(*g.wave), (std::vector<size_t>{0}));
    EXPECT_EQ(g.log->take(), (Strings{"action 0", "changed 0", "changed 0"}));
    EXPECT_TRUE(undo.canUndo());
}

TEST(ButtonGroup, TappingTheSelectedButtonOrBesideTheButtonsChangesNothing) {
    GroupRig g;
    // The selected button: no change, no step, but the glow is placed again.
    EXPECT_FALSE(g.wave->needsUpdate());
    g.tapAt(g.wave, waveButton(2).x, waveButton(2).y);
    EXPECT_FLOAT_EQ(g.wave->value(), 2);
    EXPECT_TRUE(g.log->calls.empty());
    EXPECT_FALSE(g.rig.screen->undo.canUndo());
    EXPECT_TRUE(g.wave->needsUpdate());
    // Below the buttons: nothing at all.
    g.rig.refresh();
    g.tapAt(g.wave, 100, 90);
    EXPECT_FLOAT_EQ(g.wave->value(), 2);
    EXPECT_FALSE(g.wave->needsUpdate());
    EXPECT_FALSE(g.rig.screen->undo.canUndo());
    EXPECT_TRUE(g.log->calls.empty());
}

TEST(ButtonGroup, StepNamesFollowTheGestureAndTheLabel) {
    struct Case {
        const char* what;
        const char* group;
        bool pan;
        Point at;
        const char* name;
    } cases[] = {
        {"tap with label: panel, label, button", "wave", false, waveButton(3), "Osc wave button"},
        {"pan with label: no panel", "wave", true, waveButton(1), "wave button"},
        {"tap without label", "range", false, {45, 110}, "button selection"},
        {"pan without label", "range", true, {145, 110}, "button selection"},
    };
    for (const Case& c : cases) {
        GroupRig g;
        auto group = g.rig.find<ZVButtonGroupWidget>(c.group);
        if (c.pan) {
            // A drag across the view hands its pan to the group; the last position chooses.
            auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
            std::vector<bool> answers;
            pan->addTarget([&](platform::ui::GestureRecognizer&) { answers.push_back(group->panGesture(*pan, false)); });
            g.view.addGestureRecognizer(pan);
            const Point from{c.at.x - 30, c.at.y};
            g.driver.drag(from, c.at, 6, 0.12);
            ASSERT_FALSE(answers.empty()) << c.what;
            EXPECT_TRUE(answers.back()) << c.what;
        } else {
            g.tapAt(group, c.at.x, c.at.y);
        }
        ASSERT_TRUE(g.rig.screen->undo.canUndo()) << c.what;
        EXPECT_EQ(g.rig.screen->undo.undoActionName(), c.name) << c.what;
    }
}

TEST(ButtonGroup, EngineValuesSelectTheirButtonAndReportOnlyChanges) {
    GroupRig g;
    struct Case {
        double value;
        size_t button;
        const char* tooltip;
        Strings calls;
    } cases[] = {
        {2, 2, "TRIANGLE", {}},  // the current value: the delegate hears nothing
        {2.9, 2, "SINE", {"action 2.9", "changed 2.9"}},  // selection truncates, the tooltip rounds
        {1, 1, "SQUARE", {"action 1", "changed 1"}},
        {-4, 0, "SAW", {"action 0", "changed 0"}},
        {40, 3, "SINE", {"action 3", "changed 3"}},
        {std::numeric_limits<double>::quiet_NaN(), 3, "SINE", {}},
    };
    for (const auto& c : cases) {
        g.wave->setValue(c.value);
        EXPECT_EQ(g.wave->selectedItem(), g.wave->buttonGroupItems()[c.button]) << c.value;
        EXPECT_EQ(GroupRig::selected(*g.wave), (std::vector<size_t>{c.button})) << c.value;
        EXPECT_EQ(g.wave->tooltipValue(), c.tooltip) << c.value;
        EXPECT_EQ(g.log->take(), c.calls) << c.value;
    }
    // Engine values register no undo step.
    EXPECT_FALSE(g.rig.screen->undo.canUndo());
}

TEST(ButtonGroup, SelectionLandsOnTheButtonOfEveryStepWhateverTheCount) {
    // Single-precision ratios sit a hair below some positions (5/6 x 6 = 4.9999998).
    ButtonGroupRig rig;
    for (int n = 2; n <= 24; ++n) {
        auto g = ZVButtonGroupWidget::create({}, rig.r(), rig.screen);
        for (int i = 0; i < n; ++i) g->addSubWidget(ZVButtonGroupItemWidget::create({{"imageName", "button-lit.png"}}, rig.r(), rig.screen));
        for (int i = n - 1; i >= 0; --i) {
            g->setValue(i);
            EXPECT_EQ(g->selectedIndex(), size_t(i)) << n << " buttons, value " << i;
        }
    }
}

TEST(ButtonGroup, TooltipTextsAndLegend) {
    GroupRig g;
    struct Case {
        const char* what;
        const char* texts;
        double value;
        const char* tooltip;
    } cases[] = {
        {"four texts", "SAW;SQUARE;TRIANGLE;SINE", 1, "SQUARE"},
        {"three texts, value 1: 0.67 rounds up", "A;B;C", 1, "B"},
        {"three texts, value 0.7: 0.47 rounds down", "A;B;C", 0.7, "A"},
        {"three texts, value 2.3: 1.53 rounds up", "A;B;C", 2.3, "C"},
        {"no texts: the whole value", "", 2.9, "2"},
        {"no texts, below one", "", 0.7, "0"},
    };
    for (const Case& c : cases) {
        g.wave->setTooltipTexts(c.texts);
        g.wave->setValue(c.value);
        EXPECT_EQ(g.wave->tooltipValue(), c.tooltip) << c.what;
    }
    // Three texts on three buttons: the middle button shows the middle text.
    g.range->setTooltipTexts("LOW;MID;HIGH");
    EXPECT_EQ(g.range->tooltipValue(), "MID");
    EXPECT_EQ(GroupRig::selected(*g.range), (std::vector<size_t>{1}));

    EXPECT_EQ(g.wave->tooltipLegend(), "OSC WAVE");
    EXPECT_EQ(g.range->tooltipLegend(), "range");  // no label: the name
    ButtonGroupRig rig;
    auto legend = ZVButtonGroupWidget::create({{"tooltipLegend", "SHAPE"}, {"text", "Wave"}}, rig.r(), rig.screen);
    EXPECT_EQ(legend->tooltipLegend(), "SHAPE");
}

TEST(ButtonGroup, RangeChangesKeepTheWholeValueAndTheShellMappingSelectsTheEngineValue) {
    GroupRig g;
    g.wave->setValue(2.9);
    g.log->take();
    // The shell maps the group to a parameter of 0..7: the value's whole part (2) stays.
    g.wave->setMaximumValue(7);
    EXPECT_NEAR(g.wave->value(), 2, 1e-6);
    EXPECT_EQ(g.wave->selectedIndex(), 0u);  // 2/7 of the way over four buttons
    g.wave->setDefaultValue(9);
    EXPECT_DOUBLE_EQ(g.wave->defaultValue(), 7);
    g.wave->setValue(7.0 * 2 / 3);
    EXPECT_EQ(g.wave->selectedIndex(), 2u);
    EXPECT_EQ(g.log->calls.size(), 2u);  // range changes themselves report nothing
    // Equal bounds: ratio 0, no division by zero.
    g.wave->setMinimumValue(7);
    EXPECT_DOUBLE_EQ(g.wave->ratioValue(), 0);
    EXPECT_FLOAT_EQ(g.wave->normalizedValue(), 0);
    EXPECT_EQ(g.wave->selectedIndex(), 0u);
    g.wave->setValue(3);
    EXPECT_FLOAT_EQ(g.wave->value(), 7);
    // Bad bounds are ignored.
    g.wave->setMaximumValue(std::numeric_limits<double>::infinity());
    g.wave->setMinimumValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(g.wave->maximumValue(), 7);
    EXPECT_DOUBLE_EQ(g.wave->minimumValue(), 7);

    // A tap after mapping to 0..1 sets the button's share of the range.
    GroupRig m;
    m.wave->setMinimumValue(0);
    m.wave->setMaximumValue(1);
    m.wave->setValue(1.0 / 3);
    EXPECT_EQ(m.wave->selectedIndex(), 1u);
    m.tapAt(m.wave, waveButton(3).x, waveButton(3).y);
    EXPECT_FLOAT_EQ(m.wave->value(), 1);
    ASSERT_TRUE(m.rig.screen->undo.undo());
    EXPECT_NEAR(m.wave->value(), 1.0 / 3, 1e-6);
}

TEST(ButtonGroup, ALoneButtonStandsForTheMinimumAndStaysSelected) {
    GroupRig g;
    auto& s = g.single;
    ASSERT_EQ(s->buttonGroupItems().size(), 1u);
    auto only = s->buttonGroupItems()[0];
    EXPECT_DOUBLE_EQ(s->minimumValue(), 0);
    EXPECT_DOUBLE_EQ(s->maximumValue(), 1);
    EXPECT_DOUBLE_EQ(s->ratioValue(), 0);
    EXPECT_FLOAT_EQ(s->value(), 0);
    EXPECT_EQ(s->selectedItem(), only);
    EXPECT_TRUE(only->selected());
    EXPECT_EQ(s->tooltipValue(), "0");

    // Tapping it chooses the minimum, which it already has: nothing to record.
    g.tapAt(s, 200, 110);
    EXPECT_FLOAT_EQ(s->value(), 0);
    EXPECT_FALSE(g.rig.screen->undo.canUndo());
    EXPECT_TRUE(g.log->calls.empty());

    // An engine value moves the value; the button stays selected, and a tap brings it back to the minimum.
    s->setValue(1);
    EXPECT_FLOAT_EQ(s->value(), 1);
    EXPECT_EQ(s->selectedItem(), only);
    g.log->take();
    g.tapAt(s, 200, 110);
    EXPECT_FLOAT_EQ(s->value(), 0);
    EXPECT_TRUE(only->selected());
    ASSERT_TRUE(g.rig.screen->undo.canUndo());
    EXPECT_EQ(g.rig.screen->undo.undoActionName(), "Osc hold button");
    s->setTooltipTexts("ON");
    EXPECT_EQ(s->tooltipValue(), "ON");
    g.rig.refresh();
    ASSERT_TRUE(s->glow());
    EXPECT_TRUE(std::isfinite(s->glow()->offset()) && std::isfinite(s->glow()->offsetWidth()));
}

TEST(ButtonGroup, GlowBarSitsUnderTheSelectedButton) {
    GroupRig g;
    auto glow = g.wave->glow();
    ASSERT_TRUE(glow);
    // The bar spans the group's width at the buttons' height.
    EXPECT_EQ(glow->frame(), CGRectMake(20, 20, 200, 40));
    auto expected = [&](size_t i) {
        const CGRect s = g.wave->buttonGroupItems()[i]->frame();
        const double o = glow->outline();
        const double span = 200 + 2 * o;
        return std::pair<float, float>{float((s.origin.x + 0.5 * s.size.width - 20 + o) / span), float((s.size.width + 1.7 * o) / (span * 2))};
    };
    EXPECT_GT(glow->outline(), 0);
    EXPECT_FLOAT_EQ(glow->offset(), expected(2).first);
    EXPECT_FLOAT_EQ(glow->offsetWidth(), expected(2).second);
    g.tapAt(g.wave, waveButton(0).x, waveButton(0).y);
    EXPECT_FLOAT_EQ(glow->offset(), expected(2).first);  // placed at the next frame
    g.rig.refresh();
    EXPECT_FALSE(g.wave->needsUpdate());
    EXPECT_FLOAT_EQ(glow->offset(), expected(0).first);
    EXPECT_FLOAT_EQ(glow->offsetWidth(), expected(0).second);
}

TEST(ButtonGroup, HidingHidesEverythingItShowsAndStopsTaps) {
    GroupRig g;
    auto& w = g.wave;
    ASSERT_TRUE(w->midiLearn());
    auto hit = [&](Point p) { return g.rig.root()->hitTest(CGPoint{p.x, p.y}); };
    // The group or one of its pieces.
    auto inGroup = [&](std::shared_ptr<ZVWidget> h) {
        for (; h; h = h->superwidget())
            if (h == w) return true;
        return false;
    };
    EXPECT_EQ(hit(waveButton(2)), w->buttonGroupItems()[2]);
    EXPECT_TRUE(inGroup(hit(waveButton(0))));  // unselected sprites are hidden: the group takes the touch

    w->setHidden(true);
    EXPECT_TRUE(w->isHidden());
    for (auto& b : w->buttonGroupItems()) EXPECT_TRUE(b->isHidden());
    EXPECT_TRUE(w->label()->isHidden());
    EXPECT_TRUE(w->midiLearn()->isHidden());
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(inGroup(hit(waveButton(i)))) << i;

    // Shown again: label and badge back, and of the sprites only the selected one.
    w->setHidden(false);
    EXPECT_FALSE(w->isHidden());
    EXPECT_FALSE(w->label()->isHidden());
    EXPECT_FALSE(w->midiLearn()->isHidden());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(w->buttonGroupItems()[i]->isHidden(), i != 2) << i;
    EXPECT_TRUE(w->needsUpdate());
}

TEST(ButtonGroup, MidiLearnBadgeBelongsToTheGroup) {
    GroupRig g;
    auto badge = g.wave->midiLearn();
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVector());  // made with an empty vector style
    EXPECT_EQ(badge->controlledWidget(), g.wave);
    g.wave->hideMidiLearn();
    EXPECT_TRUE(badge->isHidden());
    g.wave->showMidiLearn();
    EXPECT_FALSE(badge->isHidden());
    ButtonGroupRig rig;
    EXPECT_FALSE(ZVButtonGroupWidget::create({{"midiLearnDisabled", "YES"}}, rig.r(), rig.screen)->midiLearn());
}

TEST(ButtonGroup, WithoutUndoManagerOrDelegateAChoiceStillShows) {
    GroupRig g;
    g.rig.screen->offersUndo = false;
    g.wave->setDelegate({});
    g.tapAt(g.wave, waveButton(1).x, waveButton(1).y);
    EXPECT_FLOAT_EQ(g.wave->value(), 1);
    EXPECT_EQ(GroupRig::selected(*g.wave), (std::vector<size_t>{1}));
    EXPECT_TRUE(g.log->calls.empty());
    EXPECT_FALSE(g.rig.screen->undo.canUndo());
}
