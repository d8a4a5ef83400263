// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVManualViewController.h"

#include <algorithm>
#include <cmath>

#include "ScreenNotifications.h"
#include "ZVDevice.h"
#include "ZVManualEntries.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"

using platform::ui::Rect;

namespace {

// A row takes 44 + 12 = 56 points, and the first button starts 24 + 12 = 36 below its label's top.
constexpr double kManualLabelHeight = 24;
constexpr double kManualButtonHeight = 44;
constexpr double kManualButtonGap = 12;

}  // namespace

// Creates the subviews with empty frames; layoutSubviews places them. An entry added here must
// also join one of the button lists there, or it keeps its empty frame.
ZVManualPanel::ZVManualPanel() {
    tutorialsLabel_ = ZVSettingsLabel::fromNib({}, "TUTORIALS");
    manualsLabel_ = ZVSettingsLabel::fromNib({}, "MANUALS");
    auto entry = [this](const char* title, void (ZVManualPanel::*action)()) {
        auto button = ZVSettingsButton::fromNib({}, title);
        // The handler keeps a plain pointer to the panel, so a button must not fire once its panel
        // is gone.
        button->addTarget(platform::ui::ControlEvent::touchUpInside, [this, action](platform::ui::Control&) { (this->*action)(); });
        addSubview(button);
        return button;
    };
    addSubview(tutorialsLabel_);
    addSubview(manualsLabel_);
    quickstart_ = entry("QUICK START", &ZVManualPanel::showQuickstart);
    tutorials_ = entry("TUTORIAL PRESETS", &ZVManualPanel::openTutorialPresets);
    userManual_ = entry(kZVUserManualEntry.title, &ZVManualPanel::showUserManual);
    audioBridge_ = entry(kZVAudioBridgeManualEntry.title, &ZVManualPanel::showAudioBridgeManual);
    writingTutorials_ = entry(kZVWritingTutorialPresetsManualEntry.title, &ZVManualPanel::showWritingTutorialPresetsManual);
    separator_ = std::make_shared<platform::ui::ViewNode>();
    separator_->setBackgroundColor(ZVSettingsColours::borderNormal);
    addSubview(separator_);
}

// Reaches the notification centre through the weakly held controller and its screen. If either is
// gone, or there is no centre, the tap does nothing. The two local shared pointers keep both alive
// during the post.
void ZVManualPanel::post(const char* name) {
    auto controller = controller_.lock();
    auto ui = controller ? controller->uip() : nullptr;
    if (platform::NotificationCenter* centre = ui ? ui->notificationCenter() : nullptr) centre->post(name);
}

void ZVManualPanel::showQuickstart() { post(ZVShowQuickstartNotification); }
void ZVManualPanel::openTutorialPresets() { post(ZVOpenTutorialPresetsNotification); }
void ZVManualPanel::showUserManual() { post(ZVShowUserManualNotification); }
void ZVManualPanel::showAudioBridgeManual() { post(ZVShowAudioBridgeManualNotification); }
void ZVManualPanel::showWritingTutorialPresetsManual() { post(ZVShowWritingTutorialPresetsManualNotification); }

