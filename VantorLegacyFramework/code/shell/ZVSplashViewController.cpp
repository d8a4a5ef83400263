// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSplashViewController.h"

#include <algorithm>
#include <string>

#include "ZVDevice.h"
#include "ZVLog.h"

// Drives a start-up progress bar: viewWillAppear() picks the expected step count and finds the
// bar, each tick() advances it, and viewWillDisappear() compares the steps made with the count.
// The per-class counts must be set before the view appears, because they are copied into total_
// only there. progress_ counts from construction, so ticks made before the view appears are
// included.
void ZVSplashViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    using namespace ZVDeviceTypes;
    const ZVDeviceType type = ZVDevice::type();
    switch (type) {
        case iPhone5S: total_ = ticksPhone5S_; break;
        case iPhone6: total_ = ticksPhone6_; break;
        case iPhone6Plus: total_ = ticksPhone6Plus_; break;
        case iPhoneX:
        case iPhoneXR:
        case iPhoneXMax:
        case iPhone12Zoomed:
        case iPhone12:
        case iPhone12Max: total_ = ticksPhoneX_; break;
        case iPad83Inch: total_ = ticksPad83_; break;
        case iPad: total_ = ticksPad_; break;
        case iPad102Inch: total_ = ticksPad102_; break;
        case iPadPro105Inch: total_ = ticksPadPro105_; break;
        case iPad109Inch: total_ = ticksPad109_; break;
        case iPadPro11Inch: total_ = ticksPadPro11_; break;
        case iPadPro: total_ = ticksPadPro_; break;
        case Mac: total_ = ticksMac_; break;
        default: break;  // no class of its own: the count stays as it was
    }

    for (const auto& subview : view()->subviews()) {
        auto bar = std::dynamic_pointer_cast<platform::ui::ProgressView>(subview);
        // Visible bars are left alone. With several hidden ones each is shown at 0, but only the
        // last stays in progressView_ and moves.
        if (!bar || !bar->isHidden()) continue;
        progressView_ = bar;
        bar->setHidden(false);
        bar->setProgress(0.0, false);
    }
}

void ZVSplashViewController::tick() {
    ++progress_;
    // Without a count the start has no known length: the bar shows full.
    const double share = total_ == 0 ? 1.0 : static_cast<double>(progress_) / total_;
    // Steps beyond the count are capped: 12 of 10 gives 1.2, shown as 1.0. A step still counts
    // when the bar is gone.
    if (auto bar = progressView_.lock()) bar->setProgress(std::min(share, 1.0), false);
}

void ZVSplashViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Too few and too many steps both differ, and with a count of 0 a single tick is enough.
    if (progress_ != total_) {
        const std::string rule(79, '!');
        zvLog("%s", rule.c_str());
        zvLog("!!!");
        zvLog("!!! SPLASH VIEW HAS WRONG TOTAL COUNT");
        zvLog("!!!");
        zvLog("!!! IT IS SET TO %u WHILE IT SHOULD BE %u", total_, progress_);
        zvLog("!!!");
        zvLog("%s", rule.c_str());
    }
    if (auto bar = progressView_.lock()) bar->setProgress(1.0, false);
}
