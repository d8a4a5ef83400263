// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The share tab of the settings overlay: its view holds the share panel (audio options, sharing
// the current files, the video button and the cloud browsers). The overlay hands it the main
// screen (pip, uip) before it loads; on load it hands the screen to the panel, and before each
// layout of its view it runs the panel's constraint pass. Main thread only.

#include <memory>

#include "ZVMainScreenParts.h"
#include "ZVSharePanel.h"
#include "ui/controllers/ViewController.h"

class ZVPresetIntegrationProtocol;
class ZVUIIntegrationProtocol;

class ZVShareViewController : public platform::ui::ViewController, public ZVIntegrationReceiver {
public:
    ZVShareViewController();

    std::shared_ptr<ZVPresetIntegrationProtocol> pip() const { return pip_.lock(); }
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setPip(std::weak_ptr<ZVPresetIntegrationProtocol> pip) override { pip_ = std::move(pip); }
    void setUip(std::weak_ptr<ZVUIIntegrationProtocol> uip) override { uip_ = std::move(uip); }

    std::shared_ptr<ZVSharePanel> sharePanel() const { return sharePanel_.lock(); }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    std::weak_ptr<ZVPresetIntegrationProtocol> pip_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVSharePanel> sharePanel_;
};
