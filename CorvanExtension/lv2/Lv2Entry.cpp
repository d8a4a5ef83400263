// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 entry points of the bundle's shared object: both plug-ins' descriptors and the state
// interface. Nothing thrown inside reaches the host.

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstring>
#include <exception>

#include "Firewall.h"
#include "HostLog.h"
#include "Lv2HostLog.h"
#include "Lv2Instance.h"
#include "Lv2ProcessShare.h"
#include "foundation/ProcessShared.h"

namespace {

using corvan::lv2::Lv2Instance;
using corvan::lv2::Variant;
using corvan::plugin::guarded;
using corvan::plugin::guardedAs;
using corvan::plugin::guardedQuietly;

// Bridges LV2's C callbacks to Lv2Instance. The host walks lv2_descriptor for a plug-in and
// instantiates it; the handle it gets is the instance itself, which it passes to every later call
// until cleanup deletes it. Both plug-ins share all callbacks but instantiate, which is where the
// variant is fixed.
Lv2Instance* self(LV2_Handle handle) { return static_cast<Lv2Instance*>(handle); }

LV2_Handle instantiate(Variant variant, double rate, const char* bundle, const LV2_Feature* const* features) {
    return guardedAs<LV2_Handle>("not instantiated", nullptr, [&] {
        // The log name and verbosity come first because create already logs. It returns null
        // itself for, say, an unsupported sample rate, and the host then sees a failed
        // instantiation.
        corvan::plugin::setLogName(corvan::lv2::kLogName);
        corvan::plugin::readPluginVerbosity();
        return Lv2Instance::create(variant, rate, bundle, features);
    });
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
    // Nothing on the render path throws; should it ever, the buffer stays as it is.
    guardedQuietly(0, [&] {
        self(handle)->run(frames);
        return 0;
    });
}

void deactivate(LV2_Handle handle) { self(handle)->deactivate(); }

void cleanup(LV2_Handle handle) {
    guardedAs("an error while the instance was torn down", 0, [&] {
        // Ends the ownership create handed over; the destructor takes the instance out of the live
        // set and closes panels still open on it.
        delete self(handle);
        return 0;
    });
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                      const LV2_Feature* const* features) {
    return guarded(LV2_STATE_ERR_UNKNOWN, [&] { return self(handle)->save(store, state, flags, features); });
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t flags, const LV2_Feature* const* features) {
    return guarded(LV2_STATE_ERR_UNKNOWN, [&] { return self(handle)->restore(retrieve, state, flags, features); });
}

// Handed to the host by address from extensionData, so it must outlive every instance.
const LV2_State_Interface kStateInterface = {save, restore};

const void* extensionData(const char* uri) {
    // A host finds save and restore only through this answer. URIs not known here get null, LV2's
    // way of saying an extension is not supported.
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    // For the panel's object, which runs on the same process-wide objects as this one.
    if (uri && std::strcmp(uri, corvan::lv2::kProcessSharedUri) == 0) return platform::ProcessShared::table();
    return nullptr;
}

// The fields are filled by position, so the order must stay that of LV2_Descriptor.
const LV2_Descriptor kInstrument = {corvan::lv2::kInstrumentUri, instantiateInstrument, connectPort, activate, run,
                                    deactivate, cleanup, extensionData};
const LV2_Descriptor kEffect = {corvan::lv2::kEffectUri, instantiateEffect, connectPort, activate, run,
                                deactivate, cleanup, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Hosts count up from 0 and stop at the first null, so the indices must have no gap: a plug-in
    // placed after one would not be found.
    switch (index) {
        case 0: return &kInstrument;
        case 1: return &kEffect;
        default: return nullptr;
    }
}
