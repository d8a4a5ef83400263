// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's managers of the MIDI settings page's three lists: the shell's channel, pitch-bend
// range and port managers with the product's cells. The range manager also fixes the offered
// ranges.

#include <memory>
#include <string>

#include "ZVSettingsTableViewManagers.h"

// Centred text in the input channel button's font, no margins.
class ZVCorvanMidiChannelsTableViewManager : public ZVMidiChannelsTableViewManager {
public:
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
};

// "OFF" (a range of 0), then ranges in semitones; centred text in the range button's font.
class ZVCorvanPBRangesTableViewManager : public ZVPBRangesTableViewManager {
public:
    ZVCorvanPBRangesTableViewManager();
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
};

// The port names in condensed bold at 17 points.
class ZVCorvanMidiPortsTableViewManager : public ZVMidiPortsTableViewManager {
public:
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
};
