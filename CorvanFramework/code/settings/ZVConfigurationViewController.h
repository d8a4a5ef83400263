// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio configuration page of the settings overlay: the sound system above the audio device
// list, and the buffer size and sample rate (and, in the desktop program, the interface scale and
// the engine quality); the sound system, buffer size, sample rate, interface scale and engine
// quality each a button whose list drops down under it. The page builds its own view tree (a panel with the
// titles, buttons, lists and the sound system's note) and connects its four managers to it. A
// device with no sound system to choose (the plug-in's) shows the page without it.
//
// The settings overlay sets `uip` before the page loads; the page hands it to its managers once
// its view has loaded. Everything is held weakly except the managers, which the page owns (they
// are the lists' data sources and delegates). Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVCorvanSettingsTableViewManagers.h"
#include "ZVEngineQualityTableViewManager.h"
#include "ZVInterfaceScaleTableViewManager.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

class ZVUIIntegrationProtocol;

class ZVConfigurationViewController : public platform::ui::ViewController {
public:
    // The titles the buttons show while nothing is stored: what the desktop program's audio device
    // uses without a stored value.
    static constexpr int kDefaultBufferSize = 256;
    static constexpr int kDefaultSampleRate = 48000;
    // The height of a row in the lists, in points.
    static constexpr double kRowHeight = 36;

    ZVConfigurationViewController();
    ~ZVConfigurationViewController() override;

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    std::shared_ptr<platform::ui::ViewNode> configurationPanel() const { return configurationPanel_.lock(); }
    const std::shared_ptr<ZVCorvanAudioDevicesTableViewManager>& audioDevicesTableViewManager() const {
        return audioDevices_;
    }
    const std::shared_ptr<ZVCorvanBufferSizesTableViewManager>& bufferSizesTableViewManager() const {
        return bufferSizes_;
    }
    const std::shared_ptr<ZVCorvanSampleRatesTableViewManager>& sampleRatesTableViewManager() const {
        return sampleRates_;
    }
    const std::shared_ptr<ZVCorvanSoundSystemsTableViewManager>& soundSystemsTableViewManager() const {
        return soundSystems_;
    }
    const std::shared_ptr<ZVInterfaceScaleTableViewManager>& interfaceScaleTableViewManager() const {
        return interfaceScales_;
    }
    const std::shared_ptr<ZVEngineQualityTableViewManager>& engineQualityTableViewManager() const { return qualities_; }

    // Opens the list under its button (hiding the others), or closes it when it is open: the
    // buttons' action.
    void toggleList(platform::ui::TableView& table);

    void loadView() override;
    void viewDidLoad() override;
    // The sound system is read again each time the page shows (a server may have gone meanwhile).
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<platform::ui::ViewNode> configurationPanel_;
    std::shared_ptr<ZVCorvanAudioDevicesTableViewManager> audioDevices_;
    std::shared_ptr<ZVCorvanBufferSizesTableViewManager> bufferSizes_;
    std::shared_ptr<ZVCorvanSampleRatesTableViewManager> sampleRates_;
    std::shared_ptr<ZVCorvanSoundSystemsTableViewManager> soundSystems_;
    std::shared_ptr<ZVInterfaceScaleTableViewManager> interfaceScales_;
    std::shared_ptr<ZVEngineQualityTableViewManager> qualities_;
    // The sound system read again when the program says the sound changed (a fallback at start).
    std::optional<uint64_t> refreshToken_;
};
