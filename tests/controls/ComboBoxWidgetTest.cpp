// SPDX-License-Identifier: GPL-3.0-or-later
// The combo box: its children, the column and grid layouts of the open list (with the root area's
// height from the screen or from the root widget), dragging with bounds, momentum and the scroll
// wheel, choosing taps with their undo steps, selection by index, text and engine value, hiding,
// and lists that are missing, empty or malformed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "ComboRig.h"
#include "ZVFixedColorWidget.h"
#include "ZVScrollbarWidget.h"
#include "ZVTextWidget.h"
#include "foundation/PropertyList.h"

// Fontconfig and Pango keep their caches until exit (see tests/ui/text/LabelTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using combo::Rig;
using combo::Values;
using platform::ui::GestureState;
using Strings = std::vector<std::string>;

namespace {

// Gives the attributes of a box named "box" that takes its entries from the list stored under the
// key in list. Numbers pass through std::to_string, so 20 arrives as "20.000000" and the box has
// to parse decimals.
ZVAttributes boxAttributes(const std::string& list, double x, double y, double w, double h, ZVAttributes extra = {}) {
    ZVAttributes a{{"name", "box"},
                   {"x", std::to_string(x)},
                   {"y", std::to_string(y)},
                   {"width", std::to_string(w)},
                   {"height", std::to_string(h)},
                   {"vectorStyle", "combo"},
                   {"comboValues", list}};
    // Extra attributes are written last, so they replace the defaults: a case that passes
    // "vectorStyle" gets its own style in place of "combo".
    for (auto& [k, v] : extra) a[k] = v;
    return a;
}

// One flag per entry in list order, read from the entry's own hidden state. A closed box therefore
// gives a single true at the selected index, while an open one shows which rows are within reach
// of the visible list.
std::vector<bool> shownEntries(ZVComboBoxWidget& box) {
    std::vector<bool> shown;
    for (size_t k = 0; k < box.itemCount(); ++k) shown.push_back(!box.item(k)->isHidden());
    return shown;
}

// Entry positions are in the same coordinates as the box's frame: a closed box at (20, 20) has
// each entry at (20, 20) too, not at (0, 0).
CGPoint entryAt(ZVComboBoxWidget& box, size_t k) { return box.item(k)->frame().origin; }

}  // namespace

// Builds a box with each optional attribute set and checks what exists before any tap: the helper
// widgets of the open list are already made but hidden, and only the first entry shows.
TEST(ComboBox, ChildrenStylesAndInitialState) {
    Rig rig;
    auto box = rig.box(boxAttributes("three", 20, 20, 80, 30,
                                     {{"text", "Wave"}, {"icon", "arrow"}, {"specialValue", "Off"}, {"itemTextStyle", "Header"}}));
    ASSERT_TRUE(box);
    Strings names;
    for (auto& c : box->subwidgets()) names.push_back(c->name());
    // The icon needs a vector-style provider, which this system lacks, so it is not made.
    EXPECT_EQ(names, (Strings{"label", "clipTop", "clipBottom", "itemBG", "markIcon", "item0", "item1", "item2", "itemSpecial",
                              "vertical_scrollbar"}));
    EXPECT_FALSE(box->icon());
    EXPECT_EQ(box->values(), (Strings{"Sine", "Triangle", "Pulse"}));
    // Entry 0 is shown without any selection having been made, which matches selectedItem() and
    // value() being 0 below.
    EXPECT_EQ(shownEntries(*box), (std::vector<bool>{true, false, false}));
    for (auto& w : std::vector<std::shared_ptr<ZVWidget>>{box->clipTop(), box->clipBottom(), box->itemBg(), box->markIcon(),
                                                          box->specialValue(), box->verticalScrollbar()}) {
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isHidden()) << w->name();
    }
    EXPECT_EQ(box->clipTop()->vectorStyle(), "rect_clear");
    EXPECT_EQ(box->itemBg()->vectorStyle(), "combo_bg");
    EXPECT_EQ(box->specialValue()->vectorStyle(), "combo");
    EXPECT_EQ(box->verticalScrollbar()->vectorStyle(), "rect_combo");
    EXPECT_FALSE(box->clipTop()->userInteractionEnabled());
    EXPECT_FALSE(box->markIcon()->userInteractionEnabled());
    EXPECT_TRUE(box->item(1)->userInteractionEnabled());
    // "itemTextStyle" reaches the entries only; the box's own label keeps its default style, as
    // checked two lines further down.
    EXPECT_EQ(box->item(1)->textStyle(), "Header");
    EXPECT_EQ(std::dynamic_pointer_cast<ZVTextWidget>(box->item(1)->textWidget())->getText(), "Triangle");
    EXPECT_EQ(box->textStyle(), "ControlBelow");  // own label without a "textStyle"
    EXPECT_FLOAT_EQ(box->markIcon()->alpha(), 0.5f);
    EXPECT_EQ(box->markIcon()->color(), (ZVColor{0.2, 0.55, 1.0, 1}));  // "Select"
    EXPECT_EQ(box->selectedItem(), 0);
    EXPECT_EQ(box->value(), 0);
    // The maximum is the number of entries, not the last index: three entries give 3 although the
    // highest selectable index is 2.
    EXPECT_EQ(box->maximumValue(), 3);
    EXPECT_FALSE(box->opened());

    // The special value is laid exactly over the box, so showing it needs no layout step of its
    // own.
    box->setSpecialValueHidden(false);
    EXPECT_FALSE(box->specialValue()->isHidden());
    EXPECT_EQ(box->specialValue()->frame(), box->frame());

    // Mark colour and scroll-bar style follow the box's attributes.
    struct Case {
        ZVAttributes extra;
        const char* barStyle;
        ZVColor mark;
    };
    // The first case keeps the bar style and blue mark of the "combo" box above under another
    // style name; the second changes both attributes and gets the active bar and the orange mark.
    const Case cases[] = {
        {{{"vectorStyle", "rect_combo_shadow"}, {"icon", "arrow"}}, "rect_combo", {0.2, 0.55, 1.0, 1}},
        {{{"vectorStyle", "rect_plain"}, {"icon", "arrow"}, {"markIcon", "YES"}}, "rect_active_combo", {1.0, 0.6, 0.1, 1}},
    };
    for (const Case& c : cases) {
        auto other = rig.box(boxAttributes("three", 0, 0, 40, 20, c.extra));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->verticalScrollbar()->vectorStyle(), c.barStyle);
        EXPECT_EQ(other->markIcon()->color(), c.mark);
    }
}

