// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small CLAP host for the plug-in's tests: it opens the build's corvan.clap with dlopen, checks
// its entry, offers a log, and runs instances with note, MIDI and parameter events and audio, as
// a host does. The user folders and seed are the LV2 rig's, so both formats play in one process
// from the same folders (and the LV2 plug-in can hand its states over).

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ClapAbi.h"
#include "Lv2Rig.h"

struct ClapWorld {
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::mutex logMutex;
    std::vector<std::string> log;

    static ClapWorld& get() {
        static ClapWorld* w = new ClapWorld();
        return *w;
    }
    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> hold(logMutex);
        std::vector<std::string> lines;
        lines.swap(log);
        return lines;
    }

private:
    ClapWorld() {
        Lv2World::get();  // the user folders, the seed
        handle = ::dlopen(CORVAN_CLAP, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        entry = static_cast<const clap_plugin_entry_t*>(::dlsym(handle, "clap_entry"));
        if (!entry || !entry->init(CORVAN_CLAP)) return;
        factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    }
};

// The host each instance is made with: its log goes to the world's.
inline const clap_host_log_t kTestHostLog = {[](const clap_host_t*, int32_t, const char* text) {
    ClapWorld& w = ClapWorld::get();
    std::lock_guard<std::mutex> hold(w.logMutex);
    w.log.emplace_back(text);
}};

// What one instance asked of its host; host_data points at it.
struct ClapHostCalls {
    std::atomic<int> tailChanges{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> presetsLoaded{0};
    std::atomic<int> presetErrors{0};
    std::atomic<int> flushRequests{0};
    std::atomic<int> restartRequests{0};
    std::atomic<int> latencyChanges{0};
};

// The events a plug-in pushed to the host, kept without allocating (room is made beforehand),
// so a real-time check can collect them inside process().
class ClapOutEvents {
public:
    ClapOutEvents() {
        bytes_.reserve(1 << 20);
        list_.ctx = this;
        list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
            auto* self = static_cast<ClapOutEvents*>(l->ctx);
            if (!e || e->size < sizeof *e || self->bytes_.size() + e->size > self->bytes_.capacity()) return false;
            const auto* b = reinterpret_cast<const uint8_t*>(e);
            self->bytes_.insert(self->bytes_.end(), b, b + e->size);
            return true;
        };
    }
    const clap_output_events_t* list() const { return &list_; }
    void clear() { bytes_.clear(); }
    // Each event's header and, for parameter events, its id and value.
    struct Seen {
        uint16_t type;
        uint32_t time;
        clap_id param;
        double value;
    };
    std::vector<Seen> seen() const {
        std::vector<Seen> out;
        for (size_t at = 0; at + sizeof(clap_event_header_t) <= bytes_.size();) {
            clap_event_header_t h;
            std::memcpy(&h, bytes_.data() + at, sizeof h);
            Seen s{h.type, h.time, kClapInvalidId, 0.0};
            if (h.type == kClapEventParamValue && h.size >= sizeof(clap_event_param_value_t)) {
                clap_event_param_value_t v;
                std::memcpy(&v, bytes_.data() + at, sizeof v);
                s.param = v.param_id;
                s.value = v.value;
            } else if ((h.type == kClapEventParamGestureBegin || h.type == kClapEventParamGestureEnd) &&
                       h.size >= sizeof(clap_event_param_gesture_t)) {
                clap_event_param_gesture_t g;
                std::memcpy(&g, bytes_.data() + at, sizeof g);
                s.param = g.param_id;
            }
            out.push_back(s);
            at += h.size;
        }
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    clap_output_events_t list_{};
};

inline ClapHostCalls* callsOf(const clap_host_t* host) { return static_cast<ClapHostCalls*>(host->host_data); }

// What the host was asked to read again, by all instances.
inline std::atomic<int> gValueRescans{0};
inline const clap_host_params_t kTestHostParams = {[](const clap_host_t*, uint32_t flags) {
                                                       if (flags & kClapParamRescanValues) ++gValueRescans;
                                                   },
                                                   [](const clap_host_t*, clap_id, uint32_t) {},
                                                   [](const clap_host_t* host) {
                                                       if (ClapHostCalls* calls = callsOf(host)) ++calls->flushRequests;
                                                   }};

inline const clap_host_tail_t kTestHostTail = {[](const clap_host_t* host) {
    if (ClapHostCalls* calls = callsOf(host)) ++calls->tailChanges;
}};

inline const clap_host_latency_t kTestHostLatency = {[](const clap_host_t* host) {
    if (ClapHostCalls* calls = callsOf(host)) ++calls->latencyChanges;
}};

inline const clap_host_preset_load_t kTestHostPresetLoad = {
    [](const clap_host_t* host, uint32_t, const char*, const char*, int32_t, const char*) {
        if (ClapHostCalls* calls = callsOf(host)) ++calls->presetErrors;
    },
    [](const clap_host_t* host, uint32_t, const char*, const char*) {
        if (ClapHostCalls* calls = callsOf(host)) ++calls->presetsLoaded;
    }};

// The test host's threads: each is the main thread unless a test marks it as the audio thread.
inline thread_local bool tTestAudioThread = false;
inline const clap_host_thread_check_t kTestHostThreadCheck = {[](const clap_host_t*) { return !tTestAudioThread; },
                                                              [](const clap_host_t*) { return tTestAudioThread; }};

inline clap_host_t testHost(clap_version_t version = kClapVersion, ClapHostCalls* calls = nullptr) {
    clap_host_t host{};
    host.clap_version = version;
    host.host_data = calls;
    host.name = "corvan tests";
    host.vendor = host.url = host.version = "";
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
        if (std::strcmp(id, kClapExtLog) == 0) return &kTestHostLog;
        if (std::strcmp(id, kClapExtParams) == 0) return &kTestHostParams;
        if (std::strcmp(id, kClapExtTail) == 0) return &kTestHostTail;
        if (std::strcmp(id, kClapExtLatency) == 0) return &kTestHostLatency;
        if (std::strcmp(id, kClapExtPresetLoad) == 0) return &kTestHostPresetLoad;
        if (std::strcmp(id, kClapExtThreadCheck) == 0) return &kTestHostThreadCheck;
        return nullptr;
    };
    host.request_process = [](const clap_host_t*) {};
    host.request_restart = [](const clap_host_t* h) {
        if (ClapHostCalls* calls = callsOf(h)) ++calls->restartRequests;
    };
    host.request_callback = [](const clap_host_t* h) {
        if (ClapHostCalls* calls = callsOf(h)) ++calls->callbackRequests;
    };
    return host;
}

