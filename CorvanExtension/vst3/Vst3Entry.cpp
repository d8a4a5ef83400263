// SPDX-License-Identifier: GPL-3.0-or-later
// Corvan.vst3's entry: the module's entry and exit, and the factory of its two classes (the
// instrument and the effect), each a Vst3Plugin. Nothing thrown inside reaches the host. Only
// GetPluginFactory, ModuleEntry and ModuleExit are exported.

#include <dlfcn.h>

#include <exception>
#include <new>
#include <string>

#include "Firewall.h"
#include "Vst3Abi.h"
#include "Vst3Plugin.h"
#include "Vst3Text.h"
#include "foundation/LogSink.h"

namespace {

using namespace ::vst3abi;
using corvan::vst3::Vst3Plugin;

// Two macros are needed because # takes its argument as written. The outer one expands
// CORVAN_VERSION first; with the inner one alone, kVersion would read "CORVAN_VERSION" instead of
// its value.
#define CORVAN_STRINGIFY2(x) #x
#define CORVAN_STRINGIFY(x) CORVAN_STRINGIFY2(x)

constexpr const char* kVendor = "Corvan developers";
constexpr const char* kVersion = CORVAN_STRINGIFY(CORVAN_VERSION);
// The version of the interface these declarations follow.
constexpr const char* kSdkVersion = "VST 3.7.7";

// One row per class the module offers. The getClassInfo methods copy it out for the host, and
// createInstance hands its variant to the new plug-in.
struct ClassEntry {
    const Uid* id;
    const char* name;
    const char* subCategories;
    corvan::lv2::Variant variant;
};
// A row's position is the index the host passes to the getClassInfo methods, so index 0 is the
// instrument and index 1 the effect.
const ClassEntry kClasses[] = {
    {&corvan::vst3::kInstrumentClassId, "Corvan", "Instrument|Synth", corvan::lv2::Variant::Instrument},
    {&corvan::vst3::kEffectClassId, "Corvan Effect", "Fx|Filter|Delay", corvan::lv2::Variant::Effect},
};
// Must equal the number of rows in kClasses: the index checks below compare with this count alone
// before they read the table.
constexpr int32_t kClassCount = 2;

using corvan::plugin::guarded;

// The object's own path, links resolved by the instances: where its resources are looked for.
std::string modulePath() {
    // dladdr finds the loaded object that contains this function's own address, which is the
    // plug-in rather than the host's executable. It returns 0 on failure; the path is then empty.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&modulePath), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

class Factory final : public IPluginFactory3 {
public:
    // The same pointer answers for all four ids, because each factory interface extends the one
    // before it.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (kFUnknownIid == iid || kIPluginFactoryIid == iid || kIPluginFactory2Iid == iid ||
            kIPluginFactory3Iid == iid) {
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The factory lives as long as the module.
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }

    // Clearing the struct first leaves the fields not set here at zero, so the host reads no
    // leftover bytes from them.
    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        *info = {};
        corvan::vst3::copyText(info->vendor, sizeof info->vendor, kVendor);
        // Tells the host that the class details are to be had as UTF-16 too, through
        // getClassInfoUnicode.
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32_t countClasses() override { return kClassCount; }
    tresult getClassInfo(int32_t index, PClassInfo* info) override {
        if (!info || index < 0 || index >= kClassCount) return kInvalidArgument;
        *info = {};
        // These 16 bytes are what the host later passes back as cid, and createInstance finds the
        // row by comparing them.
        std::memcpy(info->cid, kClasses[index].id->bytes, 16);
        info->cardinality = PClassInfo::kManyInstances;
        corvan::vst3::copyText(info->category, sizeof info->category, kAudioModuleClass);
        corvan::vst3::copyText(info->name, sizeof info->name, kClasses[index].name);
        return kResultOk;
    }
    // Looks the class up by id, builds the plug-in and asks it for the wanted interface. *obj is
    // cleared before the other checks, so a refused call leaves the host with null. An id not in
    // the table ends in kInvalidArgument.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !iid) return kInvalidArgument;
        for (const ClassEntry& c : kClasses) {
            if (!(*c.id == cid)) continue;
            return guarded(kInternalError, [&] {
                // If queryInterface does not know iid it adds no reference, so the release below
                // deletes the new object and the host gets the error with a null pointer.
                Vst3Plugin* plugin = new Vst3Plugin(c.variant);
                const tresult r = plugin->queryInterface(iid, obj);
                plugin->release();  // the host's reference, when it took one, is the only one left
                return r;
            });
        }
        return kInvalidArgument;
    }
    tresult getClassInfo2(int32_t index, PClassInfo2* info) override {
        if (!info || index < 0 || index >= kClassCount) return kInvalidArgument;
        *info = {};
        std::memcpy(info->cid, kClasses[index].id->bytes, 16);
        info->cardinality = PClassInfo::kManyInstances;
        corvan::vst3::copyText(info->category, sizeof info->category, kAudioModuleClass);
        corvan::vst3::copyText(info->name, sizeof info->name, kClasses[index].name);
        info->classFlags = 0;
        corvan::vst3::copyText(info->subCategories, sizeof info->subCategories, kClasses[index].subCategories);
        corvan::vst3::copyText(info->vendor, sizeof info->vendor, kVendor);
        corvan::vst3::copyText(info->version, sizeof info->version, kVersion);
        corvan::vst3::copyText(info->sdkVersion, sizeof info->sdkVersion, kSdkVersion);
        return kResultOk;
    }
    // As getClassInfo2, with the name, vendor and version as UTF-16. The 64 counts characters,
    // whereas the sizeof passed to copyText counts bytes. Category and subcategories stay 8-bit
    // text.
    tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
        if (!info || index < 0 || index >= kClassCount) return kInvalidArgument;
        *info = {};
        std::memcpy(info->cid, kClasses[index].id->bytes, 16);
        info->cardinality = PClassInfo::kManyInstances;
        corvan::vst3::copyText(info->category, sizeof info->category, kAudioModuleClass);
        corvan::vst3::copyUtf16(info->name, 64, kClasses[index].name);
        info->classFlags = 0;
        corvan::vst3::copyText(info->subCategories, sizeof info->subCategories, kClasses[index].subCategories);
        corvan::vst3::copyUtf16(info->vendor, 64, kVendor);
        corvan::vst3::copyUtf16(info->version, 64, kVersion);
        corvan::vst3::copyUtf16(info->sdkVersion, 64, kSdkVersion);
        return kResultOk;
    }
    // The context is accepted but not kept.
    tresult setHostContext(FUnknown*) override { return kResultOk; }
};

Factory gFactory;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
    // A static local is initialized once, even when several threads make the first call. The
    // module path is therefore set before the host holds the factory, and so before a plug-in can
    // read it in initialize.
    static const bool known = [] {
        corvan::plugin::setLogName(corvan::vst3::kLogName);
        corvan::vst3::setModulePath(modulePath());
        return true;
    }();
    (void)known;
    return &gFactory;
}

// Linux hosts call these once after loading the object and before unloading it.
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
