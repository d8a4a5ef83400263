// SPDX-License-Identifier: GPL-3.0-or-later
// corvan.clap's entry: the factory of its two plug-ins (the instrument and the effect) and each
// plug-in's calls and extensions, forwarded to its ClapInstance. Nothing thrown inside reaches the
// host. clap_entry is the object's only exported symbol.

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "ClapAbi.h"
#include "ClapGui.h"
#include "ClapHostLog.h"
#include "ClapInstance.h"
#include "ClapPresetDiscovery.h"
#include "Firewall.h"
#include "HostLog.h"
#include "ZVCorvanPluginAudioUnit.h"
#include "foundation/LogSink.h"

namespace {

using corvan::clap::ClapInstance;
using corvan::clap::Variant;

// Two levels are needed because # does not expand its operand. With CORVAN_VERSION defined as 1.2,
// CORVAN_STRINGIFY(CORVAN_VERSION) expands the argument first and gives "1.2"; calling
// CORVAN_STRINGIFY2 directly would give "CORVAN_VERSION".
#define CORVAN_STRINGIFY2(x) #x
#define CORVAN_STRINGIFY(x) CORVAN_STRINGIFY2(x)

// The feature lists carry no count, so the closing nullptr is what ends a host's walk. The
// descriptors keep pointers to these arrays, which therefore need static storage.
const char* const kInstrumentFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};
const char* const kEffectFeatures[] = {"audio-effect", "stereo", nullptr};

// The vendor is the LV2 bundle's maintainer; the ids follow its plug-ins' names.
const clap_plugin_descriptor_t kDescriptors[] = {
    {kClapVersion, "net.corvan.instrument", "Corvan", "Corvan developers", "", "", "", CORVAN_STRINGIFY(CORVAN_VERSION),
     "A patchable modular synthesizer", kInstrumentFeatures},
    {kClapVersion, "net.corvan.effect", "Corvan Effect", "Corvan developers", "", "", "",
     CORVAN_STRINGIFY(CORVAN_VERSION), "The patchable modular synthesizer as an effect on its input", kEffectFeatures},
};

// A plug-in as the host holds it: the ABI's struct first, then the instance it is made for.
struct Plugin {
    // The host holds the address of this member and hands it back in each call; its plugin_data
    // leads to the enclosing Plugin. A Plugin therefore has to stay at the heap address it was
    // created at and must not be copied or moved.
    clap_plugin_t clap;
    // The panel keeps a raw pointer to this instance, so the instance has to outlive gui.
    std::unique_ptr<ClapInstance> instance;
    // Null before guiCreate and after guiDestroy, so panel calls test it first.
    std::unique_ptr<corvan::clap::ClapGui> gui;  // while the host has a panel made
    const clap_host_t* host;
    // The instance and the panel are both given this object itself, not their own lookup, so it
    // has to stay in place while either exists.
    corvan::clap::ClapHost extensions;  // from init on
    corvan::clap::ClapHostLog log;
    // Holds the result of init. While it is false, activate and guiCreate refuse.
    bool inited = false;
};

// Works as soon as createPlugin has returned, because plugin_data is filled in there and not in
// init.
Plugin* pluginOf(const clap_plugin_t* plugin) { return static_cast<Plugin*>(plugin->plugin_data); }
ClapInstance* self(const clap_plugin_t* plugin) { return pluginOf(plugin)->instance.get(); }

using corvan::plugin::guarded;
using corvan::plugin::guardedQuietly;

// The order matters: the host's extensions are looked up first, since attaching the log needs the
// log extension, and the instance starts last, when it can use both. The lookup waits until here
// because CLAP forbids asking the host for extensions before init. If a step throws, inited keeps
// its false and the host gets false.
bool init(const clap_plugin_t* plugin) {
    return guarded(false, [&] {
        Plugin* p = pluginOf(plugin);
        corvan::plugin::readPluginVerbosity();
        p->extensions.lookUp(p->host);
        p->log.attach(p->host, p->extensions.log);
        p->inited = p->instance->init(&p->extensions);
        return p->inited;
    });
}