// The room for a column runs from the top of the box to the bottom of the root area. With the box
// at y 20 and a root height of 220 that is 200: ten rows of 40 need 400 and scroll, three rows
// need 120 and fit, so yHeight is the smaller of the two.
TEST(ComboBox, ColumnLayoutScrollsOnlyWhenTheListPassesTheBottomOfTheLayout) {
    struct Case {
        const char* what;
        const char* list;
        std::optional<CGSize> screenRoot;  // none: the root widget's frame (240 x 200) decides
        bool scroll;
        double yHeight;
        std::vector<bool> shownWhenOpen;
    };
    // A row stays shown while its top is at or above the list's bottom edge. In a list 200 high
    // that edge is y 220, and row 5 starts at 20 + 5 x 40 = 220, so it just counts. At 180 high
    // the edge is 200, and row 4 at 180 is the last one.
    const std::vector<bool> firstSix{true, true, true, true, true, true, false, false, false, false};
    const std::vector<bool> firstFive{true, true, true, true, true, false, false, false, false, false};
    const Case cases[] = {
        {"ten rows, 200 below", "ten", CGSize{240, 220}, true, 200, firstSix},
        {"three rows fit", "three", CGSize{240, 220}, false, 120, {true, true, true}},
        {"ten rows, root widget 200 high", "ten", std::nullopt, true, 180, firstFive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Set before the box is made, because scroll() and yHeight() are checked before the first
        // tap opens the list.
        rig.screen->rootSize = c.screenRoot;
        auto box = rig.box(boxAttributes(c.list, 20, 20, 80, 40, {{"icon", "arrow"}}));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->scroll(), c.scroll);
        EXPECT_DOUBLE_EQ(box->yHeight(), c.yHeight);
        box->tapAt(CGPoint{60, 40});
        ASSERT_TRUE(box->opened());
        EXPECT_EQ(shownEntries(*box), c.shownWhenOpen);
        // Hidden rows are placed as well, so position and visibility are checked separately. Open
        // entries are raised to z position 1 and must return to 0 on closing.
        for (size_t k = 0; k < box->itemCount(); ++k) {
            EXPECT_EQ(entryAt(*box, k), (CGPoint{20, 20 + 40.0 * double(k)})) << k;
            EXPECT_EQ(box->item(k)->frame().size, (CGSize{80, 40}));
            EXPECT_EQ(box->item(k)->zPosition(), 1);
        }
        EXPECT_EQ(box->itemBg()->frame(), CGRectMake(20, 20, 80, c.yHeight));
        EXPECT_FALSE(box->itemBg()->isHidden());
        EXPECT_EQ(box->clipTop()->isHidden(), !c.scroll);
        EXPECT_EQ(box->clipBottom()->isHidden(), !c.scroll);
        EXPECT_EQ(box->verticalScrollbar()->isHidden(), !c.scroll);
        if (c.scroll) {
            // The clips are one row high and sit directly above and below the list, where a partly
            // scrolled row can stick out by up to its own height.
            EXPECT_EQ(box->clipTop()->frame(), CGRectMake(20, -20, 80, 40));
            EXPECT_EQ(box->clipBottom()->frame(), CGRectMake(20, 20 + c.yHeight, 80, 40));
            const CGRect bar = box->verticalScrollbar()->frame();
            EXPECT_DOUBLE_EQ(bar.origin.y, 20);
            // The bar takes the same share of the list as the list takes of all rows: 200 x 200 /
            // 400 = 100, or 180 x 180 / 400 = 81 for the root widget case.
            EXPECT_DOUBLE_EQ(bar.size.height, c.yHeight * c.yHeight / 400);
            EXPECT_DOUBLE_EQ(bar.origin.x + bar.size.width, 100 - 7);  // 7 in from the box's right edge
        }
        // Nothing has been chosen yet, so the mark lies on row 0, which starts where the box
        // itself does.
        EXPECT_EQ(box->markIcon()->frame(), CGRectMake(20, 20, 80, 40));
        EXPECT_FALSE(box->markIcon()->isHidden());

        // Closing puts every entry back over the box, only the selected one shown.
        box->tapAt(CGPoint{60, 80});  // the second row
        // The tap at y 80 falls in row (80 - 20) / 40 = 1, counted from zero, hence values()[1]
        // below.
        EXPECT_FALSE(box->opened());
        for (size_t k = 0; k < box->itemCount(); ++k) {
            EXPECT_EQ(entryAt(*box, k), (CGPoint{20, 20}));
            EXPECT_EQ(box->item(k)->zPosition(), 0);
        }
        EXPECT_EQ(box->getSelectedItemText(), box->values()[1]);
        // Kept in a variable because both iterators passed to std::count must come from the same
        // vector; two calls to shownEntries would give two unrelated ones.
        const std::vector<bool> shown = shownEntries(*box);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), true), 1);
        for (auto& w : std::vector<std::shared_ptr<ZVWidget>>{box->itemBg(), box->clipTop(), box->clipBottom(), box->markIcon(),
                                                              box->verticalScrollbar()})
            EXPECT_TRUE(w->isHidden()) << w->name();
    }
}

