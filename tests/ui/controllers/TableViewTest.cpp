// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <algorithm>
#include <limits>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/tables/TableView.h"

using namespace platform::ui;

namespace {

using Log = std::vector<std::string>;

// Gives a path as "section.row", so row 2 of section 0 reads "0.2". The delegate log and
// selected() share this form, which lets the expectations compare plain strings.
std::string str(IndexPath p) { return std::to_string(p.section) + "." + std::to_string(p.row); }

// Rows of text in sections; cells dequeued by identifier or made new (counted), as the settings
// lists do.
struct Rows : TableViewDataSource {
    // Outer index is the section, inner index the row. A test that changes this after the table
    // has counted its rows calls reloadData() to have them counted again.
    std::vector<std::vector<std::string>> sections;
    // Cells built because the queue had none to give. An unchanged value across a scroll or a
    // reload is how the tests see that cells were reused.
    int made = 0;
    int countQueries = 0;
    bool reloadFromInside = false;

    size_t numberOfSectionsInTableView(TableView&) override { return sections.size(); }
    // The query is counted before the nested reload, so every re-entry shows in countQueries. The
    // table has to break the circle itself, since this method asks for a reload at each query
    // while reloadFromInside is set.
    size_t numberOfRowsInSection(TableView& table, size_t s) override {
        ++countQueries;
        // A data source that reloads from inside its own callback.
        if (reloadFromInside) table.reloadData();
        // A section past the data answers 0 rows instead of reading beyond the vector.
        return s < sections.size() ? sections[s].size() : 0;
    }
    // The path indexes the vectors unchecked, so it has to lie within the sections and rows the
    // data holds at that moment.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            // The identifier must be the one asked for above; under another one the cell would not
            // be found in the queue again and made would grow with every scroll.
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::normal, "Cell");
            ++made;
        }
        // Set for new and reused cells alike, because a dequeued cell still carries the text of
        // the row it showed before.
        cell->textLabel()->setText(sections[p.section][p.row]);
        return cell;
    }
};

// Records the selection callbacks; can redirect or refuse a selection, or select by itself and
// answer none (the pick-one lists keep the table's own selection handling out that way).
struct Selection : TableViewDelegate {
    Log log;
    std::map<size_t, double> heights;  // row -> height (section 0)
    // Answered in place of the tapped path when set. It may name a row the table does not have, as
    // the "outside" case does with row 40.
    std::optional<IndexPath> redirect;
    bool refuse = false;
    bool selectItself = false;

    // The section is not looked at, so an entry for row 2 counts in whichever section is asked
    // about. A row without an entry answers none, which leaves it at the table's own row height,
    // 44 in these tests.
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath p) override {
        auto it = heights.find(p.row);
        if (it == heights.end()) return std::nullopt;
        return it->second;
    }
    // The call is logged before anything is decided, so a refused tap still leaves its
    // "willSelect". After that selectItself goes before refuse, and refuse before redirect.
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath p) override {
        log.push_back("willSelect " + str(p));
        if (selectItself) {
            // Selecting from code calls no delegate method, so this does not come back here. The
            // empty answer then keeps the table from adding a selection of its own on top.
            table.selectRowAtIndexPath(p, false, TableViewScrollPosition::none);
            return std::nullopt;
        }
        if (refuse) return std::nullopt;
        return redirect ? redirect : p;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath p) override { log.push_back("didSelect " + str(p)); }
    // Answers the path it was given, which lets the deselection go ahead; "didDeselect" is
    // expected right after it in the log.
    std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, IndexPath p) override {
        log.push_back("willDeselect " + str(p));
        return p;
    }
    void didDeselectRowAtIndexPath(TableView&, IndexPath p) override { log.push_back("didDeselect " + str(p)); }
};

// A table 100 points high over rows of 44 points (three rows visible at the top).
class Table : public ::testing::Test {
protected:
    // No layout is run here, so each test decides when the data source is first asked. A test can
    // still add sections or heights before that without a reload.
    void SetUp() override {
        rows.sections.resize(1);
        for (int i = 0; i < 10; ++i) rows.sections[0].push_back("row" + std::to_string(i));
        table->setDataSource(&rows);
        table->setDelegate(&selection);
    }

