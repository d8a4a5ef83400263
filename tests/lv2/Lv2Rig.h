// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small LV2 host on lilv for the plug-in's tests: it finds the build's bundle through LV2_PATH,
// gives the plug-in a fresh set of user folders (set up as after the desktop program's first run,
// by corvan-render), maps URIs, collects the plug-in's log lines and runs instances with MIDI,
// time:Position and control values, as a host does.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Include in exactly one file of a test program: the leak checker's suppressions. Fontconfig's
// caches belong to the plug-in's main thread, which lives until the process ends; the checker
// cannot see through that thread's keys and reports them.
#define CORVAN_LV2_LEAK_SUPPRESSIONS \
    extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

inline constexpr const char* kInstrumentUri = "urn:corvan:lv2:instrument";
inline constexpr const char* kEffectUri = "urn:corvan:lv2:effect";

// URIs to numbers and back, from any thread.
class UridMap {
public:
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = ids_.find(uri);
        if (it != ids_.end()) return it->second;
        uris_.push_back(uri);
        return ids_[uri] = static_cast<LV2_URID>(uris_.size());
    }
    const char* unmap(LV2_URID id) {
        std::lock_guard<std::mutex> hold(mutex_);
        return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr;
    }
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->unmap(id); }};

private:
    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
};

// The process-wide world, bundle and user folders (the plug-in's shared object stays loaded once
// loaded, so every test of the program shares them).
struct Lv2World {
    LilvWorld* world = nullptr;
    UridMap urids;
    std::string dataDir;
    std::mutex logMutex;
    std::vector<std::string> log;
    size_t errors = 0;  // lines logged as log:Error, ever

    static Lv2World& get() {
        static Lv2World* w = new Lv2World();
        return *w;
    }

    const LilvPlugin* plugin(const char* uri) {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return p;
    }
    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> hold(logMutex);
        std::vector<std::string> lines;
        lines.swap(log);
        return lines;
    }
    size_t errorCount() {
        std::lock_guard<std::mutex> hold(logMutex);
        return errors;
    }
    // The bundle's presets of a plug-in as (URI, label), their data loaded for lilv's state API.
    std::vector<std::pair<std::string, std::string>> presets(const char* pluginUri) {
        std::vector<std::pair<std::string, std::string>> found;
        const LilvPlugin* p = plugin(pluginUri);
        if (!p) return found;
        LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
        LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
        LilvNodes* related = lilv_plugin_get_related(p, presetClass);
        LILV_FOREACH (nodes, i, related) {
            const LilvNode* preset = lilv_nodes_get(related, i);
            lilv_world_load_resource(world, preset);
            LilvNodes* labels = lilv_world_find_nodes(world, preset, label, nullptr);
            const LilvNode* first = labels ? lilv_nodes_get_first(labels) : nullptr;
            found.emplace_back(lilv_node_as_uri(preset), first ? lilv_node_as_string(first) : "");
            lilv_nodes_free(labels);
        }
        lilv_nodes_free(related);
        lilv_node_free(label);
        lilv_node_free(presetClass);
        return found;
    }

private:
    Lv2World() {
        char pattern[] = "/tmp/corvan-lv2-XXXXXX";
        dataDir = ::mkdtemp(pattern);
        const std::string command = std::string(CORVAN_RENDER) + " --data-dir " + dataDir +
                                    " --seconds 0.01 -o /dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "Lv2World: the storage set-up failed\n");
        ::setenv("CORVAN_DATA_DIR", (dataDir + "/app").c_str(), 1);
        ::setenv("CORVAN_SHARED_DIR", (dataDir + "/shared").c_str(), 1);
        ::setenv("CORVAN_CACHE_DIR", (dataDir + "/caches").c_str(), 1);
        ::setenv("CORVAN_SEED", "1", 1);
        ::setenv("LV2_PATH", CORVAN_LV2_DIR, 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
    }
};

inline int logLine(LV2_Log_Handle, LV2_URID type, const char* fmt, va_list args) {
    char text[1024];
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    Lv2World& w = Lv2World::get();
    const bool error = type == w.urids.map(LV2_LOG__Error);
    std::lock_guard<std::mutex> hold(w.logMutex);
    w.log.emplace_back(text);
    if (error) ++w.errors;
    return n;
}
inline int logPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = logLine(h, type, fmt, args);
    va_end(args);
    return n;
}

// One instance with its buffers: stereo out (and in, for the effect), an event input the test
// fills, an event output, and a value for every control port.
class Lv2Plugin {
public:
    static constexpr uint32_t kEventBytes = 1 << 16;

