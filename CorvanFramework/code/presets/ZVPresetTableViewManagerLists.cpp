// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library's two lists, its labels, delete buttons and description view: how the rows
// are filled, what choosing a row does, and keeping the shown selection in step with the current
// bank and preset.

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVPresetTableViewManager.h"
#include "foundation/FileUrl.h"
#include "foundation/MainQueue.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"
#include "ui/views/Control.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"

namespace {

// Seconds the lists take to slide in sliding-list mode.
constexpr double kListsSlideSeconds = 0.2;
// Room the bank label keeps beside its measured text, in points.
constexpr double kListsBankNameMargin = 10;

// The text must be valid UTF-8 before GLib may convert it, so anything else comes back unchanged.
// Upper-casing follows Unicode and can change the byte length, so the result must not be indexed
// with offsets from the input.
std::string listsUpperCase(const std::string& text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = upper ? upper : "";
    g_free(upper);
    return out;
}

// Descriptions are stored percent-encoded. A "%" that does not start an escape stays as it is, an
// escaped NUL is kept escaped, and text whose decoding is not UTF-8 is shown as stored.
std::string listsPercentDecoded(const std::string& text) {
    std::string out;
    // Decoding only shortens the text or leaves its length alone, so reserving the input size is
    // enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "%41" the last digit is at index 2 and the size
        // is 3, so it decodes, while a cut-off "%4" falls through and is copied literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = platform::hexDigitValue(text[i + 1]);
            const int low = platform::hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                // For "%41" this gives 4 * 16 + 1 = 65, the letter A. One escape yields one byte,
                // so a multi-byte character is assembled over several rounds and can only be
                // validated at the end.
                out += static_cast<char>(high * 16 + low);
                // Skips the two digits; the loop's own increment then passes the percent sign.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr) ? out : text;
}

// White space and line breaks off both ends.
std::string listsTrimmed(const std::string& text) {
    // The GLib calls below step by whole characters and need valid UTF-8, so other text is
    // returned untrimmed.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        // Steps back one whole character rather than one byte, so a multi-byte space at the end is
        // recognised. Text made only of white space has already been used up by the forward loop
        // and gives an empty string.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

}  // namespace

// ---- outlets

void ZVPresetTableViewManager::setBankTable(const std::shared_ptr<platform::ui::TableView>& table) {
    bankTable_ = table;
    if (!table) return;
    // This object is data source and delegate for more than one list, and the tag is how the
    // callbacks tell which one is asking. A table without the right tag would be answered with
    // zero rows.
    table->setTag(kBankListTag);
    table->setDataSource(this);
    table->setDelegate(this);
}

void ZVPresetTableViewManager::setPresetTable(const std::shared_ptr<platform::ui::TableView>& table) {
    presetTable_ = table;
    if (!table) return;
    table->setTag(kPresetListTag);
    table->setDataSource(this);
    table->setDelegate(this);
}

// Being the delegate matters for saving: the description is written when the view reports the end
// of editing to textViewDidEndEditing.
void ZVPresetTableViewManager::setDescriptionView(const std::shared_ptr<platform::ui::TextView>& view) {
    descriptionView_ = view;
    if (view) view->setDelegate(this);
}

// Both functions are optional. Without a factory, cellForRowAtIndexPath builds a standard cell,
// and without an ordinal setter it writes the number into the cell's detail label.
void ZVPresetTableViewManager::setCellFactory(CellFactory factory, CellOrdinalSetter ordinal) {
    cellFactory_ = std::move(factory);
    cellOrdinal_ = std::move(ordinal);
}

void ZVPresetTableViewManager::detachViews() {
    // The views hold this object by a plain pointer: they must not call it once it is gone.
    for (auto token : searchObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Dropping the tokens keeps a second call from removing the same observers again.
    searchObservers_.clear();
    if (auto field = searchField_.lock())
        if (field->delegate() == this) field->setDelegate(nullptr);
    // The members are weak, so tables that are already gone are skipped. Each role is cleared only
    // while it still points here, which leaves alone a table that has since been given to another
    // owner.
    for (const auto& weak : {bankTable_, presetTable_, searchTable_})
        if (auto table = weak.lock()) {
            if (table->dataSource() == this) table->setDataSource(nullptr);
            if (table->delegate() == this) table->setDelegate(nullptr);
        }
    if (auto view = descriptionView_.lock())
        if (view->delegate() == this) view->setDelegate(nullptr);
}

// ---- rows

size_t ZVPresetTableViewManager::numberOfRowsInSection(platform::ui::TableView& table, size_t /*section*/) {
    // Search results are kept separately, so their count is answered before the library lists are
    // brought up to date.
    if (table.tag() == kSearchListTag) return searchResults_.size();
    reloadIfDirty();
    if (table.tag() == kPresetListTag) {
        const std::vector<std::string>* list = presetsForBank(selectedBank_);
        // A bank without a preset list shows no rows instead of failing.
        return list ? list->size() : 0;
    }
    if (table.tag() == kBankListTag) return banks_.size();
    return 0;
}

std::shared_ptr<platform::ui::TableViewCell> ZVPresetTableViewManager::cellForRowAtIndexPath(
    platform::ui::TableView& table, platform::ui::IndexPath path) {
    if (table.tag() == kSearchListTag) return searchCell(table, path.row);
    // A reused cell still carries the contents of its earlier row, so the number and the text are
    // both set again below.
    std::shared_ptr<platform::ui::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        if (cellFactory_) cell = cellFactory_(table.tag() != kBankListTag ? kPresetListTag : kBankListTag);
        if (!cell)
            cell = std::make_shared<platform::ui::TableViewCell>(platform::ui::TableViewCellStyle::value1, kCellIdentifier);
    }
    auto setOrdinal = [&](const std::string& ordinal) {
        if (cellOrdinal_)
            cellOrdinal_(*cell, ordinal);
        else if (platform::ui::TableViewCellLabel* detail = cell->detailTextLabel())
            detail->setText(ordinal);
    };
    const long row = static_cast<long>(path.row);
    if (table.tag() == kPresetListTag) {
        // In sliding mode the entry at index 0 is the back row, so the preset at index 3 is number
        // 3. Otherwise the list starts with a preset, and index 3 is number 4.
        const std::vector<std::string>* list = presetsForBank(selectedBank_);
        if (!list || row >= static_cast<long>(list->size())) return cell;
        // Presets are numbered from 1 either way; the back row has no number.
        if (switchBetweenLists_)
            setOrdinal(row == 0 ? std::string() : std::to_string(row));
        else
            setOrdinal(std::to_string(row + 1));
        cell->textLabel()->setText(listsUpperCase((*list)[path.row]));
    } else if (table.tag() == kBankListTag) {
        if (row >= static_cast<long>(banks_.size())) return cell;
        setOrdinal(std::string());
        cell->textLabel()->setText(bankDisplayName(banks_[path.row]));
    }
    return cell;
}

std::optional<platform::ui::IndexPath> ZVPresetTableViewManager::willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                                         platform::ui::IndexPath path) {
    // chooseRow marks the row itself and carries out the choice, so the table is handed no row to
    // select on its own.
    chooseRow(table, static_cast<long>(path.row));
    return std::nullopt;
}

