// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSettingsViewController.h"

#include "ZVConfigurationViewController.h"
#include "ZVManualViewController.h"
#include "ZVMidiViewController.h"
#include "ZVScalesViewController.h"
#include "ZVShareViewController.h"
#include "ZVUIIntegrationProtocol.h"

// Builds the settings overlay by joining page controllers to the panel's pages. A table maps tabs
// to factories; loading the view registers one embedding segue for each usable entry, named after
// its tab. When such a segue is prepared, the same name leads back to the tab, the page controller
// is remembered weakly and receives the integration objects. These must therefore be set before
// the view loads, because later changes are not passed on here.
ZVSettingsPageTable ZVSettingsPages() {
    ZVSettingsPageTable pages;
    pages[ZVSettingsTab::configuration] = [] { return std::make_shared<ZVConfigurationViewController>(); };
    pages[ZVSettingsTab::midi] = [] { return std::make_shared<ZVMidiViewController>(); };
    pages[ZVSettingsTab::scales] = [] { return std::make_shared<ZVScalesViewController>(); };
    pages[ZVSettingsTab::manual] = [] { return std::make_shared<ZVManualViewController>(); };
    pages[ZVSettingsTab::share] = [] { return std::make_shared<ZVShareViewController>(); };
    return pages;
}

// Registration and preparation both build the name here, so they must agree; scales, value 3,
// gives "ZVEmbedSettingsPage3".
std::string ZVSettingsViewController::embedSegueIdentifier(ZVSettingsTab tab) {
    return "ZVEmbedSettingsPage" + std::to_string(static_cast<int>(tab));
}

ZVSettingsViewController::ZVSettingsViewController(ZVSettingsPageTable pages) : pages_(std::move(pages)) {}

// Gives null both for a tab that was never embedded and for a controller that has since been
// destroyed.
std::shared_ptr<platform::ui::ViewController> ZVSettingsViewController::pageController(ZVSettingsTab tab) const {
    auto it = embedded_.find(tab);
    return it == embedded_.end() ? nullptr : it->second.lock();
}

void ZVSettingsViewController::loadView() {
    auto panel = std::make_shared<ZVSettingsPanel>();
    panel_ = panel;
    for (const auto& [tab, factory] : pages_) {
        // The about page is the panel's own.
        if (!factory || tab == ZVSettingsTab::about) continue;
        // The container comes from the panel, so the panel has to exist before the segues are
        // registered.
        registerSegue(embedSegueIdentifier(tab), platform::ui::SegueKind::embed, factory, panel->pageContainer(tab));
    }
    setView(panel);
}

void ZVSettingsViewController::viewDidLoad() {
    if (auto panel = settingsPanel()) panel->setUip(uip_.lock());
}

void ZVSettingsViewController::prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::SegueSender) {
    const std::shared_ptr<platform::ui::ViewController>& destination = segue.destination();
    if (!destination) return;
    for (ZVSettingsTab tab : kZVSettingsTabs)
        if (segue.identifier() == embedSegueIdentifier(tab)) embedded_[tab] = destination;
    // The receiver test comes first because only that interface also takes pip; the concrete types
    // below get uip alone.
    if (auto receiver = std::dynamic_pointer_cast<ZVIntegrationReceiver>(destination)) {
        receiver->setPip(pip_);
        receiver->setUip(uip_);
    } else if (auto configuration = std::dynamic_pointer_cast<ZVConfigurationViewController>(destination)) {
        configuration->setUip(uip_.lock());
    } else if (auto manual = std::dynamic_pointer_cast<ZVManualViewController>(destination)) {
        manual->setUip(uip_.lock());
    } else if (auto scales = std::dynamic_pointer_cast<ZVScalesViewController>(destination)) {
        scales->setUip(uip_.lock());
    } else if (auto midi = std::dynamic_pointer_cast<ZVMidiViewController>(destination)) {
        midi->setUip(uip_.lock());
    }
}

void ZVSettingsViewController::updateViewConstraints() {
    if (auto panel = settingsPanel()) panel->updateConstraints();
}
