#pragma once
// Connects the presets panel to the preset library: the library's banks and presets as the rows of
// the two lists, choosing a row (a bank selects it, a preset loads it), the current bank and
// preset in the top row, the delete buttons enabled as the library's guards allow, the description
// shown and stored, the buttons' presses, and taps and scrolls of the lists. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/tables/TableView.h"
#include "ui/views/TextView.h"

class ZVPresetPanel;
class ZVPresetTableViewManager;
class ZVPresetIntegrationProtocol;

class ZVPresetPanelLists : public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate,
                           public platform::ui::TextViewDelegate,
                           public std::enable_shared_from_this<ZVPresetPanelLists> {
public:
    // Makes the connection, kept alive by the panel; `pip` stores descriptions.
    static std::shared_ptr<ZVPresetPanelLists> connect(const std::shared_ptr<ZVPresetPanel>& panel,
                                                       const std::shared_ptr<ZVPresetTableViewManager>& manager,
                                                       const std::shared_ptr<ZVPresetIntegrationProtocol>& pip);
    ZVPresetPanelLists(const std::shared_ptr<ZVPresetPanel>& panel, const std::shared_ptr<ZVPresetTableViewManager>& manager,
                       const std::shared_ptr<ZVPresetIntegrationProtocol>& pip);
    ~ZVPresetPanelLists() override;

    // ---- the lists
    size_t numberOfRowsInSection(platform::ui::TableView& table, size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath path) override;
    std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                    platform::ui::IndexPath path) override;

    // ---- the description
    void textViewDidBeginEditing(platform::ui::TextView& view) override;
    void textViewDidChange(platform::ui::TextView& view) override;
    void textViewDidEndEditing(platform::ui::TextView& view) override;
    bool editingDescription() const { return editingDescription_; }

    // Both lists, the names, the description and the delete buttons in step with the library.
    void refresh();
    void refreshBanks();
    // The preset list reloads; the current preset's row is selected (scrolled to the middle with
    // `scroll`) when the shown bank is the current one.
    void refreshCurrentPresets(bool scroll);
    void updateNames();
    void updateDeleteButtons();

    // Actions the library does not offer yet (creating a bank, moving a preset into another bank);
    // none: the button or drop does nothing.
    std::function<void()> newBank;
    std::function<bool(long presetRow, long bankRow)> movePresetToBank;

private:
    void wireButtons();
    void addListGestures(const std::shared_ptr<platform::ui::TableView>& table);
    void later(std::function<void(ZVPresetPanelLists&)> work);
    std::vector<std::string> shownPresets() const;

    std::weak_ptr<ZVPresetPanel> panel_;
    std::weak_ptr<ZVPresetTableViewManager> manager_;
    std::weak_ptr<ZVPresetIntegrationProtocol> pip_;
    bool editingDescription_ = false;
    std::vector<platform::NotificationCenter::Token> observers_;
};

// What the main screen holds as its preset library while the panel is embedded: the library's
// answers, with the panel's for the preview position and the description, and the lists brought
// in step when the panel opens.
#include "ZVMainScreenParts.h"

class ZVPresetPanelLibraryLink : public ZVPresetLibraryPanel {
public:
    ZVPresetPanelLibraryLink(std::shared_ptr<ZVPresetLibraryPanel> library, const std::shared_ptr<ZVPresetPanel>& panel,
                             const std::shared_ptr<ZVPresetPanelLists>& lists);
    const std::shared_ptr<ZVPresetLibraryPanel>& library() const { return library_; }

    std::string currentBank() override { return library_->currentBank(); }
    double modularPreviewX(double previewWidth) override;
    void hideDescription() override;
    void previousPreset() override { library_->previousPreset(); }
    void nextPreset() override { library_->nextPreset(); }
    void deletePreset() override { library_->deletePreset(); }
    void deleteBank() override { library_->deleteBank(); }
    void renamePreset() override { library_->renamePreset(); }
    void renameBank() override { library_->renameBank(); }
    void savePreset() override { library_->savePreset(); }
    void newPreset() override { library_->newPreset(); }
    void syncState() override;
    void ensureBanksAreVisible() override { library_->ensureBanksAreVisible(); }
    void ensurePresetsAreVisible() override { library_->ensurePresetsAreVisible(); }

private:
    std::shared_ptr<ZVPresetLibraryPanel> library_;
    std::weak_ptr<ZVPresetPanel> panel_;
    std::weak_ptr<ZVPresetPanelLists> lists_;
};