// Entries fill the grid row by row, three to a row, each the size of the box. Index 4 is row 1,
// column 1, so it lands at x 20 + 60 = 80 and y 20 + 30 = 50, where the mark is expected too.
TEST(ComboBox, GridLayoutPlacesRowsOfThreeWithoutScrolling) {
    Rig rig;
    rig.screen->rootSize = CGSize{240, 60};  // would scroll a column; a grid never scrolls
    auto box = rig.box(boxAttributes("seven", 20, 20, 60, 30, {{"grid", "YES"}, {"icon", "arrow"}}));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->selectItem(4));
    box->tapAt(CGPoint{50, 35});
    ASSERT_TRUE(box->opened());
    EXPECT_FALSE(box->scroll());
    EXPECT_DOUBLE_EQ(box->yHeight(), 90);  // three rows
    const CGPoint expected[] = {{20, 20}, {80, 20}, {140, 20}, {20, 50}, {80, 50}, {140, 50}, {20, 80}};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(entryAt(*box, k), expected[k]) << k;
    EXPECT_EQ(shownEntries(*box), std::vector<bool>(7, true));
    // The background spans all three columns, 3 x 60 = 180, and the started third row counts in
    // full, 3 x 30 = 90, although it holds one entry.
    EXPECT_EQ(box->itemBg()->frame(), CGRectMake(20, 20, 180, 90));
    EXPECT_EQ(box->markIcon()->frame(), CGRectMake(80, 50, 60, 30));
    EXPECT_FALSE(box->markIcon()->isHidden());
    EXPECT_TRUE(box->clipTop()->isHidden());
    EXPECT_TRUE(box->clipBottom()->isHidden());
    EXPECT_TRUE(box->verticalScrollbar()->isHidden());

    // A tap on the last row's entry chooses it.
    box->tapAt(CGPoint{30, 90});
    // The tap at (30, 90) is column (30 - 20) / 60 = 0 and row (90 - 20) / 30 = 2, so index 2 x 3
    // + 0 = 6.
    EXPECT_EQ(box->selectedItem(), 6);
    EXPECT_EQ(box->getSelectedItemText(), "Random");
}

