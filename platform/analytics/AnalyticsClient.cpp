// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalyticsClient.h"

#include <glib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>

#include "foundation/HomeFolder.h"

namespace platform {

namespace {

// Turns usage events and user properties into JSON lines and appends them to a log file from a
// background thread. Callers format a line on their own thread and queue it under the mutex; the
// writer thread takes the whole queue at once and does the file work unlocked, so logging does not
// wait for the disk. flush() blocks until the queue is empty and no batch is being written, and
// the destructor lets the writer finish the queue before joining it. A process-wide client is
// created on first use unless one was set before.
void appendJsonValue(std::string& out, const PlistValue& value) {
    if (const std::string* s = value.string()) {
        out += analyticsJsonString(*s);
    } else if (const int64_t* i = value.integer()) {
        out += std::to_string(*i);
    } else if (const double* d = value.real()) {
        // JSON has no form for NaN or infinity, and to_chars would write them as bare words.
        if (!std::isfinite(*d)) {
            out += "null";
            return;
        }
        // to_chars gives the shortest text that reads back to the same double, whatever the
        // locale. It adds no terminating null, hence the append up to result.ptr.
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
        out.append(buffer, result.ptr);
    } else if (const bool* b = value.boolean()) {
        out += *b ? "true" : "false";
    } else {
        out += "null";
    }
}

}  // namespace

std::string analyticsJsonString(const std::string& text) {
    std::string out = "\"";
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += static_cast<char>(byte);
                }
            }
            ++p;
            continue;
        }
        // Returns -1 for an invalid sequence and -2 for one cut off by the end of the text.
        const gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(end - p));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // Skips a single byte, so decoding picks up again at the next valid character. A text
            // ending in the bytes E2 82 gives two replacement characters.
            out += "\\ufffd";
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        out.append(p, next);
        p = next;
    }
    out += '"';
    return out;
}

LogFileAnalyticsClient::LogFileAnalyticsClient(std::string path, std::function<double()> secondsSince1970)
    : path_(std::move(path)), secondsSince1970_(std::move(secondsSince1970)) {
    if (!secondsSince1970_) {
        secondsSince1970_ = [] {
            using namespace std::chrono;
            return duration<double>(system_clock::now().time_since_epoch()).count();
        };
    }
    // Started last, since the loop uses the members at once.
    writer_ = std::thread([this] { writerLoop(); });
}

LogFileAnalyticsClient::~LogFileAnalyticsClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

std::string LogFileAnalyticsClient::defaultPath() {
    const std::string folder = xdgBaseFolder("XDG_STATE_HOME", ".local/state/");
    return folder.empty() ? folder : folder + "corvan/usage-events.log";
}

std::string LogFileAnalyticsClient::timeStamp() const {
    double seconds = secondsSince1970_();
    // Written as a negated range so that NaN, which fails both comparisons, also becomes 0.
    if (!(seconds >= 0 && seconds < 253402300800.0)) seconds = 0;  // years 1970 to 9999 only
    auto whole = static_cast<time_t>(std::floor(seconds));
    // For 1.5 s, whole is 1 and millis is 500. The clamps keep the field at three digits.
    int millis = static_cast<int>((seconds - static_cast<double>(whole)) * 1000.0);
    if (millis > 999) millis = 999;
    if (millis < 0) millis = 0;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return buffer;
}

void LogFileAnalyticsClient::logEvent(const std::string& name, const PlistDictionary& parameters) {
    std::string line = "{\"time\":\"" + timeStamp() + "\",\"event\":" + analyticsJsonString(name) + ",\"parameters\":{";
    bool first = true;
    for (const auto& [key, value] : parameters) {
        if (!first) line += ',';
        first = false;
        line += analyticsJsonString(key);
        line += ':';
        appendJsonValue(line, value);
    }
    line += "}}\n";
    enqueue(std::move(line));
}

void LogFileAnalyticsClient::setUserProperty(const std::string& value, const std::string& name) {
    enqueue("{\"time\":\"" + timeStamp() + "\",\"userProperty\":" + analyticsJsonString(name) +
            ",\"value\":" + analyticsJsonString(value) + "}\n");
}

void LogFileAnalyticsClient::enqueue(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void LogFileAnalyticsClient::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: a batch leaves it before it reaches the file. A failed write
    // ends the wait too.
    drained_.wait(lock, [this] { return lines_.empty() && !writing_; });
}

void LogFileAnalyticsClient::writerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !lines_.empty(); });
        // Checked on the queue and not on stopping_, so lines queued before the destructor ran are
        // still written.
        if (lines_.empty()) return;  // stopping with nothing left to write
        std::deque<std::string> batch;
        batch.swap(lines_);
        // Set under the same lock as the swap, or flush() could see an empty queue and return
        // before the batch is written.
        writing_ = true;
        lock.unlock();

        std::string text;
        for (const std::string& line : batch) text += line;
        std::error_code ignored;
        bool written = false;
        if (!path_.empty()) std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
        if (FILE* file = path_.empty() ? nullptr : std::fopen(path_.c_str(), "ab")) {
            written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
            // fclose comes first in the condition so the file is closed even after a short write;
            // it also reports errors from flushing buffered data.
            written = std::fclose(file) == 0 && written;
        }

        // A batch that could not be written is dropped, not queued again.
        lock.lock();
        writing_ = false;
        if (!written && !reportedFailure_) {
            // Usage events are not worth failing for; say it once and go on.
            reportedFailure_ = true;
            std::fprintf(stderr, "usage events: cannot write %s\n", path_.empty() ? "(no home folder)" : path_.c_str());
        }
        drained_.notify_all();
    }
}

namespace {

std::mutex sharedMutex;
std::shared_ptr<AnalyticsClient> sharedClient;

}  // namespace

std::shared_ptr<AnalyticsClient> sharedAnalyticsClient() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (!sharedClient) sharedClient = std::make_shared<LogFileAnalyticsClient>(LogFileAnalyticsClient::defaultPath());
    // The caller shares ownership, so its client stays alive if another is set meanwhile.
    return sharedClient;
}

// After a null client is set, the next sharedAnalyticsClient() call creates the default one again.
void setSharedAnalyticsClient(std::shared_ptr<AnalyticsClient> client) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    sharedClient = std::move(client);
}

}  // namespace platform
