// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scrolling list of rows in sections. The data source gives the counts and a cell per row; the
// table shows only the cells of the rows within its height at the current content offset and takes
// the others back into its reuse queues, from which the data source dequeues them by identifier.
// All geometry (row rectangles, cell frames, points asked about) is in the table's own visible
// coordinates; the content offset says how far the rows are scrolled up.
//
// reloadData asks the data source again and clears the selection; until then the table works
// with the counts of the last reload (the first layout pass loads the data when nothing did).
// Selecting from code tells the delegate nothing; a tap (tapRowAtIndexPath, for touches and tests)
// asks it first. Index paths outside the table are ignored everywhere. Main thread only.

#include <compare>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/tables/SwipeActions.h"
#include "ui/tables/TableViewCell.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

struct IndexPath {
    size_t section = 0;
    size_t row = 0;

    static IndexPath forRow(size_t row, size_t section = 0) { return IndexPath{section, row}; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewScrollPosition { none, top, middle, bottom };

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual size_t numberOfSectionsInTableView(TableView&) { return 1; }
    virtual size_t numberOfRowsInSection(TableView&, size_t section) = 0;
    // None leaves the row empty.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) = 0;
    virtual bool canMoveRowAtIndexPath(TableView&, IndexPath) { return false; }
    // A row the user moved (moveRowAtIndexPath from code does not call it).
    virtual void moveRowAtIndexPath(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
    // Whether the row offers swipe actions at all.
    virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return false; }
};

// Every operation is optional; the defaults let everything happen.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // None: the table's row height.
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    // The row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath path) { return path; }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, IndexPath path) { return path; }
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
    // The actions a swipe uncovers at the row's trailing or leading edge; none: no actions.
    virtual std::shared_ptr<SwipeActionsConfiguration> trailingSwipeActionsConfigurationForRowAtIndexPath(TableView&,
                                                                                                         IndexPath) {
        return nullptr;
    }
    virtual std::shared_ptr<SwipeActionsConfiguration> leadingSwipeActionsConfigurationForRowAtIndexPath(TableView&,
                                                                                                        IndexPath) {
        return nullptr;
    }
    // A section's header: its height (0: none) and its view, both asked at each reload; the header
    // stands above the section's rows and scrolls with them.
    virtual double heightForHeaderInSection(TableView&, size_t /*section*/) { return 0; }
    virtual std::shared_ptr<ViewNode> viewForHeaderInSection(TableView&, size_t /*section*/) { return nullptr; }
};

struct ContentSize {
    double width = 0, height = 0;
};

class TableView : public ViewNode {
public:
    static constexpr double kDefaultRowHeight = 44.0;

    explicit TableView(Rect frame = {});
    ~TableView() override;

    // Both are held weakly by contract: they outlive the table or clear themselves first.
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }

    double rowHeight() const { return rowHeight_; }
    // Heights that are negative or not finite count as 0; takes effect at the next reload.
    void setRowHeight(double height);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultiple_ = allows; }

    // Editing mode: a row shows its swipe actions (or the rows can be moved) while it is on.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool /*animated*/ = false) { editing_ = editing; }

    // --- Data.
    void reloadData();
    size_t numberOfSections() const { return counts_.size(); }
    size_t numberOfRowsInSection(size_t section) const { return section < counts_.size() ? counts_[section] : 0; }
    bool isValid(IndexPath path) const { return path.section < counts_.size() && path.row < counts_[path.section]; }
    // A queued cell of that identifier, or none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // --- Cells and geometry.
    // The cell shown for the row, or none when the row is not visible.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath path) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    Rect rectForRowAtIndexPath(IndexPath path) const;
    // A section's header view, while the table shows one for it.
    std::shared_ptr<ViewNode> headerViewForSection(size_t section) const;

    // --- Scrolling.
    Point contentOffset() const { return offset_; }
    // Offsets that are not finite are ignored; nothing animates.
    void setContentOffset(Point offset, bool animated = false);
    ContentSize contentSize() const;
    // Scrolls so that the row stands at the position (none: the least scroll that shows it), kept
    // within the content.
    void scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated = false);
    // Room above the first row and below the last: the content offset runs from minus the top
    // inset (the rows' top) to the content's height plus the bottom inset less the table's height,
    // and scrolling to a row keeps within that. Negative or non-finite insets count as 0; an
    // offset at the old top moves to the new top.
    double contentInsetTop() const { return insetTop_; }
    double contentInsetBottom() const { return insetBottom_; }
    void setContentInset(double top, double bottom);

    // --- Selection.
    // Without multiple selection the other rows are deselected. None clears the selection.
    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath path, bool animated = false);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    // The user tapped the row: asks the delegate as a touch would, selects (or, with multiple
    // selection, deselects a selected row) and reports it. False when nothing changed hands.
    bool tapRowAtIndexPath(IndexPath path);

    // --- Moving rows. The row goes to `to` (an index of the table after the move), taking its
    // selection and cell with it; the data source is not asked.
    void moveRowAtIndexPath(IndexPath from, IndexPath to);

    void layoutSubviews() override;
    void setFrame(Rect frame) override;

private:
    void load();
    void layoutCells();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    double rowTop(IndexPath path) const;
    double rowHeightAt(IndexPath path) const { return heights_[path.section][path.row]; }
    void setCellSelected(IndexPath path, bool selected);

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    double rowHeight_ = kDefaultRowHeight;
    bool allowsSelection_ = true;
    bool allowsMultiple_ = false;
    bool editing_ = false;

    bool loaded_ = false;
    bool reloading_ = false;
    bool reloadAgain_ = false;
    std::vector<size_t> counts_;
    std::vector<std::vector<double>> heights_;
    std::vector<double> headerHeights_;
    std::map<size_t, std::shared_ptr<ViewNode>> headers_;
    std::set<IndexPath> selected_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    Point offset_;
    double insetTop_ = 0, insetBottom_ = 0;
};

// Makes a tap on a row of `table` choose it (tapRowAtIndexPath), as a touch screen's table does by
// itself: the view only draws and scrolls its rows. The table is held weakly.
void addRowTapRecognizer(const std::shared_ptr<TableView>& table);

}  // namespace platform::ui
