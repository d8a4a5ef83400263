// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tables/TableView.h"

#include "ui/gestures/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// Keeps a table's row counts, heights, selection and visible cells in step while data, offset,
// frame or row order change. load() rebuilds the counts and heights from the data source and
// delegate, and layoutCells() then works out from them which rows show, queues the cells that left
// and asks for the missing ones. Scrolling, resizing and moving rows end in layoutCells() too,
// without a new load. Callbacks may call back into the table, so reloads are deferred while one
// runs and index paths are checked again after a callback.
double sanitizedHeight(double h) { return std::isfinite(h) && h > 0 ? h : 0.0; }

// Nested reloads (a data source that reloads from inside a callback) run after the current one;
// a data source that reloads on every pass is cut off after this many.
constexpr int kMaxReloadPasses = 4;

}  // namespace

TableView::TableView(Rect frame) : ViewNode(frame) {}

TableView::~TableView() = default;

void TableView::setRowHeight(double height) { rowHeight_ = sanitizedHeight(height); }

// --- Data.

void TableView::reloadData() {
    // A call from inside a running load only leaves a flag. The outer loop then starts a fresh
    // pass once load() has returned, so counts and heights are not cleared under a loop that is
    // still reading them.
    if (reloading_) {
        reloadAgain_ = true;
        return;
    }
    reloading_ = true;
    for (int pass = 0; pass < kMaxReloadPasses; ++pass) {
        reloadAgain_ = false;
        load();
        if (!reloadAgain_) break;
    }
    reloadAgain_ = false;
    reloading_ = false;
}

void TableView::load() {
    // Every shown cell goes back to its queue; the rows are asked for again.
    auto shown = std::move(visible_);
    // A moved-from map has no guaranteed contents, so it is cleared explicitly before the cells
    // are queued.
    visible_.clear();
    for (auto& [path, cell] : shown) enqueue(cell);
    selected_.clear();
    counts_.clear();
    heights_.clear();
    headerHeights_.clear();
    for (auto& [section, header] : headers_)
        if (header->superview() == this) header->removeFromSuperview();
    headers_.clear();
    loaded_ = true;
    if (dataSource_) {
        const size_t sections = dataSource_->numberOfSectionsInTableView(*this);
        for (size_t s = 0; s < sections; ++s) counts_.push_back(dataSource_->numberOfRowsInSection(*this, s));
    }
    heights_.resize(counts_.size());
    // Both height tables get their full size before the delegate is asked, so an index valid in
    // counts_ is valid in them as well. Rows start at rowHeight_, and a delegate's answer replaces
    // it row by row.
    headerHeights_.assign(counts_.size(), 0.0);
    for (size_t s = 0; s < counts_.size(); ++s) {
        heights_[s].resize(counts_[s], rowHeight_);
        if (!delegate_) continue;
        headerHeights_[s] = sanitizedHeight(delegate_->heightForHeaderInSection(*this, s));
        // A section whose header height comes out as 0 is not asked for a view.
        if (headerHeights_[s] > 0)
            if (auto header = delegate_->viewForHeaderInSection(*this, s)) {
                addSubview(header);
                headers_[s] = header;
            }
        for (size_t r = 0; r < counts_[s]; ++r) {
            if (auto h = delegate_->heightForRowAtIndexPath(*this, IndexPath{s, r})) heights_[s][r] = sanitizedHeight(*h);
        }
    }
    layoutCells();
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    // The cell queued last is handed out first. It leaves the queue here, so the caller holds it
    // alone until layoutCells() shows it, and prepareForReuse() runs on the way out rather than
    // when it was queued.
    std::shared_ptr<TableViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    // A cell that belongs to another parent, or to none, is left where it is; only this table's
    // own subview is detached.
    if (cell->superview() == this) cell->removeFromSuperview();
    cell->setSelected(false);
    cell->setHighlighted(false);
    // Cells without an identifier cannot be asked for again.
    if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(cell);
}

