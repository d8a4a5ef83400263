// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device's battery: charge level and charging state. On Linux the first power supply of
// type "Battery" under /sys/class/power_supply answers; without one, or when its files say
// nothing usable, the level is unknown (-1) and so is the state. Tests install their own source.

#include <memory>
#include <string>

namespace platform {

enum class BatteryState { unknown, unplugged, charging, full };

struct BatteryStatus {
    // 0 to 1; -1 when the device cannot tell.
    float level = -1;
    BatteryState state = BatteryState::unknown;
};

// Posted on the process-wide notification centre when the charging state changes.
extern const char* const BatteryStateDidChangeNotification;

class BatterySource {
public:
    virtual ~BatterySource() = default;
    virtual BatteryStatus read() = 0;
    // Sources that poll only while asked to turn it on here.
    virtual void setMonitoringEnabled(bool) {}

    // The source in force: the sysfs one unless another was installed.
    static std::shared_ptr<BatterySource> shared();
    // Installs a source; null restores the sysfs one.
    static void setShared(std::shared_ptr<BatterySource> source);
};

class SysfsBatterySource final : public BatterySource {
public:
    explicit SysfsBatterySource(std::string root = "/sys/class/power_supply") : root_(std::move(root)) {}
    BatteryStatus read() override;

private:
    std::string root_;
};

}  // namespace platform
