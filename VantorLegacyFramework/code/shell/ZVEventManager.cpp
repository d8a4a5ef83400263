// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVEventManager.h"

#include <glib.h>

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/HostClock.h"

// Turns event names, parameters and user properties into calls on an analytics client and cleans
// them on the way. A plain event goes through logWithName(), which has its parameters cleaned and
// the instance id added; a stopped timer adds its duration and then takes the same route. User
// properties go to the client on their own path, after a length check. Start times and the
// instance id share one mutex, which is never held while the client is called.
const char* const kParameterDuration = "DurationInSecs";
const char* const kParameterInstanceID = "InstanceID";

namespace {

// Ticks times numer / denom are nanoseconds. The cast comes first so that the product is formed in
// floating point and cannot overflow an integer: 48,000,000 ticks at 125/3 give 2e9 ns, so 2.0 s.
double hostSeconds() {
    const platform::Timebase base = platform::timebaseInfo();
    return static_cast<double>(platform::absoluteTime()) * base.numer / base.denom / 1e9;
}

// One character of a UTF-8 string: its bytes and whether it may stay at an end.
struct Character {
    size_t offset;
    size_t length;
    bool allowed;
};

std::vector<Character> splitCharacters(const std::string& text) {
    std::vector<Character> characters;
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end;) {
        const auto byte = static_cast<unsigned char>(*p);
        // The length starts at 1, so a byte that does not decode still moves the loop on.
        Character c{static_cast<size_t>(p - begin), 1, false};
        if (byte < 0x80) {
            c.allowed = g_ascii_isalnum(static_cast<gchar>(byte)) || byte == '_';
        } else {
            // Passing the bytes that remain keeps GLib from reading past the end when the last
            // sequence is cut short; it answers -1 for an invalid sequence and -2 for an
            // incomplete one.
            const gunichar u = g_utf8_get_char_validated(p, static_cast<gssize>(end - p));
            if (u != static_cast<gunichar>(-1) && u != static_cast<gunichar>(-2)) {
                c.length = static_cast<size_t>(g_utf8_next_char(p) - p);
                c.allowed = g_unichar_isalnum(u);
            }
        }
        characters.push_back(c);
        p += c.length;
    }
    return characters;
}

}  // namespace

ZVEventManager::ZVEventManager() : ZVEventManager(platform::sharedAnalyticsClient()) {}

ZVEventManager::ZVEventManager(std::shared_ptr<platform::AnalyticsClient> client) : client_(std::move(client)) {
    using namespace std::chrono;
    // Whole seconds, so that durations of whole host-clock fractions stay exact after the sum.
    wallAnchor_ = std::floor(duration<double>(system_clock::now().time_since_epoch()).count());
    hostAnchorSeconds_ = hostSeconds();
}

// Only the host clock moves this value, so a wall clock set back during a timer does not bend its
// duration. Anchored at 1000 with the host at 50.0, a host reading of 52.5 gives 1002.5.
double ZVEventManager::now() const {
    return wallAnchor_ + (hostSeconds() - hostAnchorSeconds_);
}

std::string ZVEventManager::cleanString(const std::string& string, size_t maxLength) const {
    std::string spaced = string;
    for (char& c : spaced) {
        if (c == ' ') c = '_';
    }
    const std::vector<Character> characters = splitCharacters(spaced);
    size_t first = 0;
    size_t last = characters.size();
    while (first < last && !characters[first].allowed) ++first;
    while (last > first && !characters[last - 1].allowed) --last;
    // The cut follows the trimming and its result is not trimmed again: "ab-cd" cut to 3 is "ab-".
    if (last - first > maxLength) last = first + maxLength;
    // Covers empty text, text trimmed away entirely and a maxLength of 0; with last at 0, the
    // index last - 1 below would wrap.
    if (first == last) return {};
    const size_t from = characters[first].offset;
    const size_t to = characters[last - 1].offset + characters[last - 1].length;
    return spaced.substr(from, to - from);
}

std::optional<ZVEventManager::Parameters> ZVEventManager::cleanParameters(const std::optional<Parameters>& parameters) const {
    if (!parameters) return std::nullopt;
    Parameters cleaned;
    for (const auto& [key, value] : *parameters) {
        if (const std::string* s = value.string()) {
            // Keys stay as they are, and a string that cleans to nothing keeps its key with an
            // empty value.
            cleaned[key] = cleanString(*s, kMaxParameterLength);
        } else if (value.integer() || value.real() || value.boolean()) {
            cleaned[key] = value;
        }
    }
    // instanceID() takes mutex_, which is not recursive, so no caller may hold it here. The id is
    // written after the loop and replaces a caller's entry under the same key.
    const std::string id = instanceID();
    if (!id.empty()) cleaned[kParameterInstanceID] = id;
    return cleaned;
}

void ZVEventManager::logWithName(const std::string& name, const std::optional<Parameters>& parameters) {
    if (name.empty()) return;
    // The client takes a dictionary; no parameters give an empty one.
    client_->logEvent(name, cleanParameters(parameters).value_or(Parameters{}));
}

void ZVEventManager::logTimerWithName(const std::string& name, const std::optional<Parameters>& parameters,
                                      const std::string& uid, double minDuration, bool start) {
    if (name.empty()) return;
    const double time = now();
    double duration = 0;
    {
        // The block ends the lock before logWithName(), which locks mutex_ again through
        // instanceID() and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        if (start) {
            startTimes_[uid] = time;
            return;
        }
        auto found = startTimes_.find(uid);
        const double started = found == startTimes_.end() ? 0 : found->second;
        // Written for an unknown uid too, which leaves a stopped entry in startTimes().
        startTimes_[uid] = 0;
        if (!(started > 0)) return;
        duration = time - started;
    }
    // A duration equal to the minimum is not logged: with a minimum of 2, 2.5 s passes and 2.0 s
    // does not.
    if (!(duration > minDuration)) return;
    Parameters extended = parameters.value_or(Parameters{});
    extended[kParameterDuration] = duration;
    logWithName(name, extended);
}

void ZVEventManager::setUserProperty(const std::string& name, const std::string& value) {
    if (name.empty()) return;
    // Lengths in characters, as the cleaning counts them.
    const auto length = [](const std::string& s) { return splitCharacters(s).size(); };
    // Spaces survive in a name of exactly 24 characters; one of 25 goes through the cleaning and
    // gets underscores.
    const std::string cleanName =
        length(name) > kMaxUserPropertyNameLength ? cleanString(name, kMaxUserPropertyNameLength) : name;
    const std::string cleanValue =
        length(value) > kMaxUserPropertyValueLength ? cleanString(value, kMaxUserPropertyValueLength) : value;
    client_->setUserProperty(cleanValue, cleanName);
}

std::string ZVEventManager::instanceID() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return instanceID_;
}

void ZVEventManager::setInstanceID(const std::string& instanceID) {
    std::lock_guard<std::mutex> lock(mutex_);
    instanceID_ = instanceID;
}

std::map<std::string, double> ZVEventManager::startTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return startTimes_;
}
