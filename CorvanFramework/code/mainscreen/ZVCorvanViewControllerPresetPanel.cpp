// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's presets panel, embedded over the screen as its storyboard would: the panel
// with this screen as its shell, the preset library connected to its lists, and the screen's
// handles on both.

#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVPresetPanel.h"
#include "ZVPresetPanelLists.h"
#include "ZVPresetTableViewManager.h"
#include "ZVScreenOverlay.h"
#include "ui/views/ViewNode.h"

void ZVCorvanViewController::embedPresetPanel() {
    // A panel attached by the embedding code is its own arrangement.
    if (parts_.presetPanel || parts_.presetPanelOverlay) return;
    std::shared_ptr<ZVCorvanViewController> screen = self();
    auto manager = std::dynamic_pointer_cast<ZVPresetTableViewManager>(parts_.presetsTable);
    if (!manager) {
        // Another kind of library is the embedding code's to show.
        if (parts_.presetsTable) return;
        manager = std::make_shared<ZVPresetTableViewManager>(ZVDevice::iPhone());
        manager->setPip(screen);
        manager->setUip(screen);
        manager->awakeFromNib();
    }
    std::shared_ptr<ZVPresetPanel> panel = makePresetPanel();
    panel->setUip(screen);
    panel->setWip(screen);
    panel->setScreenOverlay(parts_.screenOverlay);
    connectPresetPanel(panel, manager, screen);

    // Over the dimming overlay when there is one, else over everything; shown by showPresets.
    panel->setHidden(true);
    view()->insertSubviewAbove(panel, parts_.screenOverlay ? parts_.screenOverlay.get() : parts_.toolbarView.get());
    const platform::ui::Rect root = view()->frame();
    panel->setFrame(platform::ui::Rect{{0, visibleToolbarHeight()}, root.width, double(panel->getPreferredHeight())});
    panel->setNeedsLayout();

    parts_.presetPanel = panel;
    parts_.presetPanelOverlay = panel;
    parts_.presetsTable = std::make_shared<ZVPresetPanelLibraryLink>(manager, panel);
}
