// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The usage-analytics client: named events with parameter dictionaries, and user properties.
// Here it is a local log file, one JSON object a line; nothing leaves the machine.
//
// Callers never wait for the disk: lines are queued and a writer thread of the client appends
// them, so any thread but the render thread may call it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/PropertyList.h"

namespace platform {

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void logEvent(const std::string& name, const PlistDictionary& parameters) = 0;
    virtual void setUserProperty(const std::string& value, const std::string& name) = 0;
};

// Appends to one file, creating it and its folders on the first line. Event lines read
//   {"time":"2026-01-02T03:04:05.678Z","event":NAME,"parameters":{KEY:VALUE,...}}
// and user-property lines
//   {"time":"...","userProperty":NAME,"value":VALUE}
// Strings are JSON-escaped (control characters as \uXXXX, bytes that are not UTF-8 as U+FFFD), so
// no name or value can break a line. Numbers that are not finite, and values other than strings,
// numbers and booleans, are written as null.
class LogFileAnalyticsClient final : public AnalyticsClient {
public:
    // `secondsSince1970` stamps each line; the system clock when empty.
    explicit LogFileAnalyticsClient(std::string path, std::function<double()> secondsSince1970 = {});
    // Writes what is queued, then stops the writer.
    ~LogFileAnalyticsClient() override;
    LogFileAnalyticsClient(const LogFileAnalyticsClient&) = delete;
    LogFileAnalyticsClient& operator=(const LogFileAnalyticsClient&) = delete;

    void logEvent(const std::string& name, const PlistDictionary& parameters) override;
    void setUserProperty(const std::string& value, const std::string& name) override;

    // Waits until every line queued so far is written (or failed to be).
    void flush();
    const std::string& path() const { return path_; }

    // $XDG_STATE_HOME/corvan/usage-events.log when the variable holds an absolute path, else
    // ~/.local/state/corvan/usage-events.log (HomeFolder.h); empty when there is no home, and
    // nothing is written then.
    static std::string defaultPath();

private:
    void enqueue(std::string line);
    void writerLoop();
    std::string timeStamp() const;

    std::string path_;
    std::function<double()> secondsSince1970_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> lines_;
    bool writing_ = false;
    bool stopping_ = false;
    bool reportedFailure_ = false;
    std::thread writer_;
};

// JSON text of a string: quoted and escaped as the log file writes it.
std::string analyticsJsonString(const std::string& text);

// The client the host configured; a LogFileAnalyticsClient at the default path, made on first use,
// until one is set.
std::shared_ptr<AnalyticsClient> sharedAnalyticsClient();
// Replaces the shared client; null goes back to the default one.
void setSharedAnalyticsClient(std::shared_ptr<AnalyticsClient> client);

}  // namespace platform