// --- Geometry.

double TableView::rowTop(IndexPath path) const {
    // Measured from the top of the content, without the offset. With 20-point headers, 44-point
    // rows and two rows in section 0, row 1 of section 1 starts at 20 + 88 + 20 + 44 = 172.
    double y = 0;
    for (size_t s = 0; s < path.section && s < heights_.size(); ++s) {
        y += headerHeights_[s];
        for (double h : heights_[s]) y += h;
    }
    if (path.section < heights_.size()) {
        y += headerHeights_[path.section];
        for (size_t r = 0; r < path.row && r < heights_[path.section].size(); ++r) y += heights_[path.section][r];
    }
    return y;
}

ContentSize TableView::contentSize() const {
    double h = 0;
    for (double hh : headerHeights_) h += hh;
    for (const auto& section : heights_) {
        for (double rh : section) h += rh;
    }
    return ContentSize{frame().width, h};
}

Rect TableView::rectForRowAtIndexPath(IndexPath path) const {
    if (!isValid(path)) return Rect{};
    return Rect{{-offset_.x, rowTop(path) - offset_.y}, frame().width, rowHeightAt(path)};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    // Turns the visible coordinate into a content one: with the offset at 30 and no headers, a
    // point at y 20 is content y 50, which lies in the second 44-point row.
    const double y = point.y + offset_.y;
    if (y < 0) return std::nullopt;
    double top = 0;
    for (size_t s = 0; s < heights_.size(); ++s) {
        top += headerHeights_[s];
        for (size_t r = 0; r < heights_[s].size(); ++r) {
            const double bottom = top + heights_[s][r];
            // The bottom edge belongs to the next row, so two rows cannot both match, and a row of
            // height 0 matches nothing. A point on a header fits no row and ends in none.
            if (y >= top && y < bottom) return IndexPath{s, r};
            top = bottom;
        }
    }
    return std::nullopt;
}

std::shared_ptr<ViewNode> TableView::headerViewForSection(size_t section) const {
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (const auto& [path, shown] : visible_) {
        if (shown.get() == cell) return path;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [path, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : visible_) paths.push_back(path);
    return paths;
}

void TableView::layoutCells() {
    // Works in three steps: collect the rows that overlap the visible band, queue the shown cells
    // outside it, then fetch and place cells for the rest. Headers are only moved, whether or not
    // they are in view.
    const double viewTop = offset_.y;
    const double viewBottom = offset_.y + frame().height;
    std::set<IndexPath> wanted;
    double top = 0;
    for (size_t s = 0; s < heights_.size(); ++s) {
        if (auto it = headers_.find(s); it != headers_.end())
            it->second->setFrame(Rect{{-offset_.x, top - offset_.y}, frame().width, headerHeights_[s]});
        top += headerHeights_[s];
        for (size_t r = 0; r < heights_[s].size(); ++r) {
            const double bottom = top + heights_[s][r];
            // Touching an edge is not enough. With the offset at 44, a height of 88 and 44-point
            // rows, rows 1 and 2 are wanted; row 0 ends exactly at 44 and row 3 begins exactly at
            // 132.
            if (bottom > viewTop && top < viewBottom) wanted.insert(IndexPath{s, r});
            top = bottom;
        }
    }
    // Done before any cell is fetched, so the data source can dequeue the cells that just scrolled
    // out. The local pointer keeps the cell alive after its map entry is erased.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        std::shared_ptr<TableViewCell> cell = it->second;
        it = visible_.erase(it);
        enqueue(cell);
    }
    // The loop runs over a local set, so a data source that changes visible_ from inside the call
    // does not upset the iteration.
    for (const IndexPath& path : wanted) {
        if (!visible_.count(path) && dataSource_) {
            std::shared_ptr<TableViewCell> cell = dataSource_->cellForRowAtIndexPath(*this, path);
            // A data source that hands out a cell that is already shown for another row keeps it there.
            if (!cell || indexPathForCell(cell.get())) continue;
            // A data source that reloaded from inside the call may have taken the row away.
            if (!isValid(path) || visible_.count(path)) {
                enqueue(cell);
                continue;
            }
            // Selection is kept by index path, not by cell, so a row that scrolls back in gets its
            // state again here.
            cell->setSelected(selected_.count(path) != 0);
            addSubview(cell);
            visible_[path] = cell;
        }
    }
    // Cells that stayed visible are placed again as well, since their frames depend on the offset.
    for (const auto& [path, cell] : visible_) {
        cell->setFrame(rectForRowAtIndexPath(path));
        cell->layoutIfNeeded();
    }
}

