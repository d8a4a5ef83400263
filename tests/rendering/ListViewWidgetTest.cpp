// SPDX-License-Identifier: GPL-3.0-or-later
// List view: rows and their heights, items and the placeholder, the selection modes with their
// notifications, row recycling while scrolling, the rubber-band bounce, masks, the shadow, taps and
// long presses from scripted touches, names that look like formats, and a drawn list with a
// selection written as PNG.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "RenderingRig.h"
#include "ZVButtonGlowWidget.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVListViewWidget.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"

namespace {

// SetUp writes this text as VectorProperties.plist. The tests look for these three style names on
// the placeholder and the labels, and the colour names match the keys SetUp puts into namedColors,
// so renaming one side alone breaks the link. The centred style gives no TextAlignment.
const char* const kStyles = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>ListViewItem</key><dict>
    <key>TextSize</key><real>13</real><key>TextColor</key><string>White</string>
    <key>TextFont</key><string>FuturaBT-Book</string><key>TextAlignment</key><string>Left</string></dict>
  <key>ListViewItemDark</key><dict>
    <key>TextSize</key><real>13</real><key>TextColor</key><string>Black</string>
    <key>TextFont</key><string>FuturaBT-Book</string><key>TextAlignment</key><string>Left</string></dict>
  <key>ListViewItemInactiveCenter</key><dict>
    <key>TextSize</key><real>13</real><key>TextColor</key><string>Grey</string>
    <key>TextFont</key><string>FuturaBT-Book</string></dict>
</dict></plist>)";

// Counts what the list tells its owner.
struct RecordingDelegate : ZVListViewWidgetDelegate {
    // The number of calls is kept, not just that one came, because the tests check that a refused
    // step still reports once and that a line outside the items reports nothing.
    int changed = 0, doubleTaps = 0;
    // Kind of press and its line, in order of arrival, so a test can check that "down" came before
    // "up".
    std::vector<std::pair<std::string, int>> presses;
    // A test may flip this between two double taps to play an owner that does not want them.
    bool takesDoubleTaps = true;
    void listViewWidgetHasChanged(ZVListViewWidget&) override { ++changed; }
    bool takesDoubleTap() const override { return takesDoubleTaps; }
    void doubleTapGestureReceived(ZVListViewWidget&) override { ++doubleTaps; }
    void longerPressGestureDown(ZVListViewWidget&, int line) override { presses.emplace_back("down", line); }
    void longerPressGestureUp(ZVListViewWidget&, int line) override { presses.emplace_back("up", line); }
    void longerPressGestureCancelled(ZVListViewWidget&, int line) override { presses.emplace_back("cancelled", line); }
};

std::vector<ZVListViewWidget::Item> lines(int n) {
    std::vector<ZVListViewWidget::Item> items;
    for (int i = 0; i < n; ++i) items.push_back({{"text", "Line " + std::to_string(i)}, {"id", std::to_string(i)}});
    return items;
}

