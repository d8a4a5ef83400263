// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The INTERFACE SCALE choice of the audio configuration page (the desktop program only): AUTOMATIC
// or a factor, kept in the standard defaults store. The program reads it at the start and again
// when the notification says it changed, and draws at once at the new scale.

#include <memory>
#include <string>
#include <vector>

#include "ZVSettingsTableViewManagers.h"

// Key of the standard defaults store: "interfaceScale", pixels per point; none or 0: AUTOMATIC.
extern const char* const PREF_INTERFACE_SCALE;
// Posted on the screen's notification centre after a choice is stored.
extern const char* const ZVInterfaceScaleChangedNotification;  // "ZV:InterfaceScaleChanged"

class ZVInterfaceScaleTableViewManager : public ZVPickOneTableViewManager {
public:
    ZVInterfaceScaleTableViewManager();

    // The list's entries and the factor of each (0: AUTOMATIC).
    static const std::vector<std::string>& titles();
    static const std::vector<double>& factors();
    // The title of a stored factor: AUTOMATIC for 0 or one the list does not hold.
    static std::string titleOf(double factor);
    // The stored factor when it is one the list offers, else 0 (AUTOMATIC).
    static double storedFactor();

    std::shared_ptr<Button> scaleButton() const { return scaleButton_.lock(); }
    void setScaleButton(const std::shared_ptr<Button>& button) { scaleButton_ = button; }
    std::shared_ptr<TableView> scalesTable() const { return scalesTable_.lock(); }
    void setScalesTable(const std::shared_ptr<TableView>& table) { connectTable(scalesTable_, table); }

    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;

protected:
    const std::vector<std::string>& entries() const override { return titles(); }
    std::shared_ptr<Button> button() const override { return scaleButton(); }
    std::shared_ptr<TableView> table() const override { return scalesTable(); }
    void choose(size_t row) override;

private:
    std::weak_ptr<Button> scaleButton_;
    std::weak_ptr<TableView> scalesTable_;
};
