// SPDX-License-Identifier: GPL-3.0-or-later
// The button group's button: creation from layout attributes (text style, shadow child, icon),
// what selection shows, and the gestures it hands to its owner.

#include <gtest/gtest.h>

#include "ButtonGroupRig.h"
#include "ZVButtonGlowWidget.h"
#include "ZVLayoutElements.h"
#include "ZVTextWidget.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"

// Fontconfig and Pango keep their caches until exit (see tests/ui/text/LabelTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using Strings = std::vector<std::string>;

// Each row of the table becomes a fresh item that goes through one shared set of checks, so a new
// kind of button needs only a new row. The factory is tried once beforehand, to show that the
// layout route yields the same class as calling create directly.
TEST(ButtonGroupItem, LayoutElementMakesItemsWithTheirStyleShadowAndFlags) {
    ButtonGroupRig rig;
    // at() throws for an unknown element name, so a missing registration fails the test on this
    // line.
    const ZVLayoutElement& element = ZVLayoutElements::xmlElementToClass().at("ButtonGroupItem");
    EXPECT_EQ(element.className, "ZVButtonGroupItemWidget");
    ASSERT_TRUE(element.factory);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVButtonGroupItemWidget>(element.factory({{"imageName", "button-lit.png"}}, rig.r(), rig.screen)));

    // The two shadow flags are separate because they vary independently: rect_switch has only its
    // own shadow, rect_combo_shadow has both, and rect_combo has neither.
    struct Case {
        const char* what;
        ZVAttributes attributes;
        bool vector;
        const char* textStyle;
        bool ownShadow;    // the item's own shadow child
        bool imageShadow;  // the image widget's shadow as well
    } cases[] = {
        {"sprite", {{"imageName", "button-lit.png"}}, false, "Control", false, false},
        // The image widget takes a given style only for a vector label.
        {"sprite, own style", {{"imageName", "button-lit.png"}, {"textStyle", "ControlAbove"}}, false, "", false, false},
        {"vector, own style", {{"vectorStyle", "rect_combo"}, {"text", "X"}, {"textStyle", "ControlAbove"}}, true, "ControlAbove", false, false},
        {"rect_switch", {{"vectorStyle", "rect_switch"}, {"text", "LO"}}, true, "Control", true, false},
        {"rect_combo_shadow", {{"vectorStyle", "rect_combo_shadow"}, {"text", "HI"}}, true, "Control", true, true},
        {"rect_switch_no_shadow", {{"vectorStyle", "rect_switch_no_shadow"}}, true, "Control", true, true},
        {"rect_combo", {{"vectorStyle", "rect_combo"}, {"text", "MID"}, {"textStyle", "ControlBelow"}}, true, "ControlBelow", false, false},
        {"icon without a provider", {{"vectorStyle", "rect_combo"}, {"icon", "arrow"}}, true, "Control", false, false},
    };
    for (const Case& c : cases) {
        auto item = ZVButtonGroupItemWidget::create(c.attributes, rig.r(), rig.screen);
        ASSERT_TRUE(item) << c.what;
        EXPECT_EQ(item->isVector(), c.vector) << c.what;
        // A sprite without a textStyle attribute reports the default "Control", while one given
        // "ControlAbove" reports an empty string rather than falling back to the default.
        EXPECT_EQ(item->textStyle(), c.textStyle) << c.what;
        EXPECT_TRUE(item->userInteractionEnabled()) << c.what;
        EXPECT_TRUE(item->canHighlight()) << c.what;
        EXPECT_FALSE(item->selected()) << c.what;
        EXPECT_FALSE(item->icon()) << c.what;  // no vector-style provider: no icon can be made
        auto shadow = item->glow();
        // A mismatch here does not stop the test, so the block below needs its own null check
        // before it uses the shadow.
        EXPECT_EQ(bool(shadow), c.ownShadow) << c.what;
        if (shadow) {
            EXPECT_TRUE(shadow->shadow()) << c.what;
            EXPECT_EQ(shadow->vectorStyle(), "rect_shadow") << c.what;
            EXPECT_FLOAT_EQ(shadow->zPosition(), -1) << c.what;
            EXPECT_EQ(item->subwidgets().front(), shadow) << c.what;  // drawn first
        }
        // The qualified call asks the base class for its child instead of the item's. For
        // rect_switch this one is null although item->glow() is set.
        EXPECT_EQ(bool(item->ZVImageWidget::glow()), c.imageShadow) << c.what;
        // A label made by the image widget takes the item's style.
        if (auto label = std::dynamic_pointer_cast<ZVTextWidget>(item->textWidget())) {
            EXPECT_EQ(label->getStyle(), c.textStyle) << c.what;
        }
    }
    // A vector item needs a device.
    EXPECT_FALSE(ZVButtonGroupItemWidget::create({{"vectorStyle", "rect_switch"}}, nullptr, rig.screen));
}