void ZVPresetTableViewManager::chooseRow(platform::ui::TableView& table, long row) {
    // A click in the lists gives the keys back to the notes.
    if (auto field = searchField_.lock(); field && field->isFirstResponder()) field->resignFirstResponder();
    if (table.tag() == kSearchListTag) {
        // A click on a result: as Return in the field.
        if (row >= 0 && static_cast<size_t>(row) < searchResults_.size()) {
            // The row is stored first because loadSelectedSearchResult takes no argument.
            searchRow_ = static_cast<size_t>(row);
            table.selectRowAtIndexPath(platform::ui::IndexPath::forRow(*searchRow_), false,
                                       platform::ui::TableViewScrollPosition::none);
        }
        loadSelectedSearchResult();
        return;
    }
    // Editing ends before the choice takes effect: textViewDidEndEditing saves to the current
    // preset, and the text belongs to the one being left.
    endDescriptionEditing();
    if (presetPanel_.cancelRearrangeGestureRecognizer) presetPanel_.cancelRearrangeGestureRecognizer();
    const platform::ui::IndexPath path = platform::ui::IndexPath::forRow(static_cast<size_t>(row));
    table.selectRowAtIndexPath(path, false, platform::ui::TableViewScrollPosition::none);

    if (table.tag() == kBankListTag) {
        selectBank(row);
        return;
    }
    if (table.tag() != kPresetListTag) return;
    // The back row is no preset: it slides the banks into view and loads nothing.
    if (switchBetweenLists_ && row == 0) {
        ensureBanksAreVisible();
        return;
    }
    const std::vector<std::string>* list = presetsForBank(selectedBank_);
    if (!list || row < 0 || row >= static_cast<long>(list->size())) return;
    // The listed bank and the current bank can differ while browsing. Only choosing a preset
    // passes the listed bank on to become the current one.
    choosePreset(selectedBank_, (*list)[path.row]);
}

