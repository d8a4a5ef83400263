// SPDX-License-Identifier: GPL-3.0-or-later
// Tutorial descriptions as a preset carries them (percent-encoded UTF-8): the check the preset
// list makes and the parse the steps panel makes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"

#include "ZVTutorialDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    const std::string stored(reinterpret_cast<const char*>(data), size);
    const bool isTutorial = ZVTutorialIsTutorialDescription(stored);
    const auto parsed = ZVTutorialParseDescription(stored);
    // The panel opens exactly the descriptions the list marks.
    if (isTutorial != parsed.has_value()) std::abort();
    return 0;
}