    Lv2Plugin(const char* uri, double rate, bool withMap = true, uint32_t maxBlock = 8192) : rate_(rate) {
        Lv2World& w = Lv2World::get();
        plugin_ = w.plugin(uri);
        if (!plugin_) return;
        features_.push_back(&logFeature_);
        if (withMap) {
            features_.push_back(&mapFeature_);
            features_.push_back(&unmapFeature_);
        }
        features_.push_back(nullptr);
        instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
        if (!instance_) return;
        const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
        controls_.assign(ports, 0.0f);
        std::vector<float> defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < ports; ++i)
            if (!std::isnan(defaults[i])) controls_[i] = defaults[i];
        for (auto& b : audio_) b.assign(maxBlock, 0.0f);
        eventsIn_.assign(kEventBytes / 8, 0);
        eventsOut_.assign(kEventBytes / 8, 0);
        LilvNode* audio = lilv_new_uri(w.world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(w.world, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri(w.world, LV2_CORE__InputPort);
        uint32_t audioIn = 0, audioOut = 0;
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            if (lilv_port_is_a(plugin_, port, control)) {
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            } else if (lilv_port_is_a(plugin_, port, audio)) {
                const bool in = lilv_port_is_a(plugin_, port, input);
                lilv_instance_connect_port(instance_, i, audio_[in ? 2 + audioIn++ : audioOut++].data());
            } else {
                lilv_instance_connect_port(instance_, i, lilv_port_is_a(plugin_, port, input) ? eventsIn_.data()
                                                                                            : eventsOut_.data());
            }
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(input);
        lv2_atom_forge_init(&forge_, &w.urids.mapFeature);
        clearEvents();
        lilv_instance_activate(instance_);
    }
    ~Lv2Plugin() {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
    }
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    bool ok() const { return instance_ != nullptr; }
    LilvInstance* instance() { return instance_; }
    const LilvPlugin* plugin() const { return plugin_; }
    double rate() const { return rate_; }

    // The index of the port with this symbol (asserts nothing: ~0u when none).
    uint32_t port(const char* symbol) const {
        LilvNode* s = lilv_new_string(Lv2World::get().world, symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin_, s);
        lilv_node_free(s);
        return p ? lilv_port_get_index(plugin_, p) : ~0u;
    }
    float& control(const char* symbol) { return controls_[port(symbol)]; }
    // The value of control port `index`, without asking lilv (which is not for several threads).
    float& controlAt(uint32_t index) { return controls_[index]; }

    // Events for the next run, at frames within it, in time order.
    void clearEvents() {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(eventsIn_.data()), kEventBytes);
        lv2_atom_forge_sequence_head(&forge_, &sequence_, 0);
    }
    void midi(int64_t frame, std::vector<uint8_t> bytes) {
        lv2_atom_forge_frame_time(&forge_, frame);
        lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(bytes.size()), urid(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge_, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // A raw atom of any type.
    void atom(int64_t frame, LV2_URID type, const void* body, uint32_t size) {
        lv2_atom_forge_frame_time(&forge_, frame);
        lv2_atom_forge_atom(&forge_, size, type);
        lv2_atom_forge_write(&forge_, body, size);
    }
    void position(int64_t frame, double bpm, double beat, float speed) {
        lv2_atom_forge_frame_time(&forge_, frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge_, &object, 0, urid(LV2_TIME__Position));
        lv2_atom_forge_key(&forge_, urid(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge_, static_cast<float>(bpm));
        lv2_atom_forge_key(&forge_, urid(LV2_TIME__beat));
        lv2_atom_forge_double(&forge_, beat);
        lv2_atom_forge_key(&forge_, urid(LV2_TIME__speed));
        lv2_atom_forge_float(&forge_, speed);
        lv2_atom_forge_pop(&forge_, &object);
    }

    // Runs one block of `frames` with the events given since the last run; returns its stereo
    // output interleaved. `left`/`right` input for the effect.
    std::vector<float> run(uint32_t frames, const float* left = nullptr, const float* right = nullptr) {
        if (left) std::copy(left, left + frames, audio_[2].begin());
        if (right) std::copy(right, right + frames, audio_[3].begin());
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
        out->atom.type = 0;
        out->atom.size = kEventBytes - sizeof(LV2_Atom);
        lilv_instance_run(instance_, frames);
        clearEvents();
        std::vector<float> stereo(2 * static_cast<size_t>(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            stereo[2 * i] = audio_[0][i];
            stereo[2 * i + 1] = audio_[1][i];
        }
        return stereo;
    }
    // Runs `total` frames in blocks of `block`.
    std::vector<float> render(uint32_t total, uint32_t block) {
        std::vector<float> all;
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min(block, total - done);
            std::vector<float> part = run(n);
            all.insert(all.end(), part.begin(), part.end());
            done += n;
        }
        return all;
    }
    // The MIDI the last run sent: (frame, bytes).
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> midiOut() {
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> out;
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(eventsOut_.data());
        if (seq->atom.type != urid(LV2_ATOM__Sequence)) return out;
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            if (ev->body.type != urid(LV2_MIDI__MidiEvent)) continue;
            const auto* b = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body));
            out.emplace_back(ev->time.frames, std::vector<uint8_t>(b, b + ev->body.size));
        }
        return out;
    }

