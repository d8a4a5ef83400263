// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The view of the main screen that holds the settings overlay: it sizes and places itself for the
// device type (its four constraints) and holds the embedded settings controller, whose view fills
// it. The main screen shows and hides it and reads its preferred height.
//
// Relations of the constraints: x = panelLeading, y = panelTop, width = the superview's width less
// panelWidth, height = panelHeight. Main thread only.

#include <memory>

#include "ZVMainScreenParts.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ViewNode.h"

class ZVSettingsViewController;
class ZVWidgetIntegrationProtocol;

class ZVSettingsContainer : public platform::ui::ViewNode, public ZVSettingsOverlay {
public:
    // The heights of the overlay on tablets and the desktop (landscape or plug-in; portrait).
    static constexpr double kPanelHeight = 550, kPanelHeightPortrait = 586;
    // The least height the desktop's tabs (six rows under their top margin) and pages need.
    static constexpr double kMinimumRoom = 340;

    explicit ZVSettingsContainer(platform::ui::Rect frame = {});

    // ZVOverlayPanel: the height constant, in whole points.
    unsigned getPreferredHeight() override;
    double preferredHeight() const { return panelHeight_.constant(); }
    // NO while the container is hidden; else whether the overlay shows its scales page.
    bool isScalesPanelVisible() override;
    void setEmbeddedViewController(std::shared_ptr<platform::ui::ViewController> controller) override;
    std::shared_ptr<platform::ui::ViewController> embeddedViewController() const { return embedded_.lock(); }

    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) { wip_ = std::move(wip); }
    // The dimming view shown behind the overlay (its height bounds the overlay on phones).
    std::shared_ptr<platform::ui::ViewNode> screenOverlay() const { return screenOverlay_.lock(); }
    void setScreenOverlay(std::weak_ptr<platform::ui::ViewNode> overlay) { screenOverlay_ = std::move(overlay); }

    const platform::ui::LayoutConstraint& panelLeading() const { return panelLeading_; }
    const platform::ui::LayoutConstraint& panelTop() const { return panelTop_; }
    const platform::ui::LayoutConstraint& panelWidth() const { return panelWidth_; }
    const platform::ui::LayoutConstraint& panelHeight() const { return panelHeight_; }

    // Sizes the overlay for the device type, then lets the embedded controller update its view's
    // constraints. Heights are worked out in floating point: a largest panel height below the
    // toolbar's height leaves no room (0), it never wraps round.
    void updateConstraints();
    // Constraints, then the frame by them, then the embedded view over the whole container.
    void layoutSubviews() override;

private:
    std::weak_ptr<platform::ui::ViewController> embedded_;
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::weak_ptr<platform::ui::ViewNode> screenOverlay_;
    platform::ui::LayoutConstraint panelLeading_{0}, panelTop_{0}, panelWidth_{0}, panelHeight_{kPanelHeight};
};
