// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 UI entry point of the bundle's shared object: the panel of both plug-ins as an X11 UI,
// driven by the host's idle calls. Nothing thrown inside reaches the host.

#include <lv2/ui/ui.h>

#include <cxxabi.h>
#include <cstring>

#include "Lv2Plugin.h"
#include "Lv2Ui.h"
#include "foundation/LogSink.h"

namespace {

using corvan::lv2::Lv2Ui;

LV2UI_Handle instantiateUi(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    try {
        return Lv2Ui::create(pluginUri, write, controller, widget, features);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        platform::log(platform::LogLevel::Error, "corvan.lv2: the panel could not be made\n");
        return nullptr;
    }
}

void cleanupUi(LV2UI_Handle handle) {
    try {
        delete static_cast<Lv2Ui*>(handle);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        platform::log(platform::LogLevel::Error, "corvan.lv2: an error while the panel was closed\n");
    }
}

// Control ports the host changed reach the engine through run() and the panel follows the engine;
// the UI keeps the values only to know which ports already hold what the engine holds.
void portEventUi(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    try {
        static_cast<Lv2Ui*>(handle)->portEvent(port, size, format, buffer);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
    }
}

int idleUi(LV2UI_Handle handle) {
    try {
        return static_cast<Lv2Ui*>(handle)->idle();
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        return 1;
    }
}

int resizeUi(LV2UI_Feature_Handle handle, int width, int height) {
    try {
        return static_cast<Lv2Ui*>(handle)->hostResized(width, height);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        return 1;
    }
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
