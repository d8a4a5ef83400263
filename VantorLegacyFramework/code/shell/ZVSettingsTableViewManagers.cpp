// SPDX-License-Identifier: GPL-3.0-or-later
// The pick-one lists: pitch-bend range, MIDI channels, buffer size and sample rate. The device
// lists are in ZVSettingsDeviceTableViewManagers.cpp.

#include "ZVSettingsTableViewManagers.h"

#include <glib.h>

#include <cstdlib>

#include "Notifications.h"
#include "Vizer.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"
#include "ui/views/ViewNode.h"

using platform::ui::ControlStateHighlighted;
using platform::ui::ControlStateNormal;
using platform::ui::ControlStateSelected;
using platform::ui::TableViewScrollPosition;
using platform::ui::ViewNode;

namespace settings_tables {

// Upper case for UTF-8 text; text that is not UTF-8 is shown as it is.
std::string upperCased(const std::string& text) {
    // g_utf8_strup requires valid UTF-8, so the check has to come first.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* upper = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
    // The result is copied into a string before the GLib buffer is freed.
    std::string out = upper ? upper : text;
    g_free(upper);
    return out;
}

// The leading integer of an entry ("24" -> 24); 0 when it has none.
int integerValue(const std::string& entry) { return static_cast<int>(std::strtol(entry.c_str(), nullptr, 10)); }

// Titles the button with the chosen entry, then fades the list out over 0.1 s and hides it.
// Showing it again is the hosting page's business.
void closeList(const std::shared_ptr<platform::ui::Button>& button, const std::shared_ptr<platform::ui::TableView>& table,
               const std::string& title) {
    if (button)
        for (unsigned state : {unsigned(ControlStateNormal), unsigned(ControlStateHighlighted), unsigned(ControlStateSelected)})
            button->setTitle(title, state);
    if (!table) return;
    // The completion holds the table weakly, so a fade in progress does not keep a closed page's
    // table alive.
    std::weak_ptr<platform::ui::TableView> weakTable = table;
    ViewNode::animate(
        0.1, [&] { table->setAlpha(0); },
        [weakTable](bool) {
            // The alpha is still 0 at this point, so whoever shows the list again must restore the
            // alpha as well as unhide it.
            if (auto t = weakTable.lock()) t->setHidden(true);
        });
}

// Selects the row of `title` in `list` (shifted down by `offset`) when the table has such a row.
void selectTitle(platform::ui::TableView& table, const std::vector<std::string>& list, const std::string& title,
                 size_t offset) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != title) continue;
        // An entry above the offset has no row: with offset 1, "OMNI" at index 0 ends the search
        // and the selection stays as it was.
        if (i < offset) return;
        // With offset 1, channel "5" at index 5 is row 4.
        const platform::ui::IndexPath path = platform::ui::IndexPath::forRow(i - offset);
        // A table that has not loaded its rows yet would reject every path in the check below.
        if (table.numberOfRowsInSection(0) == 0) table.reloadData();
        // This turns away entries past the table's end: "MPE" at index 17 with offset 1 would be
        // row 16, but the output table ends at row 15.
        if (!table.isValid(path)) return;
        table.selectRowAtIndexPath(path, false, TableViewScrollPosition::middle);
        return;
    }
}

}  // namespace settings_tables

using namespace settings_tables;

// ---- common ----

ZVTableViewManager::~ZVTableViewManager() {
    // A table that outlives its manager must not call it.
    for (auto& weak : connected_)
        if (auto table = weak.lock()) {
            // Another object may have taken over the table since, so only links that still point
            // here are cut.
            if (table->dataSource() == this) table->setDataSource(nullptr);
            if (table->delegate() == this) table->setDelegate(nullptr);
        }
}

