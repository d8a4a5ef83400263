// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVInterfaceScaleTableViewManager.h"

#include "ZVCorvanSettingsTableViewManagers.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/UserDefaults.h"

// Keeps the interface scale as a number in the standard defaults store and announces each new
// choice. Titles and factors are parallel lists: a row picks a factor to store, and a factor finds
// its title by the same index, so an entry must be added to both at one position.
const char* const PREF_INTERFACE_SCALE = "interfaceScale";
const char* const ZVInterfaceScaleChangedNotification = "ZV:InterfaceScaleChanged";

ZVInterfaceScaleTableViewManager::ZVInterfaceScaleTableViewManager()
    : ZVPickOneTableViewManager("InterfaceScaleCell", true) {}

const std::vector<std::string>& ZVInterfaceScaleTableViewManager::titles() {
    static const std::vector<std::string> list{"AUTOMATIC", "100 %", "125 %", "150 %", "200 %"};
    return list;
}

const std::vector<double>& ZVInterfaceScaleTableViewManager::factors() {
    static const std::vector<double> list{0, 1, 1.25, 1.5, 2};
    return list;
}

std::string ZVInterfaceScaleTableViewManager::titleOf(double factor) {
    for (size_t i = 0; i < factors().size(); ++i)
        if (factors()[i] == factor) return titles()[i];
    return titles()[0];
}

double ZVInterfaceScaleTableViewManager::storedFactor() {
    const double stored = platform::UserDefaults::standardUserDefaults()->doubleForKey(PREF_INTERFACE_SCALE);
    // Exact comparison works because 1, 1.25, 1.5 and 2 have exact binary forms. A stored 1.3
    // matches none and reads as 0.
    for (double factor : factors())
        if (factor == stored) return factor;
    return 0;
}

std::shared_ptr<platform::ui::TableViewCell> ZVInterfaceScaleTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    return ZVCorvanSettingsTableCell(reuseIdentifier);
}

void ZVInterfaceScaleTableViewManager::choose(size_t row) {
    auto store = platform::UserDefaults::standardUserDefaults();
    // Automatic is kept as a missing key: row 0 removes it, while row 2 stores 1.25.
    if (factors()[row] == 0)
        store->removeObjectForKey(PREF_INTERFACE_SCALE);
    else
        store->setDouble(factors()[row], PREF_INTERFACE_SCALE);
    // Comes after the store, so observers read the new factor.
    if (auto integration = uip())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVInterfaceScaleChangedNotification);
}
