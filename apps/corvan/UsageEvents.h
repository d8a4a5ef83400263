// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's usage events, through the event manager to the analytics client, which here is a
// local log file (one JSON line an event; nothing leaves the machine). The program records its
// start and each stretch the window spends in the foreground, every event marked with the run's
// instance identifier. Main thread.

#include <memory>
#include <string>

#include "ZVEventManager.h"
#include "analytics/AnalyticsClient.h"

namespace corvan {

class UsageEvents {
public:
    // Makes the log client at `logPath` the process's shared client, for the run.
    explicit UsageEvents(const std::string& logPath);
    // Ends the foreground stretch still open, writes what is queued and gives the shared client
    // back.
    ~UsageEvents();
    UsageEvents(const UsageEvents&) = delete;
    UsageEvents& operator=(const UsageEvents&) = delete;

    // "Start", with the audio API and whether a window shows.
    void started(const std::string& audioApi, bool window);
    // The foreground stretch starts ("Foreground" timer) or ends (logged with its duration).
    void enteredForeground();
    void enteredBackground();

    ZVEventManager& manager() { return manager_; }
    const std::string& logPath() const { return client_->path(); }

    // <dataDir>/state/usage-events.log, or the client's default path without a data folder.
    static std::string logPathFor(const std::string& dataDir);

private:
    std::shared_ptr<platform::LogFileAnalyticsClient> client_;
    ZVEventManager manager_;
    bool inForeground_ = false;
};

}  // namespace corvan