// Members are destroyed in reverse order, so the renderer goes first and the resource folder last,
// after the objects that were made while it was in place.
struct ListViewTest : ::testing::Test {
    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        // Starts from the current facts and replaces only the named colours; the other facts keep
        // their values.
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.namedColors = {{"White", ZVColor{1, 1, 1, 1}}, {"Black", ZVColor{0, 0, 0, 1}}, {"Grey", ZVColor{0.6, 0.6, 0.6, 1}}};
        ZVDevice::setFacts(facts);
        resources.write("VectorProperties.plist", std::string(kStyles));
        // The style cache outlives a single fixture, so it is emptied once the new plist is
        // written; otherwise styles read earlier could be served in place of these.
        ZVTextStyles::purgeCache();
        resources.write("E.xml", "<UI/>");
    }
    // Leaves no styles from this test's folder behind for tests that run later in the same
    // process.
    void TearDown() override { ZVTextStyles::purgeCache(); }

    // The ASSERT ends only this helper, not the test that called it: if configure fails, the
    // failure is recorded, the delegate stays unset and the caller runs on.
    void loadRenderer(const std::string& layout) {
        resources.write("L.xml", layout);
        renderer = ZVMetalViewRenderer::createWithXMLFile("L.xml", device, 0, screen);
        // Has to be set before configure below, which is where the renderer is told to set itself
        // up for the view.
        renderer->loadTextRenderPipeline = true;
        ASSERT_TRUE(renderer->configure(view.get()));
        view->setDelegate(renderer);
    }
    // A list at (20, 20, 200, 160) unless the attributes say otherwise, built for its frame.
    std::shared_ptr<ZVListViewWidget> make(ZVAttributes a) {
        // The first list of a test brings up an empty layout, and later lists share that renderer.
        // A test that wants its own layout calls loadRenderer itself first.
        if (!renderer) loadRenderer("<UI/>");
        // emplace leaves a key that is already there alone, so attributes given by the test win
        // over these defaults: {"name", "picker%s%n"} stays as it is and only the missing ones are
        // filled in.
        a.emplace("name", "list"), a.emplace("x", "20"), a.emplace("y", "20"), a.emplace("width", "200"), a.emplace("height", "160");
        auto w = std::dynamic_pointer_cast<ZVListViewWidget>(ZVListViewWidget::create(a, renderer.get(), screen));
        w->configure(renderer.get());
        // The returned frame is dropped; the call is made for what it does to the list, so that
        // tests find rows already laid out.
        w->frame();
        return w;
    }
    // Reads the first text widget among the row's direct children. A row without one gives a
    // marker text, so a comparison fails with a readable message and no null pointer is followed.
    static std::string text(ZVWidget& row) {
        for (auto& c : row.subwidgets())
            if (auto t = std::dynamic_pointer_cast<ZVTextWidget>(c)) return t->getText();
        return "<no label>";
    }
    static std::shared_ptr<ZVTextWidget> label(ZVWidget& row) {
        for (auto& c : row.subwidgets())
            if (auto t = std::dynamic_pointer_cast<ZVTextWidget>(c)) return t;
        return nullptr;
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    // With the usual list at (20, 20, 200, 160) this leaves a margin of 20 on each side, which is
    // where the masks above and below the list lie.
    std::shared_ptr<ZVMetalView> view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 240, 200), device);
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};

}  // namespace

// One row more than numRows is built, since a list scrolled by part of a line shows pieces of
// numRows + 1 lines. "8" gives 9 rows, each 100 / 8 = 12.5 percent of 160, which is 20. "2.9"
// counts as 2, giving 3 rows of 80. Zero and negative values give a single row of full height with
// no spare.
TEST_F(ListViewTest, RowCountAndHeightFollowNumRows) {
    struct Case {
        const char* numRows;
        size_t rows;
        const char* percent;
        double height;
    } cases[] = {
        {"8", 9, "12.500000%", 20}, {"4", 5, "25.000000%", 40}, {"1", 2, "100.000000%", 160},
        {"0", 1, "100.000000%", 160}, {"-3", 1, "100.000000%", 160}, {"2.9", 3, "50.000000%", 80},
    };
    for (const Case& k : cases) {
        auto w = make({{"numRows", k.numRows}});
        EXPECT_EQ(w->getRows().size(), k.rows) << k.numRows;
        EXPECT_EQ(w->selectionOverlays().size(), k.rows) << k.numRows;
        EXPECT_EQ(w->lineHeightPercentString(), k.percent) << k.numRows;
        EXPECT_DOUBLE_EQ(w->lineHeight(), k.height) << k.numRows;
        for (auto& row : w->getRows()) {
            EXPECT_DOUBLE_EQ(row->frame().size.height, k.height) << k.numRows;
            // The list starts at 20 and the side spacing of 10 is taken off at both ends: x is 20
            // + 10 and the width 200 - 2 * 10.
            EXPECT_DOUBLE_EQ(row->frame().origin.x, 30) << k.numRows;  // side spacing 10
            EXPECT_DOUBLE_EQ(row->frame().size.width, 180) << k.numRows;
        }
    }
    // Row make-up: a separator as wide as the list along the row's bottom and a label.
    auto w = make({});
    auto& row = *w->getRows()[0];
    auto separator = std::dynamic_pointer_cast<ZVImageWidget>(row.widgetWithPath("separator0"));
    ASSERT_NE(separator, nullptr);
    // Although it is a child of the row, it starts at the list's x of 20, not the row's 30. Its y
    // is the row's bottom less its own height: 20 + 20 - 2 = 38.
    EXPECT_EQ(separator->frame(), CGRectMake(20, 38, 200, 2));
    EXPECT_EQ(text(row), "name0");
    EXPECT_TRUE(row.userInteractionPass());
    auto noLines = make({{"listLines", "NO"}, {"sideSpacing", "4"}});
    EXPECT_EQ(noLines->getRows()[0]->widgetWithPath("separator0", true), nullptr);
    // 200 - 2 * 4: the spacing attribute counts once for each side.
    EXPECT_EQ(noLines->getRows()[0]->frame().size.width, 192);
    // Background first, border last; the highlights carry the default colour.
    ASSERT_NE(w->backgroundFrame(), nullptr);
    EXPECT_EQ(w->subwidgets().front(), w->backgroundFrame());
    EXPECT_EQ(w->subwidgets().back(), w->borderFrame());
    EXPECT_EQ(w->selectColor(), "#26ec17");
}

