// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMainScreenPatchData.h"

#include "ZVMainViewController.h"

std::optional<std::vector<uint8_t>> ZVMainScreenPatchData::currentPatch() {
    // The shared pointer keeps the screen alive for the whole call below.
    std::shared_ptr<ZVMainViewController> screen = screen_.lock();
    return screen ? screen->currentPatchToNSData() : std::nullopt;
}

bool ZVMainScreenPatchData::readPatch(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<ZVMainViewController> screen = screen_.lock();
    // The null test comes first, so a screen that is gone answers false.
    return screen && screen->readPatchFromNSDataWithoutUndo(bytes);
}