// Observers hear of the choice at once, while loading waits for the main queue. The queued work
// holds its own copies of both names, so later changes to the lists cannot alter what gets loaded.
void ZVPresetTableViewManager::choosePreset(const std::string& bank, const std::string& entry) {
    if (auto uip = uip_.lock())
        if (platform::NotificationCenter* centre = uip->notificationCenter()) centre->post(ZVPresetSelectedNotification);
    // After the list's own update: the preset of the row as it was chosen.
    platform::MainQueue::shared().async([weak = weak_from_this(), bank, entry] {
        // The manager may have been destroyed before its turn in the queue; then nothing is
        // loaded.
        auto self = weak.lock();
        if (!self) return;
        if (auto pip = self->pip_.lock()) pip->loadPreset(pip->presetFileName(entry, bank), bank, entry);
        // The current names are updated after the load call, and also when there is no preset
        // object left to load with.
        self->setCurrentBank(bank);
        self->updateCurrentPreset(entry);
    });
}

// ---- labels, description and delete buttons

void ZVPresetTableViewManager::displayPresetName(const std::string& name, const std::string& bank) {
    // The two labels are independent, so a layout that has only one of them still gets its name.
    // The bank label's width is adjusted only where a constraint for it exists.
    const std::string display = bankDisplayName(bank);
    if (auto label = bankNameLabel_.lock()) {
        if (auto width = bankNameWidth_.lock()) {
            const platform::ui::TextSize size = platform::ui::measureText(
                platform::ui::AttributedString(display), label->font(), platform::ui::ParagraphStyle{}, 0, 1.0e6);
            width->setConstant(size.width + kListsBankNameMargin);
        }
        label->setText(listsUpperCase(display));
        label->setNeedsDisplay();
    }
    if (auto label = presetNameLabel_.lock()) {
        label->setText(listsUpperCase(name));
        label->setNeedsDisplay();
    }
}

void ZVPresetTableViewManager::updateDescriptionView(const std::string& text) {
    if (auto view = descriptionView_.lock()) {
        // The view holds decoded text, so what textViewDidEndEditing later reads from it is not in
        // the stored form.
        view->setText(listsPercentDecoded(text));
        // A new description starts at its top, whatever the scroll position of the previous one.
        view->setContentOffset({0, 0});
    }
    if (presetPanel_.updateDescriptionPlaceholder) presetPanel_.updateDescriptionPlaceholder(editingDescription_);
}

bool ZVPresetTableViewManager::canDeleteBank() {
    // The bank whose presets are listed, not the bank list's marked row: a reload of the list
    // clears its mark while the same bank stays shown.
    if (std::find(banks_.begin(), banks_.end(), selectedBank_) == banks_.end()) return false;
    // Being listed is only the first condition; the bank must also be one that may be renamed or
    // deleted.
    return canRenameOrDeleteBank(selectedBank_);
}

bool ZVPresetTableViewManager::canDeletePreset() {
    if (currentPreset_.empty()) return false;
    auto table = presetTable_.lock();
    // A marked row is required, but the answer concerns the current preset. refreshCurrentPresets
    // marks a row only when the listed bank is the current one, which ties the two together after
    // a reload.
    if (!table || !table->indexPathForSelectedRow()) return false;
    return canRenameOrDeletePreset(currentBank_, currentPreset_);
}