    // Keeps the order visibleCells() gives. The expectations count on that being top to bottom,
    // also after cells have been handed to other rows.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& cell : table->visibleCells()) texts.push_back(cell->textLabel()->text());
        return texts;
    }
    // The expected order is by path, not by time of selection: after selecting rows 8, 0 and 9 the
    // list reads 0.0, 0.8, 0.9.
    std::vector<std::string> selected() const {
        std::vector<std::string> out;
        for (IndexPath p : table->indexPathsForSelectedRows()) out.push_back(str(p));
        return out;
    }

    // rows and selection stand before table because members are destroyed in reverse order: the
    // table was given pointers to both, so it has to go first.
    Rows rows;
    Selection selection;
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{{0, 0}, 200, 100});
};

}  // namespace

// The steps build on each other. Offset, queue and the count in rows.made carry over from one
// block to the next, so moving a block changes what the later ones should expect.
TEST_F(Table, ShowsTheVisibleRowsAndReusesCellsWhileScrolling) {
    EXPECT_EQ(table->numberOfSections(), 0u) << "nothing is asked before the first layout";
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 10u);
    // Row 2 spans 88 to 132 and shows only its first 12 points; a row partly in view counts as
    // visible and needs a cell.
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"row0", "row1", "row2"}));
    EXPECT_EQ(rows.made, 3);
    EXPECT_EQ(table->contentSize().height, 440);
    auto row1 = table->cellForRowAtIndexPath(IndexPath::forRow(1));
    ASSERT_TRUE(row1);
    EXPECT_EQ(row1->superview(), table.get());
    EXPECT_EQ(row1->frame().origin, (Point{0, 44}));
    EXPECT_EQ(row1->frame().width, 200);
    EXPECT_EQ(table->indexPathForCell(row1.get()), IndexPath::forRow(1));
    // Row 5 begins at 220, far below the 100 points shown. A row out of view has no cell, and
    // asking for one does not build it.
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath::forRow(5)));

    // 220 is 5 * 44, so row 5 starts exactly at the top edge and row 4 is just out of view. No
    // layout call follows here: the visible cells are expected to be up to date when asked for.
    table->setContentOffset({0, 220});
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"row5", "row6", "row7"}));
    EXPECT_EQ(rows.made, 3) << "the cells that left were handed out again";
    ASSERT_TRUE(table->indexPathForCell(row1.get()));
    // Which of the three new rows receives the cell is left open; the test only fixes that the
    // cell no longer stands for row 1.
    EXPECT_GE(table->indexPathForCell(row1.get())->row, 5u) << "row 1's cell now shows one of the new rows";
    // Cell frames are measured from the visible top edge, not from the start of the content: row 5
    // lies at 220 - 220 = 0, row 7 at 308 - 220 = 88.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(5))->frame().origin, (Point{0, 0}));
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(7))->frame().origin, (Point{0, 88}));

    // A taller table shows more rows at once.
    table->setFrame(Rect{{0, 0}, 200, 200});
    // From offset 220 the 200 points reach to 420, which takes in rows 5 to 9. Five rows cannot be
    // served by the three cells made so far, so made has to grow.
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 5u);
    EXPECT_GT(rows.made, 3);

    // Reloading asks for the counts again and takes the cells back into the queue.
    rows.sections[0].resize(2);
    // By now there are more cells than the two remaining rows need, so going back to the top and
    // reloading may not build another.
    const int made = rows.made;
    table->setContentOffset({0, 0});
    table->reloadData();
    EXPECT_EQ(table->numberOfRowsInSection(0), 2u);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"row0", "row1"}));
    EXPECT_EQ(rows.made, made);
    // Spare cells of the identifier "Cell" are waiting at this point, but a lookup under another
    // identifier must not hand one of them out.
    EXPECT_FALSE(table->dequeueReusableCellWithIdentifier("Other"));
}

