// STUB (to be written): widget map, engine feedback, presets, patch data, undo checkpoints.
#include "ZVMainViewController.h"


void ZVMainViewController::uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) {}
void ZVMainViewController::uiReceiveValueFromSynth(const std::string&, float) {}
void ZVMainViewController::uiHiddenFromSynth(const std::string&, bool) {}
std::shared_ptr<ZVWidget> ZVMainViewController::widgetForName(const std::string&) const { return nullptr; }
size_t ZVMainViewController::widgetMapSize() const { return 0; }
void ZVMainViewController::clearWidgetMap() {}
void ZVMainViewController::sendWidgetMapMidi() {}
void ZVMainViewController::applyPendingWidgetValues() {}
void ZVMainViewController::applyWidgetValue(const std::shared_ptr<ZVWidget>&, double) {}
void ZVMainViewController::notifySavedStateRestored(const std::string&, const std::string&, const std::string&,
                                                    const std::optional<std::string>&) {}
void ZVMainViewController::notifyTimbresStateRestored(const std::string&, const std::optional<std::string>&) {}
void ZVMainViewController::notifyTimbresStateSaved(const std::string&, const std::string&, const std::string&,
                                                   const std::optional<std::string>&) {}
std::string ZVMainViewController::presetFileName(const std::string&, const std::string&) { return {}; }
void ZVMainViewController::loadPreset(const std::string&, const std::string&) {}
void ZVMainViewController::loadPreset(const std::string&, const std::string&, const std::string&) {}
bool ZVMainViewController::savePreset(const std::string&, const std::string&, const std::string&) { return false; }
void ZVMainViewController::writeDescription(const std::string&, const std::string&) {}
void ZVMainViewController::savedStateRestored() {}
std::string ZVMainViewController::percentEncodeDescription(const std::string&) { return {}; }
std::optional<std::vector<uint8_t>> ZVMainViewController::currentPatchToNSData() { return std::nullopt; }
bool ZVMainViewController::readPatchFromNSDataWithoutUndo(const std::vector<uint8_t>&) { return false; }
std::optional<std::vector<uint8_t>> ZVMainViewController::currentSettingsToNSData() { return std::nullopt; }
bool ZVMainViewController::readSettingsFromNSDataWithoutUndo(const std::vector<uint8_t>&) { return false; }
bool ZVMainViewController::readPatchFromNSData(const std::vector<uint8_t>&, const std::optional<std::string>&) {
    return false;
}
void ZVMainViewController::recordPatchCheckpoint(const std::string&) {}
void ZVMainViewController::loadPatchCheckpoint(const std::vector<uint8_t>&) {}
void ZVMainViewController::calculateTotalForegroundTime() {}
std::string ZVMainViewController::temporaryPath(const std::string&) const { return {}; }
