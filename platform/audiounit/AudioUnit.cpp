// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/AudioUnit.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform {

// Gives a unit its default behaviour: it keeps the component description, hands out empty bus
// arrays, tracks whether render resources are allocated, and saves and restores parameter values.
// The description stored at initialisation is what fullState() writes and setFullState() compares
// with, so initialisation comes before either. Both reach the parameters through the virtual
// parameterTree(), so a subclass that overrides it has its own tree saved and restored. A refused
// description leaves the stored one unchanged.
bool AUAudioUnit::initWithComponentDescription(const AudioComponentDescription& description, uint32_t,
                                               AUError* error) {
    if (description.componentType == 0) {
        if (error) *error = AUError{kOSStatusErrorDomain, kErrInvalidDescription};
        return false;
    }
    description_ = description;
    return true;
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::inputBusses() {
    // Made on the first call and kept, so later calls return the same array object.
    if (!emptyInputs_)
        emptyInputs_ = std::make_shared<AUAudioUnitBusArray>(AUAudioUnitBusType::Input,
                                                             std::vector<std::shared_ptr<AUAudioUnitBus>>{});
    return emptyInputs_;
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::outputBusses() {
    if (!emptyOutputs_)
        emptyOutputs_ = std::make_shared<AUAudioUnitBusArray>(AUAudioUnitBusType::Output,
                                                              std::vector<std::shared_ptr<AUAudioUnitBus>>{});
    return emptyOutputs_;
}

bool AUAudioUnit::allocateRenderResources(AUError*) {
    setRenderResourcesAllocated(true);
    return true;
}

void AUAudioUnit::deallocateRenderResources() { setRenderResourcesAllocated(false); }

}  // namespace platform

// ---- presets, full state and view configurations

namespace platform {

std::shared_ptr<AUAudioUnitPreset> AUAudioUnit::currentPreset() {
    // The caller gets its own reference under the lock, so its preset stays alive if another
    // thread replaces the current one.
    std::lock_guard<std::mutex> hold(presetMutex_);
    return currentPreset_;
}

void AUAudioUnit::setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset) {
    std::lock_guard<std::mutex> hold(presetMutex_);
    currentPreset_ = std::move(preset);
}

PlistDictionary AUAudioUnit::fullState() {
    PlistDictionary state;
    state["type"] = static_cast<int64_t>(description_.componentType);
    state["subtype"] = static_cast<int64_t>(description_.componentSubType);
    state["manufacturer"] = static_cast<int64_t>(description_.componentManufacturer);
    state["version"] = static_cast<int64_t>(0);
    PlistDictionary values;
    // Without a tree, "data" is still written, as an empty dictionary.
    if (std::shared_ptr<AUParameterTree> tree = parameterTree())
        for (const std::shared_ptr<AUParameter>& p : tree->children())
            values[std::to_string(p->address())] = static_cast<double>(p->value());
    state["data"] = std::move(values);
    return state;
}

bool AUAudioUnit::setFullState(const PlistDictionary& state) {
    // A state saved by another unit is not ours to apply.
    const auto component = [&](const char* key, FourCharCode expected) {
        auto it = state.find(key);
        if (it == state.end()) return true;  // a host may leave the component out
        const int64_t* value = it->second.integer();
        return value && *value == static_cast<int64_t>(expected);
    };
    // The whole component is compared before any parameter is touched, so a refused state leaves
    // no partial change.
    if (!component("type", description_.componentType) || !component("subtype", description_.componentSubType) ||
        !component("manufacturer", description_.componentManufacturer))
        return false;
    auto data = state.find("data");
    if (data == state.end()) return true;
    const PlistDictionary* values = data->second.dictionary();
    if (!values) return false;
    std::shared_ptr<AUParameterTree> tree = parameterTree();
    if (!tree) return true;
    for (const auto& [key, value] : *values) {
        // Only plain decimal addresses; anything else would be a guess.
        if (key.empty() || key.size() > 19 || key.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::optional<double> number = value.number();
        // NaN has to be dropped here, because its comparisons are false and std::clamp would hand
        // it on unchanged.
        if (!number || !std::isfinite(*number)) continue;
        // The key has 1 to 19 digits by now, at most 9999999999999999999, which is below the
        // unsigned 64-bit limit of 18446744073709551615, so std::stoull does not throw.
        AUParameter* p = tree->parameterWithAddress(std::stoull(key));
        if (!p) continue;
        // Limited as a double before the cast to AUValue: with a range of 0 to 1, a saved 3.5 sets
        // 1.
        p->setValue(static_cast<AUValue>(std::clamp(*number, static_cast<double>(p->minValue()),
                                                    static_cast<double>(p->maxValue()))));
    }
    return true;
}

std::vector<size_t> AUAudioUnit::supportedViewConfigurations(const std::vector<AUAudioUnitViewConfiguration>& available) {
    // Three configurations offered give 0, 1, 2; none offered gives an empty list.
    std::vector<size_t> all(available.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

}  // namespace platform
