// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's preset item: step and save buttons, the 15 % swipe, following preset loads, and
// the tooltip line that takes the place of the name and the step buttons.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ToolbarRig.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

using Strings = std::vector<std::string>;
using platform::ui::GestureState;
using platform::ui::Point;

namespace {

// The entries rig.owner->take() is expected to return after a step. Buttons and swipes are checked
// against the same two strings, while a save request appears in that log as "save".
const std::string kPrevious = "ZV:PresetPrevious";
const std::string kNext = "ZV:PresetNext";

}  // namespace

TEST(ToolbarPreset, ConfigurationFindsTheButtonsAndMakesTheTooltipTexts) {
    ToolbarRig rig;
    auto preset = rig.preset();
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->backButton(), rig.sw("toolbar.preset.preset_back"));
    EXPECT_EQ(preset->nextButton(), rig.sw("toolbar.preset.preset_next"));
    EXPECT_EQ(preset->saveButton(), rig.sw("toolbar.preset_save"));
    for (auto& b : {preset->backButton(), preset->nextButton(), preset->saveButton()}) {
        ASSERT_TRUE(b);
        // The cast turns the item into a pointer to its delegate base, the type the button holds,
        // so the check stays valid even if that base does not sit at the start of the object.
        EXPECT_EQ(b->delegate().get(), static_cast<ZVSwitchWidgetDelegate*>(preset.get()));
    }
    EXPECT_TRUE(preset->saveEnabled());
    EXPECT_FLOAT_EQ(preset->labelX(), 8);
    EXPECT_FALSE(preset->isHidden());
    EXPECT_TRUE(preset->userInteractionEnabled());

    auto legend = preset->tooltipLegendText();
    auto value = preset->tooltipValueText();
    ASSERT_TRUE(legend && value);
    EXPECT_EQ(legend->name(), "legend");
    EXPECT_EQ(value->name(), "value");
    EXPECT_EQ(legend->getStyle(), "TooltipLeft");
    EXPECT_EQ(value->getStyle(), "TooltipRight");
    EXPECT_TRUE(legend->highlight());
    EXPECT_FALSE(value->highlight());
    EXPECT_EQ(legend->zPosition(), 1);
    EXPECT_TRUE(legend->isHidden() && value->isHidden());
    EXPECT_EQ(legend->getText(), "");
    // Their frames are the item's, moved by the label offset to either side.
    rig.refresh();
    // Read after refresh(), so the expected frames start from the current layout. The texts are
    // shifted, not inset: with an offset of 8 and an item at x = 100, the legend sits at 108 and
    // the value at 92, both at the item's full width.
    const CGRect f = preset->frame();
    EXPECT_EQ(legend->frame(), CGRectMake(f.origin.x + 8, f.origin.y, f.size.width, f.size.height));
    EXPECT_EQ(value->frame(), CGRectMake(f.origin.x - 8, f.origin.y, f.size.width, f.size.height));

    // The preset item never looks selected, also when chosen.
    rig.ownFixture();
    // Gives the item a panel to open, so that selectPanel() has a real choice to make. The item
    // must still report itself unselected, and the displayed name must survive the selection.
    rig.bar()->setWidgetDict({{"preset", rig.widget("panelFx")}});
    rig.bar()->selectPanel(preset);
    EXPECT_FALSE(preset->isSelected());
    EXPECT_EQ(rig.presetName()->getText(), "Init");
}