TEST_F(Table, FindsRowsAtPointsAndScrollsRowsIntoPlace) {
    // Against ten rows of 44, the tall row adds 56 points and the empty one takes 44 away, so the
    // content grows from 440 to 452.
    selection.heights = {{2, 100}, {3, 0}};  // row 2 is tall, row 3 has no height
    table->reloadData();
    // Rows: 0 [0,44) 1 [44,88) 2 [88,188) 3 empty 4 [188,232) ... 9 [408,452).
    EXPECT_EQ(table->contentSize().height, 452);
    // y is measured from the visible top edge, so the place looked up in the content is offset +
    // y. An empty row stands for "no row there".
    struct PointCase {
        double offset, y;
        std::optional<size_t> row;
    };
    // A row includes its top edge and excludes its bottom edge. 188 belongs to row 4, since row 3
    // has no height and holds no point; 100 + 90 = 190 is row 4 too. 400 + 51 = 451 is still in
    // row 9, while 400 + 52 = 452 is past the end.
    const PointCase points[] = {{0, 0, 0},     {0, 43.9, 0}, {0, 44, 1},    {0, 187, 2},   {0, 188, 4},
                                {100, 90, 4},  {0, -1, {}},  {0, 452, {}},  {400, 51, 9},  {400, 52, {}}};
    for (const PointCase& c : points) {
        // Offset 400 lies beyond 452 - 100 = 352, the end of the scroll range, and is expected to
        // be kept as given. Were it cut to 352, the point at 51 would land in row 8 instead of row
        // 9.
        table->setContentOffset({0, c.offset});
        auto found = table->indexPathForRowAtPoint({10, c.y});
        EXPECT_EQ(found ? std::optional<size_t>(found->row) : std::nullopt, c.row) << c.offset << "/" << c.y;
    }

    // start is set before the scroll and offset is expected after it.
    struct ScrollCase {
        double start;
        size_t row;
        TableViewScrollPosition position;
        double offset;
    };
    // Bottom puts the end of row 4 on the lower edge: 232 - 100 = 132. Middle puts the centre of
    // row 2 at half height: 138 - 50 = 88. For none, row 5 lies below the view, so its end
    // decides: 276 - 100 = 176.
    const ScrollCase scrolls[] = {
        {0, 4, TableViewScrollPosition::top, 188},
        {0, 4, TableViewScrollPosition::bottom, 132},
        {0, 2, TableViewScrollPosition::middle, 88},
        {0, 9, TableViewScrollPosition::top, 352},     // kept within the content (452 - 100)
        {300, 0, TableViewScrollPosition::bottom, 0},  // never above the top
        {0, 1, TableViewScrollPosition::none, 0},      // visible already: stays
        {0, 5, TableViewScrollPosition::none, 176},    // below: the least scroll that shows it
        {300, 1, TableViewScrollPosition::none, 44},   // above: to its top
    };
    for (const ScrollCase& c : scrolls) {
        table->setContentOffset({0, c.start});
        table->scrollToRowAtIndexPath(IndexPath::forRow(c.row), c.position);
        EXPECT_EQ(table->contentOffset().y, c.offset) << "row " << c.row;
    }
    // The last case left the offset at 44. Neither the unknown row here nor the NaN offset that
    // follows may move it.
    table->scrollToRowAtIndexPath(IndexPath::forRow(10), TableViewScrollPosition::top);
    EXPECT_EQ(table->contentOffset().y, 44) << "a row outside the table scrolls nothing";
    table->setContentOffset({0, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_EQ(table->contentOffset().y, 44);
    // Row rects are measured from the visible top edge like cell frames: row 2 starts at 88 in the
    // content, less the offset of 44.
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath::forRow(2)).origin, (Point{0, 44}));
}