void TableView::layoutSubviews() {
    if (!loaded_) reloadData();
    else layoutCells();
}

void TableView::setFrame(Rect frame) {
    ViewNode::setFrame(frame);
    if (loaded_) layoutCells();
}

// --- Scrolling.

void TableView::setContentOffset(Point offset, bool) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    offset_ = offset;
    if (loaded_) layoutCells();
}

void TableView::scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated) {
    if (!isValid(path)) return;
    const double top = rowTop(path);
    const double h = rowHeightAt(path);
    const double visible = frame().height;
    double y = offset_.y;
    switch (position) {
        case TableViewScrollPosition::top: y = top; break;
        // A 44-point row at 440 in a table 200 high gives 440 + 22 - 100 = 362, which puts the
        // row's centre on the table's centre.
        case TableViewScrollPosition::middle: y = top + h / 2 - visible / 2; break;
        case TableViewScrollPosition::bottom: y = top + h - visible; break;
        case TableViewScrollPosition::none:
            // A row already fully in view matches neither test and keeps the current offset,
            // though the clamp below still applies.
            if (top < offset_.y) y = top;
            else if (top + h > offset_.y + visible) y = top + h - visible;
            break;
    }
    const double minY = -insetTop_;
    // Content shorter than the table would put the maximum below the minimum, which std::clamp
    // does not allow: content of 100 in a height of 300 gives -200, raised to minY.
    const double maxY = std::max(minY, contentSize().height + insetBottom_ - visible);
    setContentOffset(Point{offset_.x, std::clamp(y, minY, maxY)}, animated);
}

void TableView::setContentInset(double top, double bottom) {
    top = std::isfinite(top) ? std::max(0.0, top) : 0.0;
    bottom = std::isfinite(bottom) ? std::max(0.0, bottom) : 0.0;
    // Must be read before insetTop_ is overwritten, as it compares the offset with the old top.
    const bool atTop = offset_.y == -insetTop_;
    insetTop_ = top;
    insetBottom_ = bottom;
    if (atTop) setContentOffset(Point{offset_.x, -insetTop_});
}

// --- Selection.

