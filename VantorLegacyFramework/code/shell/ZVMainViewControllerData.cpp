// SPDX-License-Identifier: GPL-3.0-or-later
// The widget map and engine feedback, the saved-state pass and its notifications, preset files,
// the patch and the settings as bytes, undo checkpoints and the foreground-time counters.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "Bundle.h"
#include "Param.h"
#include "Utils.h"
#include "Vizer.h"
#include "ZVAppEvents.h"
#include "ZVButtonGroupWidget.h"
#include "ZVCloudDocuments.h"
#include "ZVComboBoxWidget.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVKnobWidget.h"
#include "ZVLog.h"
#include "ZVMainViewController.h"
#include "ZVRibbonWidget.h"
#include "ZVSliderWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVWheelWidget.h"
#include "ZVWidget.h"
#include "foundation/DeviceInfo.h"
#include "foundation/MainQueue.h"
#include "foundation/MemoryFile.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"

namespace {

// Foreground seconds after which saving a preset makes the popups eligible.
constexpr double kNotificationPopupSeconds = 600.0;
constexpr double kReviewPopupSeconds = 1800.0;

// A preset file name is relative to the presets folder; one that is absolute or climbs out of it
// with ".." could reach any file the process may read or write. The root bank's presets are named
// "/" + file (an empty bank before the slash): one component after a leading slash is theirs.
bool isSafePresetFileName(const std::string& fileName) {
    if (fileName.empty() || fileName.find('\0') != std::string::npos) return false;
    if (fileName.front() == '/' && (fileName.size() == 1 || fileName.find('/', 1) != std::string::npos)) return false;
    size_t start = 0;
    while (start <= fileName.size()) {
        size_t end = fileName.find('/', start);
        if (end == std::string::npos) end = fileName.size();
        if (fileName.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// A bank or preset name is one path component.
bool isSafePresetComponent(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos && name != "..";
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty()) return std::nullopt;
    return bytes;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The engine takes the names of a preset it could not read as current (empty ones from the
// missing file). Reading a file that is certainly missing with the names held before puts them
// back; the patch itself was never touched.
void restoreCurrentNames(Vizer& engine, const std::string& missingPath, std::string description, std::string bank,
                         std::string name) {
    removeFile(missingPath);
    engine.readPreset(missingPath, description, bank, name);
}

}  // namespace

// ---- widget map and engine feedback

void ZVMainViewController::uiAddToMap(const std::shared_ptr<ZVWidget>& widget, const std::string& parameterName) {
    if (!widget || !facade_ || !facade_->isActivated()) return;
    Vizer* engine = vizerEngine_;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        map_[parameterName] = widget;
    }
    widget->setTag(engine->getParameterIndex(parameterName));
    if (!engine->hasParameter(parameterName)) return;

    const Param::Range range = engine->getParamRange(parameterName);
    ZVWidget* w = widget.get();
    bool listed = true;
    if (auto* knob = dynamic_cast<ZVKnobWidget*>(w)) {
        knob->setMinimumValue(range.minimum);
        knob->setMaximumValue(range.maximum);
        knob->setDefaultValue(range.defaultValue);
        knob->setStepsCount(range.steps);
    } else if (auto* sw = dynamic_cast<ZVSwitchWidget*>(w)) {
        sw->setMinimumValue(range.minimum);
        sw->setMaximumValue(range.maximum);
        sw->setDefaultValue(range.defaultValue);
    } else if (auto* group = dynamic_cast<ZVButtonGroupWidget*>(w)) {
        group->setMinimumValue(range.minimum);
        group->setMaximumValue(range.maximum);
        group->setDefaultValue(range.defaultValue);
    } else if (auto* combo = dynamic_cast<ZVComboBoxWidget*>(w)) {
        combo->setMinimumValue(range.minimum);
        combo->setMaximumValue(range.maximum);
        combo->setDefaultValue(range.defaultValue);
    } else if (auto* slider = dynamic_cast<ZVSliderWidget*>(w)) {
        slider->setMinimumValue(range.minimum);
        slider->setMaximumValue(range.maximum);
        slider->setDefaultValue(range.defaultValue);
    } else if (auto* wheel = dynamic_cast<ZVWheelWidget*>(w)) {
        wheel->setMinimumValue(range.minimum);
        wheel->setMaximumValue(range.maximum);
        wheel->setDefaultValue(static_cast<int64_t>(range.defaultValue));
    } else if (dynamic_cast<ZVKeyboardScrollerWidget*>(w)) {
        // Its range is the keyboard's, not the parameter's.
    } else if (auto* ribbon = dynamic_cast<ZVRibbonWidget*>(w)) {
        ribbon->setMinimumValue(range.minimum);
        ribbon->setMaximumValue(range.maximum);
        ribbon->setDefaultValue(range.defaultValue);
    } else {
        listed = false;
    }
    // The parameter reports its value back through uiReceiveValueFromSynth, so the widget shows it
    // at once. Called without the map lock: the report takes it.
    if (listed)
        if (Param* param = engine->getParameter(parameterName)) param->updateUI();
}

void ZVMainViewController::uiReceiveValueFromSynth(const std::string& parameterName, float value) {
    if (platform::MainQueue::shared().isMainThread()) {
        std::shared_ptr<ZVWidget> widget;
        {
            std::lock_guard<std::mutex> lock(mapMutex_);
            auto it = map_.find(parameterName);
            if (it == map_.end()) return;
            widget = it->second;
            // This value is newer than any still waiting for the main thread.
            pendingValues_.erase(parameterName);
        }
        applyWidgetValue(widget, value);
        return;
    }
    // Other threads (host parameters, MIDI input) never touch a widget: the value waits for the
    // main thread, one queued drain takes all of them.
    bool queueDrain = false;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        if (map_.find(parameterName) == map_.end()) return;
        pendingValues_[parameterName] = value;
        if (!drainQueued_) queueDrain = drainQueued_ = true;
    }
    if (queueDrain) {
        platform::MainQueue::shared().async([this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock()) applyPendingWidgetValues();
        });
    }
}

void ZVMainViewController::applyPendingWidgetValues() {
    std::vector<std::pair<std::shared_ptr<ZVWidget>, float>> updates;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        drainQueued_ = false;
        for (const auto& [name, value] : pendingValues_) {
            auto it = map_.find(name);
            if (it != map_.end()) updates.emplace_back(it->second, value);
        }
        pendingValues_.clear();
    }
    for (const auto& [widget, value] : updates) applyWidgetValue(widget, value);
}