// Ten rows of 40 in a list 200 high leave 200 of travel, so yOffset must stay between -200 and 0
// however far the finger moves.
TEST(ComboBox, DraggingStopsAtTheFirstAndLastRows) {
    Rig rig;
    rig.screen->rootSize = CGSize{240, 220};
    auto box = rig.box(boxAttributes("ten", 20, 20, 80, 40));
    ASSERT_TRUE(box);
    box->tapAt(CGPoint{60, 40});
    ASSERT_TRUE(box->scroll());

    struct Step {
        const char* what;
        double dy;
        double yOffset;
    };
    // Each drag is one move with no speed, so only the drag distance counts.
    const Step steps[] = {
        {"down from the start: the first row stays at the top", 100, 0},
        {"up by 150", -150, -150},
        {"up past the end: the last row stops at the bottom", -300, -200},
        {"down by 30", 30, -170},
        {"down past the start", 500, 0},
    };
    // The steps run on one open list and build on each other: from -150 a drag of -300 would reach
    // -450 and stops at -200, and the next drag of 30 starts from there, giving -170.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        box->panAt(GestureState::began, CGPoint{60, 100}, {}, false);
        box->panAt(GestureState::changed, CGPoint{60, 100 + s.dy}, {}, false);
        box->panAt(GestureState::ended, CGPoint{60, 100 + s.dy}, {}, false);
        // The offset is read only after a frame, which works the drag into yOffset and leaves
        // tmpOffset at 0 for the next one.
        rig.frame();
        EXPECT_DOUBLE_EQ(box->yOffset(), s.yOffset);
        EXPECT_DOUBLE_EQ(box->tmpOffset(), 0);
        EXPECT_DOUBLE_EQ(entryAt(*box, 0).y, 20 + s.yOffset);
        // The bottom of the last row must not rise above the list's bottom edge at 220; at the
        // limit of -200 it is 20 + 360 - 200 + 40 = 220 exactly.
        EXPECT_GE(entryAt(*box, 9).y + 40, 220);
        // Rows outside [top - h, top + list height] are hidden.
        for (size_t k = 0; k < 10; ++k) {
            const double y = entryAt(*box, k).y;
            EXPECT_EQ(box->item(k)->isHidden(), !(y >= -20 && y <= 220)) << k;
        }
        const CGRect bar = box->verticalScrollbar()->frame();
        // The bar moves against the offset, scaled by list height over row height: at -200 its top
        // is 20 + 100 = 120, and with a height of 100 it ends at 220, the bottom of the list.
        EXPECT_DOUBLE_EQ(bar.origin.y, 20 - s.yOffset * 200 / 400);
        EXPECT_DOUBLE_EQ(bar.size.height, 100);
    }
}

