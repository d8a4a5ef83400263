#include "ZVDevice.h"

#include <filesystem>
#include <mutex>

namespace {
struct State {
    std::mutex mutex;
    ZVDeviceFacts facts;
    std::optional<double> renderScale;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

void ZVDevice::setFacts(const ZVDeviceFacts& facts) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().facts = facts;
    state().renderScale.reset();
}

const ZVDeviceFacts& ZVDevice::facts() { return state().facts; }

double ZVDevice::renderScale() {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!state().renderScale)
        state().renderScale = state().facts.deviceType == 4 ? 2.0 : state().facts.mainScreenScale;
    return *state().renderScale;
}

ZVDeviceType ZVDevice::screenType() {
    const ZVDeviceFacts& f = facts();
    if (f.deviceType == 6 && f.mainScreenScale == 2.0) return 7;
    return f.deviceType;
}

bool ZVDevice::iPad() { return facts().padIdiom; }
bool ZVDevice::iPhone() { return facts().phoneIdiom; }
bool ZVDevice::highMem() { return facts().physicalMemory > 3000000000ULL; }
bool ZVDevice::operatesAsPlugin() { return facts().operatesAsPlugin; }
bool ZVDevice::forceTouch() { return facts().forceTouchAvailable; }
CGRect ZVDevice::modularFullRect() { return CGRectMake(0, 0, 4247, 9319); }
const std::string& ZVDevice::frameworkResourceBundle() { return facts().frameworkResourceRoot; }

std::optional<std::string> ZVDevice::frameworkResourceURL(const std::string& name, const std::string& extension) {
    const std::string& root = facts().frameworkResourceRoot;
    if (root.empty() || name.empty()) return std::nullopt;
    // A name that climbs out of the resources is not a resource.
    if (name.find('/') != std::string::npos || extension.find('/') != std::string::npos) return std::nullopt;
    std::filesystem::path path = std::filesystem::path(root) / (extension.empty() ? name : name + "." + extension);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path.string();
}

std::optional<ZVColor> ZVDevice::namedColor(const std::string& name) {
    const auto& colors = facts().namedColors;
    auto it = colors.find(name);
    if (it == colors.end()) return std::nullopt;
    return it->second;
}