TEST_F(ListViewTest, ItemsFillRowsAndNoItemsShowThePlaceholder) {
    auto w = make({});
    auto placeholder = w->noItemsLabel();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->getText(), "Empty");
    EXPECT_EQ(placeholder->getStyle(), "ListViewItemInactiveCenter");

    w->setItems(lines(3), true);
    EXPECT_TRUE(placeholder->isHidden());
    const auto& rows = w->getRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Nine rows for three items: rows 0 to 2 are shown and 3 to 8 hidden, yet the hidden ones
        // are still placed in sequence.
        EXPECT_EQ(rows[i]->isHidden(), i >= 3) << i;
        EXPECT_DOUBLE_EQ(rows[i]->frame().origin.y, 20 + 20.0 * i) << i;
    }
    EXPECT_EQ(text(*rows[2]), "Line 2");
    // Three lines need only 3 * 20 = 60, but the height is raised to the frame's 160, which leaves
    // nothing to scroll.
    EXPECT_EQ(w->contentHeight(), 160);  // never below the frame

    // No items at all: every row hidden, the placeholder shown, taps select nothing.
    auto d = std::make_shared<RecordingDelegate>();
    w->setDelegate(d);
    w->setItems({}, true);
    EXPECT_FALSE(placeholder->isHidden());
    for (auto& row : rows) EXPECT_TRUE(row->isHidden());
    for (int line : {-1, 0, 5}) w->setSelectedLine(line, true);
    EXPECT_EQ(w->selectionFromLocation(CGPoint{100, 50}), 1);
    w->handleScrollingX(0, -100);
    EXPECT_EQ(w->totalOffsetY(), 0);
    EXPECT_TRUE(w->getSelectedLines().empty());
    EXPECT_EQ(d->changed, 0);

    // The one-row list with no items.
    auto single = make({{"numRows", "0"}});
    single->setItems({}, false);
    single->handleScrollingX(0, -10);
    EXPECT_TRUE(single->getRows()[0]->isHidden());
}

