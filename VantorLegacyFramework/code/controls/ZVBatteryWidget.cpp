// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVBatteryWidget.h"

#include <cmath>
#include <cstdio>

#include "ZVImageWidget.h"
#include "ZVLayoutValues.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/BatterySource.h"
#include "foundation/MainQueue.h"
#include "foundation/RepeatingTimer.h"

// Shows the battery through four child image widgets and keeps the level bar in step with the
// charge. The layout pass, the state notification and the timer all end in updateBatteryLevel(),
// which reads the source, switches the charge symbol and queues the bar's new frame on the main
// queue. That frame is computed from outerFrameRect_, which framesUpdated() stores. Callbacks and
// queued blocks hold the widget weakly, so none of them keeps it alive or runs on a dead one.
std::shared_ptr<ZVBatteryWidget> ZVBatteryWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVBatteryWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

ZVBatteryWidget::~ZVBatteryWidget() {
    // A timer or observer left behind would call into a widget that is gone.
    if (repeatingTimer_) repeatingTimer_->invalidate();
    auto& centre = platform::NotificationCenter::defaultCenter();
    // A token of 0 means that nothing was registered.
    if (stateObserver_) centre.removeObserver(stateObserver_);
    if (foregroundObserver_) centre.removeObserver(foregroundObserver_);
}

void ZVBatteryWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    setUserInteractionEnabled(false);
    setHidden(false);
    if (auto it = a.find("compact"); it != a.end()) compact_ = zvBoolValue(it->second);
    border_ = compact_ ? 7 : 3;
    source_ = platform::BatterySource::shared();

    // This needs a shared_ptr that already owns the widget, as create() provides; in a constructor
    // the weak pointer would be empty and the callbacks would do nothing.
    std::weak_ptr<ZVWidget> weak = weak_from_this();
    stateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::BatteryStateDidChangeNotification, [weak](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<ZVBatteryWidget>(weak.lock())) self->batteryStateDidChange();
        });

    char inset[16], length[16];
    // The length takes the border off once for each side: a border of 3 gives "3" and "-6", the
    // compact 7 gives "7" and "-14". border_ must therefore be settled before this point.
    std::snprintf(inset, sizeof inset, "%d", border_);
    std::snprintf(length, sizeof length, "%d", -2 * border_);
    pinFrameImage_ = addPart({{"name", "pin_frame"}, {"x", "-2Lr"}, {"y", "0Mm"}, {"width", compact_ ? "15%" : "10%"},
                              {"height", "40%"}, {"vectorStyle", compact_ ? "battery_background_compact" : "battery_background_pin"}},
                             renderer);
    outerFrameImage_ = addPart({{"name", "outter_frame"}, {"x", "0Ll"}, {"y", "0Tt"}, {"width", "100%"}, {"height", "100%"},
                                {"vectorStyle", compact_ ? "battery_background_compact" : "battery_background"}},
                               renderer);
    // allReference carries the name given to the outline above, so the two strings must change
    // together.
    levelImage_ = addPart({{"name", "level_rect"}, {"allReference", "outter_frame"}, {"x", std::string(inset) + "Ll"},
                           {"y", std::string(inset) + "Tt"}, {"width", length}, {"height", length},
                           {"vectorStyle", compact_ ? "battery_foreground_compact" : "battery_foreground"}},
                          renderer);
    chargeImage_ = addPart({{"name", "charge_image"}, {"x", "0Ll"}, {"y", "0Mm"}, {"width", "100%"}, {"height", compact_ ? "160%" : "100%"},
                            {"vectorStyle", compact_ ? "battery_charge_compact" : "battery_charge"}},
                           renderer);
}

// The attributes come by value, so the added entry stays in this part's own copy. The members that
// receive the result are weak pointers and do not keep the part alive; a null result simply leaves
// them empty.
std::shared_ptr<ZVImageWidget> ZVBatteryWidget::addPart(ZVAttributes attributes, ZVMetalViewRenderer* renderer) {
    attributes["userInteractionEnabled"] = "NO";
    auto part = ZVImageWidget::create(attributes, renderer, wip_);
    if (!part) return nullptr;  // no device: the battery shows without that part
    addSubWidget(part);
    part->configure(renderer);
    return part;
}

