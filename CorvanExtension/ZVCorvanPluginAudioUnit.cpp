// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCorvanPluginAudioUnit.h"

#include <algorithm>
#include <optional>

#include "CorvanGraph.h"
#include "Utils.h"
#include "Vizer.h"
#include "foundation/DeviceInfo.h"
#include "foundation/LogSink.h"
#include "foundation/MemoryFile.h"
#include "foundation/ResourceBundle.h"

namespace {

// Whether host bytes are a patch the preset reader takes, asked before anything of a state is
// applied, so a state with a bad patch changes nothing at all; false with the reason in `why`.
// The bytes are looked at in memory: a user's patch is never written where another account or a
// killed host would leave it.
bool isPatchData(const platform::PlistData& bytes, std::string& why) {
    if (bytes.empty()) {
        why = "is empty";
        return false;
    }
    std::string noFile;
    const std::optional<platform::MemoryFile> file = platform::MemoryFile::holding(bytes, &noFile);
    if (!file) {
        why = "could not be looked at (" + noFile + ")";
        return false;
    }
    return CorvanGraph::isPresetFile(file->path(), &why);
}

class EnginePatchData : public ZVCorvanPluginAudioUnit::PatchData {
public:
    explicit EnginePatchData(Vizer* vizer) : vizer_(vizer) {}

    std::optional<std::vector<uint8_t>> currentPatch() override {
        auto* graph = dynamic_cast<CorvanGraph*>(vizer_->graph());
        if (!graph || !vizer_->isActivated()) return std::nullopt;
        const std::string bank = vizer_->getCurrentBankName(), name = vizer_->getCurrentPresetName();
        std::optional<std::vector<uint8_t>> bytes = graph->presetBytes(vizer_->getCurrentDescription(), bank, name);
        // As a preset written to a file: its values become the ones a reset goes back to.
        if (bytes) graph->updateParamsResetValues();
        return bytes;
    }

    bool readPatch(const std::vector<uint8_t>& bytes) override {
        if (bytes.empty()) return false;
        const std::optional<platform::MemoryFile> file = platform::MemoryFile::holding(bytes);
        if (!file) return false;
        std::string description, bank, name;
        if (!vizer_->readPreset(file->path(), description, bank, name)) return false;
        if (const std::string safe = nameSafeForPath(bank); safe != bank) vizer_->setCurrentBankName(safe);
        if (const std::string safe = nameSafeForPath(name); safe != name) vizer_->setCurrentPresetName(safe);
        return true;
    }

private:
    Vizer* vizer_;  // the engine outlives the unit's hold on this (the unit is detached first)
};

}  // namespace

void ZVCorvanPluginAudioUnit::trace(const std::string& line) {
    platform::log(platform::LogLevel::Trace, "%s\n", line.c_str());
}

void ZVCorvanPluginAudioUnit::complain(const std::string& line) {
    platform::log(platform::LogLevel::Warning, "%s\n", line.c_str());
}

std::shared_ptr<ZVCorvanPluginAudioUnit::PatchData> ZVCorvanPluginAudioUnit::enginePatchData(Vizer* vizer) {
    return vizer ? std::make_shared<EnginePatchData>(vizer) : nullptr;
}

std::shared_ptr<ZVCorvanPluginAudioUnit> ZVCorvanPluginAudioUnit::create(
    const platform::AudioComponentDescription& description, const std::string& resourcesRoot, uint32_t options,
    platform::AUError* error) {
    std::shared_ptr<ZVCorvanPluginAudioUnit> unit(new ZVCorvanPluginAudioUnit());
    if (!unit->initPlugin(description, resourcesRoot, options, error)) return nullptr;
    return unit;
}

bool ZVCorvanPluginAudioUnit::initPlugin(const platform::AudioComponentDescription& description,
                                         const std::string& resourcesRoot, uint32_t options, platform::AUError* error) {
    if (!initWithComponentDescription(description, options, error)) return false;
    // A host plays in real time until it says it renders offline: the lighter quality, unless the
    // user chooses the other (the formats' Quality parameter).
    setPlayingQuality(EngineQuality::Live);
    buildFactoryList(resourcesRoot);
    return true;
}

void ZVCorvanPluginAudioUnit::buildFactoryList(const std::string& resources) {
    presets_.clear();
    presetPaths_.clear();
    presets_.push_back(std::make_shared<platform::AUAudioUnitPreset>(platform::AUAudioUnitPreset{-1, "---"}));
    factoryList_ = FactoryPresetList::of(resources);
    int64_t n = 0;
    for (const FactoryPresetList::Preset& preset : factoryList_->presets()) {
        presets_.push_back(std::make_shared<platform::AUAudioUnitPreset>(
            platform::AUAudioUnitPreset{n++, preset.bank + ": " + preset.name}));
        presetPaths_.push_back(preset.path);
    }
}

std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> ZVCorvanPluginAudioUnit::factoryPresets() {
    return presets_;
}

int64_t ZVCorvanPluginAudioUnit::currentFactoryPresetIndex() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return currentFactoryPresetIndex_;
}

