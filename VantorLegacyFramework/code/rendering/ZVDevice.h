#pragma once
// Device information the drawing layer asks for: render scale, device type, idiom, memory class,
// plug-in mode and the product framework's resources. The shell sets the facts once at start-up
// (and tests set their own); the derived answers follow the rules below.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ZVGeometry.h"

using ZVDeviceType = int64_t;  // 0 to 19

struct ZVDeviceFacts {
    ZVDeviceType deviceType = 0;
    double mainScreenScale = 1.0;
    bool padIdiom = false;
    bool phoneIdiom = false;
    uint64_t physicalMemory = 8000000000ULL;
    bool operatesAsPlugin = false;
    bool forceTouchAvailable = false;
    // Folder of the product framework's resources (layouts, atlases, sprite tables).
    std::string frameworkResourceRoot;
    // Named colours of the resource bundle.
    std::map<std::string, ZVColor> namedColors;
};

class ZVDevice {
public:
    // Installs the facts; the render scale is computed again at its next call.
    static void setFacts(const ZVDeviceFacts& facts);
    static const ZVDeviceFacts& facts();

    // 2.0 on device type 4, else the main screen's scale; kept once computed.
    static double renderScale();
    // The device type, except that type 6 on a screen of scale 2.0 reports 7.
    static ZVDeviceType screenType();
    static bool iPad();
    static bool iPhone();
    // More than 3000000000 bytes of memory.
    static bool highMem();
    static bool operatesAsPlugin();
    static bool forceTouch();
    // The modular panel's fixed canvas: (0, 0, 4247, 9319).
    static CGRect modularFullRect();
    static const std::string& frameworkResourceBundle();
    // The path of "<name>.<extension>" in the framework's resources, or none when no such file.
    static std::optional<std::string> frameworkResourceURL(const std::string& name, const std::string& extension);
    // A named colour of the resource bundle, or none.
    static std::optional<ZVColor> namedColor(const std::string& name);
};
