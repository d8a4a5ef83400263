#pragma once
// The audio unit of the extension: the product's unit plus what only a host needs of it, the
// factory presets (the framework's "presets" folder: "---" first, then "<bank>: <name>" of every
// preset file of every bank folder, banks and files in case-insensitive order), the host's
// current preset, the full state with the current patch under "State", and the view
// configurations the extension can show. The patch goes to and from data through the main
// screen (mainVC); until the extension hands the engine over, state and preset calls fall back
// to the product unit or do nothing.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZVCorvanAudioUnit.h"

class ZVCorvanAudioUnitViewController;
class ZVCorvanViewController;

class ZVCorvanAppExtensionAudioUnit : public ZVCorvanAudioUnit {
public:
    // Null (with the error when given) when the description has no component type.
    static std::shared_ptr<ZVCorvanAppExtensionAudioUnit> create(const platform::AudioComponentDescription& description,
                                                                 uint32_t options = 0,
                                                                 platform::AUError* error = nullptr);
    // Tears the extension's engine down (the view controller's deactivate) before the unit goes.
    ~ZVCorvanAppExtensionAudioUnit() override;

    std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> factoryPresets() override;
    std::shared_ptr<platform::AUAudioUnitPreset> currentPreset() override;
    void setCurrentPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset) override;
    platform::PlistDictionary fullState() override;
    bool setFullState(const platform::PlistDictionary& state) override;
    bool providesUserInterface() override { return true; }
    // The configurations as wide as the screen is wide or high (points).
    std::vector<size_t> supportedViewConfigurations(
        const std::vector<platform::AUAudioUnitViewConfiguration>& available) override;
    void selectViewConfiguration(const platform::AUAudioUnitViewConfiguration& configuration) override;

    std::shared_ptr<ZVCorvanAudioUnitViewController> auVC() const;
    void setAuVC(const std::shared_ptr<ZVCorvanAudioUnitViewController>& controller);
    std::shared_ptr<ZVCorvanViewController> mainVC() const;
    void setMainVC(const std::shared_ptr<ZVCorvanViewController>& controller);

    // The factory list's files: element n is the file of the preset numbered n.
    const std::vector<std::string>& presetPaths() const { return presetPaths_; }
    int64_t currentFactoryPresetIndex() const;

    // The key of the patch in the full state.
    static constexpr const char* kStateKey = "State";

protected:
    ZVCorvanAppExtensionAudioUnit() = default;

private:
    void buildFactoryList();
    // The main screen when the engine runs (the conditions of the state and preset calls).
    std::shared_ptr<ZVCorvanViewController> runningMainVC();

    // Fixed at creation.
    std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> presets_;
    std::vector<std::string> presetPaths_;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::AUAudioUnitPreset> currentPreset_;
    int64_t currentFactoryPresetIndex_ = 0;
    std::weak_ptr<ZVCorvanAudioUnitViewController> auVC_;
    std::weak_ptr<ZVCorvanViewController> mainVC_;
};
