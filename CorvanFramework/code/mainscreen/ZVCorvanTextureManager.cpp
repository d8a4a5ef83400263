// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCorvanTextureManager.h"

#include <mutex>

// Builds a new map by value. A Mac leaves early with its own keyboard atlas, giving 7 entries;
// other types get the general keyboard atlas, to which the two ranges add: 8 entries in the iPhone
// range, 9 in the iPad range.
std::map<std::string, std::string> ZVCorvanTextureManager::defaultTextureAtlasDictionary(ZVDeviceType machineType) {
    std::map<std::string, std::string> table = {
        {"knobs0-mip", "knobs0-xml"},       {"knobs1-mip", "knobs1-xml"},       {"textures0-mip", "textures0-xml"},
        {"textures1-mip", "textures1-xml"}, {"textures2-mip", "textures2-xml"}, {"textures3-mip", "textures3-xml"},
    };
    if (machineType == ZVDeviceTypes::Mac) {
        table["keyboards_mac-text"] = "keyboards_mac-xml";
        return table;
    }
    table["keyboards-text"] = "keyboards-xml";
    // Both range tests rely on the numeric order of the device constants, so a type inserted
    // between two bounds takes that range's atlases.
    if (machineType >= ZVDeviceTypes::iPhoneX && machineType <= ZVDeviceTypes::iPhone12Max)
        table["keyboards_iphonex-text"] = "keyboards_iphonex-xml";
    if (machineType >= ZVDeviceTypes::iPad102Inch && machineType <= ZVDeviceTypes::iPadPro) {
        table["keyboards_ipadpro-text"] = "keyboards_ipadpro-xml";
        table["keyboards_ipadpro2-text"] = "keyboards_ipadpro2-xml";
    }
    return table;
}

std::optional<std::map<std::string, std::string>> ZVCorvanTextureManager::getTextureAtlasses() {
    return defaultTextureAtlasDictionary(ZVDevice::machineType());
}

std::shared_ptr<ZVCorvanTextureManager> ZVGlobalTextureManager() {
    static std::mutex mutex;
    static std::shared_ptr<ZVCorvanTextureManager> manager;
    // The lock covers the test and the creation, so two threads making the first call cannot each
    // build a manager.
    std::lock_guard<std::mutex> lock(mutex);
    if (!manager) manager = std::make_shared<ZVCorvanTextureManager>();
    return manager;
}
