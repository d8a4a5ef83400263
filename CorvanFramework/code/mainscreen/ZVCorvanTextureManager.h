// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's texture atlases: atlas image resource to sprite-table resource, chosen by the
// device's hardware type. One manager per process (ZVGlobalTextureManager), made on first use.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ZVDevice.h"
#include "ZVTextureManager.h"

class ZVCorvanTextureManager : public ZVTextureManager {
public:
    // The table for a device type: the knob and texture atlases, and the keyboard atlases of the
    // device's size class.
    static std::map<std::string, std::string> defaultTextureAtlasDictionary(ZVDeviceType machineType);
    // A new copy of the table for ZVDevice::machineType().
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override;
};

// The process-wide manager; made on first call.
std::shared_ptr<ZVCorvanTextureManager> ZVGlobalTextureManager();
