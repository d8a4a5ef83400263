// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatterySource.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace platform {

// Reads the battery's charge and state from small text files in a power supply folder, and holds
// the one source the process shares. SysfsBatterySource::read takes the first entry of the right
// type and hands its files through firstLine to two parsers, which turn unexpected text into an
// unknown level or state. The shared source is made on first use, and one mutex guards both that
// and its replacement.
const char* const BatteryStateDidChangeNotification = "BatteryStateDidChange";

namespace {

std::mutex sharedMutex;
std::shared_ptr<BatterySource> installed;

// The first line of a small attribute file, without trailing blanks; empty when unreadable.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    return line;
}

// A whole percentage 0..100 as 0..1; -1 for anything else.
float levelFromCapacity(const std::string& text) {
    if (text.empty() || text.size() > 8) return -1;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The number must fill the whole text: "87" gives 0.87, while "87%" and "101" give -1.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < 0 || v > 100) return -1;
    return float(v) / 100.0f;
}

BatteryState stateFromStatus(const std::string& text) {
    if (text == "Charging") return BatteryState::charging;
    // Plugged in but held at its charge limit counts as full.
    if (text == "Full" || text == "Not charging") return BatteryState::full;
    if (text == "Discharging") return BatteryState::unplugged;
    return BatteryState::unknown;
}

}  // namespace

BatteryStatus SysfsBatterySource::read() {
    BatteryStatus status;
    std::error_code ec;
    std::filesystem::directory_iterator it(root_, ec), end;
    // Errors land in ec instead of being thrown, so a missing folder skips the loop and leaves the
    // default, unknown status.
    for (; !ec && it != end; it.increment(ec)) {
        if (firstLine(it->path() / "type") != "Battery") continue;
        status.level = levelFromCapacity(firstLine(it->path() / "capacity"));
        status.state = stateFromStatus(firstLine(it->path() / "status"));
        break;
    }
    return status;
}

std::shared_ptr<BatterySource> BatterySource::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    // This also runs after setShared(nullptr), so the next caller gets a new sysfs source.
    if (!installed) installed = std::make_shared<SysfsBatterySource>();
    return installed;
}

void BatterySource::setShared(std::shared_ptr<BatterySource> source) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    installed = std::move(source);
}

}  // namespace platform
