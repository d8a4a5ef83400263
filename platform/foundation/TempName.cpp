// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/TempName.h"

#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

// Makes and parses the names of temporary files and tells whether the process named in one still
// runs. ownTempFileName joins the prefix, process number, start ticks and random digits;
// ownTempFileWriter takes just that shape apart again, and tempWriterRuns compares the ticks with
// what /proc reports now. The prefix, its size, the digit count and the format string must change
// together, or names made here no longer parse.
constexpr const char* kPrefix = ".corvan-tmp-";
constexpr size_t kPrefixSize = 12;
constexpr size_t kRandomDigits = 16;

// Checks the half-open range from `from` to `to`; an empty range fails, as does one longer than
// `most`.
bool digitsOnly(const std::string& s, size_t from, size_t to, size_t most) {
    if (from >= to || to - from > most) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool lowerHexOnly(const std::string& s, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}

uint64_t randomBits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    // No entropy yet (early boot): the clock and a counter still keep names of one process apart,
    // and the writers create with O_EXCL.
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The counter times an odd constant differs on each call, so two calls at the same clock
    // reading still give different bits.
    return (static_cast<uint64_t>(now.tv_sec) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
}

}  // namespace

std::optional<uint64_t> processStartTicks(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces and parentheses: fields count from the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // The first read gives field 3, so the twentieth gives 3 + 19 = 22.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 22 of the line, the 20th after the name.
    for (int i = 0; i < 20; ++i)
        if (!(fields >> field)) return std::nullopt;
    if (!digitsOnly(field, 0, field.size(), 20)) return std::nullopt;
    return std::strtoull(field.c_str(), nullptr, 10);
}

std::string ownTempFileName() {
    static const uint64_t start = processStartTicks(::getpid()).value_or(0);
    // At most 12 + 20 + 1 + 20 + 1 + 16 characters and the closing null, 71 bytes, so nothing is
    // cut off.
    char name[96];
    std::snprintf(name, sizeof name, "%s%ld-%llu-%016llx", kPrefix, static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(start), static_cast<unsigned long long>(randomBits()));
    return name;
}

std::optional<TempWriter> ownTempFileWriter(const std::string& name) {
    if (name.compare(0, kPrefixSize, kPrefix) != 0) return std::nullopt;
    const size_t dash1 = name.find('-', kPrefixSize);
    if (dash1 == std::string::npos) return std::nullopt;
    const size_t dash2 = name.find('-', dash1 + 1);
    // In a name with process 42 and start 9000, the dashes stand at 14 and 19, and the size must
    // be 20 + 16 = 36.
    if (dash2 == std::string::npos || name.size() != dash2 + 1 + kRandomDigits) return std::nullopt;
    // Nine digits keep the process number within a 32-bit pid_t.
    if (!digitsOnly(name, kPrefixSize, dash1, 9) || !digitsOnly(name, dash1 + 1, dash2, 20) ||
        !lowerHexOnly(name, dash2 + 1, name.size()))
        return std::nullopt;
    TempWriter writer;
    writer.pid = std::strtol(name.c_str() + kPrefixSize, nullptr, 10);
    writer.startTicks = std::strtoull(name.c_str() + dash1 + 1, nullptr, 10);
    // Digits alone can still spell 0, and kill() with 0 would address the caller's own process
    // group.
    if (writer.pid <= 0) return std::nullopt;
    return writer;
}

bool tempWriterRuns(const TempWriter& writer) {
    // Signal 0 delivers nothing and only probes; EPERM means the process exists but may not be
    // signalled.
    if (::kill(static_cast<pid_t>(writer.pid), 0) != 0 && errno != EPERM) return false;
    const std::optional<uint64_t> start = processStartTicks(writer.pid);
    return !start || *start == writer.startTicks;
}

}  // namespace platform