void ZVPresetTableViewManager::updateDeleteBankButton() {
    if (auto button = deleteBankButton_.lock()) {
        const bool can = canDeleteBank();
        button->setEnabled(can);
        button->setAlpha(can ? 1.0 : 0.5);
    }
}

// Call this after the preset list's selection has been set, since canDeletePreset reads the marked
// row.
void ZVPresetTableViewManager::updateDeletePresetButton() {
    if (auto button = deletePresetButton_.lock()) {
        const bool can = canDeletePreset();
        button->setEnabled(can);
        button->setAlpha(can ? 1.0 : 0.5);
    }
}

// ---- refreshing the lists

void ZVPresetTableViewManager::refreshBanks() {
    if (auto table = bankTable_.lock()) table->reloadData();
    // After the reload has finished: the selection of the rows it made.
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Layout comes before the selection because the row is scrolled to the middle.
        self->layOutPresetPanel();
        if (auto table = self->bankTable_.lock()) {
            // The bank is looked up by name, as its position may have changed: the third entry
            // gives an offset of 2 and so row 2. A bank that is no longer listed leaves no row
            // marked.
            auto found = std::find(self->banks_.begin(), self->banks_.end(), self->selectedBank_);
            if (found != self->banks_.end())
                table->selectRowAtIndexPath(platform::ui::IndexPath::forRow(static_cast<size_t>(found - self->banks_.begin())),
                                            false, platform::ui::TableViewScrollPosition::middle);
        }
        // The buttons come last so that they reflect the selection just restored.
        self->updateDeleteBankButton();
        self->updateDeletePresetButton();
    });
}

void ZVPresetTableViewManager::refreshCurrentPresets(bool scroll) {
    if (auto table = presetTable_.lock()) table->reloadData();
    platform::MainQueue::shared().async([weak = weak_from_this(), scroll] {
        auto self = weak.lock();
        if (!self) return;
        self->layOutPresetPanel();
        auto table = self->presetTable_.lock();
        const std::vector<std::string>* list = self->presetsForBank(self->selectedBank_);
        // Different banks can hold presets of the same name, so a row is marked only while the
        // current bank is the one listed.
        if (table && list && self->selectedBank_ == self->currentBank_) {
            const size_t first = self->switchBetweenLists_ ? 1 : 0;
            // In sliding mode the search starts behind the back row, so a preset name equal to
            // that row's text cannot match it. The minimum keeps the start within an empty list.
            auto found = std::find(list->begin() + static_cast<long>(std::min(first, list->size())), list->end(),
                                   self->currentPreset_);
            // The row is counted from the beginning of the list, back row included: a match at
            // index 3 is row 3 in either mode.
            if (found != list->end())
                table->selectRowAtIndexPath(platform::ui::IndexPath::forRow(static_cast<size_t>(found - list->begin())), false,
                                            scroll ? platform::ui::TableViewScrollPosition::middle
                                                   : platform::ui::TableViewScrollPosition::none);
        }
        self->updateDeleteBankButton();
        self->updateDeletePresetButton();
    });
}

void ZVPresetTableViewManager::layOutPresetPanel() {
    // A row scrolled to the middle is placed by the list's laid-out height.
    if (auto view = presetPanel_.view.lock()) view->layoutIfNeeded();
}

void ZVPresetTableViewManager::scrollPresetListToTop() {
    // With a top inset of 20 the offset becomes -20, which puts the first row just below the inset
    // rather than under it.
    if (auto table = presetTable_.lock()) table->setContentOffset({0, -table->contentInsetTop()});
}

// ---- sliding lists

void ZVPresetTableViewManager::ensureBanksAreVisible() {
    if (switchBetweenLists_) slideListsTo(0);
}

void ZVPresetTableViewManager::ensurePresetsAreVisible() {
    if (!switchBetweenLists_) return;
    auto width = bankListWidth_.lock();
    // The container moves left by the width of the bank list: a width of 200 gives x = -200.
    // Without a width constraint the target is 0, the same position as for the banks.
    slideListsTo(width ? -width->constant() : 0);
}

