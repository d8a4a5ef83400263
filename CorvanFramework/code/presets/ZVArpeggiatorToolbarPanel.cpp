// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVArpeggiatorToolbarPanel.h"

#include <algorithm>

#include "Vizer.h"
#include "ZVToolbarButtons.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"

using platform::ui::Rect;

// Builds the panel with its three keys and runs showing, hiding and locking. The subview list
// keeps the keys alive, since the panel itself refers to them only weakly. The engine and the
// notification centre are reached through the strip controller given to setVc; without one the
// fades and the key's selection still work, but nothing is posted and no lock reaches the engine.
const char* const ZVShowArpeggiosNotification = "ZV:ShowArpeggios";

ZVArpeggiatorToolbarPanel::ZVArpeggiatorToolbarPanel(Rect frame) : ViewNode(frame) {}

std::shared_ptr<ZVArpeggiatorToolbarPanel> ZVArpeggiatorToolbarPanel::fromInterface() {
    auto panel = std::make_shared<ZVArpeggiatorToolbarPanel>();
    auto lock = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorLockButton>(Rect{});
    auto load = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorLoadButton>(Rect{});
    auto save = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorSaveButton>(Rect{});
    // The panel owns the key and the key owns this handler, so a strong capture would close a
    // cycle and the panel would never be freed.
    std::weak_ptr<ZVArpeggiatorToolbarPanel> weak = panel;
    lock->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control& sender) {
        if (auto shown = weak.lock()) shown->lockPressed(static_cast<platform::ui::Button&>(sender));
    });
    panel->addSubview(load);
    panel->addSubview(save);
    panel->addSubview(lock);
    panel->lock_ = lock;
    panel->load_ = load;
    panel->save_ = save;
    // Must follow the assignment of lock_: awakeFromNib finds the lock key through it to clear its
    // selection.
    panel->awakeFromNib();
    return panel;
}

void ZVArpeggiatorToolbarPanel::awakeFromNib() {
    setAlpha(0);
    ViewNode::setHidden(true);
    if (auto lock = lock_.lock()) lock->setSelected(false);
}

void ZVArpeggiatorToolbarPanel::showPanel() {
    // 1. Every time, so the saved-arpeggio list catches up, also when the panel is up already.
    if (auto strip = vc_.lock())
        if (auto wip = strip->wip())
            if (platform::NotificationCenter* centre = wip->notificationCenter()) centre->post(ZVShowArpeggiosNotification);
    // 2 and 3.
    if (isShown()) return;
    setAlpha(0);
    ViewNode::setHidden(false);
    ViewNode::animate(kFadeSeconds, [this] { setAlpha(1); });
}

void ZVArpeggiatorToolbarPanel::hidePanel() {
    if (!isShown()) return;
    // The fade's end may come after the panel is gone: the token tells.
    std::weak_ptr<bool> alive = alive_;
    ViewNode::animate(kFadeSeconds, [this] { setAlpha(0); },
                      [this, alive](bool finished) {
                          // A show that cut the fade short keeps the panel up.
                          if (alive.lock() && finished) ViewNode::setHidden(true);
                      });
}

void ZVArpeggiatorToolbarPanel::lockPressed(platform::ui::Button& sender) {
    sender.setSelected(!sender.isSelected());
    std::shared_ptr<ZVControllersViewController> strip = vc_.lock();
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip = strip ? strip->wip() : nullptr;
    if (Vizer* engine = wip ? wip->engine() : nullptr) engine->lockArpeggiator(sender.isSelected());
}

void ZVArpeggiatorToolbarPanel::updateConstraints() {
    // With a strip 400 wide, the left edge is 400 - 43 - 120 = 237, so the panel ends at 357. A
    // strip narrower than 163 would give a negative left edge, which is held at 0.
    if (ViewNode* strip = superview())
        setFrame(Rect{{std::max(0.0, strip->bounds().width - kRightMargin - kWidth), kTop}, kWidth, kKeySide});
    setNeedsLayout();
}

void ZVArpeggiatorToolbarPanel::layoutSubviews() {
    ViewNode::layoutSubviews();
    // Load and save side by side from the left, the lock apart at the right end.
    const double side = std::min(kKeySide, bounds().height), top = (bounds().height - side) / 2;
    // At the full 120 by 32, side is 32 and top is 0: load stands at 0, save at 40 and the lock at
    // max(80, 88) = 88. In a narrower panel the lock stops at 80, so it never slides over the save
    // key.
    if (auto load = load_.lock()) load->setFrame(Rect{{0, top}, side, side});
    if (auto save = save_.lock()) save->setFrame(Rect{{side + kKeyGap, top}, side, side});
    if (auto lock = lock_.lock()) lock->setFrame(Rect{{std::max(2 * (side + kKeyGap), bounds().width - side), top}, side, side});
}
