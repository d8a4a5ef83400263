// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 entry points of the bundle's shared object: both plug-ins' descriptors and the state
// interface. Nothing thrown inside reaches the host.

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cxxabi.h>
#include <cstring>
#include <exception>

#include "Lv2HostLog.h"
#include "Lv2Instance.h"
#include "foundation/LogSink.h"

namespace {

using corvan::lv2::Lv2Instance;
using corvan::lv2::Variant;

Lv2Instance* self(LV2_Handle handle) { return static_cast<Lv2Instance*>(handle); }

LV2_Handle instantiate(Variant variant, double rate, const char* bundle, const LV2_Feature* const* features) {
    try {
        corvan::lv2::readPluginVerbosity();
        return Lv2Instance::create(variant, rate, bundle, features);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (const std::exception& e) {
        platform::log(platform::LogLevel::Error, "corvan.lv2: not instantiated: %s\n", e.what());
    } catch (...) {
        platform::log(platform::LogLevel::Error, "corvan.lv2: not instantiated: an unknown error\n");
    }
    return nullptr;
}

LV2_Handle instantiateInstrument(const LV2_Descriptor*, double rate, const char* bundle,
                                 const LV2_Feature* const* features) {
    return instantiate(Variant::Instrument, rate, bundle, features);
}

LV2_Handle instantiateEffect(const LV2_Descriptor*, double rate, const char* bundle,
                             const LV2_Feature* const* features) {
    return instantiate(Variant::Effect, rate, bundle, features);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) { self(handle)->connectPort(port, data); }

void activate(LV2_Handle handle) { self(handle)->activate(); }

void run(LV2_Handle handle, uint32_t frames) {
    try {
        self(handle)->run(frames);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        // Nothing on the render path throws; should it ever, the buffer stays as it is.
    }
}

void deactivate(LV2_Handle handle) { self(handle)->deactivate(); }

void cleanup(LV2_Handle handle) {
    try {
        delete self(handle);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        platform::log(platform::LogLevel::Error, "corvan.lv2: an error while the instance was torn down\n");
    }
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                      const LV2_Feature* const* features) {
    try {
        return self(handle)->save(store, state, flags, features);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t flags, const LV2_Feature* const* features) {
    try {
        return self(handle)->restore(retrieve, state, flags, features);
    } catch (abi::__forced_unwind&) {
        throw;  // a host cancelling its thread unwinds through here
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface kStateInterface = {save, restore};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

const LV2_Descriptor kInstrument = {corvan::lv2::kInstrumentUri, instantiateInstrument, connectPort, activate, run,
                                    deactivate, cleanup, extensionData};
const LV2_Descriptor kEffect = {corvan::lv2::kEffectUri, instantiateEffect, connectPort, activate, run,
                                deactivate, cleanup, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    switch (index) {
        case 0: return &kInstrument;
        case 1: return &kEffect;
        default: return nullptr;
    }
}