// Events for one block, in time order, held as bytes the way a host packs them.
class ClapEvents {
public:
    void clear() {
        bytes_.clear();
        offsets_.clear();
    }
    template <typename Event>
    void add(const Event& event) {
        offsets_.push_back(bytes_.size());
        const auto* b = reinterpret_cast<const uint8_t*>(&event);
        bytes_.insert(bytes_.end(), b, b + sizeof event);
        bytes_.resize((bytes_.size() + 7) & ~size_t(7));
    }
    void note(uint16_t type, uint32_t frame, int16_t key, double velocity, int16_t channel = 0) {
        clap_event_note_t e{};
        e.header = {sizeof e, frame, kClapCoreEventSpace, type, 0};
        e.note_id = -1;
        e.port_index = 0;
        e.channel = channel;
        e.key = key;
        e.velocity = velocity;
        add(e);
    }
    void midi(uint32_t frame, uint8_t a, uint8_t b, uint8_t c) {
        clap_event_midi_t e{};
        e.header = {sizeof e, frame, kClapCoreEventSpace, kClapEventMidi, 0};
        e.data[0] = a;
        e.data[1] = b;
        e.data[2] = c;
        add(e);
    }
    void param(uint32_t frame, clap_id id, double value) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, frame, kClapCoreEventSpace, kClapEventParamValue, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        add(e);
    }
    void expression(uint32_t frame, int32_t expressionId, int32_t noteId, int16_t channel, int16_t key, double value) {
        clap_event_note_expression_t e{};
        e.header = {sizeof e, frame, kClapCoreEventSpace, kClapEventNoteExpression, 0};
        e.expression_id = expressionId;
        e.note_id = noteId;
        e.port_index = 0;
        e.channel = channel;
        e.key = key;
        e.value = value;
        add(e);
    }
    // The host's transport from `frame` on: playing at `tempo`, at `beats` from the song's start.
    void transport(uint32_t frame, double tempo, double beats) { add(transportAt(frame, tempo, beats)); }
    static clap_event_transport_t transportAt(uint32_t frame, double tempo, double beats) {
        clap_event_transport_t e{};
        e.header = {sizeof e, frame, kClapCoreEventSpace, kClapEventTransport, 0};
        e.flags = kClapTransportHasTempo | kClapTransportHasBeatsTimeline | kClapTransportIsPlaying;
        e.tempo = tempo;
        e.song_pos_beats = static_cast<clap_beattime>(beats * kClapBeatTimeFactor);
        return e;
    }
    // Only the events before `end`, shifted by -from: a block's share of a longer list.
    ClapEvents window(uint32_t from, uint32_t end) const {
        ClapEvents part;
        for (size_t i = 0; i < offsets_.size(); ++i) {
            const auto* h = reinterpret_cast<const clap_event_header_t*>(bytes_.data() + offsets_[i]);
            if (h->time < from || h->time >= end) continue;
            std::vector<uint8_t> copy(bytes_.begin() + long(offsets_[i]), bytes_.begin() + long(offsets_[i] + h->size));
            reinterpret_cast<clap_event_header_t*>(copy.data())->time -= from;
            part.offsets_.push_back(part.bytes_.size());
            part.bytes_.insert(part.bytes_.end(), copy.begin(), copy.end());
            part.bytes_.resize((part.bytes_.size() + 7) & ~size_t(7));
        }
        return part;
    }
    const clap_input_events_t* list() {
        list_.ctx = this;
        list_.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<const ClapEvents*>(l->ctx)->offsets_.size());
        };
        list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            const auto* self = static_cast<const ClapEvents*>(l->ctx);
            if (i >= self->offsets_.size()) return nullptr;
            return reinterpret_cast<const clap_event_header_t*>(self->bytes_.data() + self->offsets_[i]);
        };
        return &list_;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> offsets_;
    clap_input_events_t list_{};
};

