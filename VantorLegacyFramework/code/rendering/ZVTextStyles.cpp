// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTextStyles.h"

#include <mutex>
#include <set>

#include "ZVDevice.h"
#include "ZVLog.h"

namespace {

// Maps style codes to names and device types to key suffixes, and serves the style table from a
// property list. The parsed table lives in one process-wide cache, and its mutex also covers
// purging, the read counter and the warnings already given. Callers look up a style in table() and
// append textSizeType() or textOffsetType() to the size and offset keys.
struct Cache {
    std::mutex mutex;
    bool loaded = false;
    std::string root;  // the resource folder the table was read from
    std::shared_ptr<const platform::PlistValue> table;
    uint64_t reads = 0;
    std::set<std::string> warned;
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

std::string ZVTextStyles::styleNameForCode(int code) {
    static const char* const names[] = {"Header",      "HeaderLeft",   "HeaderRight",       "Control",
                                        "ControlBelow", "ControlBottomEdge", "ControlLeft", "ControlRight",
                                        "TooltipLeft", "TooltipRight"};
    // Code 0 falls here too, so the array starts at code 1 and is indexed with code - 1.
    if (code < 1 || code > 10) return "Default";
    return names[code - 1];
}

namespace {

// The suffix pair of the device class: size first, offset second.
std::pair<const char*, const char*> deviceSuffixes() {
    const ZVDeviceType type = ZVDevice::screenType();
    if (ZVDevice::iPad() || type == 19) {
        if (type == 17 || type == 18) return {"Large", "Large"};
        return {"", ""};
    }
    if (!ZVDevice::iPhone()) return {"", ""};
    switch (type) {
    case 3:
    case 4: return {"Compact", "Compact"};
    case 7: return {"", ""};
    case 8:
    case 11: return {"", "Mobile"};
    default: return {"Mobile", "Mobile"};  // 5, 6, 9, 10 and every type below 3 or above 11
    }
}

}  // namespace

std::string ZVTextStyles::textSizeType() { return deviceSuffixes().first; }
std::string ZVTextStyles::textOffsetType() { return deviceSuffixes().second; }

std::shared_ptr<const platform::PlistValue> ZVTextStyles::table() {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const std::string& root = ZVDevice::frameworkResourceBundle();
    // A failed load counts as loaded as well: null is returned without another attempt or log line
    // until the folder changes or the cache is purged.
    if (c.loaded && c.root == root) return c.table;
    c.loaded = true;
    c.root = root;
    c.table.reset();
    auto path = ZVDevice::frameworkResourceURL("VectorProperties", "plist");
    if (!path) {
        zvLog("!!! Text style table VectorProperties.plist not found; styles keep their values");
        return nullptr;
    }
    // Counts attempts on a file that was located, including those that turn out unreadable.
    ++c.reads;
    platform::PlistReadResult read = platform::readPropertyListFile(*path);
    if (!read || !read.value->dictionary()) {
        zvLog("!!! Text style table VectorProperties.plist unreadable (%s); styles keep their values",
              read ? "not a dictionary" : read.error.c_str());
        return nullptr;
    }
    // The table is shared and constant, so a caller still holding it can go on using it after
    // purgeCache.
    c.table = std::make_shared<const platform::PlistValue>(std::move(*read.value));
    return c.table;
}

void ZVTextStyles::purgeCache() {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.loaded = false;
    c.table.reset();
    c.root.clear();
    c.warned.clear();
}

void ZVTextStyles::warnOnce(const std::string& message) {
    Cache& c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // insert reports false for a message already in the set, which ends the call silently.
        if (!c.warned.insert(message).second) return;
    }
    zvLog("%s", message.c_str());
}

uint64_t ZVTextStyles::readCount() {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.reads;
}
