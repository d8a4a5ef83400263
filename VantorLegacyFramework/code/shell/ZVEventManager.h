// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logger between the system and the usage-analytics client: it cleans event parameters and
// user properties to the client's limits, adds the instance identifier to every event and measures
// timed events.
//
// Timers run on the host clock (platform::hostClock(), injectable in tests); a start time is kept
// as seconds since 1970, 0 meaning "not running". Safe to call from any thread but the render
// thread (it allocates); the client does its writing on its own thread.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/AnalyticsClient.h"
#include "foundation/PropertyList.h"

// Parameter keys.
extern const char* const kParameterDuration;    // "DurationInSecs": a timed event's duration, seconds
extern const char* const kParameterInstanceID;  // "InstanceID"

class ZVEventManager {
public:
    using Parameters = platform::PlistDictionary;

    // The client's limits.
    static constexpr size_t kMaxParameterLength = 100;
    static constexpr size_t kMaxUserPropertyNameLength = 24;
    static constexpr size_t kMaxUserPropertyValueLength = 36;

    // Talks to the shared client (platform::sharedAnalyticsClient()).
    ZVEventManager();
    explicit ZVEventManager(std::shared_ptr<platform::AnalyticsClient> client);

    // An empty name logs nothing. No parameters reach the client as an empty dictionary, without
    // the instance id (there is no dictionary to add it to).
    void logWithName(const std::string& name, const std::optional<Parameters>& parameters = std::nullopt);
    // start: the timer `uid` starts now. Stop: when it runs, the event is logged with the measured
    // duration under kParameterDuration if that is longer than minDuration; it stops either way.
    void logTimerWithName(const std::string& name, const std::optional<Parameters>& parameters, const std::string& uid,
                          double minDuration, bool start);
    // An empty name sets nothing. Names and values over the client's limits are cleaned to them;
    // shorter ones pass unchanged.
    void setUserProperty(const std::string& name, const std::string& value);

    // Spaces become "_", characters other than letters, digits and "_" are trimmed from both ends,
    // and the rest is cut to maxLength characters. Characters are Unicode code points; a byte that
    // is not UTF-8 counts as one character that is not allowed.
    std::string cleanString(const std::string& string, size_t maxLength) const;
    // Strings cleaned to kMaxParameterLength, numbers (and booleans) kept, other kinds dropped, then
    // the instance id added when set. No dictionary gives none.
    std::optional<Parameters> cleanParameters(const std::optional<Parameters>& parameters) const;

    std::string instanceID() const;
    void setInstanceID(const std::string& instanceID);

    // The timers' start times (seconds since 1970; 0 when stopped).
    std::map<std::string, double> startTimes() const;

private:
    // Seconds since 1970, advancing with the host clock.
    double now() const;

    std::shared_ptr<platform::AnalyticsClient> client_;
    mutable std::mutex mutex_;
    std::map<std::string, double> startTimes_;
    std::string instanceID_;
    // The wall time that host-clock tick hostAnchor_ stands for.
    double wallAnchor_ = 0;
    double hostAnchorSeconds_ = 0;
};
