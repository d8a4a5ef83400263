// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preset file operations the preset library asks of its screen (held weakly). The shell's
// main view controller answers the file operations; the product supplies new, random and the
// current bank. File names are relative to the engine's presets folder: "bank/name" plus the
// patch suffix.

#include <string>

#include "ZVUIIntegrationProtocol.h"

class ZVPresetIntegrationProtocol : public virtual ZVUIIntegrationProtocol {
public:
    ~ZVPresetIntegrationProtocol() override = default;

    // A blank patch with an undo step.
    virtual void newPreset() = 0;
    // A random patch.
    virtual void randomPreset() = 0;
    // "bank/name" plus the patch suffix.
    virtual std::string presetFileName(const std::string& presetName, const std::string& bank) = 0;
    // Loads without an undo step.
    virtual void loadPreset(const std::string& presetName, const std::string& bank) = 0;
    // Loads with the undo step "load preset"; the names become the current ones (empty ones come
    // from the file).
    virtual void loadPreset(const std::string& fileName, const std::string& bank, const std::string& presetName) = 0;
    virtual bool savePreset(const std::string& fileName, const std::string& bank, const std::string& presetName) = 0;
    virtual void writeDescription(const std::string& fileName, const std::string& text) = 0;
    // Schedules one saved-state pass.
    virtual void savedStateRestored() = 0;
    virtual std::string currentBank() = 0;
};