TEST_F(Table, ContentInsetsLetTheRowsScrollClearOfTheEdges) {
    table->layoutIfNeeded();
    table->setContentInset(30, 20);
    // At the top before, at the new top after: the first row stands 30 points down.
    EXPECT_EQ(table->contentOffset().y, -30);
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath::forRow(0)).minY(), 30);
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(0))->frame().origin.y, 30);
    // At offset -30 a y of 10 is content position -20, inside the inset where no row lies. A y of
    // 31 is content position 1, in row 0.
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, 10}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 31})->row, 0u);
    // Scrolling to a row keeps within the insets: from -30 to the content's end plus 20.
    const double end = table->contentSize().height + 20 - 100;
    // Bringing row 0 to the lower edge would need an offset above the top of the scroll range, so
    // it is held at -30.
    table->scrollToRowAtIndexPath(IndexPath::forRow(0), TableViewScrollPosition::bottom);
    EXPECT_EQ(table->contentOffset().y, -30);
    table->setContentOffset({0, 0});
    // Read at offset 0, where a rect measured from the visible top equals the row's place in the
    // content: 9 * 44 = 396.
    const double lastTop = table->rectForRowAtIndexPath(IndexPath::forRow(9)).minY();
    table->scrollToRowAtIndexPath(IndexPath::forRow(9), TableViewScrollPosition::top);
    // The end of the range wins here: 440 + 20 - 100 = 360 is less than 396.
    EXPECT_EQ(table->contentOffset().y, std::min(lastTop, end));
    // An offset elsewhere stays when the insets change; bad insets count as 0.
    table->setContentInset(-5, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(table->contentInsetTop(), 0);
    EXPECT_EQ(table->contentInsetBottom(), 0);
    // Without insets the range would end at 440 - 100 = 340, yet the 360 from before is left as it
    // is: new insets do not pull an offset back.
    EXPECT_EQ(table->contentOffset().y, std::min(lastTop, end));
}

TEST_F(Table, SelectsFromCodeWithoutTellingTheDelegate) {
    table->layoutIfNeeded();
    table->selectRowAtIndexPath(IndexPath::forRow(1), false, TableViewScrollPosition::none);
    // Multiple selection is off, so this replaces row 1 instead of adding to it.
    table->selectRowAtIndexPath(IndexPath::forRow(2), false, TableViewScrollPosition::none);
    EXPECT_EQ(selected(), (std::vector<std::string>{"0.2"}));
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath::forRow(1))->isSelected());
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath::forRow(2))->isSelected());
    // Neither the two selections nor the loss of row 1's selection was reported.
    EXPECT_TRUE(selection.log.empty());

    // A selected row that scrolls in shows selected; the cell that scrolls out is reused unselected.
    table->selectRowAtIndexPath(IndexPath::forRow(8), false, TableViewScrollPosition::middle);
    // The centre of row 8 is 352 + 22 = 374; less half the table's height that gives 324, which is
    // within the range and needs no cutting.
    EXPECT_EQ(table->contentOffset().y, 8 * 44 + 22 - 50);
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath::forRow(8))->isSelected());
    for (const auto& cell : table->visibleCells()) {
        EXPECT_EQ(cell->isSelected(), cell->textLabel()->text() == "row8") << cell->textLabel()->text();
    }

    // Turning this on keeps row 8 selected, so the rows chosen next are added to it.
    table->setAllowsMultipleSelection(true);
    table->selectRowAtIndexPath(IndexPath::forRow(0), false, TableViewScrollPosition::none);
    table->selectRowAtIndexPath(IndexPath::forRow(9), false, TableViewScrollPosition::none);
    table->selectRowAtIndexPath(IndexPath::forRow(10), false, TableViewScrollPosition::none);  // ignored
    EXPECT_EQ(selected(), (std::vector<std::string>{"0.0", "0.8", "0.9"}));
    // With several rows selected, the single form answers the first by path, although row 9 was
    // selected last.
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(0));
    table->deselectRowAtIndexPath(IndexPath::forRow(8));
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath::forRow(8))->isSelected());
    // An empty path clears the whole selection, also while several rows may be selected.
    table->selectRowAtIndexPath(std::nullopt, false, TableViewScrollPosition::none);
    EXPECT_TRUE(selected().empty());

    table->selectRowAtIndexPath(IndexPath::forRow(3), false, TableViewScrollPosition::none);
    table->reloadData();
    EXPECT_TRUE(selected().empty()) << "a reload clears the selection";
}

