#include "ZVCorvanAppExtensionAudioUnit.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "CorvanGraph.h"
#include "ZVCorvanAudioUnitViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "foundation/DeviceInfo.h"
#include "foundation/ResourceBundle.h"

namespace {

constexpr const char* kPresetSuffix = ".crvp";

char printable(platform::FourCharCode code, int shift) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    return std::isprint(static_cast<unsigned char>(c)) ? c : '?';
}

std::string lowered(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The entries of a folder in case-insensitive order (ties in byte order, so the order is total);
// a folder that cannot be listed has none.
std::vector<std::filesystem::directory_entry> sortedEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const std::string x = a.path().filename().string(), y = b.path().filename().string();
        const std::string lx = lowered(x), ly = lowered(y);
        return lx != ly ? lx < ly : x < y;
    });
    return entries;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether host bytes are a patch the preset reader takes, asked before anything of a state is
// applied, so a state with a bad patch changes nothing at all.
bool isPatchData(const platform::PlistData& bytes) {
    if (bytes.empty()) return false;
    const std::string path = platform::temporaryDirectory() + platform::globallyUniqueString() + kPresetSuffix;
    bool ok = false;
    if (FILE* file = fopen(path.c_str(), "wb")) {
        const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        ok = fclose(file) == 0 && written;
    }
    std::string why;
    ok = ok && CorvanGraph::isPresetFile(path, &why);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return ok;
}

}  // namespace

std::shared_ptr<ZVCorvanAppExtensionAudioUnit> ZVCorvanAppExtensionAudioUnit::create(
    const platform::AudioComponentDescription& description, uint32_t options, platform::AUError* error) {
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit(new ZVCorvanAppExtensionAudioUnit());
    if (!unit->initWithComponentDescription(description, options, error)) return nullptr;
    const platform::AudioComponentDescription& d = description;
    zvTrace("ZVCorvanAppExtensionAudioUnit initWithComponentDescription:\n componentType: %c%c%c%c\n componentSubType: "
            "%c%c%c%c\n componentManufacturer: %c%c%c%c\n componentFlags: %#010x",
            printable(d.componentType, 24), printable(d.componentType, 16), printable(d.componentType, 8),
            printable(d.componentType, 0), printable(d.componentSubType, 24), printable(d.componentSubType, 16),
            printable(d.componentSubType, 8), printable(d.componentSubType, 0), printable(d.componentManufacturer, 24),
            printable(d.componentManufacturer, 16), printable(d.componentManufacturer, 8),
            printable(d.componentManufacturer, 0), d.componentFlags);
    unit->buildFactoryList();
    return unit;
}

ZVCorvanAppExtensionAudioUnit::~ZVCorvanAppExtensionAudioUnit() {
    // The unit falls silent first and waits for a render call in progress; the extension's
    // teardown then deletes the engine.
    detachEngine();
    std::shared_ptr<ZVCorvanAudioUnitViewController> controller;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        controller = auVC_.lock();
    }
    if (controller) controller->deactivate();
}

void ZVCorvanAppExtensionAudioUnit::buildFactoryList() {
    presets_.clear();
    presetPaths_.clear();
    presets_.push_back(std::make_shared<platform::AUAudioUnitPreset>(platform::AUAudioUnitPreset{-1, "---"}));
    const std::string& resources = ZVDevice::frameworkResourceBundle();
    if (resources.empty()) return;
    const std::filesystem::path root = std::filesystem::path(resources) / "presets";
    int64_t n = 0;
    for (const auto& folder : sortedEntries(root)) {
        std::error_code error;
        if (!folder.is_directory(error)) continue;  // presets lying in the root are not listed
        const std::string bank = folder.path().filename().string();
        for (const auto& file : sortedEntries(folder.path())) {
            const std::string fileName = file.path().filename().string();
            if (!endsWith(fileName, kPresetSuffix)) continue;
            const std::string name = fileName.substr(0, fileName.size() - std::string(kPresetSuffix).size());
            presets_.push_back(std::make_shared<platform::AUAudioUnitPreset>(platform::AUAudioUnitPreset{n, bank + ": " + name}));
            presetPaths_.push_back(file.path().string());
            ++n;
        }
    }
}

std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> ZVCorvanAppExtensionAudioUnit::factoryPresets() {
    return presets_;
}

int64_t ZVCorvanAppExtensionAudioUnit::currentFactoryPresetIndex() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return currentFactoryPresetIndex_;
}

std::shared_ptr<platform::AUAudioUnitPreset> ZVCorvanAppExtensionAudioUnit::currentPreset() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (currentPreset_ && currentPreset_->number < 0) {
        zvTrace("Returning Current Custom Preset: %ld, %s", static_cast<long>(currentPreset_->number),
                currentPreset_->name.c_str());
        return currentPreset_;
    }
    zvTrace("Returning Current Factory Preset: %ld", static_cast<long>(currentFactoryPresetIndex_));
    if (currentFactoryPresetIndex_ < 0 || currentFactoryPresetIndex_ >= static_cast<int64_t>(presets_.size()))
        return presets_.front();
    return presets_[static_cast<size_t>(currentFactoryPresetIndex_)];
}

