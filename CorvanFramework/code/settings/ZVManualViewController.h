// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manual page of the settings overlay: two columns of entries, under "TUTORIALS" the quick start
// and the tutorial presets, under "MANUALS" the user manual, the audio bridge manual and the manual
// on writing tutorial presets. Each entry only posts its notification on the screen's notification
// centre; the main screen shows the quick start, loads the first tutorial preset or opens the manual.
// The columns are placed per device type and orientation. Main thread only.

#include <memory>

#include "ZVSettingsControls.h"
#include "ui/controllers/ViewController.h"

class ZVUIIntegrationProtocol;
class ZVManualViewController;

class ZVManualPanel : public platform::ui::ViewNode {
public:
    ZVManualPanel();

    std::shared_ptr<ZVManualViewController> manualViewController() const { return controller_.lock(); }
    void setManualViewController(const std::shared_ptr<ZVManualViewController>& controller) { controller_ = controller; }

    // The entries' actions.
    void showQuickstart();
    void openTutorialPresets();
    void showUserManual();
    void showAudioBridgeManual();
    void showWritingTutorialPresetsManual();

    // Places the two columns for the device type and orientation (types 0 to 2 keep their values).
    void updateConstraints();
    void layoutSubviews() override;

    // The column constants in effect.
    struct Columns {
        double tutorialsLabelTop = 31, manualsLabelTop = 31;
        double tutorialsLabelLeading = 16, manualsLabelLeading = 336, tutorialsLabelWidth = 288;
        bool separatorHidden = false;
    };
    const Columns& columns() const { return columns_; }
    // The separator's gap to each column and its width.
    static constexpr double kColumnSeparatorLeading = 16;
    static constexpr double kColumnSeparatorWidth = 1;

    ZVSettingsButton* quickstartButton() const { return quickstart_.get(); }
    ZVSettingsButton* tutorialsButton() const { return tutorials_.get(); }
    ZVSettingsButton* userManualButton() const { return userManual_.get(); }
    ZVSettingsButton* usingAudioBridgeButton() const { return audioBridge_.get(); }
    ZVSettingsButton* writingTutorialPresetsButton() const { return writingTutorials_.get(); }
    platform::ui::ViewNode* columnSeparator() const { return separator_.get(); }

private:
    void post(const char* name);

    std::weak_ptr<ZVManualViewController> controller_;
    std::shared_ptr<ZVSettingsLabel> tutorialsLabel_, manualsLabel_;
    std::shared_ptr<ZVSettingsButton> quickstart_, tutorials_, userManual_, audioBridge_, writingTutorials_;
    std::shared_ptr<platform::ui::ViewNode> separator_;
    Columns columns_;
};

class ZVManualViewController : public platform::ui::ViewController {
public:
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    std::shared_ptr<ZVManualPanel> manualPanel() const { return manualPanel_.lock(); }

    void loadView() override;
    void viewWillLayoutSubviews() override;

private:
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVManualPanel> manualPanel_;
};