// A release speed of -600 per second becomes -10 per frame, and each frame then keeps 0.96 of the
// step before. The whole movement is about 236 of the 360 available, so the end of the list does
// not cut a step short and disturb the ratios.
TEST(ComboBox, FlickKeepsScrollingAndSlowsUntilTheStepIsBelowOne) {
    Rig rig;
    rig.screen->rootSize = CGSize{240, 60};  // 40 below the box: 360 of travel
    auto box = rig.box(boxAttributes("ten", 20, 20, 80, 40));
    ASSERT_TRUE(box);
    box->tapAt(CGPoint{60, 40});
    box->panAt(GestureState::began, CGPoint{60, 100}, {}, false);
    box->panAt(GestureState::changed, CGPoint{60, 90}, CGPoint{0, -600}, false);  // 10 per frame
    box->panAt(GestureState::ended, CGPoint{60, 90}, CGPoint{0, -600}, false);
    EXPECT_EQ(box->momentum(), (CGPoint{0, -10}));

    rig.frame();  // the drag's 10, then the first momentum step of 10
    EXPECT_NEAR(box->yOffset(), -20, 1e-9);
    std::vector<double> steps;
    // The cap of 200 frames makes a flick that never stops fail the count below instead of hanging
    // the test.
    for (int i = 0; i < 200 && box->momentum().y != 0; ++i) {
        const double before = box->yOffset();
        rig.frame();
        steps.push_back(box->yOffset() - before);
    }
    // 10 x 0.96^k stays at or above 1 up to k = 56; the step after that stops the flick.
    ASSERT_EQ(steps.size(), 56u);
    // The first momentum step was used up by the frame before the loop, so steps[0] is already 9.6
    // and steps[i] is 10 x 0.96^(i + 1); the last is about 1.02, and the next would be about 0.98.
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_NEAR(steps[i] / steps[i - 1], 0.96, 1e-6) << i;
    EXPECT_NEAR(steps.back(), -10 * std::pow(0.96, 56), 1e-5);
    EXPECT_EQ(box->momentum(), (CGPoint{0, 0}));
    const double rest = box->yOffset();
    rig.frame();
    // Compared exactly, since a stopped list must not move by even a rounding error.
    EXPECT_EQ(box->yOffset(), rest);
    EXPECT_DOUBLE_EQ(entryAt(*box, 0).y, 20 + rest);

    // A new drag stops a flick at once.
    box->panAt(GestureState::began, CGPoint{60, 100}, {}, false);
    box->panAt(GestureState::changed, CGPoint{60, 130}, CGPoint{0, 1200}, false);
    box->panAt(GestureState::began, CGPoint{60, 100}, {}, false);
    // The move before gave the list 20 per frame; the start of a new drag alone has to clear it,
    // before any frame runs.
    EXPECT_EQ(box->momentum(), (CGPoint{0, 0}));

    // Closing clears it: the closed list does not move.
    box->panAt(GestureState::changed, CGPoint{60, 130}, CGPoint{0, 1200}, false);
    box->close();
    // Without the reset in close(), this frame could still apply the pending speed and shift
    // entries that belong over the box.
    rig.frame();
    EXPECT_EQ(box->momentum(), (CGPoint{0, 0}));
    EXPECT_EQ(entryAt(*box, 0), (CGPoint{20, 20}));
}

// The same 25 point move gives -25 or -50 by touch, depending on the render scale, but always -25
// by wheel. The speed is not scaled: -300 per second is -5 per frame at both scales, and the wheel
// leaves none at all.
TEST(ComboBox, TouchDragsScaleByRenderScaleAndTheWheelScrollsByTheRawDistance) {
    struct Case {
        const char* what;
        double screenScale;
        bool wheel;
        double yOffset;
        CGPoint momentum;
    };
    const Case cases[] = {
        {"touch at scale 1", 1, false, -25, {0, -5}},
        {"touch at scale 2", 2, false, -50, {0, -5}},
        {"wheel at scale 2", 2, true, -25, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Values::testLists, "", 240, 200, c.screenScale);
        rig.screen->rootSize = CGSize{240, 220};
        auto box = rig.box(boxAttributes("ten", 20, 20, 80, 40));
        ASSERT_TRUE(box);
        box->tapAt(CGPoint{60, 40});
        EXPECT_TRUE(box->panAt(GestureState::began, CGPoint{60, 100}, {}, c.wheel));
        box->panAt(GestureState::changed, CGPoint{60, 75}, CGPoint{0, -300}, c.wheel);
        EXPECT_EQ(box->momentum(), c.momentum);
        // Otherwise the frame would add a momentum step to the drag, giving -30 instead of -25 in
        // the first case.
        box->stopMomentum();  // the step alone
        rig.frame();
        EXPECT_DOUBLE_EQ(box->yOffset(), c.yOffset);
    }
}

// Sends the input through the gesture driver instead of calling tapAt and panAt, so it must find
// its way to the box while the entries lie on top of it.
TEST(ComboBox, ScriptedDragAndWheelReachTheBoxThroughItsEntries) {
    Rig rig;
    rig.screen->rootSize = CGSize{240, 200};
    auto box = rig.box(boxAttributes("ten", 20, 20, 80, 40));
    ASSERT_TRUE(box);
    rig.driver.tap({{60, 40}});
    ASSERT_TRUE(box->opened());
    EXPECT_EQ(rig.log->take(), (Strings{"changed 0 open"}));

    rig.driver.beginScroll({60, 100});
    rig.driver.scroll({0, -30});
    rig.driver.endScroll();
    rig.frame();
    EXPECT_DOUBLE_EQ(box->yOffset(), -30);
    EXPECT_EQ(box->momentum(), (CGPoint{0, 0}));

    // A finger dragged up 60 points (the first 10 go to the pan's start) and let go while moving.
    rig.driver.drag({60, 150}, {60, 90}, 6, 0.1);
    EXPECT_LT(box->momentum().y, 0);
    // Ample time to come to rest, as 0.96 to the power of 300 is about 0.000005.
    for (int i = 0; i < 300; ++i) rig.frame();
    // The wheel left the list at -30 and the finger adds at least 50, so with momentum it must
    // pass -80. The lower bound is the travel: 400 of rows less the 180 visible.
    EXPECT_LT(box->yOffset(), -30 - 50 + 1e-9);
    EXPECT_GE(box->yOffset(), -(400 - 180));
    EXPECT_EQ(box->momentum(), (CGPoint{0, 0}));
    EXPECT_TRUE(rig.log->take().empty());  // scrolling reports nothing
}