void ZVMainViewController::applyWidgetValue(const std::shared_ptr<ZVWidget>& widget, double value) {
    widget->setValue(value);
    // A control learned to a MIDI controller sends again on its next change.
    widget->resetLastMidiValue();
    if (std::shared_ptr<ZVWidget> linked = widget->linkedWidget()) linked->setValue(value);
}

void ZVMainViewController::uiHiddenFromSynth(const std::string& parameterName, bool hidden) {
    if (std::shared_ptr<ZVWidget> widget = widgetForName(parameterName)) widget->setHidden(hidden);
}

std::shared_ptr<ZVWidget> ZVMainViewController::widgetForName(const std::string& parameterName) const {
    std::lock_guard<std::mutex> lock(mapMutex_);
    auto it = map_.find(parameterName);
    return it == map_.end() ? nullptr : it->second;
}

size_t ZVMainViewController::widgetMapSize() const {
    std::lock_guard<std::mutex> lock(mapMutex_);
    return map_.size();
}

void ZVMainViewController::clearWidgetMap() {
    std::map<std::string, std::shared_ptr<ZVWidget>> released;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        released.swap(map_);
        pendingValues_.clear();
    }
    // The widgets are let go outside the lock: their destructors may call back.
}

void ZVMainViewController::sendWidgetMapMidi() {
    std::vector<std::shared_ptr<ZVWidget>> widgets;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        widgets.reserve(map_.size());
        for (const auto& entry : map_) widgets.push_back(entry.second);
    }
    for (const auto& widget : widgets) widget->sendMidi();
}