// A momentary button acts on the report that brings it back to 0; a latching one on every change.
TEST(ToolbarPreset, StepAndSaveButtonsPostOrAskToSave) {
    // Both lists hold what is new since the previous take(). The second tap therefore expects one
    // entry again, not two.
    struct Case {
        const char* button;
        bool momentary;
        Strings afterTap, afterSecondTap;
    } cases[] = {
        {"toolbar.preset.preset_back", true, {kPrevious}, {kPrevious}},
        {"toolbar.preset.preset_back", false, {kPrevious}, {kPrevious}},
        {"toolbar.preset.preset_next", true, {kNext}, {kNext}},
        {"toolbar.preset.preset_next", false, {kNext}, {kNext}},
        {"toolbar.preset_save", true, {"save"}, {"save"}},
        {"toolbar.preset_save", false, {"save"}, {"save"}},
    };
    // Each case builds its own rig, so a latched switch or an unread entry cannot leak into the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.momentary ? " momentary" : " latching"));
        ToolbarRig rig;
        auto sw = rig.sw(c.button);
        sw->setTemporary(c.momentary);
        sw->tapGesture();
        // A latching switch goes 0 to 1 on the first tap and back to 0 on the second, and both
        // changes must act. A momentary one goes up and down within a single tap and must still
        // yield just one entry.
        EXPECT_EQ(sw->ratioValue(), c.momentary ? 0 : 1);
        EXPECT_EQ(rig.owner->take(), c.afterTap);
        sw->tapGesture();
        EXPECT_EQ(rig.owner->take(), c.afterSecondTap);
        // A momentary press held down reports its press alone: nothing yet; the release acts.
        if (c.momentary) {
            sw->longPressGestureDown();
            EXPECT_TRUE(rig.owner->take().empty());
            sw->longPressGestureUp();
            EXPECT_EQ(rig.owner->take(), c.afterTap);
        }
    }
}

TEST(ToolbarPreset, WithoutSavingOrADelegateTheSaveButtonDoesNothing) {
    // "saveEnabled" off: the button is never looked for.
    {
        std::string layout = toolbar::readFixture("Toolbar.xml");
        const std::string from = "labelOffsetX=\"8\"";
        // Keeps the found attribute and appends the new one behind it. If the fixture no longer
        // contained that text, find() would return npos and replace() would throw, so the test
        // cannot quietly run on an unchanged layout.
        layout.replace(layout.find(from), from.size(), from + " saveEnabled=\"NO\"");
        ToolbarRig rig(layout);
        EXPECT_FALSE(rig.preset()->saveEnabled());
        EXPECT_EQ(rig.preset()->saveButton(), nullptr);
        EXPECT_EQ(rig.sw("toolbar.preset_save")->delegate(), nullptr);
        // Called directly, because the button has no delegate here and a tap would not reach the
        // item. The handler itself must cope with a save button it never looked up.
        rig.preset()->switchWidgetValueChanged(*rig.sw("toolbar.preset_save"));
        EXPECT_TRUE(rig.owner->take().empty());
        // The step buttons still work.
        rig.sw("toolbar.preset.preset_next")->tapGesture();
        EXPECT_EQ(rig.owner->take(), (Strings{kNext}));
    }
    // No preset delegate.
    {
        ToolbarRig rig;
        // The save button stays wired to the item, so the tap still arrives there; the item just
        // has nobody to ask.
        rig.bar()->setPresetDelegate({});
        rig.sw("toolbar.preset_save")->tapGesture();
        EXPECT_TRUE(rig.owner->take().empty());
        // A switch that is none of its buttons is ignored.
        rig.preset()->switchWidgetValueChanged(*rig.sw("toolbar.settings"));
        EXPECT_TRUE(rig.owner->take().empty());
    }
}

