// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library's search by name: the matches across every bank, the results list the panel
// shows in place of the banks and presets while a query is in force, its selection moved by the
// arrow keys, and loading the selected result as a click on its row in the lists would.

#include <glib.h>

#include <algorithm>
#include <string>

#include "ZVPresetSearchResultCell.h"
#include "ZVPresetTableViewManager.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"
#include "ui/text/Utf8Mapped.h"

namespace {

// Case-folded for comparing without regard to case; text that is not UTF-8 is made valid first
// (a name read from a folder may not be).
std::string searchFolded(const std::string& text) { return platform::ui::utf8Mapped(text, g_utf8_casefold); }

// Blanks off both ends: "pad " finds what "pad" finds.
std::string searchTrimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string searchUpperCase(const std::string& text) { return platform::ui::utf8Mapped(text, g_utf8_strup); }

}  // namespace

std::vector<ZVPresetTableViewManager::SearchResult> ZVPresetTableViewManager::searchPresets(const std::string& query) {
    std::vector<SearchResult> results;
    const std::string wanted = searchFolded(searchTrimmed(query));
    if (wanted.empty()) return results;
    reloadIfDirty();
    for (const std::string& bank : banks_) {
        const std::vector<std::string>* list = presetsForBank(bank);
        if (!list) continue;
        for (size_t i = switchBetweenLists_ ? 1 : 0; i < list->size(); ++i)
            if (searchFolded((*list)[i]).find(wanted) != std::string::npos) results.push_back({bank, (*list)[i]});
    }
    return results;
}

// ---- the panel's views

void ZVPresetTableViewManager::setSearchField(const std::shared_ptr<platform::ui::TextField>& field) {
    for (auto token : searchObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    searchObservers_.clear();
    searchField_ = field;
    if (!field) return;
    field->setDelegate(this);
    // Every change of the text, typed or forwarded by the screen, runs the query again.
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    const int identifier = field->identifier();
    searchObservers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        platform::ui::kTextFieldTextDidChangeNotification, [weak, identifier](const platform::Notification& note) {
            const int* sender = std::get_if<int>(&note.object);
            auto self = weak.lock();
            if (!self || !sender || *sender != identifier) return;
            if (auto f = self->searchField_.lock()) self->setSearchQuery(f->text());
        }));
}

void ZVPresetTableViewManager::setSearchTable(const std::shared_ptr<platform::ui::TableView>& table) {
    searchTable_ = table;
    if (!table) return;
    table->setTag(kSearchListTag);
    table->setDataSource(this);
    table->setDelegate(this);
}

std::shared_ptr<platform::ui::TableViewCell> ZVPresetTableViewManager::searchCell(platform::ui::TableView& table,
                                                                                  size_t row) {
    std::shared_ptr<platform::ui::TableViewCell> cell =
        table.dequeueReusableCellWithIdentifier(ZVPresetSearchResultCell::kReuseIdentifier);
    if (!cell) cell = std::make_shared<ZVPresetSearchResultCell>();
    if (row >= searchResults_.size()) return cell;
    const SearchResult& result = searchResults_[row];
    cell->textLabel()->setText(searchUpperCase(result.name));
    if (auto* resultCell = dynamic_cast<ZVPresetSearchResultCell*>(cell.get())) {
        resultCell->bankLabel()->setText(bankDisplayName(result.bank));
        resultCell->setBankColumnWidth(searchBankColumn_);
    }
    return cell;
}

void ZVPresetTableViewManager::setSearchBankColumnWidth(double width) {
    if (width == searchBankColumn_) return;
    searchBankColumn_ = width;
    if (auto table = searchTable_.lock()) {
        table->reloadData();
        if (searchRow_)
            table->selectRowAtIndexPath(platform::ui::IndexPath::forRow(*searchRow_), false,
                                        platform::ui::TableViewScrollPosition::none);
    }
}

// ---- the query and its results

void ZVPresetTableViewManager::setSearchQuery(const std::string& query) {
    const bool was = searching_;
    searchQuery_ = query;
    refreshSearchResults();
    if (was && !searching_) {
        // Back to the lists, showing the bank of a preset loaded from the results.
        refreshBanks();
        refreshCurrentPresets(true);
    }
}

void ZVPresetTableViewManager::refreshSearchResults() {
    const bool was = searching_;
    searching_ = !searchTrimmed(searchQuery_).empty();
    searchResults_ = searchPresets(searchQuery_);
    searchRow_ = searchResults_.empty() ? std::nullopt : std::optional<size_t>(0);
    if (auto table = searchTable_.lock()) {
        table->reloadData();
        table->setContentOffset({0, -table->contentInsetTop()});
        if (searchRow_)
            table->selectRowAtIndexPath(platform::ui::IndexPath::forRow(*searchRow_), false,
                                        platform::ui::TableViewScrollPosition::none);
    }
    if (searchChanged_ && (was || searching_)) searchChanged_();
}

void ZVPresetTableViewManager::stepSearchSelection(int step) {
    if (searchResults_.empty()) return;
    const long last = static_cast<long>(searchResults_.size()) - 1;
    const long at = std::clamp(static_cast<long>(searchRow_.value_or(0)) + step, 0L, last);
    searchRow_ = static_cast<size_t>(at);
    if (auto table = searchTable_.lock()) {
        const platform::ui::IndexPath path = platform::ui::IndexPath::forRow(*searchRow_);
        table->selectRowAtIndexPath(path, false, platform::ui::TableViewScrollPosition::none);
        // Only as far as the row needs to come into view.
        const platform::ui::Rect row = table->rectForRowAtIndexPath(path);
        const double top = table->contentOffset().y, height = table->frame().height;
        if (row.origin.y < top)
            table->scrollToRowAtIndexPath(path, platform::ui::TableViewScrollPosition::top);
        else if (row.origin.y + row.height > top + height)
            table->scrollToRowAtIndexPath(path, platform::ui::TableViewScrollPosition::bottom);
    }
}

bool ZVPresetTableViewManager::loadSelectedSearchResult() {
    if (!searchRow_ || *searchRow_ >= searchResults_.size()) return false;
    const SearchResult result = searchResults_[*searchRow_];
    endDescriptionEditing();
    // Cleared later, the lists show the loaded preset's bank.
    selectedBank_ = result.bank;
    choosePreset(result.bank, result.name);
    return true;
}

void ZVPresetTableViewManager::escapeSearch() {
    auto field = searchField_.lock();
    if (field && !field->text().empty()) {
        if (field->isEditing())
            field->clearText();  // posts the change: the lists come back
        else {
            field->setText("");
            setSearchQuery("");
        }
        return;
    }
    if (field && field->isFirstResponder()) field->resignFirstResponder();
}

// ---- the field's delegate

void ZVPresetTableViewManager::textFieldDidBeginEditing(platform::ui::TextField& field) {
    // The keys type into the field instead of playing notes or moving the octave.
    if (auto uip = uip_.lock()) uip->focusTextInput(&field);
}

void ZVPresetTableViewManager::textFieldDidEndEditing(platform::ui::TextField& /*field*/) {
    if (auto uip = uip_.lock()) uip->focusTextInput(nullptr);
}

bool ZVPresetTableViewManager::textFieldShouldReturn(platform::ui::TextField& field) {
    // The keys go back to playing the preset just loaded; the query and its results stay.
    if (loadSelectedSearchResult()) field.resignFirstResponder();
    return true;
}
