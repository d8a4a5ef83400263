// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device's battery: an outline with a contact pin, a level bar as long as the charge and a
// charging symbol while the device charges or is full, built from four vector-styled image
// widgets. It refreshes on layout changes, on battery-state changes and every 300 seconds; the
// refresh timer and the observers go with the widget.
//
// Main thread only.

#include <memory>
#include <string>

#include "ZVWidget.h"
#include "foundation/NotificationCenter.h"

namespace platform {
class BatterySource;
class RepeatingTimer;
}  // namespace platform
class ZVImageWidget;

class ZVBatteryWidget : public ZVWidget {
public:
    // Seconds between two refreshes.
    static constexpr double kRefreshInterval = 300;

    using ZVWidget::ZVWidget;
    ~ZVBatteryWidget() override;

    // From a layout element ("Battery").
    static std::shared_ptr<ZVBatteryWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // ZVWidget.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;

    // Reads the battery, shows or hides the charge symbol and (on the main queue) sizes the bar.
    void updateBatteryLevel();
    void batteryStateDidChange() { updateBatteryLevel(); }
    void appHasGoneForeground() {}

    bool compact() const { return compact_; }
    int border() const { return border_; }
    CGRect outerFrameRect() const { return outerFrameRect_; }
    std::shared_ptr<ZVImageWidget> pinFrameImage() const { return pinFrameImage_.lock(); }
    std::shared_ptr<ZVImageWidget> outerFrameImage() const { return outerFrameImage_.lock(); }
    std::shared_ptr<ZVImageWidget> levelImage() const { return levelImage_.lock(); }
    std::shared_ptr<ZVImageWidget> chargeImage() const { return chargeImage_.lock(); }
    std::shared_ptr<platform::RepeatingTimer> repeatingTimer() const;
    void setRepeatingTimer(std::shared_ptr<platform::RepeatingTimer> timer);
    // The battery read; the process-wide source unless another is set. Null reads as unknown.
    void setBatterySource(std::shared_ptr<platform::BatterySource> source) { source_ = std::move(source); }

private:
    std::shared_ptr<ZVImageWidget> addPart(ZVAttributes attributes, ZVMetalViewRenderer* renderer);

    bool compact_ = false;
    int border_ = 3;
    std::weak_ptr<ZVImageWidget> pinFrameImage_, outerFrameImage_, levelImage_, chargeImage_;
    CGRect outerFrameRect_{};
    std::shared_ptr<platform::RepeatingTimer> repeatingTimer_;
    std::shared_ptr<platform::BatterySource> source_;
    platform::NotificationCenter::Token stateObserver_ = 0, foregroundObserver_ = 0;
};