// Opening records no undo step and choosing records one. With a label the step's name is the panel
// text, the label in lower case and "dropdown", joined without an added space after the panel
// text, which is why "osc " ends in one. Without a label the name is fixed and the panel is left
// out.
TEST(ComboBox, ChoosingTapIsOneNamedUndoStepAndEveryTapReports) {
    struct Case {
        const char* what;
        ZVAttributes extra;
        const char* panel;
        const char* name;
    };
    const Case cases[] = {
        {"labelled box in a panel", {{"text", "Wave"}}, "osc ", "osc wave dropdown"},
        {"box without label", {}, "osc ", "dropdown value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.screen->rootSize = CGSize{240, 200};
        rig.root->setUndoManagerPanel(c.panel);
        auto box = rig.box(boxAttributes("three", 20, 20, 80, 30, c.extra));
        ASSERT_TRUE(box);
        auto& undo = rig.screen->undo;

        rig.driver.tap({{60, 35}});  // opens
        EXPECT_TRUE(box->opened());
        EXPECT_FALSE(undo.canUndo());
        rig.driver.tap({{60, 95}});  // the third row
        EXPECT_FALSE(box->opened());
        EXPECT_EQ(box->selectedItem(), 2);
        EXPECT_EQ(box->getSelectedItemText(), "Pulse");
        // take() empties the log, so the later check sees only what undo and redo report.
        EXPECT_EQ(rig.log->take(), (Strings{"changed 0 open", "changed 2 closed"}));
        EXPECT_EQ(undo.undoActionName(), c.name);

        ASSERT_TRUE(undo.undo());
        EXPECT_EQ(box->selectedItem(), 0);
        EXPECT_EQ(box->value(), 0);
        EXPECT_EQ(shownEntries(*box), (std::vector<bool>{true, false, false}));
        EXPECT_FALSE(undo.canUndo());
        ASSERT_TRUE(undo.redo());
        EXPECT_EQ(box->getSelectedItemText(), "Pulse");
        // Undo and redo report like a tap does, with the list closed, so a listener follows the
        // value without knowing about the undo manager.
        EXPECT_EQ(rig.log->take(), (Strings{"changed 0 closed", "changed 2 closed"}));
        EXPECT_EQ(undo.undoActionName(), c.name);
    }
}

// The list covers x 20 to 100 and y 20 to 110, so (200, 190) misses it. The tap still closes the
// list, reports and leaves an undo step, whose undo ends at the same entry.
TEST(ComboBox, TapThatMissesEveryEntryClosesAndRecordsAStepBackToTheSameValue) {
    Rig rig;
    rig.screen->rootSize = CGSize{240, 200};
    auto box = rig.box(boxAttributes("three", 20, 20, 80, 30));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->selectItem(1));
    box->tapAt(CGPoint{60, 35});
    box->tapAt(CGPoint{200, 190});
    EXPECT_FALSE(box->opened());
    EXPECT_EQ(box->selectedItem(), 1);
    EXPECT_EQ(rig.log->take(), (Strings{"changed 1 open", "changed 1 closed"}));
    ASSERT_TRUE(rig.screen->undo.canUndo());
    rig.screen->undo.undo();
    EXPECT_EQ(box->selectedItem(), 1);
    EXPECT_EQ(box->value(), 1);
}

