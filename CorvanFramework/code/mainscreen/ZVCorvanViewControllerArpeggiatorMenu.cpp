// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's arpeggiator menu panel, made as the screen's interface description would.

#include "ZVArpeggiatorMenuPanelView.h"
#include "ZVCorvanViewController.h"

void ZVCorvanViewController::embedArpeggiatorMenuPanel() {
    if (parts_.arpeggiatorMenuPanel || parts_.arpeggiatorMenuPanelView) return;
    std::shared_ptr<ZVArpeggiatorMenuPanelView> panel =
        ZVArpeggiatorMenuPanelView::loadFromInterfaceDescription(std::static_pointer_cast<ZVWidgetIntegrationProtocol>(self()));
    view()->addSubview(panel);
    parts_.arpeggiatorMenuPanel = panel;
    parts_.arpeggiatorMenuPanelView = panel;
}