// Null once the integration object is gone; the choosing methods check for it before they touch
// the engine.
Vizer* ZVTableViewManager::sgr() const {
    auto integration = uip_.lock();
    return integration ? integration->engine() : nullptr;
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVTableViewManager::createTableCell(const std::string& reuseIdentifier) {
    return std::make_shared<TableViewCell>(platform::ui::TableViewCellStyle::normal, reuseIdentifier);
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVTableViewManager::dequeueCell(TableView& table,
                                                                                  const std::string& reuseIdentifier) {
    // A reused cell still carries the text of its former row, so callers set the text again.
    if (auto cell = table.dequeueReusableCellWithIdentifier(reuseIdentifier)) return cell;
    return createTableCell(reuseIdentifier);
}

// A null table just empties the outlet. Connecting a known table again renews its data source and
// delegate but adds no second tap recognizer, which could handle one click twice.
void ZVTableViewManager::connectTable(std::weak_ptr<TableView>& outlet, const std::shared_ptr<TableView>& table) {
    outlet = table;
    if (!table) return;
    table->setDataSource(this);
    table->setDelegate(this);
    // A click on a row chooses it (once per table).
    for (const auto& known : connected_)
        if (known.lock() == table) return;
    platform::ui::addRowTapRecognizer(table);
    // Remembered weakly, so that the destructor can disconnect the table if it still exists.
    connected_.push_back(table);
}

// ---- pick-one lists ----

void ZVPickOneTableViewManager::syncTableWithButton() {
    auto b = button();
    auto t = table();
    if (!b || !t) return;
    // The title is compared with the raw entries. That works because closeList() gives the button
    // the entry itself and not the upper-case text of the cell.
    const std::string title = b->title().value_or("");
    selectTitle(*t, entries(), title, 0);
}

size_t ZVPickOneTableViewManager::numberOfRowsInSection(TableView&, size_t) { return entries().size(); }

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVPickOneTableViewManager::cellForRowAtIndexPath(TableView& table,
                                                                                                  IndexPath path) {
    auto cell = dequeueCell(table, reuseIdentifier_);
    if (!cell) return nullptr;
    const auto& list = entries();
    if (path.row < list.size()) {
        cell->textLabel()->setText(upperCased(list[path.row]));
        // The font is set here as well as in createTableCell(), because a reused cell does not
        // pass through creation again.
        if (buttonFontCells_)
            if (auto b = button()) cell->textLabel()->setFont(b->titleFont());
    }
    return cell;
}

std::optional<ZVTableViewManager::IndexPath> ZVPickOneTableViewManager::willSelectRowAtIndexPath(TableView& table,
                                                                                               IndexPath path) {
    const auto& list = entries();
    // Without an engine the choice is dropped and the list stays open. The range check also guards
    // the direct indexing in the choose() methods.
    if (!sgr() || path.row >= list.size()) return std::nullopt;
    // Copied before choose() runs, so the button gets the chosen text whatever that call does to
    // the list.
    const std::string entry = list[path.row];
    table.selectRowAtIndexPath(path, false, TableViewScrollPosition::none);
    choose(path.row);
    closeList(button(), this->table(), entry);
    // As in UIKit, returning no path declines the table's own selection; the row was already
    // selected above.
    return std::nullopt;
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVPickOneTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    auto cell = ZVTableViewManager::createTableCell(reuseIdentifier);
    if (cell && buttonFontCells_)
        if (auto b = button()) cell->textLabel()->setFont(b->titleFont());
    return cell;
}

// Row 0 stands for a range of 0 whatever its text says; any other row is parsed, so an entry "24"
// sets 24.
void ZVPBRangesTableViewManager::choose(size_t row) {
    if (Vizer* v = sgr()) v->setPitchBendRange(row == 0 ? 0 : integerValue(ranges_[row]));
}

ZVBufferSizesTableViewManager::ZVBufferSizesTableViewManager()
    : ZVPickOneTableViewManager("BufferSizeCell", true), bufferSizes_{"64", "128", "256", "512", "1024"} {}

// Row 2 holds "256", so the hook receives 256.
void ZVBufferSizesTableViewManager::choose(size_t row) {
    // The hook first, so a listener of the notification finds the value stored.
    setBufferSize(integerValue(bufferSizes_[row]));
    if (auto integration = uip())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVSyncSettingsNotification);
}

// Entries must begin with a decimal number, since choose() parses the text; one without digits
// would be passed on as 0.
ZVSampleRatesTableViewManager::ZVSampleRatesTableViewManager()
    : ZVPickOneTableViewManager("SampleRateCell", true), sampleRates_{"44100", "48000", "88200", "96000"} {}

void ZVSampleRatesTableViewManager::choose(size_t row) {
    // Stored before the post, as with the buffer size, so that listeners read the new rate.
    setSampleRate(integerValue(sampleRates_[row]));
    if (auto integration = uip())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVSyncSettingsNotification);
}