    // The event output as the last run left it, header included.
    const LV2_Atom_Sequence* eventsOut() const { return reinterpret_cast<const LV2_Atom_Sequence*>(eventsOut_.data()); }

    // The state interface, as hosts use it through lilv.
    LilvState* saveState() {
        return lilv_state_new_from_instance(plugin_, instance_, &Lv2World::get().urids.mapFeature, nullptr, nullptr,
                                            nullptr, nullptr, getValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                            features_.data());
    }
    void restoreState(const LilvState* state) { lilv_state_restore(state, instance_, setValue, this, 0, features_.data()); }
    // Loads a preset of the bundle as hosts do (lilv_state_new_from_world, lilv_state_restore):
    // false when lilv has no state for it or the plug-in logged an error while restoring it.
    bool loadPreset(const std::string& presetUri) {
        Lv2World& w = Lv2World::get();
        LilvNode* node = lilv_new_uri(w.world, presetUri.c_str());
        lilv_world_load_resource(w.world, node);
        LilvState* state = lilv_state_new_from_world(w.world, &w.urids.mapFeature, node);
        lilv_node_free(node);
        if (!state) return false;
        const size_t errors = w.errorCount();
        restoreState(state);
        lilv_state_free(state);
        return w.errorCount() == errors;
    }
    const LV2_State_Interface* stateInterface() {
        return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    }
    const LV2_Feature* const* features() const { return features_.data(); }
    // The whole state under the plug-in's own key, straight through the state interface.
    LV2_State_Status restoreFullState(const std::vector<uint8_t>& bytes) {
        auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                           uint32_t* flags) -> const void* {
            if (key != Lv2Plugin::urid("urn:corvan:lv2:state#fullState")) return nullptr;
            const auto* b = static_cast<const std::vector<uint8_t>*>(handle);
            *size = b->size();
            *type = Lv2Plugin::urid(LV2_ATOM__Chunk);
            *flags = LV2_STATE_IS_POD;
            return b->data();
        };
        return stateInterface()->restore(lilv_instance_get_handle(instance_), retrieve,
                                         const_cast<std::vector<uint8_t>*>(&bytes), 0, features());
    }

    // Runs one block with `sequence` (a whole atom:Sequence the test built, e.g. a malformed one
    // in a buffer of its exact size) on the event input in place of the rig's own buffer.
    std::vector<float> runWith(const void* sequence, uint32_t frames, const float* left = nullptr,
                               const float* right = nullptr) {
        const uint32_t in = port("events_in");
        lilv_instance_connect_port(instance_, in, const_cast<void*>(sequence));
        std::vector<float> out = run(frames, left, right);
        lilv_instance_connect_port(instance_, in, eventsIn_.data());
        return out;
    }
    // Runs one block as run() does, but copies nothing and allocates nothing, so the allocation
    // tests can watch the plug-in's run call alone: `before` and `after` are called right around
    // it. The block's sound stays in audioOut(); the effect reads audioIn().
    void runInPlace(uint32_t frames, void (*before)() = nullptr, void (*after)() = nullptr) {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
        out->atom.type = 0;
        out->atom.size = kEventBytes - sizeof(LV2_Atom);
        if (before) before();
        lilv_instance_run(instance_, frames);
        if (after) after();
        clearEvents();
    }
    float* audioIn(int channel) { return audio_[2 + channel].data(); }
    const float* audioOut(int channel) const { return audio_[channel].data(); }

    static LV2_URID urid(const char* uri) { return Lv2World::get().urids.map(uri); }

private:
    static const void* getValue(const char* symbol, void* self, uint32_t* size, uint32_t* type) {
        auto* p = static_cast<Lv2Plugin*>(self);
        *size = sizeof(float);
        *type = urid(LV2_ATOM__Float);
        return &p->controls_[p->port(symbol)];
    }
    static void setValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
        auto* p = static_cast<Lv2Plugin*>(self);
        if (size == sizeof(float) && type == urid(LV2_ATOM__Float)) std::memcpy(&p->controls_[p->port(symbol)], value, size);
    }

    double rate_;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    LV2_Log_Log log_{nullptr, logPrintf, logLine};
    LV2_Feature logFeature_{LV2_LOG__log, &log_};
    LV2_Feature mapFeature_{LV2_URID__map, &Lv2World::get().urids.mapFeature};
    LV2_Feature unmapFeature_{LV2_URID__unmap, &Lv2World::get().urids.unmapFeature};
    std::vector<const LV2_Feature*> features_;
    std::vector<float> controls_;
    std::vector<float> audio_[4];  // out left, out right, in left, in right
    std::vector<uint64_t> eventsIn_, eventsOut_;
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame sequence_{};
};
