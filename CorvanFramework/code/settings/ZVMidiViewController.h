// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI tab of the settings overlay: a container of two pages, the MIDI settings page and the
// controller-map page laid over it, faded in and out. Choosing the tab (or the map page's back
// action) posts "ZV:ShowMIDIPanel", which always brings the settings page back.
//
// The overlay sets `uip` before the container loads; the container hands it to both pages as it
// embeds them, and the settings page hands it on to its panel and its list managers. Main thread
// only.

#include <memory>

#include "ZVCCMapsViewController.h"
#include "ZVMidiSettingsPanel.h"
#include "ZVMidiSettingsTableViewManagers.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"

class ZVUIIntegrationProtocol;
class ZVMidiSettingsViewController;

// Builds the MIDI settings page's views: the panel with its titles, buttons, toggles and lists,
// connected to the page's managers and actions.
std::shared_ptr<platform::ui::ViewNode> ZVBuildMidiSettingsViews(ZVMidiSettingsViewController& page);

class ZVMidiSettingsViewController : public platform::ui::ViewController {
public:
    ZVMidiSettingsViewController();

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }

    std::shared_ptr<ZVMidiSettingsPanel> midiSettingsPanel() const { return midiSettingsPanel_.lock(); }
    void setMidiSettingsPanel(const std::shared_ptr<ZVMidiSettingsPanel>& panel) { midiSettingsPanel_ = panel; }
    const std::shared_ptr<ZVCorvanMidiPortsTableViewManager>& midiPortsTableViewManager() const { return ports_; }
    const std::shared_ptr<ZVCorvanMidiChannelsTableViewManager>& midiChannelsTableViewManager() const {
        return channels_;
    }
    const std::shared_ptr<ZVCorvanPBRangesTableViewManager>& pbRangesTableViewManager() const { return ranges_; }

    // Hands the screen to the panel and the three managers, in that order.
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    // The map page's button: the container shows or hides it.
    void showCCMaps();
    void hideCCMaps();

private:
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVMidiSettingsPanel> midiSettingsPanel_;
    std::shared_ptr<ZVCorvanMidiPortsTableViewManager> ports_;
    std::shared_ptr<ZVCorvanMidiChannelsTableViewManager> channels_;
    std::shared_ptr<ZVCorvanPBRangesTableViewManager> ranges_;
};

class ZVMidiViewController : public platform::ui::ViewController {
public:
    // The embed segues of the two pages.
    static constexpr const char* kSettingsSegue = "midiSettings";
    static constexpr const char* kCCMapsSegue = "midiCCMaps";

    ZVMidiViewController();
    ~ZVMidiViewController() override;

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }

    // The containers of the two pages (the map page's lies over the other and is hidden at first).
    std::shared_ptr<platform::ui::ViewNode> midiSettings() const { return midiSettings_.lock(); }
    std::shared_ptr<platform::ui::ViewNode> midiCCMaps() const { return midiCCMaps_.lock(); }
    // The embedded pages, once the view has loaded.
    std::shared_ptr<ZVMidiSettingsViewController> settingsPage() const;
    std::shared_ptr<ZVCCMapsViewController> ccMapsPage() const;

    void loadView() override;
    // Shows the settings page again on "ZV:ShowMIDIPanel".
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::SegueSender sender) override;

    // Posts "ZV:ShowCCMapsPanel", then fades the map page in over 0.1 s.
    void showCCMaps();
    // Fades the map page out over 0.1 s and hides it.
    void hideCCMaps();

private:
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<platform::ui::ViewNode> midiSettings_, midiCCMaps_;
    platform::NotificationCenter::Token observer_ = 0;
    // Cleared by the destructor; observers check it.
    std::shared_ptr<ZVMidiViewController*> life_;
};