// The explicit resets replace the order the members would be destroyed in, which is the reverse of
// their declaration: log and extensions would go before gui and instance. Here the panel goes
// first because it points to the instance, then the instance while log and extensions still exist,
// then the log, and at last the Plugin that holds the host's struct. The plugin pointer is
// dangling afterwards.
void destroy(const clap_plugin_t* plugin) {
    // The 0 only gives guarded a result to return; void callbacks discard it. The same pattern
    // recurs below.
    guarded(0, [&] {
        Plugin* p = pluginOf(plugin);
        p->gui.reset();
        p->instance.reset();
        p->log.detach();
        delete p;
        return 0;
    });
}

bool activate(const clap_plugin_t* plugin, double rate, uint32_t minFrames, uint32_t maxFrames) {
    // A host that activates a plug-in whose init failed gets a refusal, not a crash.
    if (!pluginOf(plugin)->inited) return false;
    return guarded(false, [&] { return self(plugin)->activate(rate, minFrames, maxFrames); });
}

void deactivate(const clap_plugin_t* plugin) {
    guarded(0, [&] {
        self(plugin)->deactivate();
        return 0;
    });
}

bool startProcessing(const clap_plugin_t* plugin) {
    self(plugin)->setProcessing(true);
    return true;
}
void stopProcessing(const clap_plugin_t* plugin) { self(plugin)->setProcessing(false); }

void reset(const clap_plugin_t* plugin) { self(plugin)->reset(); }

clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process) {
    // A throw during a block turns into the error status for the host. The template argument fixes
    // the result to the ABI's status type, whatever type the constant has.
    return guardedQuietly<clap_process_status>(kClapProcessError, [&] { return self(plugin)->process(process); });
}

void onMainThread(const clap_plugin_t* plugin) {
    guarded(0, [&] {
        self(plugin)->onMainThread();
        return 0;
    });
}

// ---- extensions ----

uint32_t audioPortCount(const clap_plugin_t* plugin, bool isInput) {
    // The effect has one input and one output, the instrument no input and one output.
    return isInput ? (self(plugin)->variant() == Variant::Effect ? 1u : 0u) : 1u;
}

bool audioPortInfo(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    // Going through audioPortCount keeps the two callbacks in agreement: input 0 is accepted for
    // the effect but refused for the instrument, and index 1 is refused for both. Nothing is
    // written on refusal.
    if (index >= audioPortCount(plugin, isInput) || !info) return false;
    // The zeroing also ends the name: strncpy below copies at most size minus one bytes, so the
    // last byte stays zero.
    std::memset(info, 0, sizeof *info);
    const bool effect = self(plugin)->variant() == Variant::Effect;
    // Input and output share id 0, as the two directions are numbered apart. The effect's
    // in_place_pair of 0 names the port of the opposite direction by this id.
    info->id = 0;
    std::strncpy(info->name, isInput ? "Input" : "Output", sizeof info->name - 1);
    info->flags = kClapAudioPortIsMain;
    info->channel_count = 2;
    info->port_type = kClapPortStereo;
    // The effect copies its input before writing: one buffer may be both.
    info->in_place_pair = effect ? 0 : kClapInvalidId;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {audioPortCount, audioPortInfo};

// Both variants take notes, the effect too, so the plug-in is not consulted. There is no note
// output.
uint32_t notePortCount(const clap_plugin_t*, bool isInput) { return isInput ? 1u : 0u; }

bool notePortInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) {
    if (!isInput || index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    // CLAP notes with their expressions, plain MIDI, and MPE (the input is an MPE zone).
    info->supported_dialects = kClapNoteDialectClap | kClapNoteDialectMidi | kClapNoteDialectMidiMpe;
    // The preferred dialect has to be one of the supported ones set above.
    info->preferred_dialect = kClapNoteDialectClap;
    std::strncpy(info->name, "Notes", sizeof info->name - 1);
    return true;
}

const clap_plugin_note_ports_t kNotePorts = {notePortCount, notePortInfo};

uint32_t paramCount(const clap_plugin_t* plugin) { return self(plugin)->parameterCount(); }
bool paramInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    return self(plugin)->parameterInfo(index, info);
}
bool paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    return guarded(false, [&] { return self(plugin)->parameterValue(id, value); });
}
bool paramValueToText(const clap_plugin_t* plugin, clap_id id, double value, char* text, uint32_t capacity) {
    return guarded(false, [&] { return self(plugin)->valueToText(id, value, text, capacity); });
}
bool paramTextToValue(const clap_plugin_t* plugin, clap_id id, const char* text, double* value) {
    return guarded(false, [&] { return self(plugin)->textToValue(id, text, value); });
}
// The host comes here to exchange parameter events without processing audio; both event lists go
// to the instance unchanged.
void paramFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    guarded(0, [&] {
        self(plugin)->flush(in, out);
        return 0;
    });
}