// ---- MIDI channels ----

ZVMidiChannelsTableViewManager::ZVMidiChannelsTableViewManager() {
    // The order matters, because an index in this list is also the channel number given to the
    // engine: 0 is OMNI, 1 to 16 are the plain channels and 17 is MPE.
    channels_.push_back("OMNI");
    for (int c = 1; c <= 16; ++c) channels_.push_back(std::to_string(c));
    channels_.push_back("MPE");
}

// The table is kept twice: in its own type for inputChannelsTable(), and in the general outlet
// that connectTable() fills.
void ZVMidiChannelsTableViewManager::setInputChannelsTable(const std::shared_ptr<ZVInputMidiChannelsTableView>& table) {
    inputChannelsTable_ = table;
    connectTable(inputOutlet_, table);
}

void ZVMidiChannelsTableViewManager::setOutputChannelsTable(const std::shared_ptr<ZVOutputMidiChannelsTableView>& table) {
    outputChannelsTable_ = table;
    connectTable(outputOutlet_, table);
}

void ZVMidiChannelsTableViewManager::syncTable(TableView& table, Button& button) {
    // The table's class tells input from output. Output rows start at channel 1, so their position
    // in the shared list is shifted by one.
    const bool output = dynamic_cast<ZVOutputMidiChannelsTableView*>(&table) != nullptr;
    selectTitle(table, channels_, button.title().value_or(""), output ? 1 : 0);
}

std::optional<std::string> ZVMidiChannelsTableViewManager::getChannelName(int channel) const {
    // Valid numbers are 0 to 17: 17 gives "MPE", while -1 and 18 give nothing. The sign is tested
    // before the cast, which would turn a negative number into a huge index.
    if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return std::nullopt;
    return channels_[static_cast<size_t>(channel)];
}

size_t ZVMidiChannelsTableViewManager::numberOfRowsInSection(TableView& table, size_t) {
    if (dynamic_cast<ZVInputMidiChannelsTableView*>(&table)) return channels_.size();
    // The output list leaves out both OMNI and MPE.
    if (dynamic_cast<ZVOutputMidiChannelsTableView*>(&table)) return 16;
    return 0;
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVMidiChannelsTableViewManager::cellForRowAtIndexPath(TableView& table,
                                                                                                       IndexPath path) {
    auto cell = dequeueCell(table, "ChannelCell");
    if (!cell) return nullptr;
    // Output row 0 shows index 1, which is "1"; input row 0 shows "OMNI".
    const size_t index = path.row + (dynamic_cast<ZVOutputMidiChannelsTableView*>(&table) ? 1 : 0);
    // The row is checked against the table's own count, so an output row 16 cannot pick up "MPE"
    // from index 17.
    if (path.row < numberOfRowsInSection(table, 0)) cell->textLabel()->setText(upperCased(channels_[index]));
    return cell;
}

std::optional<ZVTableViewManager::IndexPath> ZVMidiChannelsTableViewManager::willSelectRowAtIndexPath(TableView& table,
                                                                                                    IndexPath path) {
    Vizer* v = sgr();
    // A table of neither class has no rows and stops here, so the else branch below deals with
    // output tables only.
    if (!v || path.row >= numberOfRowsInSection(table, 0)) return std::nullopt;
    table.selectRowAtIndexPath(path, false, TableViewScrollPosition::none);
    if (dynamic_cast<ZVInputMidiChannelsTableView*>(&table)) {
        // The input row is the channel number itself, with 0 for OMNI and 17 for MPE.
        v->setMidiInputChannel(static_cast<int>(path.row));
        closeList(inputChannelButton(), inputChannelsTable(), channels_[path.row]);
    } else {
        // Output row 9 is channel 10, and the same shift gives the button its title "10".
        v->setMidiOutputChannel(static_cast<int>(path.row) + 1);
        closeList(outputChannelButton(), outputChannelsTable(), channels_[path.row + 1]);
    }
    return std::nullopt;
}
