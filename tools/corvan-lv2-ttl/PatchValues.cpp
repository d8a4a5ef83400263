// SPDX-License-Identifier: GPL-3.0-or-later
#include "PatchValues.h"

#include <stdlib.h>

#include <filesystem>

#include "CorvanExtension.h"
#include "Graph.h"
#include "Param.h"
#include "RenderSession.h"
#include "Vizer.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/ParameterTree.h"

namespace lv2ttl {

namespace {

std::string slashed(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The values of the engine's patch now, through the unit's parameter tree as a host reads them.
PatchValues readValues(CorvanExtension& engine) {
    PatchValues patch;
    Vizer* vizer = engine.vizer();
    std::shared_ptr<ZVCorvanAudioUnit> unit = engine.audioUnit();
    if (!vizer || !unit || !unit->parameterTree()) return patch;
    for (const auto& p : unit->parameterTree()->children()) {
        patch.values[p->address()] = p->value();
        const Param* param = vizer->getParameter(static_cast<int>(p->address()));
        patch.saved[p->address()] = param && param->savedInPreset;
    }
    if (Graph* graph = vizer->graph()) {
        const render::EffectRouting routing = render::effectRoutingOf(*graph);
        patch.readsInput = routing.readsInput;
        patch.feedsBridge = routing.feedsBridge;
        patch.feedsMain = routing.feedsMain;
    }
    return patch;
}

// An engine started as the plug-in starts it, with the unit handed over; null with *error.
std::unique_ptr<CorvanExtension> startEngine(const platform::StorageRoots& roots, const std::string& bank,
                                             const std::string& preset, std::string* error) {
    auto engine = std::make_unique<CorvanExtension>(
        CorvanExtension::Roots{roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches});
    if (!engine->start(bank, preset)) {
        *error = "the engine did not start (storage in " + roots.sharedDocuments + ")";
        return nullptr;
    }
    // The instrument's unit: the host parameters are the same in every variant.
    if (!engine->createAudioUnit(corvanInstrumentDescription())) {
        *error = "the audio unit could not be made";
        return nullptr;
    }
    // Nothing plays here: a patch read while powered off lands as one read at the start does.
    if (Vizer* vizer = engine->vizer()) vizer->setPowered(false);
    return engine;
}

}  // namespace

std::unique_ptr<PatchReader> PatchReader::create(const std::string& resources, std::string* error) {
    std::string base = std::filesystem::temp_directory_path().string();
    std::string pattern = slashed(base) + "corvan-lv2-ttl-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *error = "cannot make a temporary folder in " + base;
        return nullptr;
    }
    std::unique_ptr<PatchReader> reader(new PatchReader());
    reader->folder_ = slashed(pattern);
    const std::string& f = reader->folder_;
    reader->roots_ = {slashed(resources), f + "app/", f + "shared/", f + "caches/"};
    // Whatever in the engine asks the environment for a folder gets one in here.
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", f + "home"},
        {"XDG_CONFIG_HOME", f + "home/.config"},
        {"XDG_DATA_HOME", f + "home/.local/share"},
        {"XDG_CACHE_HOME", f + "home/.cache"},
        {"CORVAN_RESOURCES_DIR", reader->roots_.resources},
        {"CORVAN_DATA_DIR", reader->roots_.appDocuments},
        {"CORVAN_SHARED_DIR", reader->roots_.sharedDocuments},
        {"CORVAN_CACHE_DIR", reader->roots_.caches},
    };
    std::error_code ec;
    for (const auto& [name, value] : variables) {
        std::filesystem::create_directories(value, ec);
        ::setenv(name, value.c_str(), 1);
    }
    if (!render::ensureStandaloneStorage(reader->roots_)) {
        *error = "cannot set the engine's storage up in " + f;
        return nullptr;  // the destructor removes the folder
    }
    return reader;
}

PatchReader::~PatchReader() {
    presetEngine_.reset();
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::optional<PatchValues> PatchReader::initial(const std::string& bank, const std::string& preset,
                                                std::string* error) {
    std::unique_ptr<CorvanExtension> engine = startEngine(roots_, bank, preset, error);
    if (!engine) return std::nullopt;
    // A preset the start could not read leaves the engine on the patch it was built with, and
    // no names.
    if (engine->vizer()->getCurrentPresetName().empty()) {
        *error = "the engine could not read its initial preset " + (bank.empty() ? std::string("(its default)") : bank + "/" + preset);
        return std::nullopt;
    }
    return readValues(*engine);
}

std::optional<PatchValues> PatchReader::preset(const std::string& path, std::string* error) {
    if (!presetEngine_) {
        presetEngine_ = startEngine(roots_, "", "", error);
        if (!presetEngine_) return std::nullopt;
    }
    std::string description, bank, name;
    if (!presetEngine_->vizer()->readPreset(path, description, bank, name)) {
        *error = "the engine cannot read the preset " + path;
        return std::nullopt;
    }
    return readValues(*presetEngine_);
}

}  // namespace lv2ttl
