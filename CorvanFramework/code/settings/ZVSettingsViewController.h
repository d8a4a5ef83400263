// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controller of the settings overlay: its view is the ZVSettingsPanel; it embeds the page
// controllers into the panel's pages, as the overlay's storyboard would, and hands each the main
// screen (pip, uip) before it loads. The pages come from a table of factories by tab; a tab
// without a factory keeps an empty page. The about page belongs to the panel itself.
//
// The main screen sets pip and uip before the view loads (its embedding segue). Main thread only.

#include <functional>
#include <map>
#include <memory>

#include "ZVMainScreenParts.h"
#include "ZVSettingsPanel.h"
#include "ui/controllers/ViewController.h"

class ZVPresetIntegrationProtocol;
class ZVUIIntegrationProtocol;

using ZVSettingsPageFactory = std::function<std::shared_ptr<platform::ui::ViewController>()>;
using ZVSettingsPageTable = std::map<ZVSettingsTab, ZVSettingsPageFactory>;

// The pages the program's overlay embeds, by tab.
ZVSettingsPageTable ZVSettingsPages();

class ZVSettingsViewController : public platform::ui::ViewController, public ZVIntegrationReceiver {
public:
    // The identifier of the segue that embeds a tab's page ("ZVEmbedSettingsPage0" ... by tab).
    static std::string embedSegueIdentifier(ZVSettingsTab tab);

    explicit ZVSettingsViewController(ZVSettingsPageTable pages = ZVSettingsPages());

    std::shared_ptr<ZVPresetIntegrationProtocol> pip() const { return pip_.lock(); }
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setPip(std::weak_ptr<ZVPresetIntegrationProtocol> pip) override { pip_ = std::move(pip); }
    void setUip(std::weak_ptr<ZVUIIntegrationProtocol> uip) override { uip_ = std::move(uip); }

    // The root view; none before the view loads.
    std::shared_ptr<ZVSettingsPanel> settingsPanel() const { return panel_.lock(); }
    // The embedded controller of a tab's page; none when the tab has no page.
    std::shared_ptr<platform::ui::ViewController> pageController(ZVSettingsTab tab) const;

    void loadView() override;
    void viewDidLoad() override;
    // Every embedded page gets the main screen as its integration objects.
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::SegueSender sender) override;
    // The container's constraint pass reaches the panel through here.
    void updateViewConstraints();

private:
    ZVSettingsPageTable pages_;
    std::weak_ptr<ZVPresetIntegrationProtocol> pip_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVSettingsPanel> panel_;
    std::map<ZVSettingsTab, std::weak_ptr<platform::ui::ViewController>> embedded_;
};
