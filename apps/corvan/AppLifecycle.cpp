// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLifecycle.h"

#include <cstdlib>

#include "foundation/DeviceInfo.h"
#include "foundation/NotificationCenter.h"

namespace corvan {

// Turns window and power events into process-wide state that the rest of the program can observe.
// Entering the background and returning from it are mirror images around one flag: a call that
// changes nothing returns false before posting, so repeated window events give one notification
// per real change. The flag is set before the post, so an observer that asks this object during
// the notification already sees the new state. The power poller works separately, driven by the
// caller's clock, and reads below the folder it was constructed with.
bool AppLifecycle::enterBackground() {
    if (background_) return false;
    background_ = true;
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidEnterBackgroundNotification);
    return true;
}

bool AppLifecycle::enterForeground() {
    // background_ starts out false, so showing the window for the first time posts nothing; only a
    // return from an earlier enterBackground() does.
    if (!background_) return false;
    background_ = false;
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillEnterForegroundNotification);
    return true;
}

bool PowerStatePoller::poll(double now) {
    // read_ lets the first call through whatever the clock says, since lastRead_ = 0 is no real
    // time. After that the difference decides: with the default interval of 5 and a read at 10.0,
    // a call at 14.9 returns false and one at 15.0 reads again. The caller's clock must not run
    // backwards, or reads pause until it has caught up.
    if (read_ && now - lastRead_ < interval_) return false;
    read_ = true;
    // The time of this call is kept, not the previous time plus the interval, so a long gap
    // between calls leads to one read and not to a burst of overdue ones.
    lastRead_ = now;
    lowPower_ = platform::systemLowPowerMode(sysRoot_);
    // Handed on after each read, changed or not; the return value of poll() says that a read took
    // place, not that the state differs.
    platform::setLowPowerModeEnabled(lowPower_);
    return true;
}

std::string systemRoot() {
    const char* root = std::getenv("CORVAN_SYS_ROOT");
    // A variable that is set but empty counts as unset. The value is copied into a string, so
    // later changes to the environment do not affect the result.
    return root && *root ? std::string(root) : std::string("/sys");
}

}  // namespace corvan