TEST_F(Table, ATapAsksTheDelegateAroundTheSelection) {
    table->layoutIfNeeded();
    struct Case {
        const char* name;
        bool multiple, refuse, selectItself;
        std::optional<IndexPath> redirect;
        std::vector<size_t> before;  // selected rows before tapping row 1
        Log log;
        std::vector<std::string> after;
        // Expected answer of the tap. It follows the table's own handling, not the outcome:
        // "again" gives true with the same row selected as before, "itself" gives false although
        // the selection moved from row 2 to row 1.
        bool changed;
    };
    // In single mode the old row is let go between willSelect and didSelect, so a refusal comes
    // early enough to leave it selected. In multiple mode a tap on a selected row becomes a
    // deselection, and willSelect is not called for it.
    const Case cases[] = {
        {"plain", false, false, false, {}, {}, {"willSelect 0.1", "didSelect 0.1"}, {"0.1"}, true},
        {"replaces", false, false, false, {}, {2},
         {"willSelect 0.1", "willDeselect 0.2", "didDeselect 0.2", "didSelect 0.1"}, {"0.1"}, true},
        {"again", false, false, false, {}, {1}, {"willSelect 0.1", "didSelect 0.1"}, {"0.1"}, true},
        {"refused", false, true, false, {}, {2}, {"willSelect 0.1"}, {"0.2"}, false},
        {"redirected", false, false, false, IndexPath::forRow(4), {}, {"willSelect 0.1", "didSelect 0.4"}, {"0.4"},
         true},
        {"outside", false, false, false, IndexPath::forRow(40), {}, {"willSelect 0.1"}, {}, false},
        // The delegate selects by itself and answers none: only its own selection stands.
        {"itself", false, false, true, {}, {2}, {"willSelect 0.1"}, {"0.1"}, false},
        {"adds", true, false, false, {}, {2}, {"willSelect 0.1", "didSelect 0.1"}, {"0.1", "0.2"}, true},
        {"toggles off", true, false, false, {}, {1, 2}, {"willDeselect 0.1", "didDeselect 0.1"}, {"0.2"}, true},
    };
    for (const Case& c : cases) {
        // One table serves all the cases, so the mode is set and the old selection cleared before
        // the rows of this case are selected.
        table->setAllowsMultipleSelection(c.multiple);
        table->selectRowAtIndexPath(std::nullopt, false, TableViewScrollPosition::none);
        for (size_t r : c.before) table->selectRowAtIndexPath(IndexPath::forRow(r), false, TableViewScrollPosition::none);
        // Cleared after the preparation, so the log compared below holds the calls of the tap
        // alone.
        selection.log.clear();
        selection.refuse = c.refuse;
        selection.selectItself = c.selectItself;
        selection.redirect = c.redirect;
        EXPECT_EQ(table->tapRowAtIndexPath(IndexPath::forRow(1)), c.changed) << c.name;
        EXPECT_EQ(selection.log, c.log) << c.name;
        EXPECT_EQ(selected(), c.after) << c.name;
    }

    selection.log.clear();
    selection.refuse = selection.selectItself = false;
    selection.redirect.reset();
    // Both taps end before the delegate is asked, one for a row that does not exist and one
    // because selection is off; the empty log at the end covers both.
    EXPECT_FALSE(table->tapRowAtIndexPath(IndexPath::forRow(10)));
    table->setAllowsSelection(false);
    EXPECT_FALSE(table->tapRowAtIndexPath(IndexPath::forRow(0)));
    EXPECT_TRUE(selection.log.empty());
}

