// SPDX-License-Identifier: GPL-3.0-or-later
// A CLAP host for the real-time check: it plays corvan.clap's instrument or effect on an audio
// thread of its own, as a host's engine does, and calls corvan_rt_enter()/corvan_rt_leave() around
// every process() so that the preloaded shim (RealTimeShim.c) counts what the plug-in does there.
// The audio thread, the rounds and the verdict are RealTimePlayer's; this file is CLAP's part.
//
// For every state file given (the factory presets, as corvan-render saves them; none: the
// plug-in's initial state): the state loaded on the main thread while the audio thread plays,
// then blocks with notes, chokes, MIDI pitch bend, the mod wheel and sustain, per-note
// expressions (tuning, pressure, brightness), parameter events inside the blocks (automation),
// the host's transport (now and then changed inside a block) and now and then a reset; midway the
// state saved and loaded again while it plays, then a factory preset loaded through the
// preset-load extension, whose values process() reports as parameter events on the output list;
// every fifth state a deactivate/activate between blocks. Exits 0 when the shim saw no forbidden
// call, 1 when it did, 2 when it could not run.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../CorvanExtension/clap/ClapAbi.h"
#include "RealTimePlayer.h"

namespace {

using rt::kBlock;
using rt::kRate;

constexpr size_t kMaxEvents = 64;

// One block's events, in time order, in room made once.
union AnyEvent {
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_midi_t midi;
    clap_event_param_value_t param;
    clap_event_note_expression_t expression;
    clap_event_transport_t transport;
};

class ClapPlayed final : public rt::PlayedPlugin {
public:
    ClapPlayed(const clap_plugin_entry_t* entry, const clap_plugin_t* plugin, bool effect)
        : entry_(entry), plugin_(plugin), effect_(effect) {}

    // The extensions the rounds use, and the first knobs of the tree (filter, oscillators): what
    // automation moves. False when the plug-in lacks one.
    bool init() {
        params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, kClapExtParams));
        state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, kClapExtState));
        if (!params_ || !state_) return false;
        for (uint32_t i = 0; i < params_->count(plugin_) && automated_.size() < 4; ++i) {
            clap_param_info_t info;
            if (!params_->get_info(plugin_, i, &info) || (info.flags & (kClapParamIsStepped | kClapParamIsBypass)))
                continue;
            automated_.push_back(info.id);
            low_.push_back(info.min_value);
            high_.push_back(info.max_value);
        }
        return true;
    }

    // The load keys of the factory presets, as the preset-discovery factory lists them, and the
    // extension that loads them; false when there are none.
    bool findPresets() {
        presets_ = presetKeys();
        presetLoad_ =
            static_cast<const clap_plugin_preset_load_t*>(plugin_->get_extension(plugin_, kClapExtPresetLoad));
        return !presets_.empty() && presetLoad_;
    }

    void prepare(long n, float** in, float** out) override {
        traffic(n);
        input_ = {in, nullptr, 2, 0, 0};
        output_ = {out, nullptr, 2, 0, 0};
        transport_ = {};
        transport_.header = {sizeof transport_, 0, kClapCoreEventSpace, kClapEventTransport, 0};
        transport_.flags = kClapTransportHasTempo | kClapTransportHasBeatsTimeline | kClapTransportIsPlaying |
                           kClapTransportHasTimeSignature;
        transport_.tempo = n % 400 < 200 ? 120.0 : 96.0;
        transport_.song_pos_beats = static_cast<clap_beattime>(double(n * kBlock) / kRate * 2.0 * kClapBeatTimeFactor);
        transport_.tsig_num = 4;
        transport_.tsig_denom = 4;
        process_ = {};
        process_.steady_time = n * kBlock;
        process_.frames_count = kBlock;
        process_.transport = &transport_;
        process_.audio_inputs = &input_;
        process_.audio_inputs_count = effect_ ? 1 : 0;
        process_.audio_outputs = &output_;
        process_.audio_outputs_count = 1;
        process_.in_events = &in_;
        process_.out_events = &out_;
    }

    void process(long n) override {
        // A host's reset (a jump in its transport) comes on the audio thread as well.
        if (n % 97 == 50) plugin_->reset(plugin_);
        plugin_->process(plugin_, &process_);
    }

    bool start() override { return plugin_->activate(plugin_, kRate, 1, kBlock) && plugin_->start_processing(plugin_); }

    void stop() override {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
    }

    bool loadState(const std::vector<uint8_t>& bytes) override {
        struct Reader {
            const std::vector<uint8_t>* bytes;
            size_t at;
        } reader{&bytes, 0};
        clap_istream_t stream{&reader, [](const clap_istream_t* s, void* to, uint64_t size) -> int64_t {
                                  auto* r = static_cast<Reader*>(s->ctx);
                                  const size_t n = std::min<size_t>(size, r->bytes->size() - r->at);
                                  if (n > 0) std::memcpy(to, r->bytes->data() + r->at, n);
                                  r->at += n;
                                  return static_cast<int64_t>(n);
                              }};
        return state_->load(plugin_, &stream);
    }

    std::vector<uint8_t> saveState() override {
        std::vector<uint8_t> bytes;
        clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                                  auto* b = static_cast<std::vector<uint8_t>*>(s->ctx);
                                  b->insert(b->end(), static_cast<const uint8_t*>(data),
                                            static_cast<const uint8_t*>(data) + size);
                                  return static_cast<int64_t>(size);
                              }};
        if (!state_->save(plugin_, &stream)) bytes.clear();
        return bytes;
    }

    // A factory preset, as a host's preset browser loads one.
    bool midway(size_t round) override {
        const std::string& key = presets_[round % presets_.size()];
        return presetLoad_->from_location(plugin_, kClapPresetDiscoveryLocationPlugin, nullptr, key.c_str());
    }

    void close() override {
        plugin_->destroy(plugin_);
        entry_->deinit();
    }

    bool verdict(const rt::Options& options) override {
        std::fprintf(stderr, "%s: %ld parameter event(s) reported to the host\n", options.tag.c_str(),
                     reported_.load());
        if (reported_.load() != 0) return true;
        std::fprintf(stderr, "%s: the presets' values never reached the host\n", options.tag.c_str());
        return false;
    }