// ---- saved-state pass and notifications

void ZVMainViewController::savedStateRestored() {
    int32_t idle = 0;
    if (!sheduledStateRestore_.compare_exchange_strong(idle, 1)) return;  // a pass is queued already
    platform::MainQueue::shared().async([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock()) return;
        int32_t queued = 1;
        if (!sheduledStateRestore_.compare_exchange_strong(queued, 0)) return;
        sendWidgetMapMidi();
        delegate_->customSavedStateRestored();
        setPaused(false);
    });
}

void ZVMainViewController::notifySavedStateRestored(const std::string& description, const std::string& bank,
                                                    const std::string& name,
                                                    const std::optional<std::string>& actionName) {
    notificationCenter_.post(ZVSavedStateRestoredNotification, {},
                             {{"description", description},
                              {"bank", bank},
                              {"name", name},
                              {"actionName", actionName.value_or("")}});
}

void ZVMainViewController::notifyTimbresStateRestored(const std::string& name,
                                                      const std::optional<std::string>& actionName) {
    notificationCenter_.post(ZVReloadTimbresNotification, {}, {{"name", name}, {"actionName", actionName.value_or("")}});
}

void ZVMainViewController::notifyTimbresStateSaved(const std::string& description, const std::string& bank,
                                                   const std::string& name,
                                                   const std::optional<std::string>& actionName) {
    notificationCenter_.post(ZVSavedTimbresNotification, {},
                             {{"description", description},
                              {"bank", bank},
                              {"name", name},
                              {"actionName", actionName.value_or("")}});
}

// ---- presets

std::string ZVMainViewController::presetFileName(const std::string& presetName, const std::string& bank) {
    return bank + "/" + presetName + delegate_->patchSuffix();
}

void ZVMainViewController::loadPreset(const std::string& presetName, const std::string& bank) {
    if (!vizerEngine_) return;
    const std::string fileName = presetFileName(presetName, bank);
    if (!isSafePresetComponent(presetName) || !isSafePresetComponent(bank) || !isSafePresetFileName(fileName)) {
        zvLog("Refused to load preset \"%s\" of bank \"%s\": not a name inside the presets folder", presetName.c_str(),
              bank.c_str());
        return;
    }
    const std::string path = vizerEngine_->bundle()->presetsPath(fileName);
    if (!readLibraryPreset(path, "", "")) return;
    notifySavedStateRestored(vizerEngine_->getCurrentDescription(), vizerEngine_->getCurrentBankName(),
                             vizerEngine_->getCurrentPresetName());
}

bool ZVMainViewController::readLibraryPreset(const std::string& path, std::string bankName, std::string name) {
    const std::string oldDescription = vizerEngine_->getCurrentDescription();
    const std::string oldBank = vizerEngine_->getCurrentBankName();
    const std::string oldName = vizerEngine_->getCurrentPresetName();
    std::string description;
    if (vizerEngine_->readPreset(path, description, bankName, name)) return true;
    // A damaged or cut-off file: the reader said why and left the patch; the names shown go back
    // to the patch's, so it is not saved under the preset it is not.
    zvLog("The preset \"%s\" could not be read; the patch is left as it was", path.c_str());
    restoreCurrentNames(*vizerEngine_, temporaryPath(delegate_->patchSuffix()), oldDescription, oldBank, oldName);
    return false;
}