// The tables in this file are filled by position, so the entries have to follow the field order of
// the ABI's struct. Functions of the same signature could be swapped without a compile error.
const clap_plugin_params_t kParams = {paramCount,       paramInfo,        paramValue,
                                      paramValueToText, paramTextToValue, paramFlush};

bool stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    return guarded(false, [&] { return self(plugin)->save(stream); });
}
bool stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    return guarded(false, [&] {
        // A failed load returns before the rescan, so the host is not told of new values.
        if (!self(plugin)->load(stream)) return false;
        // The parameters hold the state's values now: the host reads them again.
        const corvan::clap::ClapHost& host = pluginOf(plugin)->extensions;
        // The params extension is optional in a host, hence the check of both the table and the
        // function. The flag limits the rescan to values, as loading a state does not change the
        // list of parameters.
        if (host.params && host.params->rescan) host.params->rescan(host.host, kClapParamRescanValues);
        return true;
    });
}

const clap_plugin_state_t kState = {stateSave, stateLoad};

uint32_t latency(const clap_plugin_t* plugin) { return self(plugin)->latency(); }
const clap_plugin_latency_t kLatency = {latency};

uint32_t tail(const clap_plugin_t* plugin) { return self(plugin)->tailFrames(); }
const clap_plugin_tail_t kTail = {tail};

// Offline rendering is allowed and renders the Studio quality, the reference sound, whatever
// quality was chosen for playing in real time.
bool hardRealtime(const clap_plugin_t*) { return false; }
bool setRenderMode(const clap_plugin_t* plugin, int32_t mode) {
    // An unknown mode is refused before anything is touched, so the current mode stays.
    if (mode != kClapRenderRealtime && mode != kClapRenderOffline) return false;
    if (ClapInstance* instance = self(plugin))
        if (auto unit = instance->pluginUnit()) {
            // The mode is switched first and the latency notice follows, so that whatever the
            // instance reads then belongs to the new mode.
            unit->setOfflineRendering(mode == kClapRenderOffline);
            instance->latencyMayHaveChanged();
        }
    return true;
}
const clap_plugin_render_t kRender = {hardRealtime, setRenderMode};

// The patches play four voices at most.
bool voiceInfo(const clap_plugin_t*, clap_voice_info_t* info) {
    if (!info) return false;
    // These are constants and do not follow the current patch. They have to be changed along with
    // the engine's voice limit.
    info->voice_count = 4;
    info->voice_capacity = 4;
    info->flags = kClapVoiceInfoSupportsOverlappingNotes;
    return true;
}
const clap_plugin_voice_info_t kVoiceInfo = {voiceInfo};

// The factory presets the discovery factory lists, by their load keys; the host hears which one
// was loaded, or why none was.
bool presetFromLocation(const clap_plugin_t* plugin, uint32_t kind, const char* location, const char* key) {
    return guarded(false, [&] {
        const clap_host_t* host = pluginOf(plugin)->host;
        const clap_host_preset_load_t* hostLoad = pluginOf(plugin)->extensions.presetLoad;
        // Empty when the key names no factory preset, which the condition below treats as a
        // failure.
        const std::optional<std::string> name = corvan::clap::presetNameOfLoadKey(key);
        // The tests run left to right and stop at the first failure, so name is dereferenced only
        // when it holds a value and the instance is touched only for a valid request. A location
        // has to be null, as these presets are inside the plug-in and not in a file; a request
        // with a file path ends in the error branch even if its key is known.
        if (kind != kClapPresetDiscoveryLocationPlugin || location || !name ||
            !self(plugin)->loadFactoryPreset(*name)) {
            // Reporting is optional: a host without the extension still learns of the failure from
            // the false result.
            if (hostLoad && hostLoad->on_error)
                hostLoad->on_error(host, kind, location, key, 0, "no such factory preset");
            return false;
        }
        // The preset's values reach the host as parameter events (ClapInstance::reportChanges).
        if (hostLoad && hostLoad->loaded) hostLoad->loaded(host, kind, nullptr, key);
        return true;
    });
}
const clap_plugin_preset_load_t kPresetLoad = {presetFromLocation};