// One instance with its buffers: stereo out, and stereo in for the effect.
class ClapPlugin {
public:
    ClapPlugin(const char* id, double rate = 48000.0, uint32_t maxFrames = 8192)
        : host_(testHost(kClapVersion, &calls)) {
        ClapWorld& w = ClapWorld::get();
        if (!w.factory) return;
        plugin_ = w.factory->create_plugin(w.factory, &host_, id);
        if (!plugin_ || !plugin_->init(plugin_)) return;
        params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, kClapExtParams));
        state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, kClapExtState));
        inited_ = true;
        activate(rate, maxFrames);
    }
    ~ClapPlugin() {
        if (!plugin_) return;
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    bool ok() const { return inited_ && active_; }
    // The host's main thread answering the plug-in's requests for a call, as a host's event loop
    // does: on_main_thread once per request.
    void runMainThreadCallbacks() {
        while (calls.callbackRequests.load() > 0) {
            --calls.callbackRequests;
            plugin_->on_main_thread(plugin_);
        }
    }
    template <typename Extension>
    const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
    }
    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_params_t* params() const { return params_; }

    bool activate(double rate, uint32_t maxFrames) {
        if (active_) deactivate();
        rate_ = rate;
        steady_ = 0;
        for (auto& b : audio_) b.assign(maxFrames, 0.0f);
        active_ = plugin_->activate(plugin_, rate, 1, maxFrames);
        if (active_) plugin_->start_processing(plugin_);
        return active_;
    }
    void stopProcessing() { plugin_->stop_processing(plugin_); }
    void startProcessing() { plugin_->start_processing(plugin_); }
    void deactivate() {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        active_ = false;
    }

    // The id of the parameter whose name is `name`; kClapInvalidId when none.
    clap_id paramId(const std::string& name) const {
        clap_param_info_t info;
        for (uint32_t i = 0; i < params_->count(plugin_); ++i)
            if (params_->get_info(plugin_, i, &info) && name == info.name) return info.id;
        return kClapInvalidId;
    }
    double value(clap_id id) const {
        double v = NAN;
        params_->get_value(plugin_, id, &v);
        return v;
    }

    // One block; `inPlace` hands the effect one buffer as input and output.
    std::vector<float> process(uint32_t frames, ClapEvents& events, const float* left = nullptr,
                               const float* right = nullptr, bool inPlace = false) {
        float* outs[2] = {audio_[0].data(), audio_[1].data()};
        float* ins[2] = {audio_[inPlace ? 0 : 2].data(), audio_[inPlace ? 1 : 3].data()};
        for (int c = 0; c < 2; ++c) {
            const float* from = c == 0 ? left : right;
            if (from)
                std::copy(from, from + frames, ins[c]);
            else
                std::fill(ins[c], ins[c] + frames, 0.0f);
        }
        clap_audio_buffer_t input{ins, nullptr, 2, 0, 0};
        clap_audio_buffer_t output{outs, nullptr, 2, 0, 0};
        clap_process_t p{};
        p.steady_time = steady_;
        p.frames_count = frames;
        p.audio_inputs = &input;
        p.audio_inputs_count = 1;
        p.audio_outputs = &output;
        p.audio_outputs_count = 1;
        p.in_events = events.list();
        clap_event_transport_t transport{};
        if (blockTransport) {
            p.transport = blockTransport;
        } else if (tempo > 0.0) {
            // Playing from the first frame at `tempo`, the position advanced with the frames.
            transport.header = {sizeof transport, 0, kClapCoreEventSpace, kClapEventTransport, 0};
            transport.flags = kClapTransportHasTempo | kClapTransportHasBeatsTimeline | kClapTransportIsPlaying;
            transport.tempo = tempo;
            transport.song_pos_beats =
                static_cast<clap_beattime>(double(steady_) / rate_ * tempo / 60.0 * kClapBeatTimeFactor);
            p.transport = &transport;
        }
        p.out_events = outEvents.list();
        if (aroundProcess) aroundProcess(true);
        status_ = plugin_->process(plugin_, &p);
        if (aroundProcess) aroundProcess(false);
        outputConstantMask_ = output.constant_mask;
        steady_ += frames;
        std::vector<float> stereo(2 * size_t(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            stereo[2 * i] = outs[0][i];
            stereo[2 * i + 1] = outs[1][i];
        }
        return stereo;
    }
    clap_process_status lastStatus() const { return status_; }
    // The output channels the last block reported constant (bit per channel).
    uint64_t outputConstantMask() const { return outputConstantMask_; }
    // The host's tempo in beats per minute, sent with each block while above 0.
    double tempo = 0.0;
    // When set, the transport each block is sent with instead.
    const clap_event_transport_t* blockTransport = nullptr;
    // Called right before (true) and after (false) each process call, for tests that watch it.
    void (*aroundProcess)(bool entering) = nullptr;

    // `total` frames in blocks of `block`, each block given its share of `events`; `input` is the
    // effect's mono input (both channels), when given.
    std::vector<float> play(uint32_t total, uint32_t block, const ClapEvents& events = {},
                            const std::vector<float>* input = nullptr, bool inPlace = false) {
        std::vector<float> all;
        all.reserve(2 * size_t(total));
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min(block, total - done);
            ClapEvents part = events.window(done, done + n);
            const float* in = input ? input->data() + done : nullptr;
            std::vector<float> out = process(n, part, in, in, inPlace);
            all.insert(all.end(), out.begin(), out.end());
            done += n;
        }
        return all;
    }

    std::vector<uint8_t> save() {
        std::vector<uint8_t> bytes;
        // Taken a few bytes at a time, as some hosts' streams do.
        clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                                  auto* b = static_cast<std::vector<uint8_t>*>(s->ctx);
                                  const uint64_t n = std::min<uint64_t>(size, 1000);
                                  b->insert(b->end(), static_cast<const uint8_t*>(data),
                                            static_cast<const uint8_t*>(data) + n);
                                  return static_cast<int64_t>(n);
                              }};
        if (!state_->save(plugin_, &stream)) bytes.clear();
        return bytes;
    }
    bool load(const std::vector<uint8_t>& bytes) {
        struct Reader {
            const std::vector<uint8_t>* bytes;
            size_t at;
        } reader{&bytes, 0};
        clap_istream_t stream{&reader, [](const clap_istream_t* s, void* to, uint64_t size) -> int64_t {
                                  auto* r = static_cast<Reader*>(s->ctx);
                                  const size_t n = std::min<size_t>({size, r->bytes->size() - r->at, 777});
                                  if (n > 0) std::memcpy(to, r->bytes->data() + r->at, n);
                                  r->at += n;
                                  return static_cast<int64_t>(n);
                              }};
        return state_->load(plugin_, &stream);
    }

    ClapHostCalls calls;
    // What the plug-in pushed in the blocks since the last clear().
    ClapOutEvents outEvents;

