// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Connects the presets panel to the preset library, as the panel's interface description would:
// the library becomes the data source and delegate of both lists and of the description view and
// the target of the panel's buttons; the panel keeps its own taps and scrolls of the lists and its
// drag to rearrange, which asks the library to move a preset or refresh its list. Main thread only.

#include <memory>

#include "ZVMainScreenParts.h"

class ZVPresetPanel;
class ZVPresetTableViewManager;
class ZVPresetIntegrationProtocol;

// Hands the panel's views to the library and shows the library's current state in them; `pip`
// gives the engine's current description and the notification centre of the close button.
void connectPresetPanel(const std::shared_ptr<ZVPresetPanel>& panel, const std::shared_ptr<ZVPresetTableViewManager>& manager,
                        const std::shared_ptr<ZVPresetIntegrationProtocol>& pip);

// What the main screen holds as its preset library while the panel is embedded: the library's
// answers, with the panel's for the preview position and the description.
class ZVPresetPanelLibraryLink : public ZVPresetLibraryPanel {
public:
    ZVPresetPanelLibraryLink(std::shared_ptr<ZVPresetLibraryPanel> library, const std::shared_ptr<ZVPresetPanel>& panel);
    const std::shared_ptr<ZVPresetLibraryPanel>& library() const { return library_; }

    std::string currentBank() override { return library_->currentBank(); }
    double modularPreviewX(double previewWidth) override;
    void hideDescription() override;
    void focusSearch() override;
    void previousPreset() override { library_->previousPreset(); }
    void nextPreset() override { library_->nextPreset(); }
    void deletePreset() override { library_->deletePreset(); }
    void deleteBank() override { library_->deleteBank(); }
    void renamePreset() override { library_->renamePreset(); }
    void renameBank() override { library_->renameBank(); }
    void savePreset() override { library_->savePreset(); }
    void newPreset() override { library_->newPreset(); }
    void syncState() override { library_->syncState(); }
    void ensureBanksAreVisible() override { library_->ensureBanksAreVisible(); }
    void ensurePresetsAreVisible() override { library_->ensurePresetsAreVisible(); }

private:
    std::shared_ptr<ZVPresetLibraryPanel> library_;
    std::weak_ptr<ZVPresetPanel> panel_;
};
