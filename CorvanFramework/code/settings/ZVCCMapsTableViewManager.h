// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controller-map library: named copies of the engine's MIDI controller assignments, one file
// each in the engine's controller-map folder. The manager lists the files, loads one into the
// engine, saves the current assignments under a name (and copies the file to the cloud), renames,
// deletes and shares a file, and clears every assignment. The file format is the engine's; this
// object only chooses the path.
//
// Names are confined to the folder: a typed name loses "/" and "\" (and a save name its double
// quotes), and "." or ".." count as no name. Both deletes ask first. Overwriting goes through the
// engine's writer, which replaces the file whole, so a failed save keeps the old map.
//
// The alerts are presented by `vc`; the steps that follow an alert run on the main queue after it
// is gone. Outlets and the screen are held weakly. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVSettingsTableViewManagers.h"
#include "foundation/NotificationCenter.h"
#include "ui/alert/AlertController.h"
#include "ui/controllers/ViewController.h"

// Controller-map files end in this suffix (compared case-sensitively).
inline constexpr const char* CCMAP_SUFFIX = ".crvc";

// One action a swiped row offers.
struct ZVRowAction {
    std::string title;
    platform::ui::Color background;
    std::function<void()> handler;
};

class ZVCCMapsTableViewManager : public ZVTableViewManager {
public:
    // Alert texts; "%s" stands for a map name.
    static constexpr const char* kSaveTitle = "Save the active CC map as?";
    static constexpr const char* kSaveFailedTitle = "The CC map couldn't be saved, please use another name.";
    static constexpr const char* kOverwriteTitle = "Please confirm overwrite";
    static constexpr const char* kOverwriteMessage = "Are you sure you want to overwrite the CC map '%s'?";
    static constexpr const char* kRenameTitle = "Rename the CC map to?";
    static constexpr const char* kNameTakenTitle = "CC map already exists";
    static constexpr const char* kNameTakenMessage = "The CC map '%s' already exists, please use another name.";
    static constexpr const char* kDeleteTitle = "Please confirm deletion";
    static constexpr const char* kDeleteMessage = "Are you sure you want to delete the CC map '%s'?";
    // Row actions, in the order a swipe offers them.
    static constexpr const char* kDeleteAction = "\u2716\uFE0E";
    static constexpr const char* kRenameAction = "\u270E";
    static constexpr const char* kShareAction = "\u2350";
    static constexpr const char* kCellIdentifier = "CCMapCell";

    ZVCCMapsTableViewManager();
    ~ZVCCMapsTableViewManager() override;

    // Also re-reads the folder every time the page is about to show (ZVShowCCMapsPanelNotification).
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) override;

    // ---- outlets ----
    std::shared_ptr<platform::ui::ViewController> vc() const { return vc_.lock(); }
    void setVc(const std::shared_ptr<platform::ui::ViewController>& vc) { vc_ = vc; }
    std::shared_ptr<platform::ui::ViewNode> ccMapsPanel() const { return ccMapsPanel_.lock(); }
    void setCcMapsPanel(const std::shared_ptr<platform::ui::ViewNode>& panel) { ccMapsPanel_ = panel; }
    std::shared_ptr<Button> loadButton() const { return loadButton_.lock(); }
    void setLoadButton(const std::shared_ptr<Button>& button) { loadButton_ = button; }
    std::shared_ptr<Button> deleteButton() const { return deleteButton_.lock(); }
    void setDeleteButton(const std::shared_ptr<Button>& button) { deleteButton_ = button; }
    std::shared_ptr<TableView> ccMapsTable() const { return ccMapsTable_.lock(); }
    void setCcMapsTable(const std::shared_ptr<TableView>& table) { connectTable(ccMapsTable_, table); }

    // ---- state ----
    // The listed names (file names without the suffix, as on disk).
    const std::vector<std::string>& ccMaps() const { return ccMaps_; }
    // The chosen map, "" when none.
    const std::string& currentCCMap() const { return currentCCMap_; }
    static std::string ccMapFileName(const std::string& name) { return name + CCMAP_SUFFIX; }
    // The map's file in the engine's controller-map folder; "" without an engine.
    std::string ccMapPath(const std::string& name) const;

    // A typed name made fit for a file name: trimmed, upper case, without "/" and "\" (and, for a
    // save, without double quotes); "" when nothing usable is left ("." and ".." included).
    static std::string cleanSaveName(const std::string& typed);
    static std::string cleanRenameName(const std::string& typed);

    void syncState() { reload(); }
    // Re-reads the folder, sorts, reselects the chosen map and sets the two buttons.
    void reload();
    void updateCurrentCCMap(const std::string& name);
    // Load and Delete are usable (alpha 1) only while a map is chosen and its row selected.
    void updateLoadDeleteCCMapButtons();

    // ---- button actions ----
    void loadCCMap();
    void saveCCMap();
    void deleteCCMap();
    void clearCCMap();

    // ---- table ----
    size_t numberOfRowsInSection(TableView&, size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;
    // Choosing a row chooses its map; choosing the chosen map again un-chooses it.
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;
    // Delete, rename and share, for every row of the list; none beyond it.
    std::vector<ZVRowAction> editActionsForRowAtIndexPath(TableView& table, IndexPath path);

private:
    std::string nameAt(size_t row) const { return row < ccMaps_.size() ? ccMaps_[row] : std::string(); }
    // Presents through `vc`; false when it cannot.
    bool present(const std::shared_ptr<platform::ui::AlertController>& alert);
    void presentSaveAlert(const std::string& title, const std::string& text);
    void presentRenameAlert(const std::string& oldName);
    void presentDeleteAlert(const std::string& name);
    // Writes the current assignments to the map `name` (queued on the main queue).
    void queueWrite(const std::string& name, const std::string& typed);
    void renameRow(size_t row);
    void deleteRow(size_t row);
    void shareRow(TableView& table, size_t row);
    // Runs `block` on the main queue while this manager lives.
    void later(std::function<void(ZVCCMapsTableViewManager&)> block);

    std::vector<std::string> ccMaps_;
    std::string currentCCMap_;
    std::weak_ptr<platform::ui::ViewController> vc_;
    std::weak_ptr<platform::ui::ViewNode> ccMapsPanel_;
    std::weak_ptr<Button> loadButton_, deleteButton_;
    std::weak_ptr<TableView> ccMapsTable_;
    // The observer on the screen's centre (none: 0), removed with the manager or a new screen.
    platform::NotificationCenter::Token observer_ = 0;
    // Cleared by the destructor; blocks queued on the main queue check it.
    std::shared_ptr<ZVCCMapsTableViewManager*> life_;
};
