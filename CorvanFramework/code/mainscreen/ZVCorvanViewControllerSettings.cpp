// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's settings overlay: the container over the screen and the settings controller
// embedded in it.

#include "ZVCorvanViewController.h"
#include "ZVScreenOverlay.h"
#include "ZVSettingsContainer.h"
#include "ZVSettingsViewController.h"

void ZVCorvanViewController::embedSettingsOverlay() {
    // An overlay attached by the embedding code is its own arrangement.
    if (parts_.settingsOverlay || parts_.settingsContainer) return;
    std::shared_ptr<ZVCorvanViewController> screen = self();
    auto container = std::make_shared<ZVSettingsContainer>();
    container->setWip(screen);
    container->setScreenOverlay(std::static_pointer_cast<platform::ui::ViewNode>(parts_.screenOverlay));
    view()->addSubview(container);
    parts_.settingsContainer = container;
    parts_.settingsOverlay = container;

    // What the storyboard's embedding segue does: the preparation hands over the screen and tells
    // the container, then the controller's view goes into it.
    auto settings = std::make_shared<ZVSettingsViewController>();
    platform::ui::StoryboardSegue segue(kEmbedSettingsSegue, this, settings);
    prepareForSegue(segue, nullptr);
    addChildViewController(settings);
    container->addSubview(settings->view());
    settings->didMoveToParentViewController(this);
    container->setNeedsLayout();
}