TEST_F(ListViewTest, SelectionModes) {
    // One call of setSelectedLine with the whole selection and the latest line expected after it.
    // Steps build on each other, so their order matters.
    struct Step {
        int line;
        std::set<int> selected;
        int latest;
    };
    struct Case {
        const char* what;
        ZVAttributes attributes;
        // In the last case 5 is refused while 1 and 3 fill both places, and the latest line stays
        // 3. Tapping 1 frees a place without changing the latest line, so the same 5 is then
        // accepted. With one place, clearing the only selected line sets the latest to -1.
        std::vector<Step> steps;
    } cases[] = {
        {"single: a second line replaces the first; maxSelections needs toggling",
         {{"maxSelections", "3"}},
         {{2, {2}, 2}, {5, {5}, 5}, {5, {5}, 5}}},
        {"toggle, one at most: a second tap moves the selection, tapping it again clears it",
         {{"allowSelectionToggle", "YES"}},
         {{2, {2}, 2}, {4, {4}, 4}, {4, {}, -1}}},
        {"toggle, two at most: a third line changes nothing",
         {{"allowSelectionToggle", "YES"}, {"maxSelections", "2"}},
         {{1, {1}, 1}, {3, {1, 3}, 3}, {5, {1, 3}, 3}, {1, {3}, 3}, {5, {3, 5}, 5}}},
    };
    for (const Case& k : cases) {
        auto w = make(k.attributes);
        auto d = std::make_shared<RecordingDelegate>();
        w->setDelegate(d);
        w->setItems(lines(6), true);
        int n = 0;
        for (const Step& s : k.steps) {
            w->setSelectedLine(s.line, true);
            ++n;
            EXPECT_EQ(w->getSelectedLines(), s.selected) << k.what << " step " << n;
            EXPECT_EQ(w->getLatestSelectedLine(), s.latest) << k.what << " step " << n;
        }
        // One notification per step, including steps that leave the selection as it was, such as
        // the repeated 5 in single mode and the refused third line.
        EXPECT_EQ(d->changed, n) << k.what;
        // Lines outside the items select nothing and tell nobody.
        w->setSelectedLine(6, true);
        w->setSelectedLine(-2, true);
        EXPECT_EQ(d->changed, n) << k.what;
    }
    // Without allowSelectionToggle the attribute is overridden and the limit is 1.
    auto single = make({{"maxSelections", "3"}});
    EXPECT_EQ(single->maxSelections(), 1);
}

TEST_F(ListViewTest, SelectionSurvivesNewItemsThatStillHaveTheLine) {
    // Both attributes are needed: without the toggle the limit would drop to 1 and the three
    // selections below would replace each other.
    auto w = make({{"allowSelectionToggle", "YES"}, {"maxSelections", "3"}});
    w->setItems(lines(20), true);
    for (int line : {1, 4, 12}) w->setSelectedLine(line, false);
    w->scrollToIndex(5);
    w->setItems(lines(10), false);  // 10 items, 9 rows: the offset stays
    EXPECT_EQ((std::set<int>{1, 4}), w->getSelectedLines());
    EXPECT_EQ(w->lineOffset(), 5);
    w->setItems(lines(5), false);  // fewer items than rows: back to the top
    EXPECT_EQ(w->lineOffset(), 0);
    EXPECT_EQ(w->totalOffsetY(), 0);
    EXPECT_EQ((std::set<int>{1, 4}), w->getSelectedLines());
    w->setItems(lines(5), true);
    EXPECT_TRUE(w->getSelectedLines().empty());
    EXPECT_EQ(w->getLatestSelectedLine(), 12);  // not changed by new items
}

