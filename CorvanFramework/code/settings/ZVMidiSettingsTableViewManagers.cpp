// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMidiSettingsTableViewManagers.h"

#include "ZVTableViewCell.h"
#include "ui/text/Font.h"

using platform::ui::TextAlignment;

namespace {

// Makes the product's cells for the MIDI settings lists. The channel and range managers share one
// builder, which centres the text and takes its font from a button the manager holds. That button
// has to be set before cells are made, or they keep the font they were created with. The port
// manager builds its own cell with a named font and needs no button.
std::shared_ptr<platform::ui::TableViewCell> centredMidiCell(const std::string& reuseIdentifier,
                                                            const std::shared_ptr<platform::ui::Button>& fontOf) {
    auto cell = std::make_shared<ZVTableViewCell>(reuseIdentifier);
    cell->setEmptyMargins(true);
    if (fontOf) cell->textLabel()->setFont(fontOf->titleFont());
    cell->textLabel()->setTextAlignment(TextAlignment::Center);
    return cell;
}

}  // namespace

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanMidiChannelsTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    // Both channel lists take the input button's font.
    return centredMidiCell(reuseIdentifier, inputChannelButton());
}

ZVCorvanPBRangesTableViewManager::ZVCorvanPBRangesTableViewManager() {
    // After "OFF" the entries rise but skip values: 5 is followed by 7, and 12 by 24.
    setRanges({"OFF", "2", "3", "4", "5", "7", "12", "24", "48", "96"});
}

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanPBRangesTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    return centredMidiCell(reuseIdentifier, rangeButton());
}

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanMidiPortsTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<ZVTableViewCell>(reuseIdentifier);
    cell->textLabel()->setFont(platform::ui::Font::namedOrFallback("TradeGothicLTCom-BdCn20", 17));
    return cell;
}
