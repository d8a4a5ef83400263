// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The battery indicator of the main screen's toolbar: an image view showing one of the four
// pictures "battery-0" to "battery-3" of the product's resources by the charge, placed by device
// type. It refreshes on the first main-queue pass after it wakes, every 300 seconds after that and
// whenever the application returns to the foreground.
//
// The refresh timer and the foreground observer hold the view only weakly and go with it, so a
// battery taken off the screen is freed and stops refreshing. Relations of the constraints: the
// right edge constraintHoriz in from the superview's right edge, y = constraintVert, constraintWidth x
// constraintHeight. Main thread only.

#include <memory>

#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/ImageView.h"
#include "ui/views/LayoutConstraint.h"

namespace platform {
class BatterySource;
class RepeatingTimer;
}  // namespace platform

class ZVBattery : public platform::ui::ImageView, public platform::ui::AwakeFromNib {
public:
    static constexpr double kRefreshInterval = 300;

    explicit ZVBattery(platform::ui::Rect frame = {});
    ~ZVBattery() override;

    // The picture index of a charge (0 to 1; -1 or anything not finite: unknown): the integer part
    // of min(max(level x 3 + 0.5, 0), 3).
    static int batteryIndex(float level);

    void awakeFromNib() override;
    // Reads the charge with monitoring switched on for the read, and shows that picture; a picture
    // that cannot be loaded leaves the previous one.
    void updateBatteryLevel();
    void appHasGoneForeground() { updateBatteryLevel(); }
    // The index of the picture shown last; -1 before the first.
    int shownIndex() const { return shownIndex_; }

    void updateConstraints();
    void layoutSubviews() override;

    const std::shared_ptr<platform::RepeatingTimer>& repeatingTimer() const { return repeatingTimer_; }
    // The battery read; the process-wide source unless another is set.
    void setBatterySource(std::shared_ptr<platform::BatterySource> source) { source_ = std::move(source); }

    const platform::ui::LayoutConstraint& constraintHoriz() const { return horiz_; }
    const platform::ui::LayoutConstraint& constraintVert() const { return vert_; }
    const platform::ui::LayoutConstraint& constraintWidth() const { return width_; }
    const platform::ui::LayoutConstraint& constraintHeight() const { return height_; }

private:
    std::shared_ptr<platform::RepeatingTimer> repeatingTimer_;
    std::shared_ptr<platform::BatterySource> source_;
    platform::NotificationCenter::Token foregroundObserver_ = 0;
    // Lives as long as the view: the deferred set-up, the timer and the observer check it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int shownIndex_ = -1;
    platform::ui::LayoutConstraint horiz_{0}, vert_{0}, width_{18}, height_{10};
};
