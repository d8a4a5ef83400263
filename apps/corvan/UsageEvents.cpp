// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsageEvents.h"

#include <filesystem>

#include "foundation/DeviceInfo.h"

namespace corvan {

namespace {
// Records the run's start and its foreground stretches through an event manager that writes to a
// log client. Both ends of a stretch use this one timer identifier, which pairs them, and a flag
// keeps starts and ends strictly alternating.
constexpr const char* kForegroundTimer = "foreground";
}

UsageEvents::UsageEvents(const std::string& logPath)
    : client_(std::make_shared<platform::LogFileAnalyticsClient>(logPath)), manager_(client_) {
    platform::setSharedAnalyticsClient(client_);
    manager_.setInstanceID(platform::globallyUniqueString());
}

UsageEvents::~UsageEvents() {
    // The order matters: the closing event must be logged before the flush for the flush to cover
    // it.
    enteredBackground();
    client_->flush();
    platform::setSharedAnalyticsClient(nullptr);
}

void UsageEvents::started(const std::string& audioApi, bool window) {
    ZVEventManager::Parameters parameters;
    parameters["Audio"] = audioApi;
    parameters["Window"] = window;
    manager_.logWithName("Start", parameters);
}

void UsageEvents::enteredForeground() {
    // A repeated notice must not start the timer again in the middle of a stretch.
    if (inForeground_) return;
    inForeground_ = true;
    manager_.logTimerWithName("Foreground", std::nullopt, kForegroundTimer, 0, true);
}

void UsageEvents::enteredBackground() {
    if (!inForeground_) return;
    inForeground_ = false;
    manager_.logTimerWithName("Foreground", std::nullopt, kForegroundTimer, 0, false);
}

std::string UsageEvents::logPathFor(const std::string& dataDir) {
    if (dataDir.empty()) return platform::LogFileAnalyticsClient::defaultPath();
    return (std::filesystem::path(dataDir) / "state" / "usage-events.log").string();
}

}  // namespace corvan