private:
    clap_host_t host_;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    bool inited_ = false, active_ = false;
    std::vector<float> audio_[4];
    int64_t steady_ = 0;
    double rate_ = 48000.0;
    clap_process_status status_ = kClapProcessContinue;
    uint64_t outputConstantMask_ = 0;
};

// The full state the LV2 plug-in saves after loading a factory preset of its bundle: how the
// tests give a CLAP instance a preset, and the state one format hands the other.
inline std::vector<uint8_t> lv2StateOfPreset(const char* lv2Uri, const std::string& label) {
    std::string uri;
    for (const auto& [u, name] : Lv2World::get().presets(lv2Uri))
        if (name == label) uri = u;
    Lv2Plugin lv2(lv2Uri, 48000.0);
    if (!lv2.ok() || uri.empty() || !lv2.loadPreset(uri)) return {};
    std::vector<uint8_t> bytes;
    auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                    uint32_t) -> LV2_State_Status {
        if (key == Lv2Plugin::urid("urn:corvan:lv2:state#fullState")) {
            auto* b = static_cast<std::vector<uint8_t>*>(handle);
            b->assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        }
        return LV2_STATE_SUCCESS;
    };
    lv2.stateInterface()->save(lilv_instance_get_handle(lv2.instance()), store, &bytes, 0, lv2.features());
    return bytes;
}

// The state of the tutorial's first preset, a steady tone: what the host tests play most.
inline const std::vector<uint8_t>& tutorialState() {
    static const std::vector<uint8_t> bytes = lv2StateOfPreset(kInstrumentUri, "TUTORIAL: SIGNAL FLOW PART 1");
    return bytes;
}
