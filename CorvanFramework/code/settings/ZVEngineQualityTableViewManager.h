// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ENGINE QUALITY choice of the audio configuration page (the desktop program only; a plug-in
// has its Quality parameter): LIVE, the lighter quality made for playing, or STUDIO, the reference
// sound every export renders. Kept in the standard defaults store; the program reads it at the
// start and again when the notification says it changed, and the engine takes it over at its next
// quiet point, so the switch never clicks.

#include <memory>
#include <string>
#include <vector>

#include "EngineQuality.h"
#include "ZVSettingsTableViewManagers.h"

// Key of the standard defaults store: "engineQuality", "live" or "studio"; none: LIVE.
extern const char* const PREF_ENGINE_QUALITY;
// Posted on the screen's notification centre after a choice is stored.
extern const char* const ZVEngineQualityChangedNotification;  // "ZV:EngineQualityChanged"

class ZVEngineQualityTableViewManager : public ZVPickOneTableViewManager {
public:
    ZVEngineQualityTableViewManager();

    // The list's entries, in EngineQuality's order (Live, Studio).
    static const std::vector<std::string>& titles();
    static const std::string& titleOf(EngineQuality q);
    // The stored choice; LIVE when none or an unknown word is stored.
    static EngineQuality storedQuality();

    std::shared_ptr<Button> qualityButton() const { return qualityButton_.lock(); }
    void setQualityButton(const std::shared_ptr<Button>& button) { qualityButton_ = button; }
    std::shared_ptr<TableView> qualitiesTable() const { return qualitiesTable_.lock(); }
    void setQualitiesTable(const std::shared_ptr<TableView>& table) { connectTable(qualitiesTable_, table); }

    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;

protected:
    const std::vector<std::string>& entries() const override { return titles(); }
    std::shared_ptr<Button> button() const override { return qualityButton(); }
    std::shared_ptr<TableView> table() const override { return qualitiesTable(); }
    void choose(size_t row) override;

private:
    std::weak_ptr<Button> qualityButton_;
    std::weak_ptr<TableView> qualitiesTable_;
};