void ZVCorvanAppExtensionAudioUnit::setCurrentPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset) {
    if (!preset) {
        zvLog("nil passed to setCurrentPreset!");
        return;
    }
    // The host's choice counts only while the engine runs.
    Vizer* vizer = state()->vizer.load(std::memory_order_acquire);
    if (!vizer || !vizer->isActivated()) return;
    const int64_t number = preset->number;
    if (number < 0) {
        if (preset->name.empty()) {
            zvLog("setCurrentPreset not set! - invalid AUAudioUnitPreset");
            return;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        currentPreset_ = preset;
        zvTrace("currentPreset Custom: %ld, %s", static_cast<long>(number), preset->name.c_str());
        return;
    }
    auto entry = std::find_if(presets_.begin(), presets_.end(),
                              [&](const auto& p) { return p && p->number == number; });
    if (entry == presets_.end() || number >= static_cast<int64_t>(presetPaths_.size())) return;
    std::optional<std::vector<uint8_t>> bytes = platform::readFileBytes(presetPaths_[static_cast<size_t>(number)]);
    if (!bytes) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        currentPreset_ = preset;
        currentFactoryPresetIndex_ = entry - presets_.begin();
    }
    zvTrace("currentPreset Factory: %ld, %s", static_cast<long>(number), preset->name.c_str());
    if (std::shared_ptr<ZVCorvanViewController> main = mainVC()) main->readPatchFromNSDataWithoutUndo(*bytes);
}

std::shared_ptr<ZVCorvanViewController> ZVCorvanAppExtensionAudioUnit::runningMainVC() {
    std::shared_ptr<ZVCorvanViewController> main = mainVC();
    Vizer* vizer = state()->vizer.load(std::memory_order_acquire);
    if (!main || !vizer || !state()->sd.load(std::memory_order_acquire) || !vizer->isActivated()) return nullptr;
    return main;
}

platform::PlistDictionary ZVCorvanAppExtensionAudioUnit::fullState() {
    platform::PlistDictionary base = ZVCorvanAudioUnit::fullState();
    std::shared_ptr<ZVCorvanViewController> main = runningMainVC();
    if (!main) return base;
    std::optional<std::vector<uint8_t>> patch = main->currentPatchToNSData();
    if (!patch) return base;
    platform::PlistDictionary state;
    state[kStateKey] = std::move(*patch);
    // An entry of the product unit under the same key wins.
    for (auto& [key, value] : base) state[key] = std::move(value);
    return state;
}

bool ZVCorvanAppExtensionAudioUnit::setFullState(const platform::PlistDictionary& state) {
    std::shared_ptr<ZVCorvanViewController> main = runningMainVC();
    auto entry = state.find(kStateKey);
    const platform::PlistData* patch = nullptr;
    if (main && entry != state.end()) {
        // Checked before anything is applied: a refused state leaves parameters and patch alone.
        patch = entry->second.data();
        if (!patch) {
            zvLog("setFullState: \"%s\" holds no data; the state is refused", kStateKey);
            return false;
        }
        if (!isPatchData(*patch)) {
            zvLog("setFullState: \"%s\" holds no patch; the state is refused", kStateKey);
            return false;
        }
    }
    if (!ZVCorvanAudioUnit::setFullState(state)) {
        zvLog("setFullState: the state is of another unit or of a wrong shape; it is refused");
        return false;
    }
    if (patch && !main->readPatchFromNSDataWithoutUndo(*patch)) {
        zvLog("setFullState: the patch of the state could not be read");
        return false;
    }
    // The patch keeps its values to six decimals; the host values are the exact ones the state
    // was saved with, so they go over it (a value like 0.123456789 would otherwise come back
    // changed).
    if (patch) ZVCorvanAudioUnit::setFullState(state);
    return true;
}

std::vector<size_t> ZVCorvanAppExtensionAudioUnit::supportedViewConfigurations(
    const std::vector<platform::AUAudioUnitViewConfiguration>& available) {
    if (available.empty()) {
        zvLog("supportedViewConfigurations: the host offered none");
        return {};
    }
    const CGSize screen = ZVDevice::facts().screenBounds;
    std::vector<size_t> supported;
    for (size_t i = 0; i < available.size(); ++i)
        if (available[i].width == screen.width || available[i].width == screen.height) supported.push_back(i);
    return supported;
}

void ZVCorvanAppExtensionAudioUnit::selectViewConfiguration(const platform::AUAudioUnitViewConfiguration& configuration) {
    if (std::shared_ptr<ZVCorvanAudioUnitViewController> controller = auVC())
        controller->selectViewConfiguration(configuration.hostHasController);
}

std::shared_ptr<ZVCorvanAudioUnitViewController> ZVCorvanAppExtensionAudioUnit::auVC() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return auVC_.lock();
}

void ZVCorvanAppExtensionAudioUnit::setAuVC(const std::shared_ptr<ZVCorvanAudioUnitViewController>& controller) {
    std::lock_guard<std::mutex> hold(mutex_);
    auVC_ = controller;
}

std::shared_ptr<ZVCorvanViewController> ZVCorvanAppExtensionAudioUnit::mainVC() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return mainVC_.lock();
}

void ZVCorvanAppExtensionAudioUnit::setMainVC(const std::shared_ptr<ZVCorvanViewController>& controller) {
    std::lock_guard<std::mutex> hold(mutex_);
    mainVC_ = controller;
}
