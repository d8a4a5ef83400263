// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVBattery.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ZVDevice.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/BatterySource.h"
#include "foundation/MainQueue.h"
#include "foundation/RepeatingTimer.h"

using platform::ui::Rect;

// Turns a charge reading into one of four pictures and keeps the view placed from its host's
// trailing edge. Waking queues the first read and the repeating timer on the main queue and
// registers the foreground observer at once; all of these end in updateBatteryLevel, which picks
// the picture through batteryIndex. Placement is separate: layoutSubviews has updateConstraints
// fill the four constants, then derives the frame from them. The callbacks capture a raw this, so
// each must check the alive token before using it.
ZVBattery::ZVBattery(Rect frame) : ImageView(frame) { setContentMode(platform::ui::ContentMode::scaleAspectFit); }

ZVBattery::~ZVBattery() {
    if (repeatingTimer_) repeatingTimer_->invalidate();
    if (foregroundObserver_) platform::NotificationCenter::defaultCenter().removeObserver(foregroundObserver_);
}

int ZVBattery::batteryIndex(float level) {
    // Converting NaN or an infinity to int is undefined, so such a level becomes -1 first and ends
    // as index 0.
    const double known = std::isfinite(level) ? static_cast<double>(level) : -1.0;
    // Clamping before the cast bounds the result to 0 to 3. A level of 0.5 gives 0.5 x 3 + 0.5 =
    // 2; a level of 1 gives 3.5, clamped to 3.
    return static_cast<int>(std::min(std::max(known * 3 + 0.5, 0.0), 3.0));
}

void ZVBattery::awakeFromNib() {
    // The alive token is shared with the deferred work, never the view itself.
    std::weak_ptr<int> alive = alive_;
    platform::MainQueue::shared().async([this, alive] {
        if (!alive.lock()) return;
        updateBatteryLevel();
        // Waking twice would otherwise leave the earlier timer running beside the new one.
        if (repeatingTimer_) repeatingTimer_->invalidate();
        repeatingTimer_ = platform::RepeatingTimer::scheduled(kRefreshInterval, [this, alive] {
            if (alive.lock()) updateBatteryLevel();
        });
    });
    // The token is 0 until registration, so a second wake adds no second observer.
    if (!foregroundObserver_)
        foregroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::ApplicationWillEnterForegroundNotification, [this, alive](const platform::Notification&) {
                if (alive.lock()) appHasGoneForeground();
            });
}

void ZVBattery::updateBatteryLevel() {
    std::shared_ptr<platform::BatterySource> source = source_ ? source_ : platform::BatterySource::shared();
    // Without a source the level stays -1, which selects picture 0.
    float level = -1;
    if (source) {
        source->setMonitoringEnabled(true);
        level = source->read().level;
    }
    const int index = batteryIndex(level);
    if (auto path = ZVDevice::frameworkResourcePath("battery-" + std::to_string(index), "png"))
        if (auto picture = platform::ui::Image::fromFile(*path, 2.0)) {
            setImage(std::move(picture));
            shownIndex_ = index;
            setNeedsDisplay();
        }
    if (source) source->setMonitoringEnabled(false);
}

void ZVBattery::updateConstraints() {
    const int64_t type = ZVDevice::type();
    const bool landscape = !ZVDevice::portrait();
    // The size is restored first because type 19 sets it to zero. A type without a case keeps the
    // offsets it had.
    width_.setConstant(18);
    height_.setConstant(10);
    auto place = [&](double landscapeHoriz, double landscapeVert, double portraitHoriz, double portraitVert) {
        horiz_.setConstant(landscape ? landscapeHoriz : portraitHoriz);
        vert_.setConstant(landscape ? landscapeVert : portraitVert);
    };
    switch (type) {
        case 3: place(8, 11, 4, 31); break;
        case 4: place(18, 11, 7, 31); break;
        case 5: place(14, 22.5, 10, 22.5); break;
        case 6: place(26, 12, 38, 9); break;
        case 7: case 8: case 9: case 10: case 11: place(28, 12, 36, 9); break;
        case 12: place(28, 31, 19, 31); break;
        case 13: case 14: case 15: case 16: case 17: place(23.5, 31, 18, 31); break;
        case 18: place(23.5, 31, 23.5, 31); break;
        case 19:
            // No battery on the desktop.
            place(0, 0, 0, 0);
            width_.setConstant(0);
            height_.setConstant(0);
            break;
        default: break;
    }
}

void ZVBattery::layoutSubviews() {
    updateConstraints();
    // Measured from the trailing edge, where a device shows its charge; the toolbar's names and
    // keys start at the leading one.
    const double hostWidth = superview() ? superview()->bounds().width : 0;
    // Type 12 in landscape under a host 1000 wide gives x = 1000 - 28 - 18 = 954 and y = 31.
    setFrame(Rect{{hostWidth - horiz_.constant() - width_.constant(), vert_.constant()}, width_.constant(),
                  height_.constant()});
}
