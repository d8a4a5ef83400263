// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device information the user interface asks for: which class of screen the device has, display
// zoom, render scale, orientation, memory class, plug-in mode, the product's display name and the
// product framework's resources. Process-wide values and class methods only.
//
// The facts come from the platform's device information (adoptDeviceInfo) or are set whole by tests
// (setFacts); the host sets its own values (display name, resource bundle, plug-in flag) at start.
// Written on the main thread at start, read from any thread afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ZVGeometry.h"
#include "foundation/DeviceInfo.h"
#include "foundation/ResourceBundle.h"

using ZVDeviceType = int64_t;  // 0 to 19

// The device types by name: the layout classes. 2 is a layout size of its own that no device has.
namespace ZVDeviceTypes {
enum : ZVDeviceType {
    Unknown = 0,
    iPhoneSmall = 1,
    iPhone5S = 3,
    iPhone6 = 4,
    iPhone6Plus = 5,
    iPhoneX = 6,
    iPhoneXR = 7,
    iPhoneXMax = 8,
    iPhone12Zoomed = 9,
    iPhone12 = 10,
    iPhone12Max = 11,
    iPad83Inch = 12,
    iPad = 13,
    iPad102Inch = 14,
    iPadPro105Inch = 15,
    iPad109Inch = 16,
    iPadPro11Inch = 17,
    iPadPro = 18,
    Mac = 19,
};
}  // namespace ZVDeviceTypes

struct ZVDeviceFacts {
    // The device type in force: 0 until `type` computes it from the main screen or it is set.
    ZVDeviceType deviceType = 0;
    double mainScreenScale = 1.0;
    bool padIdiom = false;
    bool phoneIdiom = false;
    // The desktop program's idiom: its window is classified as the `Mac` type.
    bool macIdiom = false;
    uint64_t physicalMemory = 8000000000ULL;
    bool operatesAsPlugin = false;
    bool forceTouchAvailable = false;
    // Folder of the product framework's resources (layouts, atlases, sprite tables).
    std::string frameworkResourceRoot;
    // Named colours of the resource bundle.
    std::map<std::string, ZVColor> namedColors;
    // The product's name as the host shows it.
    std::string displayName;
    // The main screen: bounds in points in the current orientation, the preferred display mode in
    // pixels and the panel's native scale. With neither bounds nor mode known there is no screen
    // to classify, and the type stays as set.
    CGSize screenBounds;
    CGSize preferredModeSize;
    double nativeScale = 1.0;
    // The machine field of the system's identification, and the model identifier a simulator
    // names in its environment.
    std::string machine;
    std::optional<std::string> simulatorModelIdentifier;
};

class ZVDevice {
public:
    // Installs the facts whole; the more-space flag and the render scale are computed again.
    static void setFacts(const ZVDeviceFacts& facts);
    static const ZVDeviceFacts& facts();

    // Takes the main screen, idiom, memory, hardware model and environment of the platform's device
    // information; the type, more-space flag and render scale are computed again from them at their
    // next use. The host's values (display name, bundle, plug-in flag) and the resource bundle's
    // colours stay. The shell calls it at start; the desktop program, after installing the values of
    // its window (idiom mac, the window's bounds, scale and pixel size as the main screen), calls it
    // again whenever the window changes.
    static void adoptDeviceInfo(const platform::DeviceInfo& info);

    // The host's values, set once at start before anything asks; a second call replaces both. The
    // bundle's named colours ("NamedColours.plist") are loaded with it.
    static void initWithDisplayName(const std::string& displayName, const platform::ResourceBundle& bundle);
    static const std::string& displayName();
    // The root folder of the product framework's resource bundle.
    static const std::string& frameworkResourceBundle();
    // The path of "<name>.<extension>" in the framework's resources, or none when no such file.
    static std::optional<std::string> frameworkResourceURL(const std::string& name, const std::string& extension);
    static std::optional<std::string> frameworkResourcePath(const std::string& name, const std::string& type);
    // A named colour of the resource bundle, or none.
    static std::optional<ZVColor> namedColor(const std::string& name);

    static bool operatesAsPlugin();
    static void setOperatesAsPlugin(bool plugin);

    // The device type of the main screen, computed on first use and kept (a result of 0 is computed
    // again); without a known screen, the type as set.
    static ZVDeviceType type();
    // Overrides the kept type.
    static void setType(ZVDeviceType type);
    // The device type, except that type 6 on a screen of scale 2.0 reports 7.
    static ZVDeviceType screenType();
    // The type a screen of that size (in pixels) would have. Its iPad thresholds are its own and
    // differ from those of `type` for some sizes; callers rely on each as it is.
    static ZVDeviceType typeFromSize(CGSize pixels);
    // The hardware model identifier; a simulator's from its environment (none when it names none).
    static std::optional<std::string> deviceModel();
    // The type of the hardware model.
    static ZVDeviceType deviceModelType();
    // The model's type, moved down a class when the iPhone is display-zoomed.
    static ZVDeviceType machineType();
    // The layout size of a type in points (landscape width x height); 1024 x 786 outside 1 to 18.
    static CGSize typeSize(ZVDeviceType type);

    // 2.0 on device type 4, else the main screen's scale; kept once computed.
    static double renderScale();
    static double retinaScale();

    static bool iPad();
    static bool iPhone();
    // An iPhone of one of the larger classes (5 to 8, 10, 11).
    static bool bigIPhone();
    static bool iPhoneZoomed();
    // An iPad screen larger than the largest layout class.
    static bool iPadMoreSpace();
    // Bounds taller than wide; a square counts as landscape.
    static bool portrait();
    static bool landscape();
    // More than 3000000000 bytes of memory.
    static bool highMem();
    static bool forceTouch();
    // The modular panel's fixed canvas: (0, 0, 4247, 9319).
    static CGRect modularFullRect();
    // The layout ratio of the type against its family's reference class.
    static float getDeviceRatio();
};