TEST_F(Table, MovesRowsWithTheirCellsAndSelection) {
    rows.sections.push_back({"b0", "b1"});
    // Twelve rows of 44 need 528 points, so each row has a cell, and a "?" in the strings below
    // would show up as a difference.
    table->setFrame(Rect{{0, 0}, 200, 1000});  // everything visible
    table->layoutIfNeeded();
    table->setAllowsMultipleSelection(true);
    table->selectRowAtIndexPath(IndexPath::forRow(0), false, TableViewScrollPosition::none);
    table->selectRowAtIndexPath(IndexPath::forRow(3), false, TableViewScrollPosition::none);

    // Writes a section as the texts of its cells, with a star after a selected one, and checks
    // that each cell stands where its row's rect says. The texts come from the cells because
    // rows.sections is not changed by the moves.
    auto order = [&](size_t section) {
        std::string s;
        for (size_t r = 0; r < table->numberOfRowsInSection(section); ++r) {
            auto cell = table->cellForRowAtIndexPath(IndexPath{section, r});
            s += (cell ? cell->textLabel()->text() : "?") + (cell && cell->isSelected() ? "*" : "") + " ";
            if (cell) {
                EXPECT_EQ(cell->frame().origin.y, table->rectForRowAtIndexPath(IndexPath{section, r}).minY());
            }
        }
        return s;
    };
    // The target index counts after the row has been taken out: row0 ends at index 2, behind row1
    // and row2.
    table->moveRowAtIndexPath(IndexPath::forRow(0), IndexPath::forRow(2));  // down by two
    EXPECT_EQ(order(0), "row1 row2 row0* row3* row4 row5 row6 row7 row8 row9 ");
    table->moveRowAtIndexPath(IndexPath::forRow(3), IndexPath::forRow(0));  // to the top
    EXPECT_EQ(order(0), "row3* row1 row2 row0* row4 row5 row6 row7 row8 row9 ");
    table->moveRowAtIndexPath(IndexPath::forRow(9), IndexPath::forRow(9));  // in place: nothing
    // Within one section the row is taken out first, so 9 is the last index ten rows allow.
    // Section 1 only gains a row in the next move, so there index 2, one past its last row, is
    // valid.
    table->moveRowAtIndexPath(IndexPath::forRow(9), IndexPath::forRow(10));  // past the end: ignored
    table->moveRowAtIndexPath(IndexPath::forRow(0), IndexPath{1, 2});        // appended to section 1
    EXPECT_EQ(order(0), "row1 row2 row0* row4 row5 row6 row7 row8 row9 ");
    EXPECT_EQ(order(1), "b0 b1 row3* ");
    // Selection follows the row, not the index: row0 is now found at 0.2 and row3 at 1.2.
    EXPECT_EQ(selected(), (std::vector<std::string>{"0.2", "1.2"}));
    EXPECT_EQ(table->contentSize().height, 12 * 44);
}

TEST_F(Table, ADataSourceThatReloadsFromInsideEndsAfterAFewPasses) {
    rows.reloadFromInside = true;
    table->reloadData();
    EXPECT_EQ(table->numberOfRowsInSection(0), 10u);
    // Leaves room for a few repeated passes without fixing their number. What matters is that the
    // passes end, and that the counts and the visible cells are usable afterwards.
    EXPECT_LE(rows.countQueries, 8);
    EXPECT_EQ(table->visibleCells().size(), 3u);
}

TEST(TableViewCell, SelectedAndHighlightedShowTheBackgroundAndTheHighlightedText) {
    const Color white{1, 1, 1, 1}, ink{0.063, 0.067, 0.071, 1};
    TableViewCell cell(TableViewCellStyle::normal, "Cell");
    EXPECT_EQ(cell.reuseIdentifier(), "Cell");
    EXPECT_EQ(cell.detailTextLabel(), nullptr);
    auto bar = std::make_shared<ViewNode>();
    cell.setSelectedBackgroundView(bar);
    cell.textLabel()->setTextColor(white);
    cell.textLabel()->setHighlightedTextColor(ink);
    EXPECT_EQ(cell.subviews().front(), bar) << "the bar lies behind the content";
    EXPECT_EQ(cell.subviews().back(), cell.contentView());

    struct Case {
        bool selected, highlighted;
        TableViewCellSelectionStyle style;
        bool shown;
    };
    // Either flag alone shows the bar and the highlighted colour. Selection style none holds both
    // back, even for a selected cell.
    const Case cases[] = {{false, false, TableViewCellSelectionStyle::normal, false},
                          {true, false, TableViewCellSelectionStyle::normal, true},
                          {false, true, TableViewCellSelectionStyle::normal, true},
                          {true, false, TableViewCellSelectionStyle::none, false}};
    // The cell keeps its state between cases, so the style and both flags are set each time.
    for (const Case& c : cases) {
        cell.setSelectionStyle(c.style);
        cell.setSelected(c.selected);
        cell.setHighlighted(c.highlighted);
        EXPECT_EQ(!bar->isHidden(), c.shown);
        EXPECT_EQ(cell.textLabel()->currentTextColor(), c.shown ? ink : white);
    }

    cell.setFrame(Rect{{0, 0}, 300, 44});
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.contentView()->frame().width, 300);
    EXPECT_EQ(bar->frame().width, 300);
    EXPECT_EQ(cell.textLabel()->frame().origin.x, TableViewCell::kLabelMargin);
    // The checkmark takes its room from the content view. Nothing here marks the cell for layout,
    // so changing the accessory has to do that itself.
    cell.setAccessoryType(TableViewCellAccessoryType::checkmark);
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.contentView()->frame().width, 300 - TableViewCell::kAccessoryWidth);

    TableViewCell subtitle(TableViewCellStyle::subtitle, "Sub");
    ASSERT_NE(subtitle.detailTextLabel(), nullptr);
    subtitle.setFrame(Rect{{0, 0}, 300, 50});
    subtitle.layoutIfNeeded();
    EXPECT_GT(subtitle.detailTextLabel()->frame().minY(), subtitle.textLabel()->frame().minY());
}

