// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user interface asks of the machine it runs on: memory, processors, system, hardware
// model, the kind of screen and its sizes, the low-power state and the environment. On Linux the
// values are read from the system once; the desktop program installs the values that fit its
// window, and tests install their own, so every layout decision can be reproduced.
// Process-wide; read from any thread.

#include <cstdint>
#include <map>
#include <string>

namespace platform {

// The class of interface the screens lay themselves out for.
enum class UserInterfaceIdiom { unspecified, phone, pad, mac };

struct ScreenInfo {
    // Bounds in points, in the current orientation.
    double width = 1024;
    double height = 768;
    // Points to pixels, as drawn and as the panel really has them.
    double scale = 2;
    double nativeScale = 2;
    // The preferred display mode, in pixels.
    double modeWidth = 2048;
    double modeHeight = 1536;
    // The native refresh rate.
    int maximumFramesPerSecond = 60;
};

struct DeviceInfo {
    uint64_t physicalMemory = 0;  // bytes
    unsigned processorCount = 1;
    std::string systemName;     // the kernel's name
    std::string systemVersion;  // its release
    std::string machine;        // the hardware identifier (the machine field of the system's identification)
    UserInterfaceIdiom idiom = UserInterfaceIdiom::pad;
    ScreenInfo mainScreen;
    // Whether the low-power state can be asked at all, and the state.
    bool lowPowerModeAvailable = true;
    bool lowPowerModeEnabled = false;
    std::map<std::string, std::string> environment;
};

// Posted on the process-wide notification centre, on the thread that changed it, when the
// low-power state changes.
extern const char* const ProcessInfoPowerStateDidChangeNotification;

// The values in force: the system's unless some were installed.
DeviceInfo deviceInfo();
bool isLowPowerModeEnabled();

// Reads the system: memory and processors from sysconf, names from uname, the low-power state
// from the firmware's platform profile under `sysRoot` ("low-power" counts as on), the process
// environment. A headless machine has no screen to ask: the screen keeps the defaults above.
DeviceInfo systemDeviceInfo(const std::string& sysRoot = "/sys");

// Installs values (the desktop program, tests); posts the power-state notification when the
// low-power state differs from the one in force.
void installDeviceInfo(const DeviceInfo& info);
// Back to the system's values.
void restoreSystemDeviceInfo();
// Changes the low-power state in force; posts the notification when it changed.
void setLowPowerModeEnabled(bool enabled);
// Re-reads the system's low-power state (unless values were installed) and posts the
// notification when it changed.
void pollLowPowerMode();
// The system's low-power state as the firmware's platform profile under `sysRoot` gives it
// ("low-power" counts as on; no profile, off). Reads the file every call.
bool systemLowPowerMode(const std::string& sysRoot = "/sys");

// A string unique to this call on this machine (for temporary file names).
std::string globallyUniqueString();
// The folder for temporary files, ending in "/": $TMPDIR when it is an absolute path, else /tmp/.
std::string temporaryDirectory();

}  // namespace platform