void TableView::setCellSelected(IndexPath path, bool selected) {
    if (selected) selected_.insert(path);
    else selected_.erase(path);
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(selected);
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position) {
    if (!path) {
        // Works on a copy because setCellSelected() erases from selected_ during the loop.
        std::set<IndexPath> all = selected_;
        for (const IndexPath& p : all) setCellSelected(p, false);
        return;
    }
    if (!isValid(*path)) return;
    if (!allowsMultiple_) {
        std::set<IndexPath> others = selected_;
        others.erase(*path);
        for (const IndexPath& p : others) setCellSelected(p, false);
    }
    setCellSelected(*path, true);
    if (position != TableViewScrollPosition::none) scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool) {
    if (selected_.count(path)) setCellSelected(path, false);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // The set is ordered by section and then row, so this is the topmost selected row, not the
    // latest one chosen.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

bool TableView::tapRowAtIndexPath(IndexPath path) {
    if (!allowsSelection_ || !isValid(path)) return false;
    // With multiple selection, a tap on a selected row turns it off and ends here. Otherwise the
    // tap goes on to select, and the delegate may name another row than the one tapped.
    if (allowsMultiple_ && selected_.count(path)) {
        std::optional<IndexPath> target = delegate_ ? delegate_->willDeselectRowAtIndexPath(*this, path) : path;
        if (!target || !isValid(*target)) return false;
        deselectRowAtIndexPath(*target);
        if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, *target);
        return true;
    }
    std::optional<IndexPath> target = delegate_ ? delegate_->willSelectRowAtIndexPath(*this, path) : path;
    // The delegate may have reloaded or changed the table: check again.
    if (!target || !isValid(*target)) return false;
    if (!allowsMultiple_) {
        // The copy also guards against delegate callbacks that change selected_ while the loop
        // runs.
        std::set<IndexPath> others = selected_;
        others.erase(*target);
        for (const IndexPath& p : others) {
            std::optional<IndexPath> leaving = delegate_ ? delegate_->willDeselectRowAtIndexPath(*this, p) : p;
            if (!leaving || !isValid(*leaving)) continue;
            deselectRowAtIndexPath(*leaving);
            if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, *leaving);
        }
    }
    // The deselection callbacks may have reloaded the table, so the target is checked once more
    // before it is selected.
    if (!isValid(*target)) return false;
    setCellSelected(*target, true);
    if (delegate_) delegate_->didSelectRowAtIndexPath(*this, *target);
    return true;
}

// --- Moving rows.

void TableView::moveRowAtIndexPath(IndexPath from, IndexPath to) {
    if (!isValid(from) || to.section >= counts_.size()) return;
    // `to` counts the rows after the move: within one section the last index stays the last row;
    // into another section one past its end appends.
    const size_t limit = to.section == from.section ? counts_[to.section] : counts_[to.section] + 1;
    if (to.row >= limit || from == to) return;

    // Gives a row's index after the move by taking `from` out first and then making room at `to`.
    // Moving row 1 to row 3 in one section turns row 2 into 1 and row 3 into 2, while row 4 drops
    // to 3 and is pushed back to 4.
    auto remap = [&](IndexPath p) -> IndexPath {
        if (p == from) return to;
        if (p.section == from.section && p.row > from.row) --p.row;
        if (p.section == to.section && p.row >= to.row) ++p.row;
        return p;
    };

    // The row keeps its height. Erasing before inserting follows the same order as remap, so
    // to.row is read as an index into the shortened list; within one section the two count changes
    // cancel out.
    const double h = heights_[from.section][from.row];
    heights_[from.section].erase(heights_[from.section].begin() + static_cast<std::ptrdiff_t>(from.row));
    heights_[to.section].insert(heights_[to.section].begin() + static_cast<std::ptrdiff_t>(to.row), h);
    --counts_[from.section];
    ++counts_[to.section];

    std::set<IndexPath> selected;
    for (const IndexPath& p : selected_) selected.insert(remap(p));
    selected_ = std::move(selected);
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible;
    // The cells are rekeyed before the layout, so rows still in view keep their cells instead of
    // being fetched again.
    for (auto& [p, cell] : visible_) visible[remap(p)] = cell;
    visible_ = std::move(visible);
    layoutCells();
}

void addRowTapRecognizer(const std::shared_ptr<TableView>& table) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    // The table is given the recognizer below, so a strong capture would keep both alive for good.
    std::weak_ptr<TableView> weak = table;
    tap->addTarget([weak](GestureRecognizer& recognizer) {
        auto t = weak.lock();
        if (!t || recognizer.state() != kGestureRecognized) return;
        // The location is taken in the table's own coordinates, as indexPathForRowAtPoint()
        // expects; a tap on a header or below the last row finds no row and does nothing.
        if (auto row = t->indexPathForRowAtPoint(recognizer.locationInView(t.get()))) t->tapRowAtIndexPath(*row);
    });
    table->addGestureRecognizer(tap);
}

}  // namespace platform::ui
