// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The patch as bytes through a main screen: the screen writes and reads it over its engine and
// announces a restored patch to its views. A screen that is gone has no patch to give or take.

#include <memory>

#include "ZVCorvanPluginAudioUnit.h"

class ZVMainViewController;

class ZVMainScreenPatchData : public ZVCorvanPluginAudioUnit::PatchData {
public:
    explicit ZVMainScreenPatchData(std::weak_ptr<ZVMainViewController> screen) : screen_(std::move(screen)) {}

    std::optional<std::vector<uint8_t>> currentPatch() override;
    bool readPatch(const std::vector<uint8_t>& bytes) override;

private:
    std::weak_ptr<ZVMainViewController> screen_;
};