// The item is 160 wide: the threshold is 24.
TEST(ToolbarPreset, ASwipeWiderThanFifteenPercentStepsOncePerGesture) {
    using S = GestureState;
    struct Move {
        S state;
        double x;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Distance counts from the x of the began report, and the comparison is strict: 200 to 224 is
    // exactly 24 and does nothing, while 224.5 gives 24.5 and steps. In the long swipe, 170 to 200
    // already steps, so 260 and 330 add nothing. A cancelled report is judged like an end: 200 to
    // 170 is 30 to the left and steps back.
    struct Case {
        const char* what;
        std::vector<Move> moves;
        Strings heard;
    } cases[] = {
        {"exactly 15 % right, during and at the end", {{S::began, 200}, {S::changed, 224}, {S::ended, 224}}, {}},
        {"exactly 15 % left", {{S::began, 200}, {S::changed, 176}, {S::ended, 176}}, {}},
        {"a little more right", {{S::began, 200}, {S::changed, 224.5}, {S::ended, 224.5}}, {kNext}},
        {"a little more left", {{S::began, 200}, {S::changed, 175.5}, {S::ended, 175.5}}, {kPrevious}},
        {"a long swipe right steps once", {{S::began, 170}, {S::changed, 200}, {S::changed, 260}, {S::changed, 330}, {S::ended, 330}}, {kNext}},
        {"turning back after stepping does not step back",
         {{S::began, 200}, {S::changed, 230}, {S::changed, 180}, {S::changed, 120}, {S::ended, 120}},
         {kNext}},
        {"reaching the threshold only at the end", {{S::began, 200}, {S::changed, 210}, {S::ended, 230}}, {kNext}},
        {"cancelled past the threshold", {{S::began, 200}, {S::cancelled, 170}}, {kPrevious}},
        {"lifting and swiping again steps again",
         {{S::began, 200}, {S::changed, 230}, {S::ended, 230}, {S::began, 200}, {S::changed, 230}, {S::ended, 230}},
         {kNext, kNext}},
        {"other states do nothing", {{S::began, 200}, {S::possible, 300}, {S::failed, 300}, {S::ended, 210}}, {}},
        {"a touch without position is ignored", {{S::began, 200}, {S::changed, nan}, {S::changed, 210}, {S::ended, 210}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolbarRig rig;
        auto preset = rig.preset();
        // Feeds states and positions straight to the item without a recognizer, so the distances
        // are exact to half a point.
        for (const Move& m : c.moves) preset->panGesture(m.state, m.x);
        EXPECT_EQ(rig.owner->take(), c.heard);
        // The mark that a step has been made must be cleared when the gesture finishes, or the
        // next swipe would be ignored. The case with two swipes depends on this.
        EXPECT_EQ(preset->presetSwitched(), 0);
        // A NaN kept as the start would make every distance measured from it NaN, and no
        // comparison with the threshold would succeed.
        EXPECT_FALSE(std::isnan(preset->panStart()));
    }
}

TEST(ToolbarPreset, ADragOverTheItemStepsByItsLocationInTheMetalView) {
    ToolbarRig rig;
    // The Metal view sits 20 points into the window: the recognizer's window points are moved
    // back by that much before they are compared with the item.
    rig.view->setFrame(CGRectMake(20, 0, 400, 200));
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 440, 200}};
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    auto preset = rig.preset();
    std::vector<float> starts;
    // The lambda captures pan by reference; a copied shared_ptr would make the recognizer own
    // itself and never be freed. The start is recorded after each report, so starts.back() is what
    // the last one left behind.
    pan->addTarget([&](platform::ui::GestureRecognizer&) {
        preset->panGesture(*pan);
        starts.push_back(preset->panStart());
    });
    view.addGestureRecognizer(pan);
    driver.addView(&view);

    // Window 240 to 340 is 220 to 320 in the Metal view. That travel of 100 is about four times
    // the threshold, yet one step is expected.
    driver.drag(Point{240, 20}, Point{340, 20}, 10, 0.2);
    EXPECT_EQ(rig.owner->take(), (Strings{kNext}));
    ASSERT_FALSE(starts.empty());
    EXPECT_FLOAT_EQ(starts.back(), 320);  // window 340 less the view's 20
    driver.advance(1);
    // The way back covers 80 points to the left and must step again, which shows that the first
    // drag left nothing blocking.
    driver.drag(Point{340, 20}, Point{260, 20}, 10, 0.2);
    EXPECT_EQ(rig.owner->take(), (Strings{kPrevious}));
    // The driver was given a plain pointer, and view is destroyed before driver, so it is taken
    // out first.
    driver.removeView(&view);
}

TEST(ToolbarPreset, EveryPresetLoadShowsItsName) {
    ToolbarRig rig;
    auto name = rig.presetName();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->getText(), "Init");
    auto load = [&](std::map<std::string, platform::NotificationValue> info) {
        rig.screen->centre.post(ZVSavedStateRestoredNotification, {}, std::move(info));
    };
    // The cases share one rig and their order matters: the missing name has to clear "Brass Pad",
    // and the number 7 has to clear "Bells". Starting from an empty label, neither would prove
    // anything.
    struct Case {
        const char* what;
        std::map<std::string, platform::NotificationValue> info;
        const char* shown;
    } cases[] = {
        {"a name", {{"description", std::string("d")}, {"bank", std::string("Factory")}, {"name", std::string("Brass Pad")}}, "Brass Pad"},
        {"no name entry blanks it", {{"bank", std::string("Factory")}}, ""},
        {"the next load", {{"name", std::string("Bells")}}, "Bells"},
        {"a name that is no text blanks it", {{"name", 7}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Dimmed before each load, so the check for 1.0 shows that this load restored the opacity.
        name->setAlpha(0.3f);
        load(c.info);
        EXPECT_EQ(name->getText(), c.shown);
        EXPECT_FLOAT_EQ(name->textAlpha(), 1.0f);
    }

    // Configured again: still one registration. Gone: none, and a load finds nobody.
    const size_t observers = rig.screen->centre.observerCount();
    rig.preset()->configure(rig.renderer.get());
    EXPECT_EQ(rig.screen->centre.observerCount(), observers);
    auto preset = rig.preset();
    // Taking the item out of the tree is not enough: the test's own shared pointers could keep the
    // widgets alive, so they are dropped before the observers are counted.
    preset->removeFromSuperwidget();
    preset.reset();
    name.reset();
    EXPECT_EQ(rig.screen->centre.observerCount(), observers - 1);
    // Nothing is checked afterwards; the post just has to return without calling into the
    // destroyed item.
    load({{"name", std::string("After")}});
}

TEST(ToolbarPreset, TheTooltipLineGivesWayAndRestoresExactly) {
    ToolbarRig rig;
    auto preset = rig.preset();
    auto legend = preset->tooltipLegendText();
    auto value = preset->tooltipValueText();
    // Reads the hidden flags in a fixed order: legend, value, back, next, name, save. The expected
    // vectors below rely on it.
    auto hiddenOf = [&] {
        std::vector<bool> out;
        for (auto& w : std::vector<std::shared_ptr<ZVWidget>>{legend, value, preset->backButton(), preset->nextButton(), rig.presetName(),
                                                              preset->saveButton()})
            out.push_back(w->isHidden());
        return out;
    };
    const std::vector<bool> normal{true, true, false, false, false, false};
    EXPECT_EQ(hiddenOf(), normal);

    rig.screen->legend = "Cutoff";
    rig.screen->value = "1.2 kHz";
    rig.bar()->updateTooltip();
    // The legend gets a space on either side, the value none.
    EXPECT_EQ(legend->getText(), " Cutoff ");
    EXPECT_EQ(value->getText(), "1.2 kHz");

    rig.bar()->showTooltip();
    // The two texts replace the step buttons and the name, while the save button stays visible.
    EXPECT_EQ(hiddenOf(), (std::vector<bool>{false, false, true, true, true, false}));
    preset->hideTooltip();
    EXPECT_EQ(hiddenOf(), normal);
    EXPECT_EQ(rig.presetName()->getText(), "Init");
    // The texts stay until the next update.
    EXPECT_EQ(legend->getText(), " Cutoff ");
    rig.screen->legend.clear();
    rig.screen->value.clear();
    rig.bar()->updateTooltip();
    // The padding is added to an empty legend too, so a cleared legend reads as two spaces, not as
    // an empty string.
    EXPECT_EQ(legend->getText(), "  ");
    EXPECT_EQ(value->getText(), "");
}
