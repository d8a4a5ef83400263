// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppState.h"

#include <vector>

#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "foundation/UserDefaults.h"

namespace corvan {

// Saves the patch and then the two preference stores, and reports the failures as one readable
// string. A failure does not stop the rest: each store is still tried, so one bad location does
// not cost the user the other data. An empty result therefore means that no attempted write
// failed, and callers can use it as the success test. A null vizer skips the patch without
// counting as a failure.
std::string saveAppState(Vizer* vizer) {
    std::vector<std::string> unsaved;
    if (vizer && !vizer->writePatchState())
        unsaved.push_back("the patch to '" + vizer->patchStateFile() + "' (the earlier one is kept)");
    // The braced list holds both store handles until the loop ends, so the reference in the loop
    // stays valid. The standard store goes first, then the one shared under the group identifier.
    for (const auto& store : {platform::UserDefaults::standardUserDefaults(),
                              platform::UserDefaults::suite(ZVCorvanViewController::kGroupIdentifier)})
        if (!store->synchronize()) unsaved.push_back("the preferences to '" + store->path() + "'");
    std::string list;
    // The separator goes before each item but the first, so two failures read "A, B" and none
    // leaves the string empty.
    for (const std::string& item : unsaved) list += (list.empty() ? "" : ", ") + item;
    return list;
}

}  // namespace corvan
