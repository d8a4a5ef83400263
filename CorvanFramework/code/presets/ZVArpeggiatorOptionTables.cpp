// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVArpeggiatorOptionTables.h"

#include <algorithm>
#include <cctype>

#include "Vizer.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/UndoManager.h"
#include "ui/views/Button.h"

using platform::ui::IndexPath;
using platform::ui::TableView;
using platform::ui::TableViewCell;

namespace {

// Fills six drop-down lists with fixed labels and turns a chosen row into an engine setting, a
// button title and a saved patch. The tables ask the manager for row counts and cells, and it
// finds the option by comparing the asking table with its six outlets. A tap enters through
// willSelectRowAtIndexPath, which hands the work to selectIndexPath and then fades the list; undo
// and redo call selectIndexPath directly. In the other direction, syncTableWithButton reads a
// button's title back into a row selection. The position in a label list links all of this, since
// it serves as both row index and engine value.
std::string arpOptionUpperCased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// ---- the cell

ZVArpeggiatorMenuTableViewCell::ZVArpeggiatorMenuTableViewCell(std::string reuseIdentifier)
    : TableViewCell(platform::ui::TableViewCellStyle::normal, std::move(reuseIdentifier)) {
    // Cell and content view are both clear, so the list's own background shows through unselected
    // rows.
    setBackgroundColor(platform::ui::Color{0, 0, 0, 0});
    contentView()->setBackgroundColor(platform::ui::Color{0, 0, 0, 0});
    auto bar = std::make_shared<platform::ui::ViewNode>();
    bar->setBackgroundColor(kLightGrey);
    setSelectedBackgroundView(bar);
    textLabel()->setTextColor(kLightGrey);
    textLabel()->setHighlightedTextColor(kDarkText);
}

void ZVArpeggiatorMenuTableViewCell::setEmptyMargins(bool empty) {
    emptyMargins_ = empty;
    setNeedsLayout();
}

void ZVArpeggiatorMenuTableViewCell::layoutSubviews() {
    // The base layout has to run first, because it places the text label too and would otherwise
    // replace the full-width frame set here.
    TableViewCell::layoutSubviews();
    if (emptyMargins_) textLabel()->setFrame(contentView()->frame());
}

// ---- the manager

ZVArpeggiatorMenuTableViewManager::ZVArpeggiatorMenuTableViewManager() {
    // The outer order must match the enum, whose value indexes this array, and the inner order is
    // what the engine receives. Choosing "1/8" in the fourth list is row 4 and sends 4 as the step
    // size; pattern length "1" is row 0 and sends 0. Inserting or reordering a label therefore
    // changes the meaning of every later row.
    options_ = {{
        {"AS PLAYED", "REVERSE", "NOTE LO>HI", "NOTE HI>LO", "VEL LO>HI", "VEL HI>LI"},
        {"EACH NOTE", "FIRST NOTE", "LAST NOTE", "MINIMUM", "MAXIMUM", "AVERAGE", "ZERO", "RANDOM"},
        {"UP", "DOWN", "UP/DOWN", "UP/DOWN 2", "DOWN/UP", "DOWN/UP 2", "RANDOM"},
        {"1/4.", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32"},
        {"0", "0..1", "0..1..2", "0..1..2..3", "-1..0"},
        {"1", "2", "3", "4", "5", "6", "7", "8"},
    }};
}

ZVArpeggiatorMenuTableViewManager::~ZVArpeggiatorMenuTableViewManager() {
    // The steps would find nothing to apply once the manager is gone.
    if (auto screen = wip_.lock())
        if (platform::UndoManager* undo = screen->mainUndoManager()) undo->removeAllActions(this);
}

std::optional<std::string> ZVArpeggiatorMenuTableViewManager::getName(ZVArpeggiatorOption option, unsigned index) const {
    // The index is unsigned, so a negative engine value converted on the way in becomes very large
    // and also yields none.
    const std::vector<std::string>& list = options(option);
    if (index >= list.size()) return std::nullopt;
    return list[index];
}

// Matches by address. An expired outlet locks to null, which cannot equal the address of a live
// table.
std::optional<ZVArpeggiatorOption> ZVArpeggiatorMenuTableViewManager::optionOfTable(const TableView& table) const {
    for (ZVArpeggiatorOption option : kArpeggiatorOptions)
        if (this->table(option).get() == &table) return option;
    return std::nullopt;
}

void ZVArpeggiatorMenuTableViewManager::syncTableWithButton(const platform::ui::Button* button) {
    // Without this check a null button would match the first option whose own button outlet has
    // expired.
    if (!button) return;
    for (ZVArpeggiatorOption option : kArpeggiatorOptions) {
        if (this->button(option).get() != button) continue;
        const std::shared_ptr<TableView> list = table(option);
        const std::optional<std::string> title = button->title();
        if (!list || !title) return;
        const std::vector<std::string>& labels = options(option);
        // The comparison is exact and case-sensitive, which works because selectIndexPath titles
        // buttons with the unmodified label; upper-casing is applied only to the cell text. A step
        // size button titled "1/16" gives row 7.
        const auto found = std::find(labels.begin(), labels.end(), *title);
        if (found == labels.end()) return;
        const IndexPath path = IndexPath::forRow(static_cast<size_t>(found - labels.begin()));
        // A list that never showed has no rows loaded yet.
        if (!list->isValid(path)) list->reloadData();
        list->selectRowAtIndexPath(path, false, platform::ui::TableViewScrollPosition::middle);
        return;
    }
}

size_t ZVArpeggiatorMenuTableViewManager::numberOfRowsInSection(TableView& table, size_t /*section*/) {
    const std::optional<ZVArpeggiatorOption> option = optionOfTable(table);
    return option ? options(*option).size() : 0;
}

std::shared_ptr<TableViewCell> ZVArpeggiatorMenuTableViewManager::cellForRowAtIndexPath(TableView& table, IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        auto made = std::make_shared<ZVArpeggiatorMenuTableViewCell>(kCellIdentifier);
        made->setEmptyMargins(true);
        // List text follows the sort order button's font, whichever list the cell is for. It is
        // set only when a cell is made, so reused cells keep the font they had.
        if (auto sortOrder = button(ZVArpeggiatorOption::sortOrder)) made->textLabel()->setFont(sortOrder->titleFont());
        made->textLabel()->setTextAlignment(platform::ui::TextAlignment::Center);
        cell = made;
    }
    if (const std::optional<ZVArpeggiatorOption> option = optionOfTable(table)) {
        const std::vector<std::string>& labels = options(*option);
        if (path.row < labels.size()) cell->textLabel()->setText(arpOptionUpperCased(labels[path.row]));
    }
    return cell;
}

std::optional<IndexPath> ZVArpeggiatorMenuTableViewManager::willSelectRowAtIndexPath(TableView& table, IndexPath path) {
    // The choice takes effect before the fade starts, so title and engine are already up to date
    // while the list is disappearing.
    selectIndexPath(path, table);
    // The fade ends in hiding unless the list was opened again meanwhile.
    TableView* faded = &table;
    // The completion runs after the fade, when the table may be destroyed; this token tells it
    // whether the raw pointer still points to a live table.
    std::weak_ptr<const void> alive = table.lifetime();
    platform::ui::ViewNode::animate(
        kFadeSeconds, [faded] { faded->setAlpha(0); },
        [faded, alive](bool) {
            if (!alive.expired() && faded->alpha() == 0) faded->setHidden(true);
        });
    return std::nullopt;
}

void ZVArpeggiatorMenuTableViewManager::setEngineOption(ZVArpeggiatorOption option, int value) const {
    const std::shared_ptr<ZVWidgetIntegrationProtocol> screen = wip_.lock();
    Vizer* engine = screen ? screen->engine() : nullptr;
    // With no screen or engine the value is dropped, though the caller has already changed the
    // selection and the title.
    if (!engine) return;
    switch (option) {
        case ZVArpeggiatorOption::sortOrder: engine->setArpeggiatorSortOrder(value); break;
        case ZVArpeggiatorOption::velocityMode: engine->setArpeggiatorVelocityMode(value); break;
        case ZVArpeggiatorOption::direction: engine->setArpeggiatorDirection(value); break;
        case ZVArpeggiatorOption::stepSize: engine->setArpeggiatorStepSize(value); break;
        case ZVArpeggiatorOption::octaveRange: engine->setArpeggiatorOctaveRange(value); break;
        case ZVArpeggiatorOption::patternLength: engine->setArpeggiatorPatternLength(value); break;
    }
}

void ZVArpeggiatorMenuTableViewManager::selectIndexPath(std::optional<IndexPath> path, TableView& table) {
    const std::shared_ptr<ZVWidgetIntegrationProtocol> screen = wip_.lock();
    if (platform::UndoManager* undo = screen ? screen->mainUndoManager() : nullptr) {
        // Undo applies the row selected now through this same operation, which records the redo.
        std::weak_ptr<ZVArpeggiatorMenuTableViewManager> weak = weak_from_this();
        TableView* target = &table;
        std::weak_ptr<const void> alive = table.lifetime();
        // Registered before the selection changes, so `previous` is still the old row. With row 2
        // selected and row 5 chosen, the step holds 2; undoing it calls this method with 2, which
        // records 5 for redo. The weak manager keeps the undo stack from prolonging its life, and
        // `this` is the key by which the destructor removes the steps.
        undo->registerUndo(this, [weak, target, alive, previous = table.indexPathForSelectedRow()] {
            if (auto manager = weak.lock(); manager && !alive.expired()) manager->selectIndexPath(previous, *target);
        });
        undo->setActionName(kUndoActionName);
    }
    if (path && !table.isValid(*path)) table.reloadData();
    table.selectRowAtIndexPath(path, false, platform::ui::TableViewScrollPosition::none);
    // No row (the first choice in a list undone) reads as row 0.
    const size_t row = path ? path->row : 0;
    if (const std::optional<ZVArpeggiatorOption> option = optionOfTable(table)) {
        const std::vector<std::string>& labels = options(*option);
        if (row < labels.size()) {
            if (auto titled = button(*option)) titled->setTitle(labels[row]);
            setEngineOption(*option, static_cast<int>(row));
        }
    }
    // Comes last so that the engine has already taken the new value when the patch state is
    // written.
    if (ZVEngineFacade* facade = screen ? screen->vizer() : nullptr) facade->writePatchState();
}
