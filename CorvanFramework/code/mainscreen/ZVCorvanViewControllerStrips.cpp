// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's two controller strips, embedded as child view controllers.

#include "ZVControllersViewController.h"
#include "ZVCorvanViewController.h"
#include "ui/views/ViewNode.h"

void ZVCorvanViewController::embedControllerStrips() {
    // Strips or containers attached by the embedding code are its own arrangement.
    if (parts_.controllersTop || parts_.controllersBottom || parts_.controllerContainerTop ||
        parts_.controllerContainerBottom)
        return;
    std::shared_ptr<ZVCorvanViewController> screen = self();
    auto embed = [&](std::shared_ptr<platform::ui::ViewNode>& container, std::shared_ptr<platform::ui::ViewNode>& stripView) {
        auto strip = std::make_shared<ZVControllersViewController>();
        // What the segue preparation gives a strip before it loads.
        strip->setUip(screen);
        strip->setWip(screen);
        container = std::make_shared<platform::ui::ViewNode>();
        view()->addSubview(container);
        addChildViewController(strip);
        // The top strip gets its arpeggiator toolbar before it loads.
        if (&container == &parts_.controllerContainerTop) makeArpeggiatorToolbarPanel(strip);
        stripView = strip->view();
        container->addSubview(stripView);
        strip->didMoveToParentViewController(this);
        return strip;
    };
    parts_.controllersTop = embed(parts_.controllerContainerTop, parts_.controllersTopView);
    parts_.controllersBottom = embed(parts_.controllerContainerBottom, parts_.controllersBottomView);
}