// ---- the panel ----

corvan::clap::ClapGui* guiOf(const clap_plugin_t* plugin) { return pluginOf(plugin)->gui.get(); }

bool guiApiSupported(const clap_plugin_t*, const char* api, bool floating) {
    return corvan::clap::ClapGui::apiSupported(api, floating);
}
bool guiPreferredApi(const clap_plugin_t*, const char** api, bool* floating) {
    // Both outputs are checked before either is written, so a refusal leaves the caller's
    // variables alone.
    if (!api || !floating) return false;
    *api = kClapWindowApiX11;
    *floating = false;
    return true;
}
bool guiCreate(const clap_plugin_t* plugin, const char* api, bool floating) {
    return guarded(false, [&] {
        Plugin* p = pluginOf(plugin);
        // The panel is built on the host extensions found in init, so it cannot be made before
        // init has succeeded.
        if (!p->inited || !corvan::clap::ClapGui::apiSupported(api, floating)) return false;
        // A second create without a destroy between them reuses the existing object instead of
        // replacing a panel the host may still be using.
        if (!p->gui) p->gui = std::make_unique<corvan::clap::ClapGui>(p->extensions, p->instance.get());
        return p->gui->create(api, floating);
    });
}
void guiDestroy(const clap_plugin_t* plugin) {
    guarded(0, [&] {
        // Without a panel this does nothing, so a repeated destroy is harmless.
        pluginOf(plugin)->gui.reset();
        return 0;
    });
}
bool guiSetScale(const clap_plugin_t* plugin, double scale) {
    // With no panel the left side is false and the call is refused without dereferencing null. The
    // size, parent, show and hide calls below follow the same rule.
    return guarded(false, [&] { return guiOf(plugin) && guiOf(plugin)->setScale(scale); });
}
bool guiSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    return guarded(false, [&] { return guiOf(plugin) && guiOf(plugin)->size(width, height); });
}
bool guiCanResize(const clap_plugin_t*) { return true; }
bool guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    return corvan::clap::ClapGui::resizeHints(hints);
}
bool guiAdjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    return guarded(false, [&] { return guiOf(plugin) && guiOf(plugin)->adjustSize(width, height); });
}
bool guiSetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    return guarded(false, [&] { return guiOf(plugin) && guiOf(plugin)->setSize(width, height); });
}
bool guiSetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
    return guarded(false, [&] { return guiOf(plugin) && guiOf(plugin)->setParent(window); });
}
bool guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }  // embedded only
void guiSuggestTitle(const clap_plugin_t*, const char*) {}
bool guiShow(const clap_plugin_t* plugin) {
    return guarded(false, [&] { return guiOf(plugin) && guiOf(plugin)->show(); });
}
bool guiHide(const clap_plugin_t* plugin) {
    return guarded(false, [&] { return guiOf(plugin) && guiOf(plugin)->hide(); });
}
const clap_plugin_gui_t kGui = {guiApiSupported, guiPreferredApi, guiCreate,       guiDestroy,    guiSetScale,
                                guiSize,         guiCanResize,    guiResizeHints,  guiAdjustSize, guiSetSize,
                                guiSetParent,    guiSetTransient, guiSuggestTitle, guiShow,       guiHide};

void onTimer(const clap_plugin_t* plugin, clap_id timer) {
    guarded(0, [&] {
        // A tick that arrives while there is no panel is dropped.
        if (corvan::clap::ClapGui* gui = guiOf(plugin)) gui->onTimer(timer);
        return 0;
    });
}
const clap_plugin_timer_support_t kTimerSupport = {onTimer};

void onFd(const clap_plugin_t* plugin, int fd, uint32_t flags) {
    guarded(0, [&] {
        // As with timers, descriptor events are passed on only while a panel exists.
        if (corvan::clap::ClapGui* gui = guiOf(plugin)) gui->onFd(fd, flags);
        return 0;
    });
}
const clap_plugin_posix_fd_support_t kPosixFdSupport = {onFd};