void ZVPresetTableViewManager::slideListsTo(double x) {
    auto container = bankPresetLists_.lock();
    // A container already in place starts no animation, so callers can ask for a list without
    // checking which one is showing.
    if (!container || container->frame().origin.x == x) return;
    std::weak_ptr<platform::ui::ViewNode> weakContainer = container;
    auto layout = [](const std::weak_ptr<platform::ui::ViewNode>& weak) {
        if (auto view = weak.lock()) {
            view->setNeedsLayout();
            view->layoutIfNeeded();
        }
    };
    std::weak_ptr<platform::ui::ViewNode> bankList = bankTable_.lock(), presetList = presetTable_.lock();
    platform::ui::ViewNode::animate(kListsSlideSeconds, 0, [=, this] {
        if (auto view = weakContainer.lock()) {
            // Only the horizontal position changes; the rest of the frame is kept as it is at that
            // moment.
            platform::ui::Rect frame = view->frame();
            frame.origin.x = x;
            view->setFrame(frame);
        }
        // The lists and separators are laid out in the same block as the move, so their changes
        // belong to the same animation. Views that no longer exist are skipped.
        layout(bankList);
        layout(bankTableSeperator_);
        layout(presetList);
        layout(presetTableSeperator_);
    });
}

// ---- the description

void ZVPresetTableViewManager::endDescriptionEditing() {
    // Ending the edit leads to textViewDidEndEditing, which does the saving. A view that is not
    // being edited is left alone, so nothing is written for it.
    if (auto view = descriptionView_.lock())
        if (view->isEditing()) view->endEditing(true);
}

void ZVPresetTableViewManager::textViewDidBeginEditing(platform::ui::TextView& /*view*/) {
    // The flag is kept because updateDescriptionView and textViewDidChange pass it on when they
    // refresh the placeholder.
    editingDescription_ = true;
    if (presetPanel_.updateDescriptionPlaceholder) presetPanel_.updateDescriptionPlaceholder(true);
}

void ZVPresetTableViewManager::textViewDidChange(platform::ui::TextView& /*view*/) {
    if (presetPanel_.updateDescriptionPlaceholder) presetPanel_.updateDescriptionPlaceholder(editingDescription_);
}

// Saves the description when editing ends. Without a current preset nothing is written, whereas an
// empty bank name is accepted and handed on to presetFileName.
void ZVPresetTableViewManager::textViewDidEndEditing(platform::ui::TextView& view) {
    if (auto uip = uip_.lock()) uip->focusTextInput(nullptr);
    editingDescription_ = false;
    // The trimmed text goes both back into the view and into the file, so the two agree. Input of
    // nothing but white space becomes an empty description.
    const std::string text = listsTrimmed(view.text());
    view.setText(text);
    // Into the current preset's file, whichever bank the lists show; never a path outside the
    // library (the current names can come from a restored state).
    if (auto pip = pip_.lock())
        if (!currentPreset_.empty() && isValidPresetName(currentPreset_) && (currentBank_.empty() || isValidBankName(currentBank_)))
            pip->writeDescription(pip->presetFileName(currentPreset_, currentBank_), text);
    // Refreshed after the trimmed text is in place, since trimming may have emptied the view.
    if (presetPanel_.updateDescriptionPlaceholder) presetPanel_.updateDescriptionPlaceholder(false);
}

// ---- the adaptive cell

void UITableViewCellAdaptive::layoutSubviews() {
    // The base class lays out first; the label frame set below would otherwise be overwritten by
    // it.
    TableViewCell::layoutSubviews();
    if (ZVDevice::type() != 3 || !ZVDevice::portrait()) return;
    const platform::ui::Rect cell = bounds();
    // Leaves 6 points free on each side, so a cell 100 wide gets a label 88 wide. A cell narrower
    // than 12 gets width 0 instead of a negative one.
    textLabel()->setFrame({{6, 0}, std::max(0.0, cell.width - 12), cell.height});
}
