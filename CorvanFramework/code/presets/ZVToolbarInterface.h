// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The top toolbar's interface description: the toolbar with its subviews (names, keys, brackets,
// tempo area, the tooltip panel as the tooltip area), its layout constraints and its outlets, woken as a loaded interface
// would be. The keys' actions are the main screen's handlers, handed in as callbacks.

#include <functional>
#include <memory>
#include <string>

#include "ZVToolbar.h"

struct ZVToolbarActions {
    std::function<void()> previousPreset, nextPreset, undo, redo, toggleSettings, togglePresets;
};

// The toolbar as the interface describes it; the tempo header reads "BPM".
std::shared_ptr<ZVToolbar> ZVLoadToolbarInterface(const ZVToolbarActions& actions);

// What the toolbar's labels show: the name in upper case (the root bank by its display name).
std::string ZVToolbarBankText(const std::string& bank);
std::string ZVToolbarPresetText(const std::string& preset);
// Writes a bank and a preset name into the toolbar's labels, as above.
void ZVToolbarShowNames(ZVToolbar& toolbar, const std::string& bank, const std::string& preset);
// The tempo as the tempo area shows it ("%06.2f").
std::string ZVToolbarTempoText(double bpm);
