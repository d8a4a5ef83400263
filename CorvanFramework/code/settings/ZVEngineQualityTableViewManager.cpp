// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVEngineQualityTableViewManager.h"

#include "ZVCorvanSettingsTableViewManagers.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/UserDefaults.h"

// Keeps the engine quality choice as a word in the standard defaults store and announces each new
// choice. A picked row goes through choose, which stores the word and then posts; storedQuality
// turns the word back into the enum, and titleOf turns that into a list title.
const char* const PREF_ENGINE_QUALITY = "engineQuality";
const char* const ZVEngineQualityChangedNotification = "ZV:EngineQualityChanged";

ZVEngineQualityTableViewManager::ZVEngineQualityTableViewManager()
    : ZVPickOneTableViewManager("EngineQualityCell", true) {}

const std::vector<std::string>& ZVEngineQualityTableViewManager::titles() {
    static const std::vector<std::string> list{"LIVE (2X)", "STUDIO (4X)"};
    return list;
}

const std::string& ZVEngineQualityTableViewManager::titleOf(EngineQuality q) {
    // The index ties the enum to the list order: Studio takes entry 1, anything else entry 0.
    return titles()[q == EngineQuality::Studio ? 1 : 0];
}

EngineQuality ZVEngineQualityTableViewManager::storedQuality() {
    const auto word = platform::UserDefaults::standardUserDefaults()->stringForKey(PREF_ENGINE_QUALITY);
    // The match is exact, so "Studio" with a capital reads as Live.
    return word && *word == "studio" ? EngineQuality::Studio : EngineQuality::Live;
}

std::shared_ptr<platform::ui::TableViewCell> ZVEngineQualityTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    return ZVCorvanSettingsTableCell(reuseIdentifier);
}

void ZVEngineQualityTableViewManager::choose(size_t row) {
    platform::UserDefaults::standardUserDefaults()->setObject(platform::PlistValue(row == 1 ? "studio" : "live"),
                                                              PREF_ENGINE_QUALITY);
    // Posted after the store is written, so an observer calling storedQuality gets the new choice.
    if (auto integration = uip())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVEngineQualityChangedNotification);
}