std::shared_ptr<platform::AUAudioUnitPreset> ZVCorvanPluginAudioUnit::currentPreset() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (currentPreset_ && currentPreset_->number < 0) {
        trace("Returning Current Custom Preset: " + std::to_string(currentPreset_->number) + ", " + currentPreset_->name);
        return currentPreset_;
    }
    trace("Returning Current Factory Preset: " + std::to_string(currentFactoryPresetIndex_));
    if (currentFactoryPresetIndex_ < 0 || currentFactoryPresetIndex_ >= static_cast<int64_t>(presets_.size()))
        return presets_.front();
    return presets_[static_cast<size_t>(currentFactoryPresetIndex_)];
}

void ZVCorvanPluginAudioUnit::setCurrentPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset) {
    if (!preset) {
        complain("nil passed to setCurrentPreset!");
        return;
    }
    // The host's choice counts only while the engine runs.
    Vizer* vizer = state()->vizer.load(std::memory_order_acquire);
    if (!vizer || !vizer->isActivated()) return;
    const int64_t number = preset->number;
    if (number < 0) {
        if (preset->name.empty()) {
            complain("setCurrentPreset not set! - invalid AUAudioUnitPreset");
            return;
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            currentPreset_ = preset;
        }
        trace("currentPreset Custom: " + std::to_string(number) + ", " + preset->name);
        return;
    }
    auto entry = std::find_if(presets_.begin(), presets_.end(),
                              [&](const auto& p) { return p && p->number == number; });
    if (entry == presets_.end() || number >= static_cast<int64_t>(presetPaths_.size())) return;
    const std::shared_ptr<const std::vector<uint8_t>> bytes = factoryList_->bytes(static_cast<size_t>(number));
    if (!bytes) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        currentPreset_ = preset;
        currentFactoryPresetIndex_ = entry - presets_.begin();
    }
    trace("currentPreset Factory: " + std::to_string(number) + ", " + preset->name);
    if (std::shared_ptr<PatchData> data = patchData()) data->readPatch(*bytes);
}

void ZVCorvanPluginAudioUnit::setPatchData(std::shared_ptr<PatchData> data) {
    std::lock_guard<std::mutex> hold(mutex_);
    patchData_ = std::move(data);
}

std::shared_ptr<ZVCorvanPluginAudioUnit::PatchData> ZVCorvanPluginAudioUnit::patchData() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return patchData_;
}

std::shared_ptr<ZVCorvanPluginAudioUnit::PatchData> ZVCorvanPluginAudioUnit::runningPatchData() {
    std::shared_ptr<PatchData> data = patchData();
    Vizer* vizer = state()->vizer.load(std::memory_order_acquire);
    if (!data || !vizer || !state()->sd.load(std::memory_order_acquire) || !vizer->isActivated()) return nullptr;
    return data;
}

platform::PlistDictionary ZVCorvanPluginAudioUnit::fullState() {
    std::optional<platform::PlistDictionary> whole = wholeState();
    return whole ? std::move(*whole) : ZVCorvanAudioUnit::fullState();
}

std::optional<platform::PlistDictionary> ZVCorvanPluginAudioUnit::wholeState() {
    platform::PlistDictionary base = ZVCorvanAudioUnit::fullState();
    std::shared_ptr<PatchData> data = runningPatchData();
    if (!data) return base;
    std::optional<std::vector<uint8_t>> patch = data->currentPatch();
    if (!patch) {
        complain("fullState: the patch could not be written; the state is not whole");
        return std::nullopt;
    }
    platform::PlistDictionary state;
    state[kStateKey] = std::move(*patch);
    // An entry of the product unit under the same key wins.
    for (auto& [key, value] : base) state[key] = std::move(value);
    return state;
}

bool ZVCorvanPluginAudioUnit::setFullState(const platform::PlistDictionary& state) {
    std::shared_ptr<PatchData> data = runningPatchData();
    auto entry = state.find(kStateKey);
    const platform::PlistData* patch = nullptr;
    if (data && entry != state.end()) {
        // Checked before anything is applied: a refused state leaves parameters and patch alone.
        patch = entry->second.data();
        if (!patch) {
            complain(std::string("setFullState: \"") + kStateKey + "\" holds no data; the state is refused");
            return false;
        }
        if (std::string why; !isPatchData(*patch, why)) {
            complain(std::string("setFullState: \"") + kStateKey + "\" holds no patch (it " + why +
                     "); the state is refused");
            return false;
        }
    }
    if (!ZVCorvanAudioUnit::setFullState(state)) {
        complain("setFullState: the state is of another unit or of a wrong shape; it is refused");
        return false;
    }
    if (patch && !data->readPatch(*patch)) {
        complain("setFullState: the patch of the state could not be read");
        return false;
    }
    // The patch keeps its values to six decimals; the host values are the exact ones the state
    // was saved with, so they go over it (a value like 0.123456789 would otherwise come back
    // changed).
    if (patch) ZVCorvanAudioUnit::setFullState(state);
    return true;
}
