// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 UI entry point of the bundle's shared object: the panel of both plug-ins as an X11 UI,
// driven by the host's idle calls. Nothing thrown inside reaches the host.

#include <lv2/ui/ui.h>

#include <cstring>

#include "Firewall.h"
#include "Lv2Ui.h"
#include "ParameterTable.h"

namespace {

using corvan::lv2::Lv2Ui;
using corvan::plugin::guarded;
using corvan::plugin::guardedAs;

LV2UI_Handle instantiateUi(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    return guardedAs<LV2UI_Handle>("the panel could not be made", nullptr,
                                   [&] { return Lv2Ui::create(pluginUri, write, controller, widget, features); });
}

void cleanupUi(LV2UI_Handle handle) {
    guardedAs("an error while the panel was closed", 0, [&] {
        delete static_cast<Lv2Ui*>(handle);
        return 0;
    });
}

// Control ports the host changed reach the engine through run() and the panel follows the engine;
// the UI keeps the values only to know which ports already hold what the engine holds.
void portEventUi(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    guarded(0, [&] {
        static_cast<Lv2Ui*>(handle)->portEvent(port, size, format, buffer);
        return 0;
    });
}

int idleUi(LV2UI_Handle handle) {
    return guarded(1, [&] { return static_cast<Lv2Ui*>(handle)->idle(); });
}

int resizeUi(LV2UI_Feature_Handle handle, int width, int height) {
    return guarded(1, [&] { return static_cast<Lv2Ui*>(handle)->hostResized(width, height); });
}

int showUi(LV2UI_Handle handle) {
    try {
        return static_cast<Lv2Ui*>(handle)->show();
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        return 1;
    }
}

int hideUi(LV2UI_Handle handle) {
    try {
        return static_cast<Lv2Ui*>(handle)->hide();
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        return 1;
    }
}

const LV2UI_Idle_Interface kIdle = {idleUi};
const LV2UI_Show_Interface kShow = {showUi, hideUi};
const LV2UI_Resize kResize = {nullptr, resizeUi};

const void* uiExtensionData(const char* uri) {
    if (uri && !std::strcmp(uri, LV2_UI__idleInterface)) return &kIdle;
    if (uri && !std::strcmp(uri, LV2_UI__showInterface)) return &kShow;
    if (uri && !std::strcmp(uri, LV2_UI__resize)) return &kResize;
    return nullptr;
}

const LV2UI_Descriptor kPanel = {corvan::lv2::kUiUri, instantiateUi, cleanupUi, portEventUi, uiExtensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kPanel : nullptr;
}
