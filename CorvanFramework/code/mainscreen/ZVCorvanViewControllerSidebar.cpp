// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar beside the modular panel (its buttons call this screen's handlers, its navigator
// moves the panel) and the battery indicator in the toolbar, embedded as the screen's interface
// would.

#include <algorithm>
#include <iterator>
#include <utility>

#include "ZVBattery.h"
#include "ZVCorvanViewController.h"
#include "ZVMetalView.h"
#include "ZVNavigation.h"
#include "ZVSidebar.h"
#include "ui/views/ViewNode.h"

void ZVCorvanViewController::embedSidebar() {
    std::shared_ptr<ZVCorvanViewController> screen = self();
    std::weak_ptr<ZVCorvanViewController> weak = screen;
    platform::ui::ViewNode& root = *view();

    // A sidebar attached by the embedding code is its own arrangement.
    if (!parts_.sidebar) {
        auto sidebar = std::make_shared<ZVSidebar>();
        sidebar->setWip(screen);
        sidebar->setControllerContainers(parts_.controllerContainerTop, parts_.controllerContainerBottom);
        auto navigation = std::make_shared<ZVNavigation>();
        navigation->setWip(screen);
        navigation->setMetalView(std::static_pointer_cast<ZVMetalViewNavigationProtocol>(metalView()));
        sidebar->setNavigation(navigation);
        navigation->awakeFromNib();
        for (size_t i = 0; i < ZVSidebar::kButtonCount; ++i) {
            const auto& button = sidebar->button(static_cast<ZVSidebar::Button>(i));
            button->awakeFromNib();
            for (const auto& caption : button->subviews())
                if (auto* label = dynamic_cast<ZVSidebarButtonLabel*>(caption.get())) label->awakeFromNib();
        }
        sidebar->awakeFromNib();

        using Handler = void (ZVCorvanViewController::*)();
        const std::pair<ZVSidebar::Button, Handler> actions[] = {
            {ZVSidebar::settings, &ZVCorvanViewController::toggleSettings},
            {ZVSidebar::keys, &ZVCorvanViewController::toggleK93Keyboard},
            {ZVSidebar::plexa, &ZVCorvanViewController::togglePlexaKeyboard},
            {ZVSidebar::arp, &ZVCorvanViewController::toggleArpeggiator},
            {ZVSidebar::ribbon, &ZVCorvanViewController::toggleRibbon},
            {ZVSidebar::presets, &ZVCorvanViewController::togglePresets},
            {ZVSidebar::previous, &ZVCorvanViewController::previousPresetPressed},
            {ZVSidebar::undo, &ZVCorvanViewController::undoPressed},
        };
        for (const auto& [which, handler] : actions)
            sidebar->button(which)->addTarget(platform::ui::ControlEvent::touchUpInside,
                                              [weak, handler = handler](platform::ui::Control&) {
                                                  if (auto s = weak.lock()) ((*s).*handler)();
                                              });

        // Under the toolbar and the overlays put above it, over the panel.
        const auto& below = root.subviews();
        auto at = std::find(below.begin(), below.end(), parts_.toolbarView);
        if (at == below.end()) {
            root.addSubview(sidebar);
        } else if (at == below.begin()) {
            root.addSubview(sidebar);
            root.sendSubviewToBack(sidebar.get());
        } else {
            root.insertSubviewAbove(sidebar, std::prev(at)->get());
        }
        sidebar->setHidden(simplifiedOperation_);
        parts_.sidebar = sidebar;
        sidebar_ = sidebar;
        // The undo key starts as the history is (empty on a fresh start).
        updateUndoRedoUI();
        layoutSidebar();
    }

    if (!parts_.battery) {
        auto battery = std::make_shared<ZVBattery>();
        platform::ui::ViewNode& host = parts_.toolbarView ? *parts_.toolbarView : root;
        host.addSubview(battery);
        battery->awakeFromNib();
        battery->setNeedsLayout();
        battery->layoutIfNeeded();
        parts_.battery = battery;
    }
}

void ZVCorvanViewController::layoutSidebar() {
    if (!parts_.sidebar) return;
    // Its width is read by the panel's frame straight after, so the pass runs now.
    parts_.sidebar->setNeedsLayout();
    parts_.sidebar->layoutIfNeeded();
    redrawSidebar();
}

void ZVCorvanViewController::redrawSidebar() {
    // The sidebar's own redraw takes its navigator along.
    if (auto sidebar = sidebar_.lock(); sidebar && sidebar == parts_.sidebar)
        sidebar->setNeedsDisplay();
    else if (parts_.sidebar)
        parts_.sidebar->setNeedsDisplay();
}