// The returned tables are static and shared by all plug-ins; what differs between them comes from
// the plugin argument of each call. Asking works before init too, since the variant is known once
// createPlugin has made the instance.
const void* getExtension(const clap_plugin_t* plugin, const char* id) {
    if (!id) return nullptr;
    const bool instrument = self(plugin)->variant() == Variant::Instrument;
    if (std::strcmp(id, kClapExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, kClapExtNotePorts) == 0) return &kNotePorts;
    if (std::strcmp(id, kClapExtParams) == 0) return &kParams;
    if (std::strcmp(id, kClapExtState) == 0) return &kState;
    if (std::strcmp(id, kClapExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, kClapExtTail) == 0) return &kTail;
    if (std::strcmp(id, kClapExtRender) == 0) return &kRender;
    // Only the instrument offers voice info. The effect falls through to the nullptr at the end.
    if (instrument && std::strcmp(id, kClapExtVoiceInfo) == 0) return &kVoiceInfo;
    // The final and the draft id lead to the same table, so hosts that know only one of them are
    // served alike.
    if (std::strcmp(id, kClapExtPresetLoad) == 0 || std::strcmp(id, kClapExtPresetLoadDraft) == 0) return &kPresetLoad;
    if (std::strcmp(id, kClapExtGui) == 0) return &kGui;
    if (std::strcmp(id, kClapExtTimerSupport) == 0) return &kTimerSupport;
    if (std::strcmp(id, kClapExtPosixFdSupport) == 0) return &kPosixFdSupport;
    return nullptr;
}

// ---- factory ----

uint32_t pluginCount(const clap_plugin_factory_t*) { return 2; }

// The bound has to match pluginCount and the length of kDescriptors. A third plug-in needs both
// numbers raised and a case in createPlugin's choice of variant.
const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index < 2 ? &kDescriptors[index] : nullptr;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    // These checks come before any allocation, and the null tests before the version is read
    // through host.
    if (!host || !id || !clapVersionIsCompatible(host->clap_version)) return nullptr;
    const clap_plugin_descriptor_t* descriptor = nullptr;
    // descriptor ends up pointing into kDescriptors itself, not at a copy. The choice of variant
    // below compares addresses, and the host's struct keeps this pointer for the plug-in's
    // lifetime.
    for (const clap_plugin_descriptor_t& d : kDescriptors)
        if (std::strcmp(d.id, id) == 0) descriptor = &d;
    if (!descriptor) return nullptr;
    return guarded<const clap_plugin_t*>(nullptr, [&]() -> const clap_plugin_t* {
        // The position in the table decides: entry 1 is the effect, the other the instrument.
        // Reordering kDescriptors would swap the two.
        const Variant variant = descriptor == &kDescriptors[1] ? Variant::Effect : Variant::Instrument;
        // Until the release below, the unique_ptr owns the Plugin, so a throw from the instance's
        // constructor frees it and the host gets nullptr.
        auto p = std::make_unique<Plugin>();
        p->host = host;
        p->instance = std::make_unique<ClapInstance>(variant, host);
        // Filled by position in the ABI's order. The second entry is plugin_data, the link that
        // pluginOf follows back.
        p->clap = {descriptor,      p.get(),        init,  destroy, activate,     deactivate,
                   startProcessing, stopProcessing, reset, process, getExtension, onMainThread};
        // Ownership passes to the host here; destroy is what deletes the Plugin again.
        return &p.release()->clap;
    });
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

// Runs once for the library before plug-ins are made, so the log name and the path are shared by
// all instances, not set for each.
bool entryInit(const char* path) {
    return guarded(false, [&] {
        corvan::plugin::setLogName(corvan::clap::kLogName);
        ClapInstance::setPluginPath(path);
        return true;
    });
}

// Nothing is undone here; each plug-in releases its own objects in destroy.
void entryDeinit() {}

const void* entryFactory(const char* id) {
    // The null test has to come first, as strcmp on a null pointer is undefined.
    if (id && std::strcmp(id, kClapPluginFactoryId) == 0) return &kFactory;
    if (id && (std::strcmp(id, kClapPresetDiscoveryFactoryId) == 0 ||
               std::strcmp(id, kClapPresetDiscoveryFactoryDraftId) == 0))
        return corvan::clap::presetDiscoveryFactory();
    return nullptr;
}

}  // namespace

// A const at namespace scope would normally be internal to its object in C++; extern "C" written
// directly before the declaration gives it external linkage as well as an unmangled name. The
// visibility attribute keeps it exported even when the build hides symbols by default. Hosts look
// it up by this exact name.
extern "C" __attribute__((visibility("default")))
const clap_plugin_entry_t clap_entry = {kClapVersion, entryInit, entryDeinit, entryFactory};