void ZVMainViewController::loadPreset(const std::string& fileName, const std::string& bank,
                                      const std::string& presetName) {
    if (!vizerEngine_) return;
    if (!isSafePresetFileName(fileName)) {
        zvLog("Refused to load preset file \"%s\": not inside the presets folder", fileName.c_str());
        return;
    }
    recordPatchCheckpoint("load preset");
    const std::string path = vizerEngine_->bundle()->presetsPath(fileName);
    if (readLibraryPreset(path, bank, presetName)) savedStateRestored();
}

bool ZVMainViewController::savePreset(const std::string& fileName, const std::string& bank,
                                      const std::string& presetName) {
    if (!vizerEngine_) return false;
    if (!isSafePresetFileName(fileName)) {
        zvLog("Refused to save preset file \"%s\": not inside the presets folder", fileName.c_str());
        return false;
    }
    ZVAppEvents::logPresetEvent("Save");
    const std::string path = vizerEngine_->bundle()->presetsPath(fileName);
    const bool saved = vizerEngine_->writePreset(path, bank, presetName);
    if (saved && cloudDocuments_) cloudDocuments_->saveCloudPatchWithFilename(fileName, path);

    // The popups become eligible after enough time in the foreground, whether or not this save
    // succeeded.
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
    if (!defaults->objectForKey(PREF_NOTIFICATION_POPUP_SHOWN)) {
        calculateTotalForegroundTime();
        if (defaults->doubleForKey(PREF_TOTAL_FOREGROUND_TIME) > kNotificationPopupSeconds)
            defaults->setBool(true, PREF_NOTIFICATION_POPUP_CONDITION_MET);
    }
    if (!defaults->objectForKey(PREF_REVIEW_POPUP_SHOWN)) {
        calculateTotalForegroundTime();
        if (defaults->doubleForKey(PREF_TOTAL_FOREGROUND_TIME) > kReviewPopupSeconds)
            defaults->setBool(true, PREF_REVIEW_POPUP_CONDITION_MET);
    }
    delegate_->customSavePreset();
    return saved;
}

void ZVMainViewController::writeDescription(const std::string& fileName, const std::string& text) {
    if (!vizerEngine_) return;
    if (!isSafePresetFileName(fileName)) {
        zvLog("Refused to write the description of \"%s\": not inside the presets folder", fileName.c_str());
        return;
    }
    const std::string path = vizerEngine_->bundle()->presetsPath(fileName);
    vizerEngine_->writeDescription(path, percentEncodeDescription(text));
    if (cloudDocuments_) cloudDocuments_->saveCloudPatchWithFilename(fileName, path);
    vizerEngine_->writePatchState();
    delegate_->customWriteDescription();
}

std::string ZVMainViewController::percentEncodeDescription(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// ---- patch and settings as bytes

std::string ZVMainViewController::temporaryPath(const std::string& suffix) const {
    return platform::temporaryDirectory() + platform::globallyUniqueString() + suffix;
}

// The patch is made and read in memory: a host's state never depends on a temporary folder, and
// nothing of the user's patch is left in one.
std::optional<std::vector<uint8_t>> ZVMainViewController::currentPatchToNSData() {
    if (!vizerEngine_) return std::nullopt;
    return vizerEngine_->presetBytes(vizerEngine_->getCurrentBankName(), vizerEngine_->getCurrentPresetName());
}

bool ZVMainViewController::readPatchFromNSDataWithoutUndo(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || !vizerEngine_) return false;
    const std::optional<platform::MemoryFile> file = platform::MemoryFile::holding(bytes);
    if (!file) return false;
    const std::string path = file->path();
    const std::string oldDescription = vizerEngine_->getCurrentDescription();
    const std::string oldBank = vizerEngine_->getCurrentBankName();
    const std::string oldName = vizerEngine_->getCurrentPresetName();
    std::string description, bank, name;
    const bool read = vizerEngine_->readPreset(path, description, bank, name);
    if (!read) {
        restoreCurrentNames(*vizerEngine_, temporaryPath(delegate_->patchSuffix()), oldDescription, oldBank, oldName);
        return false;
    }
    if (const std::string safe = nameSafeForPath(bank); safe != bank) vizerEngine_->setCurrentBankName(bank = safe);
    if (const std::string safe = nameSafeForPath(name); safe != name) vizerEngine_->setCurrentPresetName(name = safe);
    platform::dispatchOnMainThreadIfNecessary([this, alive = std::weak_ptr<int>(alive_), description, bank, name] {
        if (alive.lock()) notifySavedStateRestored(description, bank, name);
    });
    return true;
}

