// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two drop-down tables of the scales page: the built-in scales and the twelve roots. Each
// manager is its table's data source and delegate; a choice makes the scale manager generate the
// chosen scale at the remembered root (or the remembered scale at the chosen root), titles the
// button, lets the panel apply and post the new mask, and fades the table out. The scale table's
// manager owns the scale manager; everything else is held weakly. Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ZVScaleManager.h"
#include "ZVSettingsTableViewManagers.h"

class ZVScalesPanel;

class ZVScalesTableViewManager : public ZVTableViewManager {
public:
    static constexpr const char* kReuseIdentifier = "ScaleCell";

    ZVScalesTableViewManager() = default;

    ZVScaleManager& scaleManager() { return scaleManager_; }
    const ZVScaleManager& scaleManager() const { return scaleManager_; }

    std::shared_ptr<TableView> scalesTable() const { return scalesTable_.lock(); }
    void setScalesTable(const std::shared_ptr<TableView>& table) { connectTable(scalesTable_, table); }
    std::shared_ptr<ZVScalesPanel> scalesPanel() const { return scalesPanel_.lock(); }
    void setScalesPanel(const std::shared_ptr<ZVScalesPanel>& panel) { scalesPanel_ = panel; }
    std::shared_ptr<Button> scaleButton() const { return scaleButton_.lock(); }
    void setScaleButton(const std::shared_ptr<Button>& button) { scaleButton_ = button; }

    // Selects the row of the scale the button names, scrolled to the middle; a title that names
    // no scale ("-") leaves the selection as it is.
    void syncTableWithButton();

    size_t numberOfRowsInSection(TableView&, size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    // Applies the choice; always answers none (the table selects nothing by itself).
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;
    // A settings cell without margins, centred, in the scale button's title font.
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;

private:
    ZVScaleManager scaleManager_;
    std::weak_ptr<TableView> scalesTable_;
    std::weak_ptr<ZVScalesPanel> scalesPanel_;
    std::weak_ptr<Button> scaleButton_;
};

class ZVRootsTableViewManager : public ZVTableViewManager {
public:
    static constexpr const char* kReuseIdentifier = "RootCell";

    ZVRootsTableViewManager();

    const std::array<std::string, 12>& roots() const { return roots_; }
    // The name of a root 0 to 11; none beyond.
    std::optional<std::string> getRootName(uint64_t index) const;

    std::shared_ptr<ZVScalesTableViewManager> scalesTableViewManager() const { return scalesManager_.lock(); }
    void setScalesTableViewManager(const std::shared_ptr<ZVScalesTableViewManager>& m) { scalesManager_ = m; }
    std::shared_ptr<TableView> rootsTable() const { return rootsTable_.lock(); }
    void setRootsTable(const std::shared_ptr<TableView>& table) { connectTable(rootsTable_, table); }
    std::shared_ptr<ZVScalesPanel> scalesPanel() const { return scalesPanel_.lock(); }
    void setScalesPanel(const std::shared_ptr<ZVScalesPanel>& panel) { scalesPanel_ = panel; }
    std::shared_ptr<Button> rootButton() const { return rootButton_.lock(); }
    void setRootButton(const std::shared_ptr<Button>& button) { rootButton_ = button; }

    void syncTableWithButton();

    size_t numberOfRowsInSection(TableView&, size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;
    // A settings cell without margins, centred, in the root button's title font.
    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;

private:
    std::array<std::string, 12> roots_;
    std::weak_ptr<ZVScalesTableViewManager> scalesManager_;
    std::weak_ptr<TableView> rootsTable_;
    std::weak_ptr<ZVScalesPanel> scalesPanel_;
    std::weak_ptr<Button> rootButton_;
};