TEST_F(ListViewTest, RowsAreRecycledAsLinesScrollPast) {
    auto w = make({});
    w->setItems(lines(30), true);
    w->setSelectedLine(3, false);
    // Remembers the row widgets by address. Comparing this set with the rows after each scroll
    // shows that none was created or lost, whatever their order.
    const std::set<ZVWidget*> built = [&] {
        std::set<ZVWidget*> s;
        for (auto& r : w->getRows()) s.insert(r.get());
        return s;
    }();
    auto check = [&](double offset, int lineOffset, const char* what) {
        EXPECT_DOUBLE_EQ(w->totalOffsetY(), offset) << what;
        EXPECT_EQ(w->lineOffset(), lineOffset) << what;
        // Equal again after each scroll: the rows have caught up with the line offset.
        EXPECT_EQ(w->prevLineOffset(), lineOffset) << what;
        const auto& rows = w->getRows();
        std::set<ZVWidget*> now;
        for (size_t i = 0; i < rows.size(); ++i) {
            now.insert(rows[i].get());
            const int line = lineOffset + int(i);
            EXPECT_DOUBLE_EQ(rows[i]->frame().origin.y, 20 + 20.0 * line - offset) << what << " row " << i;
            EXPECT_EQ(rows[i]->isHidden(), line >= 30) << what << " row " << i;
            if (line < 30) {
                EXPECT_EQ(text(*rows[i]), "Line " + std::to_string(line)) << what << " row " << i;
            }
            auto overlay = w->selectionOverlays()[i];
            EXPECT_EQ(overlay->isHidden(), line != 3) << what << " row " << i;
            if (line == 3) {
                EXPECT_DOUBLE_EQ(overlay->frame().origin.y, rows[i]->frame().origin.y) << what;
            }
        }
        EXPECT_EQ(now, built) << what << ": the same widgets, reordered";
    };
    w->handleScrollingX(0, -45);  // finger up 45
    check(45, 2, "down two lines and a quarter");
    // 45 + 39 * 10 = 435, and 435 / 20 = 21.75 gives line offset 21.
    for (int i = 0; i < 39; ++i) w->handleScrollingX(0, -10);  // line by line: rows rotate
    check(435, 21, "near the end, one step at a time");
    w->handleScrollingX(0, -1000);
    check(440, 22, "at the end: the last row has no line");
    for (int i = 0; i < 21; ++i) w->handleScrollingX(0, 10);
    check(230, 11, "back up, one step at a time");
    w->handleScrollingX(0, 220);
    check(10, 0, "a jump of more than a screen");
    w->handleScrollingX(0, 100);
    check(0, 0, "stops at the top");
    // A NaN that got into the offset or the momentum would stay, since arithmetic on it gives NaN
    // again; such steps must leave the list where it was.
    w->handleScrollingX(NAN, -INFINITY);
    w->setMomentum(CGPoint{0, NAN});
    w->applyPanVelocity();
    check(0, 0, "steps that are not numbers");

    // A tap converts to a line through the content offset.
    w->handleScrollingX(0, -45);
    EXPECT_EQ(w->selectionFromLocation(CGPoint{100, 25}), 2);
    EXPECT_EQ(w->selectionFromLocation(CGPoint{100, 66}), 4);
}

