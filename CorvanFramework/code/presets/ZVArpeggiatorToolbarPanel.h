// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bar of arpeggiator tools over the top controller strip, shown while the arpeggiator's
// options menu is open: the arpeggiator lock and the keys of the saved-arpeggio library (load and
// save, whose actions the library connects). It fades in and out, announces on every show that it
// is shown ("ZV:ShowArpeggios", so the saved-arpeggio list re-synchronises), and switches the
// engine's arpeggiator lock with its lock key. Main thread only.

#include <memory>

#include "ZVControllersViewController.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/ViewNode.h"

class ZVArpeggiatorLockButton;
class ZVArpeggiatorLoadButton;
class ZVArpeggiatorSaveButton;
namespace platform::ui {
class Button;
}

// Posted on the main screen's private centre, no object, each time the panel is asked to show.
extern const char* const ZVShowArpeggiosNotification;  // "ZV:ShowArpeggios"

class ZVArpeggiatorToolbarPanel : public platform::ui::ViewNode,
                                  public ZVStripArpeggiatorToolbar,
                                  public platform::ui::AwakeFromNib {
public:
    static constexpr double kFadeSeconds = 0.1;
    // The keys' side and the gap between them, in points.
    static constexpr double kKeySide = 32, kKeyGap = 8;

    explicit ZVArpeggiatorToolbarPanel(platform::ui::Rect frame = {});
    // The panel with its lock, load and save keys, hidden, as the strip's interface makes it.
    static std::shared_ptr<ZVArpeggiatorToolbarPanel> fromInterface();

    // Starts hidden at alpha 0, the lock key unselected.
    void awakeFromNib() override;

    bool isHidden() const override { return ViewNode::isHidden(); }
    void setHidden(bool hidden) override { ViewNode::setHidden(hidden); }
    // Not hidden and not transparent.
    bool isShown() const { return !isHidden() && alpha() != 0; }
    void showPanel() override;
    void hidePanel() override;
    // Toggles the sender's selection and the engine's arpeggiator lock with it.
    void lockPressed(platform::ui::Button& sender);
    // The base pass: the panel stands at the top right of its strip, left of the strip's menu key
    // (kTop from the top, kRightMargin from the right edge); layoutSubviews places the keys.
    void updateConstraints() override;
    static constexpr double kTop = 28, kRightMargin = 43;
    static constexpr double kWidth = 3 * kKeySide + 3 * kKeyGap;
    void layoutSubviews() override;

    std::shared_ptr<ZVControllersViewController> vc() const { return vc_.lock(); }
    void setVc(const std::shared_ptr<ZVControllersViewController>& vc) { vc_ = vc; }

    std::shared_ptr<ZVArpeggiatorLockButton> lockButton() const { return lock_.lock(); }
    std::shared_ptr<ZVArpeggiatorLoadButton> loadButton() const { return load_.lock(); }
    std::shared_ptr<ZVArpeggiatorSaveButton> saveButton() const { return save_.lock(); }

private:
    std::weak_ptr<ZVControllersViewController> vc_;
    std::weak_ptr<ZVArpeggiatorLockButton> lock_;
    std::weak_ptr<ZVArpeggiatorLoadButton> load_;
    std::weak_ptr<ZVArpeggiatorSaveButton> save_;
    // Dropped with the panel: a fade that ends later finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