private:
    void note(uint16_t type, uint32_t time, int16_t key, double velocity) {
        if (eventCount_ >= kMaxEvents) return;
        clap_event_note_t& e = events_[eventCount_++].note;
        e = {};
        e.header = {sizeof e, time, kClapCoreEventSpace, type, 0};
        e.note_id = -1;
        e.key = key;
        e.velocity = velocity;
    }

    void midi(uint32_t time, uint8_t a, uint8_t b, uint8_t c) {
        if (eventCount_ >= kMaxEvents) return;
        clap_event_midi_t& e = events_[eventCount_++].midi;
        e = {};
        e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventMidi, 0};
        e.data[0] = a;
        e.data[1] = b;
        e.data[2] = c;
    }

    void param(uint32_t time, size_t which, double position) {
        if (eventCount_ >= kMaxEvents || which >= automated_.size()) return;
        clap_event_param_value_t& e = events_[eventCount_++].param;
        e = {};
        e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventParamValue, 0};
        e.param_id = automated_[which];
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = low_[which] + position * (high_[which] - low_[which]);
    }

    void expression(uint32_t time, int32_t id, int16_t key, double value) {
        if (eventCount_ >= kMaxEvents) return;
        clap_event_note_expression_t& e = events_[eventCount_++].expression;
        e = {};
        e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventNoteExpression, 0};
        e.expression_id = id;
        e.note_id = -1;
        e.channel = 0;
        e.key = key;
        e.value = value;
    }

    void transportAt(uint32_t time, long n, double tempo) {
        if (eventCount_ >= kMaxEvents) return;
        clap_event_transport_t& e = events_[eventCount_++].transport;
        e = {};
        e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventTransport, 0};
        e.flags = kClapTransportHasTempo | kClapTransportHasBeatsTimeline | kClapTransportIsPlaying;
        e.tempo = tempo;
        e.song_pos_beats = static_cast<clap_beattime>(double(n * kBlock + time) / kRate * 2.0 * kClapBeatTimeFactor);
    }

    // What a player and a host's automation send, varied from block to block.
    void traffic(long n) {
        eventCount_ = 0;
        const int16_t key = static_cast<int16_t>(48 + (n / 8) % 24);
        if (n % 8 == 0) note(kClapEventNoteOn, 10, key, 0.8);
        if (n % 8 == 6) note(n % 16 == 6 ? kClapEventNoteChoke : kClapEventNoteOff, 200, key, 0.0);
        if (n % 5 == 1) midi(30, 0xE0, 0, static_cast<uint8_t>(64 + (n % 40) - 20));
        if (n % 7 == 2) midi(60, 0xB0, 1, static_cast<uint8_t>((n * 5) % 128));
        if (n % 32 == 3) midi(90, 0xB0, 64, n % 64 < 32 ? 127 : 0);
        if (n % 8 == 2) expression(40, kClapNoteExpressionTuning, key, double(n % 9) - 4.0);
        if (n % 8 == 3) expression(50, kClapNoteExpressionPressure, key, double(n % 10) / 10.0);
        if (n % 8 == 4) expression(70, kClapNoteExpressionBrightness, -1, double(n % 7) / 7.0);
        if (n % 3 == 0) param(128, static_cast<size_t>(n / 3) % 4, 0.3 + 0.4 * double(n % 5) / 4.0);
        if (n % 50 == 7) transportAt(160, n, 100.0);
    }

    std::vector<std::string> presetKeys() const {
        std::vector<std::string> keys;
        const auto* factory =
            static_cast<const clap_preset_discovery_factory_t*>(entry_->get_factory(kClapPresetDiscoveryFactoryId));
        const clap_preset_discovery_provider_descriptor_t* d = factory ? factory->get_descriptor(factory, 0) : nullptr;
        clap_preset_discovery_indexer_t indexer{};
        indexer.clap_version = kClapVersion;
        indexer.name = "corvan real-time check";
        indexer.declare_location = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_location_t*) {
            return true;
        };
        const clap_preset_discovery_provider_t* provider = d ? factory->create(factory, &indexer, d->id) : nullptr;
        if (!provider) return keys;
        clap_preset_discovery_metadata_receiver_t receiver{};
        receiver.receiver_data = &keys;
        receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r, const char*, const char* key) {
            static_cast<std::vector<std::string>*>(r->receiver_data)->push_back(key ? key : "");
            return true;
        };
        if (provider->init(provider))
            provider->get_metadata(provider, kClapPresetDiscoveryLocationPlugin, nullptr, &receiver);
        provider->destroy(provider);
        return keys;
    }

    const clap_plugin_entry_t* entry_;
    const clap_plugin_t* plugin_;
    const bool effect_;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_preset_load_t* presetLoad_ = nullptr;
    std::vector<std::string> presets_;
    std::vector<clap_id> automated_;  // a few to automate
    std::vector<double> low_, high_;

    // The audio thread's.
    AnyEvent events_[kMaxEvents];
    uint32_t eventCount_ = 0;
    clap_audio_buffer_t input_{}, output_{};
    clap_event_transport_t transport_{};
    clap_process_t process_{};
    clap_input_events_t in_{this,
                            [](const clap_input_events_t* l) { return static_cast<ClapPlayed*>(l->ctx)->eventCount_; },
                            [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                                const auto* host = static_cast<const ClapPlayed*>(l->ctx);
                                return i < host->eventCount_ ? &host->events_[i].header : nullptr;
                            }};
    clap_output_events_t out_{this, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                                  if (e && e->type == kClapEventParamValue)
                                      static_cast<ClapPlayed*>(l->ctx)->reported_.fetch_add(1,
                                                                                            std::memory_order_relaxed);
                                  return true;
                              }};
    std::atomic<long> reported_{0};  // parameter events the plug-in pushed
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<rt::Options> options = rt::parseOptions(argc, argv, "clap", "FILE");
    if (!options) return 2;
    if (!rt::findShim(*options)) return 2;
    const char* clapPath = options->path.c_str();
    const char* which = options->which.c_str();

    void* library = dlopen(clapPath, RTLD_NOW | RTLD_LOCAL);
    const auto* entry = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
    if (!entry || !entry->init(clapPath)) {
        std::fprintf(stderr, "rt-clap-host: %s has no entry that inits (%s)\n", clapPath, rt::loaderError().c_str());
        return 2;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    clap_host_t hostInfo{};
    hostInfo.clap_version = kClapVersion;
    hostInfo.name = "corvan real-time check";
    hostInfo.vendor = hostInfo.url = hostInfo.version = "";
    hostInfo.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    hostInfo.request_restart = hostInfo.request_process = hostInfo.request_callback = [](const clap_host_t*) {};
    const bool effect = options->effect();
    const clap_plugin_t* plugin =
        factory ? factory->create_plugin(factory, &hostInfo, effect ? "net.corvan.effect" : "net.corvan.instrument")
                : nullptr;
    if (!plugin || !plugin->init(plugin)) {
        std::fprintf(stderr, "rt-clap-host: the %s could not be made\n", which);
        return 2;
    }
    ClapPlayed played(entry, plugin, effect);
    if (!played.init()) return 2;
    if (!played.findPresets()) {
        std::fprintf(stderr, "rt-clap-host: no factory presets to load\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> states = rt::readStates(options->statePaths);
    // Without state files, the plug-in's own initial state, loaded again and again.
    if (states.empty()) states.push_back(played.saveState());
    return rt::play(played, *options, states);
}