TEST_F(ListViewTest, RubberBandAtTheEnd) {
    // Bounce 0: a drag past the end stops there.
    auto firm = make({});
    firm->setItems(lines(30), true);
    firm->setPendingMomentumVelocity(CGPoint{0, -600});
    firm->handleScrollingX(0, -1000);
    EXPECT_EQ(firm->totalOffsetY(), 440);
    firm->handleScrollingX(0, -50);
    EXPECT_EQ(firm->totalOffsetY(), 440);
    EXPECT_EQ(firm->bounceOffset(), 0);

    auto w = make({{"bounce", "30"}});
    w->setItems(lines(30), true);
    // This first drag only brings the list to its end: far more than needed, yet no overshoot. The
    // pull starts with the next drag, made from the end.
    w->handleScrollingX(0, -1000);
    EXPECT_EQ(w->totalOffsetY(), 440);
    // Dragging on past the end pulls by a tenth of the excess, at most `bounce`.
    w->setPendingMomentumVelocity(CGPoint{0, -600});
    w->handleScrollingX(0, -20);
    // 14 of the 20 points count as excess and a tenth of that is the pull: 1.4, so the offset
    // becomes 440 + 1.4.
    EXPECT_NEAR(w->bounceOffset(), 0.1 * (20 - 6), 1e-12);
    EXPECT_NEAR(w->totalOffsetY(), 441.4, 1e-12);
    for (int i = 0; i < 10; ++i) w->handleScrollingX(0, -100);
    EXPECT_EQ(w->bounceOffset(), 30);
    EXPECT_EQ(w->totalOffsetY(), 470);
    // Released without momentum: each frame takes 80 percent of what is left.
    w->setPendingMomentumVelocity(CGPoint{0, 0});
    w->setDragging(false);
    // Expected pull after each frame: 30, then 6, 1.2 and 0.24. The next would be 0.048, below the
    // limit of 0.1, so the fourth frame drops it altogether.
    double overshoot = 30;
    for (int frame = 0; frame < 3; ++frame) {
        w->applyPanVelocity();
        overshoot *= 0.2;
        EXPECT_NEAR(w->totalOffsetY(), 440 + overshoot, 1e-9) << frame;
    }
    w->applyPanVelocity();  // a pull below 0.1 ends: back at the end
    EXPECT_EQ(w->bounceOffset(), 0);
    EXPECT_NEAR(w->totalOffsetY(), 440, 1e-9);
    const double settled = w->totalOffsetY();
    w->applyPanVelocity();  // nothing left to settle
    EXPECT_EQ(w->totalOffsetY(), settled);
    // The last line sits on the bottom edge.
    bool lastShown = false;
    for (auto& row : w->getRows())
        if (!row->isHidden() && text(*row) == "Line 29") lastShown = std::abs(row->frame().origin.y - 160) < 1e-9;
    EXPECT_TRUE(lastShown);

    // The same at the top: pulled at most `bounce` above the first line, then back to it.
    w->scrollToIndex(0);
    EXPECT_EQ(w->totalOffsetY(), 0);
    // Zeroed for the release above, so the velocity and the dragging state have to be set again
    // before pulling at the top.
    w->setPendingMomentumVelocity(CGPoint{0, 600});
    w->setDragging(true);
    w->handleScrollingX(0, 20);  // finger down at the top
    EXPECT_NEAR(w->totalOffsetY(), -1.4, 1e-12);
    for (int i = 0; i < 10; ++i) w->handleScrollingX(0, 100);
    EXPECT_EQ(w->totalOffsetY(), -30);
    // Line 0 hangs 30 below the top; the row before it has no line and is hidden.
    EXPECT_EQ(w->lineOffset(), -1);
    EXPECT_TRUE(w->getRows()[0]->isHidden());
    EXPECT_EQ(text(*w->getRows()[1]), "Line 0");
    EXPECT_EQ(w->getRows()[1]->frame().origin.y, 50);
    w->setPendingMomentumVelocity(CGPoint{0, 0});
    w->setDragging(false);
    overshoot = 30;
    for (int frame = 0; frame < 3; ++frame) {
        w->applyPanVelocity();
        overshoot *= 0.2;
        EXPECT_NEAR(w->totalOffsetY(), -overshoot, 1e-9) << frame;
    }
    w->applyPanVelocity();
    EXPECT_EQ(w->bounceOffset(), 0);
    EXPECT_EQ(w->totalOffsetY(), 0);
    EXPECT_EQ(w->lineOffset(), 0);
    // A flick into the top goes a little past it and comes back.
    w->setMomentum(CGPoint{0, 10});
    // Offsets above the first line are negative, so the furthest point reached is the smallest
    // value, hence std::min. Starting from 0 makes the later check fail if the flick never passed
    // the top.
    double highest = 0;
    for (int frame = 0; frame < 40; ++frame) {
        w->applyPanVelocity();
        highest = std::min(highest, w->totalOffsetY());
        EXPECT_GE(w->totalOffsetY(), -30) << frame;
        EXPECT_LE(w->totalOffsetY(), 0) << frame;
    }
    EXPECT_LT(highest, 0);
    EXPECT_EQ(w->totalOffsetY(), 0);
    EXPECT_EQ(w->momentum().y, 0);

    // Momentum into the end is braked by a fifth per frame.
    w->scrollToIndex(22);
    w->handleScrollingX(0, 0);
    w->setMomentum(CGPoint{0, -10});
    w->applyPanVelocity();
    // Two factors apply in one frame: the brake of 0.8 at the end and a separate 0.96, so -10
    // becomes -7.68.
    EXPECT_NEAR(w->momentum().y, -10 * 0.96 * 0.8, 1e-12);
    EXPECT_GT(w->totalOffsetY(), 440);
    EXPECT_LE(w->totalOffsetY(), 470);
}

