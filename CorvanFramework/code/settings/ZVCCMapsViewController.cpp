// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCCMapsViewController.h"

#include <algorithm>

#include "ScreenNotifications.h"
#include "ZVDevice.h"
#include "ZVMidiSettingsLayout.h"
#include "ZVMidiSettingsViews.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"

using platform::ui::Button;
using platform::ui::ControlEvent;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// Lays out the page of saved controller maps and passes its button clicks on. The page's
// constructor registers a view builder, which creates the panel, hands the list and its controls
// to the manager and binds the buttons through weak pointers. On a layout pass the page sizes the
// panel to its root view, then has it read column positions from the layout table; the panel's own
// layout turns those into frames. The stored constraints and the two-column flag carry the result
// from one step to the other. Work on the maps stays in the manager, while going back is a posted
// notification.
constexpr double kMapsLabelHeight = 20;
constexpr double kMapsButtonHeight = 32;
constexpr double kMapsGap = 8;
constexpr double kMapsBottomMargin = 24;

}  // namespace

// ---- panel ----

void ZVCCMapsPanel::updateConstraints() {
    // The column table works from the width of the surrounding view; a panel that has not been
    // added anywhere yet falls back to its own width.
    const double superviewWidth = superview() ? superview()->frame().width : frame().width;
    auto columns = ZVMidiColumnLayout(ZVDevice::type(), ZVDevice::landscape(), superviewWidth, bounds().width,
                                      constraints_.columnSeparatorLeading, constraints_.columnSeparatorWidth, true);
    // Without a result from the table, the constraints and the column flag of the last pass stay
    // in force.
    if (columns) {
        twoColumns_ = columns->twoColumns;
        constraints_.ccMapsTableWidth = columns->firstWidth;
        constraints_.ccMapsTableLeading = columns->firstLeading;
        constraints_.clearButtonLeading = columns->secondLeading;
        constraints_.ccMapsLabelTop = 31;
        // This is the top of the whole button block, whose first row is LOAD and SAVE. In one
        // column it also fixes where the list must end.
        constraints_.clearButtonTop = twoColumns_ ? 85 : 432;
    }
    setNeedsLayout();
}

void ZVCCMapsPanel::layoutSubviews() {
    // The list stands for all the controls: the builder fills every pointer before the panel is
    // added to a view, so one check covers a pass on an empty panel.
    if (!ccMapsTable) return;
    const Constraints& c = constraints_;
    const double w = c.ccMapsTableWidth;
    ccMapsLabel->setFrame(Rect{{c.ccMapsTableLeading, c.ccMapsLabelTop}, w, kMapsLabelHeight});
    // With the label at 31 the list starts at 31 + 20 + 8 = 59. In one column, with the buttons at
    // 432, it ends at 432 - 16 = 416 and is 357 high.
    const double listTop = c.ccMapsLabelTop + kMapsLabelHeight + kMapsGap;
    // One column: the list ends above the buttons.
    const double listBottom = twoColumns_ ? frame().height - kMapsBottomMargin : c.clearButtonTop - 2 * kMapsGap;
    // Clamped at zero, since a panel less than 83 points high would otherwise give a negative
    // height in two columns.
    ccMapsTable->setFrame(Rect{{c.ccMapsTableLeading, listTop}, w, std::max(0.0, listBottom - listTop)});

    const double x = c.clearButtonLeading;
    // Two buttons and the gap between them fill one column width: 288 gives 140 + 8 + 140.
    const double half = (w - kMapsGap) / 2;
    double y = c.clearButtonTop;
    // Places one row and moves y to the next, so the order of the calls is the order on screen.
    // From 85 the rows start at 85 and 125, and the extra gap puts the back button at 173.
    auto pair = [&](Button& left, Button& right) {
        left.setFrame(Rect{{x, y}, half, kMapsButtonHeight});
        right.setFrame(Rect{{x + half + kMapsGap, y}, half, kMapsButtonHeight});
        y += kMapsButtonHeight + kMapsGap;
    };
    pair(*loadButton, *saveButton);
    pair(*deleteButton, *clearButton);
    y += kMapsGap;
    backButton->setFrame(Rect{{x, y}, w, kMapsButtonHeight});

    columnSeparator->setHidden(!twoColumns_);
    // The leading distance counts from the right edge of the list: 16 + 288 + 16 = 320, midway
    // between the list's end at 304 and the buttons at 336.
    columnSeparator->setFrame(Rect{{c.ccMapsTableLeading + w + c.columnSeparatorLeading, listTop},
                                   c.columnSeparatorWidth, std::max(0.0, listBottom - listTop)});
}

// ---- views ----