void ZVBatteryWidget::configure(ZVMetalViewRenderer* r) {
    ZVWidget::configure(r);
    std::weak_ptr<ZVWidget> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        auto self = std::static_pointer_cast<ZVBatteryWidget>(weak.lock());
        // The block runs later, when the widget may already be gone; then no timer is started.
        if (!self) return;
        // The timer holds the widget only weakly and is invalidated with it.
        self->setRepeatingTimer(platform::RepeatingTimer::scheduled(kRefreshInterval, [weak] {
            if (auto widget = std::static_pointer_cast<ZVBatteryWidget>(weak.lock())) widget->updateBatteryLevel();
        }));
    });
    auto& centre = platform::NotificationCenter::defaultCenter();
    // configure() can run again, and without this removal each run would leave one more observer
    // behind.
    if (foregroundObserver_) centre.removeObserver(foregroundObserver_);
    foregroundObserver_ = centre.addObserver(platform::ApplicationWillEnterForegroundNotification, [weak](const platform::Notification&) {
        if (auto self = std::static_pointer_cast<ZVBatteryWidget>(weak.lock())) self->appHasGoneForeground();
    });
}

// Pairs with the atomic exchange in the setter, so a reader on another thread gets either the old
// or the new timer whole.
std::shared_ptr<platform::RepeatingTimer> ZVBatteryWidget::repeatingTimer() const { return std::atomic_load(&repeatingTimer_); }

void ZVBatteryWidget::setRepeatingTimer(std::shared_ptr<platform::RepeatingTimer> timer) {
    // A second configuration must not leave the first timer running.
    auto previous = std::atomic_exchange(&repeatingTimer_, std::move(timer));
    // Setting the timer that is already held must not stop it; setting null stops the current one.
    if (previous && previous != repeatingTimer_) previous->invalidate();
}

void ZVBatteryWidget::framesUpdated() {
    // The outline follows this frame only after this call: bring it up to date first, or the bar
    // would be sized from the outline's previous frame.
    if (auto outline = outerFrameImage_.lock()) {
        outline->updateFrame();
        outerFrameRect_ = outline->frame();
    }
    updateBatteryLevel();
}

void ZVBatteryWidget::updateBatteryLevel() {
    platform::BatteryStatus status;
    if (source_) {
        // Asked for before each read, so a source set later through setBatterySource() is covered
        // as well.
        source_->setMonitoringEnabled(true);
        status = source_->read();
    }
    if (auto charge = chargeImage_.lock()) {
        switch (status.state) {
        case platform::BatteryState::charging:
        case platform::BatteryState::full:
            if (charge->isHidden()) charge->setHidden(false);
            break;
        case platform::BatteryState::unplugged:
            if (!charge->isHidden()) charge->setHidden(true);
            break;
        case platform::BatteryState::unknown:
            // An unknown state leaves the symbol as it was last shown.
            break;
        }
    }
    // An unreadable level (negative, or not a number) shows a full bar; none is longer than full.
    double level = status.level;
    // The negated test also catches NaN, for which level < 0 would be false.
    if (!(level >= 0)) level = 1;
    if (level > 1) level = 1;
    std::weak_ptr<ZVWidget> weak = weak_from_this();
    // The level is fixed now, but the outline and border are read when the block runs, so a layout
    // change in between is taken into account.
    platform::MainQueue::shared().async([weak, level] {
        auto self = std::static_pointer_cast<ZVBatteryWidget>(weak.lock());
        auto bar = self ? self->levelImage_.lock() : nullptr;
        if (!bar) return;
        const CGRect o = self->outerFrameRect_;
        const double b = self->border_;
        // For an outline of 100 by 40 at half charge, the plain style has 100 - 6 = 94 usable and
        // a bar 47 wide and 34 high; the compact one has 92 - 14 = 78 and a bar 39 wide and 26
        // high.
        double usable = self->compact_ ? o.size.width * 0.92 - 2 * b : o.size.width - 2 * b;
        // An outline smaller than its borders, such as the empty one before the first layout,
        // would otherwise give a negative size.
        if (!(usable > 0)) usable = 0;
        double height = o.size.height - 2 * b;
        if (!(height > 0)) height = 0;
        bar->setFrame(CGRectMake(o.origin.x + b, o.origin.y + b, usable * level, height));
    });
}