TEST(ButtonGroupItem, SelectionLightsAVectorFaceAndShowsOnlyTheSelectedSprite) {
    ButtonGroupRig rig;
    auto sprite = ZVButtonGroupItemWidget::create({{"imageName", "button-lit.png"}}, rig.r(), rig.screen);
    auto vector = ZVButtonGroupItemWidget::create({{"vectorStyle", "rect_switch"}, {"text", "LO"}}, rig.r(), rig.screen);
    ASSERT_TRUE(sprite && vector);
    // Both items start unselected, so the three passes cover switching on, off and on again.
    for (bool on : {true, false, true}) {
        sprite->setSelected(on);
        vector->setSelected(on);
        EXPECT_EQ(sprite->selected(), on);
        // A sprite shows its state by visibility alone, and animate stays false either way. The
        // vector item does the opposite: it stays visible and animate follows the selection.
        EXPECT_EQ(sprite->isHidden(), !on);
        EXPECT_FALSE(sprite->animate());
        EXPECT_EQ(vector->selected(), on);
        EXPECT_EQ(vector->animate(), on);
        EXPECT_FALSE(vector->isHidden());
    }
}

TEST(ButtonGroupItem, GesturesGoToTheOwnerWhileItLives) {
    ButtonGroupRig rig;
    auto item = ZVButtonGroupItemWidget::create({{"imageName", "button-lit.png"}}, rig.r(), rig.screen);
    ASSERT_TRUE(item);
    // The recognizers are handed over directly and never attached to a view, so this exercises the
    // forwarding and not the recognition of a gesture.
    platform::ui::TapGestureRecognizer tap;
    platform::ui::PanGestureRecognizer pan;

    // Without an owner nothing happens and a pan is not used.
    item->tapGesture(tap);
    item->stopMomentum();
    EXPECT_FALSE(item->panGesture(pan, false));

    // This local is the strong reference that keeps the owner alive. The reset further down relies
    // on no other one being left.
    auto log = std::make_shared<ItemLog>();
    item->setDelegate(log);
    EXPECT_EQ(item->delegate(), log);
    item->tapGesture(tap);
    EXPECT_TRUE(item->panGesture(pan, false));
    // The item returns the owner's answer unchanged: the next pan still reaches the log, as "pan
    // wheel" because its second argument is true, yet comes back false.
    log->panAnswer = false;
    EXPECT_FALSE(item->panGesture(pan, true));
    item->stopMomentum();
    // Four entries, in call order: the tap, stop and pan made before setDelegate left no trace.
    EXPECT_EQ(log->calls, (Strings{"tap", "pan", "pan wheel", "stop"}));

    // The item holds its owner weakly.
    log.reset();
    EXPECT_FALSE(item->delegate());
    EXPECT_FALSE(item->panGesture(pan, false));
}

TEST(ButtonGroupItem, ShadowFollowsTheFrameAndTheTouchRectIsKept) {
    ButtonGroupRig rig;
    auto item = ZVButtonGroupItemWidget::create({{"vectorStyle", "rect_switch"}, {"x", "20"}, {"y", "30"}, {"width", "50"}, {"height", "20"}},
                                               rig.r(), rig.screen);
    ASSERT_TRUE(item && item->glow());
    // The frame is read first and framesUpdated() follows. The pair is repeated after setFrame,
    // and the shadow is compared only once both have run.
    item->frame();
    item->framesUpdated();
    // Although the shadow is a child of the item, its frame carries the item's origin of 20, 30
    // and not 0, 0.
    EXPECT_EQ(item->glow()->frame(), CGRectMake(20, 30, 50, 20));
    item->setFrame(CGRectMake(5, 6, 70, 30));
    item->frame();
    item->framesUpdated();
    EXPECT_EQ(item->glow()->frame(), CGRectMake(5, 6, 70, 30));
    item->updateIconFrame();  // no icon: nothing to place

    // Still zero after both frames, 50 x 20 and 70 x 30, so the touch rectangle is not derived
    // from the frame.
    EXPECT_EQ(item->touchRect(), CGRect{});
    item->setTouchRect(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(item->touchRect(), CGRectMake(1, 2, 3, 4));
}
