// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSettingsContainer.h"

#include <algorithm>
#include <cmath>

#include "ZVDevice.h"
#include "ZVSettingsViewController.h"
#include "ZVWidgetIntegrationProtocol.h"

using platform::ui::Rect;

// Keeps the settings overlay at the right size and place for the device. Each layout pass works
// out the four constants, turns them into the frame, and then stretches the embedded controller's
// view over the result. The controller, integration object and dimming view are held weakly, so
// each step copes with their absence. The container starts hidden.
ZVSettingsContainer::ZVSettingsContainer(Rect frame) : ViewNode(frame) {
    setHidden(true);
    // A soft shadow parts the overlay from the panel below it.
    setShadowColor(platform::ui::Color::black());
    setShadowOpacity(0.7);
    setShadowOffset({0, 4});
    setShadowRadius(10);
}

unsigned ZVSettingsContainer::getPreferredHeight() {
    const double height = preferredHeight();
    // Rounds to the nearest point, so 549.6 gives 550. The test comes first because a negative or
    // non-finite height has no meaning as an unsigned number.
    return std::isfinite(height) && height > 0 ? static_cast<unsigned>(std::lround(height)) : 0;
}

bool ZVSettingsContainer::isScalesPanelVisible() {
    if (isHidden()) return false;
    // The cast gives null when no controller is embedded or it is of another class, and the answer
    // is then false.
    auto controller = std::dynamic_pointer_cast<ZVSettingsViewController>(embedded_.lock());
    auto panel = controller ? controller->settingsPanel() : nullptr;
    return panel && panel->isScalesPanelVisible();
}

void ZVSettingsContainer::setEmbeddedViewController(std::shared_ptr<platform::ui::ViewController> controller) {
    embedded_ = controller;
    setNeedsLayout();
}

void ZVSettingsContainer::updateConstraints() {
    const int64_t type = ZVDevice::type();
    auto integration = wip_.lock();
    const double toolbar = integration ? integration->visibleToolbarHeight() : 0;
    if (type >= 3 && type <= 11) {
        panelLeading_.setConstant(0);
        panelWidth_.setConstant(0);
        // Without a superview the last height is kept. With one of 800 and a dimming view of 740,
        // the overlay gets 740.
        double height = superview() ? superview()->frame().height : panelHeight_.constant();
        if (auto overlay = screenOverlay_.lock()) height = std::min(height, overlay->frame().height);
        panelHeight_.setConstant(height);
        panelTop_.setConstant(0);
    } else if (type >= 12 && type <= 19) {
        panelLeading_.setConstant(0);
        panelWidth_.setConstant(0);
        // Types 18 and 19 keep the lower height even in portrait, as does a plug-in.
        const bool tall = type <= 17 && ZVDevice::portrait() && !ZVDevice::operatesAsPlugin();
        double height = tall ? kPanelHeightPortrait : kPanelHeight;
        panelTop_.setConstant(toolbar);
        if (integration) {
            // A largest height of 600 under a toolbar of 50 leaves 550, which cuts a portrait
            // overlay from 586 to 550.
            const double room = static_cast<double>(integration->maxPanelHeight()) - toolbar;
            if (type == ZVDeviceTypes::Mac && room < kMinimumRoom && superview()) {
                // A short desktop window leaves too little above the strips for the tabs and the
                // pages: the overlay then reaches down over the strips (its close key brings them back).
                height = std::min(height, std::max(0.0, superview()->frame().height - toolbar));
            } else {
                height = std::min(height, std::max(0.0, room));
            }
        }
        panelHeight_.setConstant(height);
    }
    // Types 0 to 2 keep the layout file's values.
    if (auto controller = std::dynamic_pointer_cast<ZVSettingsViewController>(embedded_.lock()))
        controller->updateViewConstraints();
}

void ZVSettingsContainer::layoutSubviews() {
    // The constants must be current before the frame is built from them.
    updateConstraints();
    const double superWidth = superview() ? superview()->frame().width : frame().width;
    auto nonNegative = [](double v) { return std::isfinite(v) ? std::max(0.0, v) : 0.0; };
    setFrame(Rect{{panelLeading_.constant(), panelTop_.constant()}, nonNegative(superWidth - panelWidth_.constant()),
                  nonNegative(panelHeight_.constant())});
    // Uses the view only if it is loaded, so a layout pass does not force it to load.
    if (auto controller = embedded_.lock())
        if (platform::ui::ViewNode* root = controller->viewIfLoaded()) root->setFrame(bounds());
}
