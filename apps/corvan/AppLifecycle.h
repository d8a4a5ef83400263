// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop window's life as the screens know it from a tablet: a window that is minimised or
// hidden puts the program in the background, showing it again brings it back; and the system's
// power-saving state, which can change at any time, is read again every few seconds.

#include <string>

#include "foundation/ApplicationNotifications.h"

namespace corvan {

// Whether the program is in the foreground, with the notifications of each change posted on the
// process-wide centre. Main thread.
class AppLifecycle {
public:
    // The platform's application state: 0 active, 2 background.
    int applicationState() const { return background_ ? 2 : 0; }
    bool inBackground() const { return background_; }
    // The window was minimised or hidden: posts ApplicationDidEnterBackgroundNotification. False,
    // posting nothing, when the program is in the background already.
    bool enterBackground();
    // The window shows again: posts ApplicationWillEnterForegroundNotification. False, posting
    // nothing, when the program is in the foreground already.
    bool enterForeground();

private:
    bool background_ = false;
};

// Reads the system's power-saving state ("low-power" in <sysRoot>/firmware/acpi/platform_profile,
// as the power profile daemon sets it) once `interval` seconds of the caller's clock have gone by
// since the last read, and puts it in force (platform::setLowPowerModeEnabled, which posts the
// power-state notification when it changed).
class PowerStatePoller {
public:
    explicit PowerStatePoller(std::string sysRoot = "/sys", double interval = 5.0)
        : sysRoot_(std::move(sysRoot)), interval_(interval) {}
    // `now`: the caller's clock in seconds. True when it read the state (the first call always does).
    bool poll(double now);
    // The state found by the last read.
    bool lowPower() const { return lowPower_; }

private:
    std::string sysRoot_;
    double interval_;
    double lastRead_ = 0;
    bool read_ = false;
    bool lowPower_ = false;
};

// The system folder the power state is read under: $CORVAN_SYS_ROOT when set (the tests' stand-in
// for /sys), else /sys.
std::string systemRoot();

}  // namespace corvan