TEST_F(ListViewTest, MasksAndWarningsUseTheNameAsPlainText) {
    // The name holds printf conversions on purpose. Used as a format string it would come out
    // changed or worse, so the mask names and the warning must contain it letter for letter.
    auto w = make({{"name", "picker%s%n"}, {"autoMask", "YES"}, {"allowSelectionToggle", "YES"}, {"maxSelections", "2"}});
    auto top = w->maskTop(), bottom = w->maskBottom();
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(top->name(), "picker%s%n_mask_top");
    EXPECT_EQ(bottom->name(), "picker%s%n_mask_bottom");
    EXPECT_EQ(top->vectorStyle(), "rect_clear");
    EXPECT_FALSE(top->userInteractionEnabled());
    // The masks lie outside the list, directly above and below it, and are 20 high like one row: a
    // row scrolled partly out of the frame sticks out by less than that.
    EXPECT_EQ(top->frame(), CGRectMake(20, 0, 200, 20));
    EXPECT_EQ(bottom->frame(), CGRectMake(20, 180, 200, 20));
    EXPECT_EQ(top->zPosition(), 1);

    LogCatcher log;
    EXPECT_EQ(w->getSelectedLine(), -1);
    EXPECT_TRUE(log.has("WARNING! ListView picker%s%n can contain multiple selected items"));
    // Emptied so that the check below sees only the next two calls: neither asking a
    // multiple-selection list for its latest line nor asking a single-selection list for its line
    // may warn.
    log.lines.clear();
    w->getLatestSelectedLine();
    make({})->getSelectedLine();
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ListViewTest, ShadowOnlyForTheSwitchStyles) {
    // Both styles get the glow, whatever the second name suggests; the default style and a list
    // without a style do not.
    for (const char* style : {"rect_switch", "rect_switch_no_shadow"}) {
        auto w = make({{"vectorStyle", style}});
        auto glow = w->glow();
        ASSERT_NE(glow, nullptr) << style;
        EXPECT_TRUE(glow->shadow());
        EXPECT_EQ(glow->vectorStyle(), "rect_shadow");
        // The glow takes the first place among the children, which the background holds in a list
        // without one.
        EXPECT_EQ(w->subwidgets().front(), glow);
        EXPECT_EQ(glow->frame(), w->frame());
    }
    EXPECT_EQ(make({{"vectorStyle", "rect_default"}})->glow(), nullptr);
    EXPECT_EQ(make({})->glow(), nullptr);
}