// A refused selection answers false and leaves entry, value and text as they were, so each row's
// expectation also depends on the last accepted one.
TEST(ComboBox, SelectionByIndexAndText) {
    Rig rig;
    auto box = rig.box(boxAttributes("three", 20, 20, 80, 30));
    ASSERT_TRUE(box);
    struct Case {
        const char* what;
        std::function<bool(ZVComboBoxWidget&)> act;
        bool answer;
        int selected;
        const char* text;
    };
    // Applied in order to the same box.
    const Case cases[] = {
        {"index 2", [](ZVComboBoxWidget& b) { return b.selectItem(2); }, true, 2, "Pulse"},
        {"index 3 is past the end", [](ZVComboBoxWidget& b) { return b.selectItem(3); }, false, 2, "Pulse"},
        {"negative index", [](ZVComboBoxWidget& b) { return b.selectItem(-1); }, false, 2, "Pulse"},
        {"text of an entry", [](ZVComboBoxWidget& b) { return b.selectItemWithText("Triangle"); }, true, 1, "Triangle"},
        {"text no entry has", [](ZVComboBoxWidget& b) { return b.selectItemWithText("Saw"); }, false, 1, "Triangle"},
        {"texts compare whole", [](ZVComboBoxWidget& b) { return b.selectItemWithText("Sin"); }, false, 1, "Triangle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.act(*box), c.answer);
        EXPECT_EQ(box->selectedItem(), c.selected);
        EXPECT_EQ(box->value(), c.selected);
        EXPECT_EQ(box->getSelectedItemText(), c.text);
        std::vector<bool> shown(3, false);
        shown[size_t(c.selected)] = true;
        EXPECT_EQ(shownEntries(*box), shown);
    }
    // Selecting from code is silent: neither a report nor an undo step, unlike choosing by tap.
    EXPECT_TRUE(rig.log->calls.empty());
    EXPECT_FALSE(rig.screen->undo.canUndo());
}

// Value and shown entry can differ here: the value is kept as given, while the entry changes only
// if the value, cut toward zero, is a valid index.
TEST(ComboBox, EngineValueShowsItsEntryAndKeepsTheValue) {
    Rig rig;
    rig.screen->rootSize = CGSize{240, 200};
    auto box = rig.box(boxAttributes("three", 20, 20, 80, 30));
    ASSERT_TRUE(box);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        int selected;
    };
    // Applied in order; values outside the list keep the shown entry.
    const Case cases[] = {{2.7, 2}, {5, 2}, {-0.5, 0}, {1, 1}, {-3, 1}, {nan, 1}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        box->setValue(c.v);
        // NaN is not equal to itself, so EXPECT_EQ would fail even when the value was kept
        // correctly.
        if (std::isnan(c.v))
            EXPECT_TRUE(std::isnan(box->value()));
        else
            EXPECT_EQ(box->value(), c.v);
        EXPECT_EQ(box->selectedItem(), c.selected);
        std::vector<bool> shown(3, false);
        shown[size_t(c.selected)] = true;
        EXPECT_EQ(shownEntries(*box), shown);
    }
    // A value arriving while the list is open closes it with the entry in place.
    box->tapAt(CGPoint{60, 35});
    ASSERT_TRUE(box->opened());
    box->setValue(2);
    EXPECT_FALSE(box->opened());
    EXPECT_EQ(entryAt(*box, 2), (CGPoint{20, 20}));
    EXPECT_EQ(shownEntries(*box), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(box->itemBg()->isHidden());
    // The single report comes from the opening tap; setValue closes the list without reporting, so
    // a value from the engine is not echoed back.
    EXPECT_EQ(rig.log->take(), (Strings{"changed 3 open"}));  // the value as the engine gave it
    EXPECT_FALSE(rig.screen->undo.canUndo());
}

// Hiding has to close the list as well, or its background and raised entries could stay behind;
// showing must then bring back the selected entry alone, not all three.
TEST(ComboBox, HidingClosesAndShowingBringsBackTheSelectedEntry) {
    Rig rig;
    rig.screen->rootSize = CGSize{240, 200};
    auto box = rig.box(boxAttributes("three", 20, 20, 80, 30));
    ASSERT_TRUE(box);
    box->selectItem(1);
    box->tapAt(CGPoint{60, 35});
    ASSERT_TRUE(box->opened());
    box->setHidden(true);
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(box->opened());
    EXPECT_TRUE(box->itemBg()->isHidden());
    EXPECT_EQ(entryAt(*box, 0), (CGPoint{20, 20}));
    box->setHidden(false);
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(shownEntries(*box), (std::vector<bool>{false, true, false}));
    // A hidden box takes no taps.
    box->setHidden(true);
    // Goes through the driver, because it is the route of a real tap that a hidden box has to stay
    // out of.
    rig.driver.tap({{60, 35}});
    EXPECT_FALSE(box->opened());
}

// Runs the same sequence of taps, drag, frames, value and hiding on boxes with few or no entries,
// where code that counts on a first entry or a row would break.
TEST(ComboBox, MissingEmptyOrMalformedListsGiveNoEntriesAndTapsStillToggle) {
    struct Case {
        const char* what;
        Values values;
        ZVAttributes attributes;
        Strings entries;
    };
    const ZVAttributes face{{"x", "20"}, {"y", "20"}, {"width", "80"}, {"height", "30"}, {"vectorStyle", "combo"}};
    auto with = [&](const char* list) {
        ZVAttributes a = face;
        a["comboValues"] = list;
        return a;
    };
    const Case cases[] = {
        {"no comboValues attribute", Values::testLists, face, {}},
        {"key missing from the resource", Values::testLists, with("missing"), {}},
        {"empty list", Values::testLists, with("empty"), {}},
        {"key names no list", Values::testLists, with("notAList"), {}},
        {"no resource at all", Values::none, with("ten"), {}},
        {"a number among the texts is left out", Values::testLists, with("mixed"), {"Low", "High"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.values);
        rig.screen->rootSize = CGSize{240, 200};
        auto box = rig.box(c.attributes);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->values(), c.entries);
        EXPECT_EQ(box->itemCount(), c.entries.size());
        // An empty list still reports a maximum of 1, so the range from 0 does not collapse.
        EXPECT_EQ(box->maximumValue(), c.entries.empty() ? 1 : double(c.entries.size()));
        if (c.entries.empty()) {
            EXPECT_EQ(box->getSelectedItemText(), "");
            EXPECT_FALSE(box->selectItem(0));
            EXPECT_FALSE(box->markIcon());
        }
        box->tapAt(CGPoint{60, 35});
        EXPECT_TRUE(box->opened());
        // An upward drag with speed, followed by frames, drives the scrolling code while there may
        // be no rows to move.
        box->panAt(GestureState::began, CGPoint{60, 100}, {}, false);
        box->panAt(GestureState::changed, CGPoint{60, 40}, CGPoint{0, -900}, false);
        for (int i = 0; i < 5; ++i) rig.frame();
        box->tapAt(CGPoint{60, 35});
        EXPECT_FALSE(box->opened());
        box->setValue(1);
        box->close();
        box->setHidden(true);
        box->setHidden(false);
        // Only the two taps report. The value set, the extra close and the hide and show add
        // nothing, and an empty box reports 0.
        EXPECT_EQ(rig.log->take(), (Strings{"changed 0 open", "changed 0 closed"}));
        rig.screen->undo.undo();
    }
}

// Checks the shipped data itself and not only the code, so a list edited into a wrong shape fails
// here under its key.
TEST(ComboBox, ProductListsAreTextArraysAndTheLayoutElementMakesBoxes) {
    Rig rig(Values::product, "ComboBox.xml");
    // Every list of the product's resource is a non-empty array of texts.
    auto read = platform::readPropertyListFile(std::string(CORVAN_PRODUCT_RESOURCES) + "/ComboBoxValues.plist");
    ASSERT_TRUE(read) << read.error;
    ASSERT_TRUE(read.value->dictionary());
    for (auto& [key, list] : *read.value->dictionary()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(list.array());
        EXPECT_FALSE(list.array()->empty());
        for (auto& entry : *list.array()) EXPECT_TRUE(entry.string());
        // A box drops entries that are not texts, so equal sizes confirm that the lookup lost none
        // of this list.
        EXPECT_EQ(ZVComboBoxWidget::valuesForKey(key)->size(), list.array()->size());
    }

    auto panel = rig.renderer->rootWidgets().at("panel");
    auto rate = std::dynamic_pointer_cast<ZVComboBoxWidget>(panel->widgetWithPath("rate"));
    auto direction = std::dynamic_pointer_cast<ZVComboBoxWidget>(panel->widgetWithPath("direction"));
    ASSERT_TRUE(rate && direction);
    EXPECT_EQ(rate->itemCount(), 10u);
    EXPECT_EQ(rate->values()[1], "1/4");
    EXPECT_TRUE(direction->grid());
    EXPECT_TRUE(direction->selectItemWithText("Random"));
    // Index 6 puts "Random" alone in the third row of the grid, and the value follows the
    // selection made by text.
    EXPECT_EQ(direction->value(), 6);
}
