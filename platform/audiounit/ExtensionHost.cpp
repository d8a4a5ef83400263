// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/ExtensionHost.h"

#include <cstdio>

#include "foundation/PropertyList.h"

namespace platform {

// Drives one audio-unit extension from loading to teardown. The loader makes the view controller
// on first need, the controller makes the unit, and a ScriptedHost is built over that unit; later
// calls reuse what is already there. State travels as bytes: saving turns the unit's dictionary
// into a binary property list, and restoring checks size, format and component keys before the
// unit sees anything. Calls that need a unit give an empty or false result until requestAudioUnit
// has succeeded.
ExtensionHost::ExtensionHost(Loader loader, Log log) : loader_(std::move(loader)), log_(std::move(log)) {}

ExtensionHost::~ExtensionHost() { close(); }

void ExtensionHost::log(const std::string& line) const {
    if (log_)
        log_(line);
    else
        fprintf(stderr, "%s\n", line.c_str());
}

AUViewController* ExtensionHost::viewController() {
    // Only a non-null controller is kept, so after a loader that returned null the next call tries
    // it again.
    if (!controller_ && loader_) controller_ = loader_();
    return controller_.get();
}

std::shared_ptr<AUAudioUnit> ExtensionHost::requestAudioUnit(const AudioComponentDescription& description,
                                                             AUError* error) {
    // A second request gets the first unit back: its description is not looked at and error is
    // left as it was.
    if (unit_) return unit_;
    AUViewController* controller = viewController();
    if (!controller) {
        if (error) *error = AUError{kOSStatusErrorDomain, kErrInvalidDescription};
        return nullptr;
    }
    unit_ = controller->createAudioUnitWithComponentDescription(description, error);
    if (unit_) scripted_ = std::make_unique<ScriptedHost>(*unit_);
    return unit_;
}

void ExtensionHost::showView(double width, double height) {
    AUViewController* controller = viewController();
    // While the view is shown a further call does nothing, so a new size takes effect only after
    // hideView().
    if (!controller || shown_) return;
    controller->view()->setFrame(ui::Rect{{0, 0}, width, height});
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
    controller->layoutViewIfNeeded();
    shown_ = true;
}

void ExtensionHost::hideView() {
    // Tests controller_ itself instead of calling viewController(), so that hiding or closing does
    // not run the loader.
    if (!controller_ || !shown_) return;
    controller_->beginAppearanceTransition(false, false);
    controller_->endAppearanceTransition();
    shown_ = false;
}

std::vector<size_t> ExtensionHost::offerViewConfigurations(const std::vector<AUAudioUnitViewConfiguration>& offered) {
    if (offered.empty()) {
        log("ExtensionHost: no view configuration to offer");
        return {};
    }
    if (!unit_) return {};
    std::vector<size_t> supported;
    for (size_t index : unit_->supportedViewConfigurations(offered))
        if (index < offered.size()) supported.push_back(index);  // an index of ours, never beyond
    return supported;
}

bool ExtensionHost::chooseViewConfiguration(const std::vector<AUAudioUnitViewConfiguration>& offered) {
    const std::vector<size_t> supported = offerViewConfigurations(offered);
    if (supported.empty()) {
        if (!offered.empty()) log("ExtensionHost: the unit supports none of the view configurations offered");
        return false;
    }
    // The first in the unit's order, which need not be the lowest index: an answer of {2, 0}
    // selects offered[2]. unit_ is set here, because without a unit the supported list is empty.
    unit_->selectViewConfiguration(offered[supported.front()]);
    return true;
}

std::optional<std::vector<uint8_t>> ExtensionHost::saveState() {
    if (!unit_) return std::nullopt;
    std::optional<PlistDictionary> state = unit_->wholeState();
    if (!state) return std::nullopt;
    return writePropertyList(PlistValue(std::move(*state)), PlistFormat::binary);
}

bool ExtensionHost::restoreState(const std::vector<uint8_t>& bytes, std::string* why) {
    if (!unit_) return false;
    auto refuse = [&](const std::string& reason) {
        log("ExtensionHost: the saved state " + reason + "; not restored");
        if (why) *why = reason;
        return false;
    };
    if (bytes.size() > kMaxStateBytes) return refuse("is too large (" + std::to_string(bytes.size()) + " bytes)");
    PlistReadResult read = readPropertyList(bytes);
    if (!read) return refuse("is no property list (" + read.error + ")");
    // Points into read, which therefore has to live until setFullState has returned.
    const PlistDictionary* state = read.value->dictionary();
    if (!state) return refuse("is no dictionary");
    // A saved state names its component; a dictionary that does not (even an empty one, which the
    // unit would take as "nothing to change") is no saved state, as the plug-ins also hold.
    if (!state->count("type") || !state->count("subtype") || !state->count("manufacturer"))
        return refuse("names no component (\"type\", \"subtype\", \"manufacturer\")");
    return unit_->setFullState(*state);
}

std::vector<std::shared_ptr<AUAudioUnitPreset>> ExtensionHost::factoryPresets() {
    if (!unit_) return {};
    return unit_->factoryPresets();
}

bool ExtensionHost::selectFactoryPreset(int64_t number) {
    for (const std::shared_ptr<AUAudioUnitPreset>& preset : factoryPresets()) {
        if (preset && preset->number == number && number >= 0) {
            unit_->setCurrentPreset(preset);
            return true;
        }
    }
    log("ExtensionHost: no factory preset numbered " + std::to_string(number));
    return false;
}

void ExtensionHost::close() {
    // Comes first, while the controller is still there to run the disappearance callbacks. loader_
    // survives the teardown, so a later viewController() would load afresh.
    hideView();
    // The render side holds the unit by reference: it goes first.
    scripted_.reset();
    unit_.reset();
    controller_.reset();
}

}  // namespace platform
