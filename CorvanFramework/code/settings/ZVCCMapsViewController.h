// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controller-map page of the MIDI tab: the list of saved maps and the load, save, delete,
// clear and back buttons. The page owns the list's manager (ZVCCMapsTableViewManager), which does
// the work and presents its alerts through the page. Main thread only.

#include <memory>

#include "ZVCCMapsTableViewManager.h"
#include "ui/controllers/ViewController.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

class ZVUIIntegrationProtocol;
class ZVCCMapsViewController;

// The page's view: the list in the first column, the buttons in the second (below the list on a
// phone held upright).
class ZVCCMapsPanel : public platform::ui::ViewNode {
public:
    // What the layout table sets (points); the values here are the desktop arrangement's.
    struct Constraints {
        double ccMapsLabelTop = 31;
        double ccMapsTableLeading = 16;
        double ccMapsTableWidth = 288;
        double clearButtonTop = 85;
        double clearButtonLeading = 336;
        double columnSeparatorLeading = 16;
        double columnSeparatorWidth = 1;
    };

    // Applies the layout table for the device type and orientation, then asks for a layout pass.
    void updateConstraints();
    const Constraints& constraints() const { return constraints_; }
    void layoutSubviews() override;

    std::shared_ptr<platform::ui::LabelView> ccMapsLabel;
    std::shared_ptr<platform::ui::TableView> ccMapsTable;
    std::shared_ptr<platform::ui::ViewNode> columnSeparator;
    std::shared_ptr<platform::ui::Button> clearButton, loadButton, saveButton, deleteButton, backButton;

private:
    Constraints constraints_;
    bool twoColumns_ = true;
};

// Builds the page's views and connects them to the page's manager and actions.
std::shared_ptr<platform::ui::ViewNode> ZVBuildCCMapsViews(ZVCCMapsViewController& page);

class ZVCCMapsViewController : public platform::ui::ViewController {
public:
    ZVCCMapsViewController();

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    std::shared_ptr<ZVCCMapsPanel> ccMapsPanel() const { return ccMapsPanel_.lock(); }
    void setCcMapsPanel(const std::shared_ptr<ZVCCMapsPanel>& panel) { ccMapsPanel_ = panel; }
    const std::shared_ptr<ZVCCMapsTableViewManager>& ccMapsTableViewManager() const { return manager_; }

    // Hands the screen to the manager.
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // The back action: posts "ZV:ShowMIDIPanel"; the container then fades this page out.
    void hideCCMaps();

private:
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVCCMapsPanel> ccMapsPanel_;
    std::shared_ptr<ZVCCMapsTableViewManager> manager_;
};