std::optional<std::vector<uint8_t>> ZVMainViewController::currentSettingsToNSData() {
    if (!vizerEngine_) return std::nullopt;
    const std::string path = temporaryPath(delegate_->settingsSuffix());
    removeFile(path);
    vizerEngine_->saveSettings(path);
    std::optional<std::vector<uint8_t>> bytes = readWholeFile(path);
    removeFile(path);
    return bytes;
}

bool ZVMainViewController::readSettingsFromNSDataWithoutUndo(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || !vizerEngine_) return false;
    const std::string path = temporaryPath(delegate_->settingsSuffix());
    removeFile(path);
    if (!writeWholeFile(path, bytes)) {
        removeFile(path);
        return false;
    }
    vizerEngine_->loadSettings(path);
    removeFile(path);
    platform::dispatchOnMainThreadIfNecessary([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock() && readyForAppearance_) notificationCenter_.post(ZVSyncSettingsNotification);
    });
    return true;
}

// ---- undo checkpoints

namespace {

// One undo step that puts the patch back to the bytes. The manager belongs to the controller, but
// an action may still be replayed while the controller goes away: it checks that it lives.
void registerPatchCheckpoint(ZVMainViewController& controller, const std::weak_ptr<int>& alive,
                             std::vector<uint8_t> bytes, const std::string& actionName) {
    platform::UndoManager* undo = controller.mainUndoManager();
    if (!undo) return;
    ZVMainViewController* target = &controller;
    undo->registerUndo(target, [target, alive, bytes = std::move(bytes)] {
        if (alive.lock()) target->loadPatchCheckpoint(bytes);
    });
    if (!actionName.empty()) undo->setActionName(actionName);
}

}  // namespace

void ZVMainViewController::recordPatchCheckpoint(const std::string& actionName) {
    std::optional<std::vector<uint8_t>> bytes = currentPatchToNSData();
    if (!bytes) return;
    registerPatchCheckpoint(*this, alive_, std::move(*bytes), actionName);
}

void ZVMainViewController::loadPatchCheckpoint(const std::vector<uint8_t>& bytes) {
    readPatchFromNSData(bytes, std::nullopt);
}

bool ZVMainViewController::readPatchFromNSData(const std::vector<uint8_t>& bytes,
                                               const std::optional<std::string>& actionName) {
    if (bytes.empty()) return false;
    // The state being left becomes the opposite step (undoing registers redo, redoing undo); it
    // is taken before reading but registered only when the bytes were a patch, so bad bytes
    // leave no step behind.
    std::optional<std::vector<uint8_t>> leaving = currentPatchToNSData();
    if (!readPatchFromNSDataWithoutUndo(bytes)) return false;
    if (leaving) registerPatchCheckpoint(*this, alive_, std::move(*leaving), actionName.value_or(""));
    return true;
}

// ---- foreground time

void ZVMainViewController::calculateTotalForegroundTime() {
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
    const Clock::time_point now = clock_();
    if (hasForegroundMoment_) {
        const double elapsed = std::chrono::duration<double>(now - lastForegroundMoment_).count();
        // A clock set back counts nothing rather than taking time away.
        const double total = defaults->doubleForKey(PREF_TOTAL_FOREGROUND_TIME) + (elapsed > 0 ? elapsed : 0.0);
        defaults->setDouble(total, PREF_TOTAL_FOREGROUND_TIME);
    }
    lastForegroundMoment_ = now;
    hasForegroundMoment_ = true;
}