TEST_F(ListViewTest, ScriptedTapsAndLongPresses) {
    auto w = make({{"supportsLongerPress", "YES"}});
    w->setItems(lines(12), true);
    auto d = std::make_shared<RecordingDelegate>();
    w->setDelegate(d);
    // Same origin and size as the view, so touch points can be read directly against the list's
    // frame.
    platform::ui::SimpleView surface(platform::ui::Rect{{0, 0}, 240, 200});
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    tap->addTarget([&](platform::ui::GestureRecognizer& g) { w->tapGesture(g); });
    auto press = std::make_shared<platform::ui::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(0.5);
    // One recognizer reports its successive states to this target, which passes each of the three
    // to the matching list method; other states are ignored.
    press->addTarget([&](platform::ui::GestureRecognizer& g) {
        if (g.state() == platform::ui::GestureState::began) w->longerPressGestureDown(g);
        if (g.state() == platform::ui::GestureState::ended) w->longerPressGestureUp(g);
        if (g.state() == platform::ui::GestureState::cancelled) w->longerPressGestureCancelled(g);
    });
    surface.addGestureRecognizer(tap);
    surface.addGestureRecognizer(press);
    platform::ui::TouchDriver driver;
    driver.addView(&surface);

    driver.tap({platform::ui::Point{100, 85}});  // (85 - 20) / 20: line 3
    EXPECT_EQ(w->getLatestSelectedLine(), 3);
    EXPECT_EQ(d->changed, 1);

    // Puts time between the tap and the next touch, so the two are not taken together.
    driver.advance(1);
    const auto id = driver.down(platform::ui::Point{100, 130});  // line 5
    driver.advance(0.6);
    driver.up(id);
    // A double tap selects too and is reported when the owner takes it.
    w->doubleTapGesture(*tap);
    EXPECT_EQ(d->doubleTaps, 1);
    d->takesDoubleTaps = false;
    w->doubleTapGesture(*tap);
    EXPECT_EQ(d->doubleTaps, 1);
    // An ASSERT, because the two lines after it index into the vector.
    ASSERT_EQ(d->presses.size(), 2u);
    EXPECT_EQ(d->presses[0], (std::pair<std::string, int>{"down", 5}));
    EXPECT_EQ(d->presses[1], (std::pair<std::string, int>{"up", 5}));
}

TEST_F(ListViewTest, DrawnListShowsTheSelection) {
    loadRenderer(R"(<UI><View name="scene" x="0" y="0" width="240" height="200">
        <FixedColorView name="bg" x="0" y="0" width="240" height="200" color="#202020"/>
        <ListView name="list" x="20" y="20" width="200" height="160" numRows="8" textStyleToggle="YES" labelOffsetX="6"/>
        </View></UI>)");
    // Here the list comes out of the layout and is part of the renderer's tree, unlike the lists
    // from make, so display draws it.
    auto scene = renderer->rootWidgets().at("scene");
    auto w = std::dynamic_pointer_cast<ZVListViewWidget>(scene->widgetWithPath("list"));
    ASSERT_NE(w, nullptr);
    w->setItems(lines(12), true);
    w->setSelectedLine(2, false);
    view->display();
    // The image is read after the second display, so it shows offset 5: line n starts at 20 + 20 *
    // n - 5.
    w->handleScrollingX(0, -5);  // a few points down: a part of the first line goes above the frame
    view->display();
    auto image = platform::gpu::textureImage(*view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-list-view.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("list snapshot: %s\n", path.c_str());

    // Pixels are stored row by row with 4 bytes each; the first three are compared as red, green
    // and blue. View coordinates serve directly as pixel positions.
    auto at = [&](int x, int y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The selected line 2 spans y 55..75: half of #26ec17 over #202020 at its right end.
    const auto lit = at(210, 65);
    // Half and half of both colours: (38 + 32) / 2 = 35 for red, 134 for green and 27 for blue.
    // The tolerance of 2 takes up rounding.
    EXPECT_NEAR(lit[0], (0x26 + 0x20) / 2, 2);
    EXPECT_NEAR(lit[1], (0xec + 0x20) / 2, 2);
    EXPECT_NEAR(lit[2], (0x17 + 0x20) / 2, 2);
    EXPECT_EQ(at(210, 45), (std::array<int, 3>{0x20, 0x20, 0x20}));  // line 1, not selected
    // The selected label is drawn in the dark style, the others in the light one.
    auto selectedLabel = label(*w->getRows()[2]);
    // An offset of 5 is less than one line, so rows and lines still have the same index and row 2
    // holds the selected line.
    ASSERT_NE(selectedLabel, nullptr);
    EXPECT_EQ(selectedLabel->getStyle(), "ListViewItemDark");
    EXPECT_EQ(label(*w->getRows()[1])->getStyle(), "ListViewItem");
    int bright = 0;
    for (int y = 35; y < 55; ++y)
        for (int x = 20; x < 120; ++x) bright += at(x, y)[0] > 150;
    EXPECT_GT(bright, 10) << "line 1's text";
}
