// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapPresetDiscovery.h"

#include <cstring>
#include <memory>

#include "ClapInstance.h"
#include "FactoryPresetList.h"
#include "ParameterNames.h"

namespace corvan::clap {

namespace {

// Offers a host the factory presets through CLAP preset discovery. The host finds the one provider
// in the factory, creates it by its id, and init declares the plug-in itself as the location. The
// metadata call for that location then reports the presets one by one to the host's receiver, each
// with a load key. When the host later loads a preset, presetNameOfLoadKey turns that key back
// into the display name.
const clap_preset_discovery_provider_descriptor_t kProvider = {kClapVersion, "net.corvan.factory-presets",
                                                               "Corvan factory presets", "Corvan developers"};

// The host sees only the clap member; its provider_data points back at the whole struct, which is
// how the callbacks get here. The indexer is the host's and is not freed with the provider.
struct Provider {
    clap_preset_discovery_provider_t clap;
    const clap_preset_discovery_indexer_t* indexer;
};

const clap_preset_discovery_indexer_t* indexerOf(const clap_preset_discovery_provider_t* provider) {
    return static_cast<Provider*>(provider->provider_data)->indexer;
}

bool providerInit(const clap_preset_discovery_provider_t* provider) {
    const clap_preset_discovery_indexer_t* indexer = indexerOf(provider);
    if (!indexer || !indexer->declare_location) return false;
    // A plug-in location has no path, hence the null. The struct lives on the stack, so it is
    // valid only during the declare_location call.
    const clap_preset_discovery_location_t location = {kClapPresetDiscoveryIsFactoryContent, "Corvan factory presets",
                                                       kClapPresetDiscoveryLocationPlugin, nullptr};
    return indexer->declare_location(indexer, &location);
}

void providerDestroy(const clap_preset_discovery_provider_t* provider) {
    delete static_cast<Provider*>(provider->provider_data);
}

bool providerMetadata(const clap_preset_discovery_provider_t*, uint32_t kind, const char* location,
                      const clap_preset_discovery_metadata_receiver_t* receiver) {
    // Answers only the pair providerInit declares: the plug-in kind with a null location.
    // begin_preset is required of the receiver, while its other callbacks are each tested before
    // use.
    if (kind != kClapPresetDiscoveryLocationPlugin || location || !receiver || !receiver->begin_preset) return false;
    try {
        const std::string resources = ClapInstance::resources();
        if (resources.empty()) {
            if (receiver->on_error) receiver->on_error(receiver, 0, "corvan.clap: no resources, so no presets");
            return false;
        }
        const clap_universal_plugin_id_t instrument = {"clap", kInstrumentId}, effect = {"clap", kEffectId};
        for (const FactoryPresetList::Preset& preset : FactoryPresetList::of(resources)->presets()) {
            const std::string name = preset.bank + ": " + preset.name;
            // Bank "Bass" and preset "Sub" give the name "Bass: Sub" and the key "Bass/Sub".
            // presetNameOfLoadKey must stay the inverse of this pair, so change both together.
            const std::string key = preset.bank + "/" + preset.name;
            // A receiver that returns false wants no more presets; the listing stops there and
            // still counts as a success.
            if (!receiver->begin_preset(receiver, name.c_str(), key.c_str())) break;
            // The targets are looked up by the display name, not by the load key.
            const PresetTargets targets = presetTargetsOf(name);
            if (receiver->add_plugin_id) {
                if (targets.instrument) receiver->add_plugin_id(receiver, &instrument);
                if (targets.effect) receiver->add_plugin_id(receiver, &effect);
            }
            if (receiver->set_flags) receiver->set_flags(receiver, kClapPresetDiscoveryIsFactoryContent);
            if (receiver->add_creator) receiver->add_creator(receiver, "Corvan developers");
            if (receiver->add_feature) receiver->add_feature(receiver, preset.bank.c_str());
        }
        return true;
    } catch (...) {
        // An exception must not cross the C interface into the host. Presets reported before it
        // have already reached the receiver.
        if (receiver->on_error) receiver->on_error(receiver, 0, "corvan.clap: the presets could not be listed");
        return false;
    }
}

const void* providerExtension(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

uint32_t factoryCount(const clap_preset_discovery_factory_t*) { return 1; }

const clap_preset_discovery_provider_descriptor_t* factoryDescriptor(const clap_preset_discovery_factory_t*,
                                                                     uint32_t index) {
    return index == 0 ? &kProvider : nullptr;
}

const clap_preset_discovery_provider_t* factoryCreate(const clap_preset_discovery_factory_t*,
                                                      const clap_preset_discovery_indexer_t* indexer, const char* id) {
    if (!indexer || !id || std::strcmp(id, kProvider.id) != 0) return nullptr;
    try {
        // The host owns the provider from here until it calls providerDestroy. provider_data
        // starts null because the address is known only after the allocation, and the line below
        // fills it in.
        auto* p = new Provider{
            {&kProvider, nullptr, providerInit, providerDestroy, providerMetadata, providerExtension}, indexer};
        p->clap.provider_data = p;
        return &p->clap;
    } catch (...) {
        return nullptr;
    }
}

const clap_preset_discovery_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

}  // namespace

const clap_preset_discovery_factory_t* presetDiscoveryFactory() { return &kFactory; }

std::optional<std::string> presetNameOfLoadKey(const char* loadKey) {
    if (!loadKey) return std::nullopt;
    const std::string key = loadKey;
    // The first slash splits the key, so a preset's name may hold one but a bank's may not:
    // "Bass/Sub/Low" becomes "Bass: Sub/Low".
    const size_t slash = key.find('/');
    // Refuses "Bass", "/Sub" and "Bass/": both parts must be there. Only the form is checked, not
    // whether such a preset exists.
    if (slash == std::string::npos || slash == 0 || slash + 1 == key.size()) return std::nullopt;
    return key.substr(0, slash) + ": " + key.substr(slash + 1);
}

}  // namespace corvan::clap
