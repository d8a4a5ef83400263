// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCorvanSettingsTableViewManagers.h"

#include "ZVTableViewCell.h"
#include "foundation/UserDefaults.h"
#include "ui/text/Font.h"

// Supplies the settings lists with their cells and writes a chosen buffer size or sample rate to
// the standard defaults store. The cell overrides of the four managers share one helper, so a
// change of look there reaches every one of these lists. The two setters share nothing but the
// store, each writing under its own key.
const char* const PREF_PREFERRED_BUFFER_SIZE = "preferredBufferSize";
const char* const PREF_PREFERRED_SAMPLE_RATE = "preferredSampleRate";

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanSettingsTableCell(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<ZVTableViewCell>(reuseIdentifier);
    // The fallback form still yields a font when the named face is not available, so the rows keep
    // a text font.
    cell->textLabel()->setFont(platform::ui::Font::namedOrFallback("TradeGothicLTCom-BdCn20", 17));
    return cell;
}

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanAudioDevicesTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    return ZVCorvanSettingsTableCell(reuseIdentifier);
}

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanBufferSizesTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    return ZVCorvanSettingsTableCell(reuseIdentifier);
}

// Stores the frame count as given, with no range check and no notification.
void ZVCorvanBufferSizesTableViewManager::setBufferSize(int frames) {
    platform::UserDefaults::standardUserDefaults()->setInteger(frames, PREF_PREFERRED_BUFFER_SIZE);
}

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanSampleRatesTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    return ZVCorvanSettingsTableCell(reuseIdentifier);
}

void ZVCorvanSampleRatesTableViewManager::setSampleRate(int hertz) {
    platform::UserDefaults::standardUserDefaults()->setInteger(hertz, PREF_PREFERRED_SAMPLE_RATE);
}

std::shared_ptr<platform::ui::TableViewCell> ZVCorvanSoundSystemsTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    return ZVCorvanSettingsTableCell(reuseIdentifier);
}
