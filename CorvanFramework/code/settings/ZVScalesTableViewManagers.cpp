// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScalesTableViewManagers.h"

#include <cctype>

#include "ZVScalesViewController.h"
#include "ZVTableViewCell.h"

using platform::ui::TableViewScrollPosition;
using platform::ui::TextAlignment;

namespace {

// The names are ASCII; upper case for the table and the buttons.
std::string scalesUpperCased(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char may hold. Digits and the sharp sign pass unchanged.
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// Selects a row without animation, scrolled to the middle of the table.
void scalesSelectRow(platform::ui::TableView& table, size_t row) {
    const auto path = platform::ui::IndexPath::forRow(row);
    // A table that has not loaded yet reports no rows, which would make the path invalid. Loading
    // first lets the selection work the first time the table is opened; a row that is still
    // invalid is dropped below.
    if (table.numberOfRowsInSection(0) == 0) table.reloadData();
    if (!table.isValid(path)) return;
    table.selectRowAtIndexPath(path, false, TableViewScrollPosition::middle);
}

}  // namespace

// ---- scales

void ZVScalesTableViewManager::syncTableWithButton() {
    auto table = scalesTable();
    auto button = scaleButton();
    if (!table || !button) return;
    // The lookup is an exact match, and it works on the upper-cased title because the built-in
    // names are upper case themselves: "DORIAN" gives row 2. A scale added with lower-case letters
    // would not be found from its button.
    const int64_t index = scaleManager_.getScaleIndex(button->title().value_or(""));
    // kNotFound has to be ruled out before the cast, or it would become a huge row number.
    if (index != ZVScaleManager::kNotFound) scalesSelectRow(*table, static_cast<size_t>(index));
}

size_t ZVScalesTableViewManager::numberOfRowsInSection(TableView&, size_t) { return scaleManager_.getScaleCount(); }

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVScalesTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<ZVTableViewCell>(reuseIdentifier);
    // The longest names need the table's whole width; centred like the button's title.
    cell->setEmptyMargins(true);
    cell->textLabel()->setTextAlignment(TextAlignment::Center);
    // The font is copied when the cell is made, so a later change of the button's font does not
    // reach existing cells through this method. Without a button the cell keeps its own font.
    if (auto button = scaleButton()) cell->textLabel()->setFont(button->titleFont());
    return cell;
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVScalesTableViewManager::cellForRowAtIndexPath(TableView& table,
                                                                                                 IndexPath path) {
    auto cell = dequeueCell(table, kReuseIdentifier);
    if (auto name = scaleManager_.getScaleName(path.row)) cell->textLabel()->setText(scalesUpperCased(*name));
    return cell;
}

std::optional<ZVTableViewManager::IndexPath> ZVScalesTableViewManager::willSelectRowAtIndexPath(TableView& table,
                                                                                              IndexPath path) {
    // A row past the last scale returns before the selection, the manager or the button is
    // touched.
    if (path.row >= scaleManager_.getScaleCount()) return std::nullopt;
    table.selectRowAtIndexPath(path, false, TableViewScrollPosition::none);
    // The scale is stored first because the title below is read from currentScale, which this call
    // fills for a valid row. The panel is told last, when the manager and the button already
    // agree.
    scaleManager_.setScale(path.row);
    auto panel = scalesPanel();
    if (auto button = scaleButton(); button && scaleManager_.currentScale())
        button->setTitle(scalesUpperCased(scaleManager_.currentScale()->name()));
    if (panel) {
        panel->activeScaleChanged();
        panel->hideScalesTable();
    }
    return std::nullopt;
}

// ---- roots

ZVRootsTableViewManager::ZVRootsTableViewManager()
    : roots_{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"} {}

// The names stand in pitch-class order, so a row number serves directly as a root: row 9 is "A"
// and root 9.
std::optional<std::string> ZVRootsTableViewManager::getRootName(uint64_t index) const {
    if (index >= roots_.size()) return std::nullopt;
    return roots_[index];
}

void ZVRootsTableViewManager::syncTableWithButton() {
    auto table = rootsTable();
    auto button = rootButton();
    if (!table || !button) return;
    // Titles are compared exactly with the sharp spellings, so one that matches none, such as a
    // flat name, leaves the selection as it was.
    const std::string title = button->title().value_or("");
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i] == title) {
            scalesSelectRow(*table, i);
            return;
        }
}

size_t ZVRootsTableViewManager::numberOfRowsInSection(TableView&, size_t) { return roots_.size(); }

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVRootsTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<ZVTableViewCell>(reuseIdentifier);
    cell->setEmptyMargins(true);
    if (auto button = rootButton()) cell->textLabel()->setFont(button->titleFont());
    cell->textLabel()->setTextAlignment(TextAlignment::Center);
    return cell;
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVRootsTableViewManager::cellForRowAtIndexPath(TableView& table,
                                                                                                IndexPath path) {
    auto cell = dequeueCell(table, kReuseIdentifier);
    if (auto name = getRootName(path.row)) cell->textLabel()->setText(scalesUpperCased(*name));
    return cell;
}

std::optional<ZVTableViewManager::IndexPath> ZVRootsTableViewManager::willSelectRowAtIndexPath(TableView& table,
                                                                                             IndexPath path) {
    if (path.row >= roots_.size()) return std::nullopt;
    table.selectRowAtIndexPath(path, false, TableViewScrollPosition::none);
    // setRoot regenerates the remembered scale at the new root. While the scale index is still 0
    // this makes CHROMATIC, whose mask is 4095 on any root.
    if (auto scales = scalesTableViewManager()) scales->scaleManager().setRoot(path.row);
    // The title is taken from roots_ itself, so syncTableWithButton can find this row again by
    // comparing strings.
    if (auto button = rootButton()) button->setTitle(roots_[path.row]);
    if (auto panel = scalesPanel()) {
        panel->activeScaleChanged();
        panel->hideRootsTable();
    }
    return std::nullopt;
}