void ZVManualPanel::updateConstraints() {
    const unsigned type = ZVDevice::type();
    const bool portrait = ZVDevice::portrait();
    const double W = superview() ? superview()->frame().width : bounds().width;
    const double B = bounds().width;
    constexpr double gap = kColumnSeparatorLeading, line = kColumnSeparatorWidth;
    Columns& c = columns_;
    // Both columns share one width. The tops and the separator are reset on each call, so a branch
    // that wants other values must set them after calling this.
    auto set = [&](double width, double tutorials, double manuals) {
        c.tutorialsLabelWidth = width;
        c.tutorialsLabelLeading = tutorials;
        c.manualsLabelLeading = manuals;
        c.tutorialsLabelTop = c.manualsLabelTop = 31;
        c.separatorHidden = false;
    };
    if (type >= 3 && type <= 11) {
        if (!portrait) {
            // Centres the two columns and the separator: for W = 667 the tutorials start at (667 -
            // 536 - 1) / 2 = 65 and the manuals at 350, which leaves 65 points on the right.
            const double tutorials = (W - 2 * (252 + gap) - line) / 2;
            set(252, tutorials, 252 + tutorials + 2 * gap + line);
        } else {
            // One column: the manuals under the tutorials, both centred.
            const double leading = (W - 288) / 2;
            set(288, leading, leading);
            // Must stay clear of the tutorials: their second button ends at 31 + 36 + 56 + 44 =
            // 167, so 43 points remain. A third tutorial button would end at 223 and overlap the
            // label.
            c.manualsLabelTop = 210;
            c.separatorHidden = true;
        }
    } else if (type == 12) {
        portrait ? set(279, 80, 390) : set(330, 16, 378);
    } else if (type == 13) {
        portrait ? set(288, 80, 400) : set(288, 16, 336);
    } else if (type == 14) {
        portrait ? set(279.7122230529785, 109.7481986284256, 420.5395575761795)
                 : set(279.7122230529785, 58.27337980270386, 369.06473875045776);
    } else if (type == 15) {
        portrait ? set(288, 113, 433) : set(288, 60, 380);
    } else if (type == 16 || type == 17) {
        portrait ? set(288, 113, 433) : set(309.2373962402344, 64.42445755004883, 408.0215644836426);
    } else if (type == 18) {
        portrait ? set(288, 16, 336) : set(288, 223, 543);
    } else if (type == 19) {
        // Holds from B = 672 up, where the columns start at 16 and 336. At B = 600 the other
        // branch gives a width of (600 - 64) / 2 = 268 and starts at 16 and 316.
        if (B * 0.5 - 320 >= 16) {
            set(288, B * 0.5 - 320, B * 0.5 - 320 + 320);
        } else {
            // A narrow window: both columns narrow alike between 16-point margins.
            const double width = std::max(0.0, std::floor((B - 32 - 32) / 2));
            set(width, 16, 16 + width + 32);
        }
    }
    // Types 0 to 2 keep what they had.
}

// Computes the columns again before reading them, so the frames fit the current size even if the
// controller's hook did not run first.
void ZVManualPanel::layoutSubviews() {
    ViewNode::layoutSubviews();
    updateConstraints();
    const Columns& c = columns_;
    auto column = [&](ZVSettingsLabel& label, double leading, double top,
                      std::initializer_list<ZVSettingsButton*> buttons) {
        label.setFrame(Rect{{leading, top}, c.tutorialsLabelWidth, kManualLabelHeight});
        double y = top + kManualLabelHeight + kManualButtonGap;
        for (ZVSettingsButton* button : buttons) {
            button->setFrame(Rect{{leading, y}, c.tutorialsLabelWidth, kManualButtonHeight});
            y += kManualButtonHeight + kManualButtonGap;
        }
        // This is one gap below the last button, so a caller that needs the column's real end
        // subtracts the gap.
        return y;
    };
    column(*tutorialsLabel_, c.tutorialsLabelLeading, c.tutorialsLabelTop, {quickstart_.get(), tutorials_.get()});
    const double bottom = column(*manualsLabel_, c.manualsLabelLeading, c.manualsLabelTop,
                                 {userManual_.get(), audioBridge_.get(), writingTutorials_.get()});
    separator_->setHidden(c.separatorHidden);
    const double x = c.tutorialsLabelLeading + c.tutorialsLabelWidth + kColumnSeparatorLeading;
    // The line runs from the tutorials' label to the end of the last manual button: with both tops
    // at 31, bottom is 235 and the height 235 - 12 - 31 = 192.
    separator_->setFrame(Rect{{x, c.tutorialsLabelTop}, kColumnSeparatorWidth, bottom - kManualButtonGap - c.tutorialsLabelTop});
}

void ZVManualViewController::loadView() {
    auto panel = std::make_shared<ZVManualPanel>();
    // shared_from_this needs the controller to be owned by a shared pointer already. The panel
    // keeps only a weak reference back, so the two do not keep each other alive.
    panel->setManualViewController(std::static_pointer_cast<ZVManualViewController>(shared_from_this()));
    manualPanel_ = panel;
    setView(panel);
}

void ZVManualViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    // Only refreshes the stored column values; the frames follow in the panel's own layout pass.
    if (auto panel = manualPanel_.lock()) panel->updateConstraints();
}
