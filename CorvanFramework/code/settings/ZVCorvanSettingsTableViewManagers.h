// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's managers of the audio configuration page: cells in the settings lists' look, and
// the chosen buffer size and sample rate kept in the standard defaults store, where the desktop
// program's audio device reads them when it starts.

#include <memory>
#include <string>

#include "ZVSettingsTableViewManagers.h"
#include "ZVSoundSystemsTableViewManager.h"

// Keys of the standard defaults store.
extern const char* const PREF_PREFERRED_BUFFER_SIZE;  // "preferredBufferSize": frames
extern const char* const PREF_PREFERRED_SAMPLE_RATE;  // "preferredSampleRate": hertz

// The cell of the four lists: white text, condensed bold at 17 points, clear background.
std::shared_ptr<platform::ui::TableViewCell> ZVCorvanSettingsTableCell(const std::string& reuseIdentifier);

class ZVCorvanAudioDevicesTableViewManager : public ZVAudioDevicesTableViewManager {
public:
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
};

class ZVCorvanBufferSizesTableViewManager : public ZVBufferSizesTableViewManager {
public:
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
    void setBufferSize(int frames) override;
};

class ZVCorvanSampleRatesTableViewManager : public ZVSampleRatesTableViewManager {
public:
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
    void setSampleRate(int hertz) override;
};

class ZVCorvanSoundSystemsTableViewManager : public ZVSoundSystemsTableViewManager {
public:
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
};
