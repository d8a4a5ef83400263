// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FUnknown for the objects our VST3 test hosts hand the plug-in (streams, event lists, handlers):
// they live in their owner's frame, so their reference counts are not kept, and answering a query
// calls nothing (the real-time host reads them on its audio thread).

#include "../../CorvanExtension/vst3/Vst3Abi.h"

#define CORVAN_UNCOUNTED_UNKNOWN(Interface, iidConstant)                            \
    vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) override { \
        if (vst3abi::kFUnknownIid == iid || iidConstant == iid) {                   \
            *obj = static_cast<Interface*>(this);                                   \
            return vst3abi::kResultOk;                                              \
        }                                                                           \
        *obj = nullptr;                                                             \
        return vst3abi::kNoInterface;                                               \
    }                                                                               \
    uint32_t addRef() override { return 1; }                                        \
    uint32_t release() override { return 1; }
