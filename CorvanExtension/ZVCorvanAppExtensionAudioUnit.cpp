// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCorvanAppExtensionAudioUnit.h"

#include <cctype>

#include "ZVCorvanAudioUnitViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVMainScreenPatchData.h"

namespace {

// Ties the plug-in's audio unit to the view controller and main screen that display it. The unit
// holds both through weak pointers guarded by viewMutex_, so it does not keep them alive, and
// callers get a strong copy or null. View choices by the host are passed on to the view
// controller, while setting a main screen also redirects the unit's patch data. On destruction the
// unit detaches from the engine before the view controller tears it down.
char printable(platform::FourCharCode code, int shift) {
    // For 0x61756D75 a shift of 24 leaves 0x61, 'a', and a shift of 0 leaves 0x75, 'u'.
    const char c = static_cast<char>((code >> shift) & 0xFF);
    return std::isprint(static_cast<unsigned char>(c)) ? c : '?';
}

}  // namespace

std::shared_ptr<ZVCorvanAppExtensionAudioUnit> ZVCorvanAppExtensionAudioUnit::create(
    const platform::AudioComponentDescription& description, uint32_t options, platform::AUError* error) {
    // Plain new, because the constructor is protected and make_shared could not reach it.
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit(new ZVCorvanAppExtensionAudioUnit());
    if (!unit->initPlugin(description, ZVDevice::frameworkResourceBundle(), options, error)) return nullptr;
    const platform::AudioComponentDescription& d = description;
    zvTrace("ZVCorvanAppExtensionAudioUnit initWithComponentDescription:\n componentType: %c%c%c%c\n componentSubType: "
            "%c%c%c%c\n componentManufacturer: %c%c%c%c\n componentFlags: %#010x",
            printable(d.componentType, 24), printable(d.componentType, 16), printable(d.componentType, 8),
            printable(d.componentType, 0), printable(d.componentSubType, 24), printable(d.componentSubType, 16),
            printable(d.componentSubType, 8), printable(d.componentSubType, 0), printable(d.componentManufacturer, 24),
            printable(d.componentManufacturer, 16), printable(d.componentManufacturer, 8),
            printable(d.componentManufacturer, 0), d.componentFlags);
    return unit;
}

// The line is passed as an argument, so a percent sign in it is not taken for a format.
void ZVCorvanAppExtensionAudioUnit::trace(const std::string& line) { zvTrace("%s", line.c_str()); }

void ZVCorvanAppExtensionAudioUnit::complain(const std::string& line) { zvLog("%s", line.c_str()); }

ZVCorvanAppExtensionAudioUnit::~ZVCorvanAppExtensionAudioUnit() {
    // The unit falls silent first and waits for a render call in progress; the extension's
    // teardown then deletes the engine.
    detachEngine();
    // deactivate() is called on a copy, outside viewMutex_: elsewhere the controller takes its own
    // lock first and viewMutex_ second, and the reverse order here could deadlock. The
    // controller's weak pointer to this unit has expired by now, so it cannot do the detaching
    // itself.
    std::shared_ptr<ZVCorvanAudioUnitViewController> controller;
    {
        std::lock_guard<std::mutex> hold(viewMutex_);
        controller = auVC_.lock();
    }
    if (controller) controller->deactivate();
}
std::vector<size_t> ZVCorvanAppExtensionAudioUnit::supportedViewConfigurations(
    const std::vector<platform::AUAudioUnitViewConfiguration>& available) {
    if (available.empty()) {
        zvLog("supportedViewConfigurations: the host offered none");
        return {};
    }
    // The result holds indices into `available`. On a 1024 by 768 screen, widths 1024, 500 and 768
    // give {0, 2}; the configuration's own height is not looked at.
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
    std::lock_guard<std::mutex> hold(viewMutex_);
    return auVC_.lock();
}

void ZVCorvanAppExtensionAudioUnit::setAuVC(const std::shared_ptr<ZVCorvanAudioUnitViewController>& controller) {
    std::lock_guard<std::mutex> hold(viewMutex_);
    auVC_ = controller;
}

std::shared_ptr<ZVCorvanViewController> ZVCorvanAppExtensionAudioUnit::mainVC() const {
    std::lock_guard<std::mutex> hold(viewMutex_);
    return mainVC_.lock();
}

void ZVCorvanAppExtensionAudioUnit::setMainVC(const std::shared_ptr<ZVCorvanViewController>& controller) {
    {
        std::lock_guard<std::mutex> hold(viewMutex_);
        mainVC_ = controller;
    }
    // Outside viewMutex_, which is not recursive, so code reached from here may call mainVC().
    setPatchData(controller ? std::make_shared<ZVMainScreenPatchData>(controller) : nullptr);
}
