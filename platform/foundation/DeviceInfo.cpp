// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>

#include "NotificationCenter.h"
#include "ProcessShared.h"

// Keeps one set of machine facts for the process behind a mutex: the system's, read when first
// needed, or an installed set that takes precedence. Readers get copies. The functions that change
// the set compare the low-power flag before and after while holding the lock, then post the
// notification after releasing it, so an observer may ask for the values again without deadlock.
// The functions at the end make unique names and find the temporary folder without touching that
// state.
extern char** environ;

namespace platform {

const char* const ProcessInfoPowerStateDidChangeNotification = "ProcessInfoPowerStateDidChange";

namespace {

struct Facts {
    std::mutex mutex;
    std::optional<DeviceInfo> system;     // read on first use
    std::optional<DeviceInfo> installed;  // wins over the system's when set
};
Facts& facts() {
    static Facts* f = &ProcessShared::get<Facts>("DeviceInfo", [] { return new Facts; });
    return *f;
}

// A missing, unreadable or empty file counts as off. getline drops the newline, so the first line
// must match exactly.
bool readLowPowerProfile(const std::string& sysRoot) {
    std::ifstream in(sysRoot + "/firmware/acpi/platform_profile");
    std::string profile;
    return in && std::getline(in, profile) && profile == "low-power";
}

// The values in force; caller holds facts().mutex.
DeviceInfo& inForceLocked() {
    // The reference points into the shared record, so it holds only while the lock does;
    // setLowPowerModeEnabled() and pollLowPowerMode() write through it.
    if (facts().installed) return *facts().installed;
    if (!facts().system) facts().system = systemDeviceInfo();
    return *facts().system;
}

void postPowerStateChange() { NotificationCenter::defaultCenter().post(ProcessInfoPowerStateDidChangeNotification); }

}  // namespace

DeviceInfo systemDeviceInfo(const std::string& sysRoot) {
    DeviceInfo info;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which leaves the memory at 0. Both factors are widened before
    // the product: 4194304 pages of 4096 bytes make 17179869184.
    if (pages > 0 && pageSize > 0) info.physicalMemory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.processorCount = processors > 0 ? static_cast<unsigned>(processors) : 1u;
    utsname names;
    if (uname(&names) == 0) {
        info.systemName = names.sysname;
        info.systemVersion = names.release;
        info.machine = names.machine;
    }
    info.lowPowerModeEnabled = readLowPowerProfile(sysRoot);
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        // Splits at the first "=", so "A=b=c" gives A the value "b=c". An entry without one is
        // skipped, and of a repeated name the first entry stays, since emplace does not overwrite.
        if (equals != std::string::npos) info.environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return info;
}

DeviceInfo deviceInfo() {
    std::lock_guard<std::mutex> lock(facts().mutex);
    return inForceLocked();
}

bool isLowPowerModeEnabled() {
    std::lock_guard<std::mutex> lock(facts().mutex);
    const DeviceInfo& info = inForceLocked();
    // An enabled flag counts as off while the state is marked unavailable; the notifications
    // compare the enabled flag alone.
    return info.lowPowerModeAvailable && info.lowPowerModeEnabled;
}

void installDeviceInfo(const DeviceInfo& info) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(facts().mutex);
        // Must come before the assignment, which replaces the values being compared. With nothing
        // in force yet, this reads the system first.
        changed = inForceLocked().lowPowerModeEnabled != info.lowPowerModeEnabled;
        facts().installed = info;
    }
    if (changed) postPowerStateChange();
}

void restoreSystemDeviceInfo() {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(facts().mutex);
        const bool before = inForceLocked().lowPowerModeEnabled;
        // Uncovers the cached system values without reading them again; they are read here only if
        // that never happened before.
        facts().installed.reset();
        changed = inForceLocked().lowPowerModeEnabled != before;
    }
    if (changed) postPowerStateChange();
}

void setLowPowerModeEnabled(bool enabled) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(facts().mutex);
        DeviceInfo& info = inForceLocked();
        changed = info.lowPowerModeEnabled != enabled;
        // Changes whichever set is in force: a change to installed values goes when they are
        // replaced or restored, one to the system's lasts until a poll finds otherwise.
        info.lowPowerModeEnabled = enabled;
    }
    if (changed) postPowerStateChange();
}

void pollLowPowerMode() {
    // Read outside the lock: a file read may be slow.
    const bool enabled = readLowPowerProfile("/sys");
    bool changed;
    {
        std::lock_guard<std::mutex> lock(facts().mutex);
        // Checked under the same lock as the write below, so values installed during the file read
        // are not overwritten.
        if (facts().installed) return;
        DeviceInfo& info = inForceLocked();
        changed = info.lowPowerModeEnabled != enabled;
        info.lowPowerModeEnabled = enabled;
    }
    if (changed) postPowerStateChange();
}

bool systemLowPowerMode(const std::string& sysRoot) { return readLowPowerProfile(sysRoot); }

std::string globallyUniqueString() {
    // Guards both the device and the counter, as random_device makes no promise about concurrent
    // calls.
    static std::mutex mutex;
    static std::random_device device;
    static uint64_t counter = 0;
    uint32_t words[4];
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (uint32_t& w : words) w = device();
        // The serial keeps strings of one process apart even if the random words repeat; the
        // process id does so between running processes.
        serial = ++counter;
    }
    char text[80];
    // At most 62 characters and the terminator, within the 80. The middle words are split in
    // halves: 0x12345678 prints as 1234-5678.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%04X%08X-%X-%llX", words[0], words[1] >> 16,
                  words[1] & 0xFFFF, words[2] >> 16, words[2] & 0xFFFF, words[3], static_cast<unsigned>(getpid()),
                  static_cast<unsigned long long>(serial));
    return text;
}

std::string temporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
    // back() needs a non-empty string, and both choices above begin with "/".
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace platform
