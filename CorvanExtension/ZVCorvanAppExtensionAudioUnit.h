// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio unit of the extension as its own views see it: the plug-in unit (factory presets,
// current preset, full state) plus the view controller and main screen the extension made, and
// the view configurations the extension can show. While a main screen is set, the patch goes to
// and from data through it, so the screen hears of a restored patch.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZVCorvanPluginAudioUnit.h"

class ZVCorvanAudioUnitViewController;
class ZVCorvanViewController;

class ZVCorvanAppExtensionAudioUnit : public ZVCorvanPluginAudioUnit {
public:
    // Null (with the error when given) when the description has no component type. The factory
    // list comes from the framework's resources.
    static std::shared_ptr<ZVCorvanAppExtensionAudioUnit> create(const platform::AudioComponentDescription& description,
                                                                 uint32_t options = 0,
                                                                 platform::AUError* error = nullptr);
    // Tears the extension's engine down (the view controller's deactivate) before the unit goes.
    ~ZVCorvanAppExtensionAudioUnit() override;

    bool providesUserInterface() override { return true; }
    // The configurations as wide as the screen is wide or high (points).
    std::vector<size_t> supportedViewConfigurations(
        const std::vector<platform::AUAudioUnitViewConfiguration>& available) override;
    void selectViewConfiguration(const platform::AUAudioUnitViewConfiguration& configuration) override;

    std::shared_ptr<ZVCorvanAudioUnitViewController> auVC() const;
    void setAuVC(const std::shared_ptr<ZVCorvanAudioUnitViewController>& controller);
    std::shared_ptr<ZVCorvanViewController> mainVC() const;
    // Also makes the main screen the unit's patch data (none: no patch data).
    void setMainVC(const std::shared_ptr<ZVCorvanViewController>& controller);

protected:
    ZVCorvanAppExtensionAudioUnit() = default;
    void trace(const std::string& line) override;
    void complain(const std::string& line) override;

private:
    mutable std::mutex viewMutex_;
    std::weak_ptr<ZVCorvanAudioUnitViewController> auVC_;
    std::weak_ptr<ZVCorvanViewController> mainVC_;
};