// Section headers take room above their section's rows: rows, points and the content height
// account for them, and the header views scroll with the rows.
TEST(TableSectionHeaders, HeadersStandAboveTheirSectionsRows) {
    // Data source and delegate are two separate pointers in the table; one object fills both roles
    // here.
    struct Headers : Rows, TableViewDelegate {
        // Section 1 answers 0, which means no header at all, although viewForHeaderInSection()
        // would supply a view for it.
        double heightForHeaderInSection(TableView&, size_t s) override { return s == 1 ? 0 : 20; }
        std::shared_ptr<ViewNode> viewForHeaderInSection(TableView&, size_t) override {
            return std::make_shared<ViewNode>();
        }
    } data;
    data.sections = {{"a", "b"}, {"c"}, {"d"}};
    // Declared after data, so it is destroyed first and does not outlive the object it points to.
    TableView table(Rect{{0, 0}, 200, 100});
    table.setRowHeight(30);
    table.setDataSource(&data);
    table.setDelegate(&data);
    table.reloadData();

    // 20 + 30 + 30 | 0 + 30 | 20 + 30
    EXPECT_EQ(table.contentSize().height, 160);
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).origin.y, 20);
    EXPECT_EQ(table.rectForRowAtIndexPath({1, 0}).origin.y, 80);
    EXPECT_EQ(table.rectForRowAtIndexPath({2, 0}).origin.y, 130);
    // The first header covers 0 to 20 and the third 110 to 130; row {2, 0} follows from 130 to
    // 160. The points at 125 and 135 lie below the 100 points shown, so the lookup does not stop
    // at the visible edge.
    EXPECT_EQ(table.indexPathForRowAtPoint({5, 10}), std::nullopt);  // on the first header
    EXPECT_EQ(table.indexPathForRowAtPoint({5, 125}), std::nullopt);  // on the third header
    EXPECT_EQ(table.indexPathForRowAtPoint({5, 135}), (IndexPath{2, 0}));
    ASSERT_TRUE(table.headerViewForSection(0));
    EXPECT_FALSE(table.headerViewForSection(1));  // height 0: no header
    // 110 is below the visible part, and the header view exists all the same, unlike the cell of a
    // row out of view.
    EXPECT_EQ(table.headerViewForSection(2)->frame().origin.y, 110);

    // Headers and rows shift by the same amount: 110 - 60 = 50 and 130 - 60 = 70.
    table.setContentOffset({0, 60});
    EXPECT_EQ(table.headerViewForSection(2)->frame().origin.y, 50);
    EXPECT_EQ(table.rectForRowAtIndexPath({2, 0}).origin.y, 70);

    // A reload with fewer sections takes the old headers away.
    data.sections = {{"a"}};
    table.reloadData();
    EXPECT_FALSE(table.headerViewForSection(2));
    // Counts the subviews that are not cells. Just the header of the one remaining section may be
    // left; a header from before the reload would raise the count.
    size_t headerViews = 0;
    for (const auto& child : table.subviews())
        if (!std::dynamic_pointer_cast<TableViewCell>(child)) ++headerViews;
    EXPECT_EQ(headerViews, 1u);
}