std::shared_ptr<ViewNode> ZVBuildCCMapsViews(ZVCCMapsViewController& page) {
    namespace views = ZVMidiSettingsViews;
    // The page must already be held by a shared_ptr, because shared_from_this() below throws
    // otherwise.
    auto root = std::make_shared<ViewNode>();
    auto panel = std::make_shared<ZVCCMapsPanel>();
    panel->setBackgroundColor(platform::ui::Color{0.086, 0.09, 0.102, 1.0});
    panel->ccMapsLabel = views::makeLabel("CC MAPS");
    panel->ccMapsTable = views::makeList();
    panel->columnSeparator = std::make_shared<ViewNode>();
    panel->columnSeparator->setBackgroundColor(platform::ui::Color{0.494, 0.486, 0.478, 1});
    panel->loadButton = views::makeButton("LOAD");
    panel->saveButton = views::makeButton("SAVE");
    panel->deleteButton = views::makeButton("DELETE");
    panel->clearButton = views::makeButton("CLEAR ALL");
    panel->backButton = views::makeButton("\u25C0\uFE0E MIDI SETTINGS");
    for (const std::shared_ptr<ViewNode>& v : std::initializer_list<std::shared_ptr<ViewNode>>{
             panel->ccMapsLabel, panel->ccMapsTable, panel->columnSeparator, panel->loadButton, panel->saveButton,
             panel->deleteButton, panel->clearButton, panel->backButton})
        panel->addSubview(v);

    const auto& manager = page.ccMapsTableViewManager();
    manager->setCcMapsTable(panel->ccMapsTable);
    manager->setLoadButton(panel->loadButton);
    manager->setDeleteButton(panel->deleteButton);
    manager->setCcMapsPanel(panel);
    manager->setVc(page.shared_from_this());

    // The buttons hold the manager weakly, so a click that comes after the manager is gone does
    // nothing and the views do not prolong its life.
    std::weak_ptr<ZVCCMapsTableViewManager> weak = manager;
    // Makes a click handler from a pointer to one of the manager's methods, so that the four map
    // buttons share the same lifetime check.
    auto action = [weak](void (ZVCCMapsTableViewManager::*step)()) {
        return [weak, step](platform::ui::Control&) {
            if (auto m = weak.lock()) ((*m).*step)();
        };
    };
    panel->loadButton->addTarget(ControlEvent::touchUpInside, action(&ZVCCMapsTableViewManager::loadCCMap));
    panel->saveButton->addTarget(ControlEvent::touchUpInside, action(&ZVCCMapsTableViewManager::saveCCMap));
    panel->deleteButton->addTarget(ControlEvent::touchUpInside, action(&ZVCCMapsTableViewManager::deleteCCMap));
    panel->clearButton->addTarget(ControlEvent::touchUpInside, action(&ZVCCMapsTableViewManager::clearCCMap));
    // weak_from_this() yields the base controller type; the cast in the handler is valid because
    // the pointer was taken from this very page.
    std::weak_ptr<platform::ui::ViewController> weakPage = page.weak_from_this();
    panel->backButton->addTarget(ControlEvent::touchUpInside, [weakPage](platform::ui::Control&) {
        if (auto p = weakPage.lock()) static_cast<ZVCCMapsViewController&>(*p).hideCCMaps();
    });

    // The page keeps a weak pointer, so it is the root's subview list that holds the panel once
    // this function returns.
    page.setCcMapsPanel(panel);
    root->addSubview(panel);
    return root;
}

// ---- page ----

ZVCCMapsViewController::ZVCCMapsViewController() : manager_(std::make_shared<ZVCCMapsTableViewManager>()) {
    setViewBuilder([](platform::ui::ViewController& controller) {
        return ZVBuildCCMapsViews(static_cast<ZVCCMapsViewController&>(controller));
    });
}

void ZVCCMapsViewController::viewDidLoad() {
    // The screen is handed over once, here, so setUip() must come before the view loads; a later
    // call would not reach the manager. The button update follows so that it runs with the screen
    // in place.
    manager_->setUip(uip_.lock());
    manager_->updateLoadDeleteCCMapButtons();
}

void ZVCCMapsViewController::viewWillLayoutSubviews() {
    auto panel = ccMapsPanel_.lock();
    if (!panel) return;
    // The frame comes before updateConstraints(), which reads the panel's bounds and the root's
    // width; the other way round the columns would be worked out from the previous size.
    if (ViewNode* root = viewIfLoaded()) panel->setFrame(root->bounds());
    panel->updateConstraints();
}

void ZVCCMapsViewController::hideCCMaps() {
    // Does nothing when the screen is gone or has no notification centre. The page does not hide
    // itself here.
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVShowMIDIPanelNotification);
}
