// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio unit of the extension as a plug-in host sees it, without views: the product's unit
// plus the factory presets (the resources' "presets" folder: "---" first, then "<bank>: <name>" of
// every preset file of every bank folder, banks and files in case-insensitive order, listed once a
// process by FactoryPresetList), the host's
// current preset and the full state with the current patch under "State".
//
// The patch goes to and from bytes through a PatchData: the engine itself while no screen shows
// it (a plug-in without its panel), the main screen while one does (so the screen hears of a
// restored patch). Until an engine is attached, state and preset calls fall back to the product
// unit or do nothing.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FactoryPresetList.h"
#include "ZVCorvanAudioUnit.h"

class Vizer;

class ZVCorvanPluginAudioUnit : public ZVCorvanAudioUnit {
public:
    // The patch as bytes, both ways (main thread).
    class PatchData {
    public:
        virtual ~PatchData() = default;
        // The current patch as a preset file's bytes; none when it cannot be written.
        virtual std::optional<std::vector<uint8_t>> currentPatch() = 0;
        // Reads a patch, without an undo step; false (and nothing changed) when it is none.
        virtual bool readPatch(const std::vector<uint8_t>& bytes) = 0;
    };
    // The engine's own: a preset file written and read through the facade.
    static std::shared_ptr<PatchData> enginePatchData(Vizer* vizer);

    // Null (with the error when given) when the description has no component type. The factory
    // list comes from `resourcesRoot`'s "presets" folder.
    static std::shared_ptr<ZVCorvanPluginAudioUnit> create(const platform::AudioComponentDescription& description,
                                                           const std::string& resourcesRoot, uint32_t options = 0,
                                                           platform::AUError* error = nullptr);

    std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> factoryPresets() override;
    std::shared_ptr<platform::AUAudioUnitPreset> currentPreset() override;
    void setCurrentPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset) override;
    // The state with the running engine's patch under kStateKey; none when the patch cannot be
    // written. fullState() answers the parameters alone then, for callers that cannot fail.
    std::optional<platform::PlistDictionary> wholeState() override;
    platform::PlistDictionary fullState() override;
    bool setFullState(const platform::PlistDictionary& state) override;

    // Who turns the patch into bytes and back; null: nobody (the state holds no patch).
    void setPatchData(std::shared_ptr<PatchData> data);
    std::shared_ptr<PatchData> patchData() const;

    // The factory list's files: element n is the file of the preset numbered n.
    const std::vector<std::string>& presetPaths() const { return presetPaths_; }
    int64_t currentFactoryPresetIndex() const;

    // The key of the patch in the full state.
    static constexpr const char* kStateKey = "State";

protected:
    ZVCorvanPluginAudioUnit() = default;
    // The unit's traces and complaints, one line each: through the process's log here; the
    // extension's own unit sends them to its views' log.
    virtual void trace(const std::string& line);
    virtual void complain(const std::string& line);
    // Made by a subclass's create(): the unit's own set-up, then the factory list.
    bool initPlugin(const platform::AudioComponentDescription& description, const std::string& resourcesRoot,
                    uint32_t options, platform::AUError* error);

private:
    void buildFactoryList(const std::string& resourcesRoot);
    // The patch's bytes holder when the engine runs (the condition of the state and preset calls).
    std::shared_ptr<PatchData> runningPatchData();

    // Fixed at creation; the list and the presets' bytes are the process's (FactoryPresetList).
    std::shared_ptr<const FactoryPresetList> factoryList_;
    std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> presets_;
    std::vector<std::string> presetPaths_;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::AUAudioUnitPreset> currentPreset_;
    int64_t currentFactoryPresetIndex_ = 0;
    std::shared_ptr<PatchData> patchData_;
};
