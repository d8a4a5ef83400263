// SPDX-License-Identifier: GPL-3.0-or-later
// A CLAP host for the real-time check: it plays corvan.clap's instrument or effect on an audio
// thread of its own, as a host's engine does, and calls corvan_rt_enter()/corvan_rt_leave() around
// every process() so that the preloaded shim (RealTimeShim.c) counts what the plug-in does there.
//
// For every state file given (the factory presets, as corvan-render saves them; none: the
// plug-in's initial state): the state loaded
// on the main thread while the audio thread plays, then blocks with notes, chokes, MIDI pitch bend,
// the mod wheel and sustain, per-note expressions (tuning, pressure, brightness), parameter events
// inside the blocks (automation), the host's transport (now and then changed inside a block) and
// now and then a reset; midway the state saved and loaded again while it plays, then a factory
// preset loaded through the preset-load extension, whose values process() reports as parameter
// events on the output list; every fifth state a deactivate/activate between blocks. Exits 0 when the shim saw no forbidden call, 1 when it did,
// 2 when it could not run.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../../CorvanExtension/clap/ClapAbi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr size_t kMaxEvents = 64;

struct Shim {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
    long (*count)() = nullptr;
    bool present() const { return enter && leave && count; }
} gShim;

// One block's events, in time order, in room made once.
union AnyEvent {
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_midi_t midi;
    clap_event_param_value_t param;
    clap_event_note_expression_t expression;
    clap_event_transport_t transport;
};

struct Host {
    const clap_plugin_t* plugin = nullptr;
    bool effect = false;
    std::vector<clap_id> params;  // a few to automate
    std::vector<double> low, high;
    AnyEvent events[kMaxEvents];
    uint32_t eventCount = 0;
    float left[kBlock], right[kBlock], inLeft[kBlock], inRight[kBlock];
    std::atomic<bool> stop{false}, pauseRequested{false}, paused{false}, nonFinite{false};
    std::atomic<long> blocks{0};
    std::atomic<double> peak{0.0};
    std::atomic<long> reported{0};  // parameter events the plug-in pushed
};

void note(Host& h, uint16_t type, uint32_t time, int16_t key, double velocity) {
    if (h.eventCount >= kMaxEvents) return;
    clap_event_note_t& e = h.events[h.eventCount++].note;
    e = {};
    e.header = {sizeof e, time, kClapCoreEventSpace, type, 0};
    e.note_id = -1;
    e.key = key;
    e.velocity = velocity;
}

void midi(Host& h, uint32_t time, uint8_t a, uint8_t b, uint8_t c) {
    if (h.eventCount >= kMaxEvents) return;
    clap_event_midi_t& e = h.events[h.eventCount++].midi;
    e = {};
    e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventMidi, 0};
    e.data[0] = a;
    e.data[1] = b;
    e.data[2] = c;
}

void param(Host& h, uint32_t time, size_t which, double position) {
    if (h.eventCount >= kMaxEvents || which >= h.params.size()) return;
    clap_event_param_value_t& e = h.events[h.eventCount++].param;
    e = {};
    e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventParamValue, 0};
    e.param_id = h.params[which];
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = h.low[which] + position * (h.high[which] - h.low[which]);
}

void expression(Host& h, uint32_t time, int32_t id, int16_t key, double value) {
    if (h.eventCount >= kMaxEvents) return;
    clap_event_note_expression_t& e = h.events[h.eventCount++].expression;
    e = {};
    e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventNoteExpression, 0};
    e.expression_id = id;
    e.note_id = -1;
    e.channel = 0;
    e.key = key;
    e.value = value;
}

void transportAt(Host& h, uint32_t time, long n, double tempo) {
    if (h.eventCount >= kMaxEvents) return;
    clap_event_transport_t& e = h.events[h.eventCount++].transport;
    e = {};
    e.header = {sizeof e, time, kClapCoreEventSpace, kClapEventTransport, 0};
    e.flags = kClapTransportHasTempo | kClapTransportHasBeatsTimeline | kClapTransportIsPlaying;
    e.tempo = tempo;
    e.song_pos_beats = static_cast<clap_beattime>(double(n * kBlock + time) / kRate * 2.0 * kClapBeatTimeFactor);
}

// What a player and a host's automation send, varied from block to block.
void traffic(Host& h, long n) {
    h.eventCount = 0;
    const int16_t key = static_cast<int16_t>(48 + (n / 8) % 24);
    if (n % 8 == 0) note(h, kClapEventNoteOn, 10, key, 0.8);
    if (n % 8 == 6) note(h, n % 16 == 6 ? kClapEventNoteChoke : kClapEventNoteOff, 200, key, 0.0);
    if (n % 5 == 1) midi(h, 30, 0xE0, 0, static_cast<uint8_t>(64 + (n % 40) - 20));
    if (n % 7 == 2) midi(h, 60, 0xB0, 1, static_cast<uint8_t>((n * 5) % 128));
    if (n % 32 == 3) midi(h, 90, 0xB0, 64, n % 64 < 32 ? 127 : 0);
    if (n % 8 == 2) expression(h, 40, kClapNoteExpressionTuning, key, double(n % 9) - 4.0);
    if (n % 8 == 3) expression(h, 50, kClapNoteExpressionPressure, key, double(n % 10) / 10.0);
    if (n % 8 == 4) expression(h, 70, kClapNoteExpressionBrightness, -1, double(n % 7) / 7.0);
    if (n % 3 == 0) param(h, 128, static_cast<size_t>(n / 3) % 4, 0.3 + 0.4 * double(n % 5) / 4.0);
    if (n % 50 == 7) transportAt(h, 160, n, 100.0);
}

void runBlock(Host& h, long n) {
    traffic(h, n);
    if (h.effect)
        for (uint32_t i = 0; i < kBlock; ++i)
            h.inLeft[i] = h.inRight[i] =
                0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(n * kBlock + i) / kRate));
    float* outs[2] = {h.left, h.right};
    float* ins[2] = {h.inLeft, h.inRight};
    clap_audio_buffer_t input{ins, nullptr, 2, 0, 0};
    clap_audio_buffer_t output{outs, nullptr, 2, 0, 0};
    clap_input_events_t in{&h, [](const clap_input_events_t* l) { return static_cast<Host*>(l->ctx)->eventCount; },
                           [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                               const Host* host = static_cast<const Host*>(l->ctx);
                               return i < host->eventCount ? &host->events[i].header : nullptr;
                           }};
    clap_output_events_t out{&h, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                                 if (e && e->type == kClapEventParamValue)
                                     static_cast<Host*>(l->ctx)->reported.fetch_add(1, std::memory_order_relaxed);
                                 return true;
                             }};
    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, kClapCoreEventSpace, kClapEventTransport, 0};
    transport.flags = kClapTransportHasTempo | kClapTransportHasBeatsTimeline | kClapTransportIsPlaying |
                      kClapTransportHasTimeSignature;
    transport.tempo = n % 400 < 200 ? 120.0 : 96.0;
    transport.song_pos_beats = static_cast<clap_beattime>(double(n * kBlock) / kRate * 2.0 * kClapBeatTimeFactor);
    transport.tsig_num = 4;
    transport.tsig_denom = 4;
    clap_process_t p{};
    p.steady_time = n * kBlock;
    p.frames_count = kBlock;
    p.transport = &transport;
    p.audio_inputs = &input;
    p.audio_inputs_count = h.effect ? 1 : 0;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = &in;
    p.out_events = &out;

    gShim.enter();
    // A host's reset (a jump in its transport) comes on the audio thread as well.
    if (n % 97 == 50) h.plugin->reset(h.plugin);
    h.plugin->process(h.plugin, &p);
    gShim.leave();

    double peak = h.peak.load(std::memory_order_relaxed);
    for (const float* channel : {h.left, h.right})
        for (uint32_t i = 0; i < kBlock; ++i) {
            if (!std::isfinite(channel[i])) h.nonFinite.store(true);
            peak = std::max(peak, static_cast<double>(std::fabs(channel[i])));
        }
    h.peak.store(peak, std::memory_order_relaxed);
}

// Paced at about twice real time: the plug-in's main thread gets on with its work in between.
void audioThread(Host* h) {
    const auto period = std::chrono::microseconds(static_cast<long>(kBlock / kRate * 0.5e6));
    auto next = Clock::now();
    while (!h->stop.load(std::memory_order_acquire)) {
        if (h->pauseRequested.load(std::memory_order_acquire)) {
            h->paused.store(true, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            next = Clock::now();
            continue;
        }
        h->paused.store(false, std::memory_order_release);
        runBlock(*h, h->blocks.load(std::memory_order_relaxed));
        h->blocks.fetch_add(1, std::memory_order_release);
        next += period;
        std::this_thread::sleep_until(next);
    }
}

void waitBlocks(Host& h, long count) {
    const long until = h.blocks.load() + count;
    while (h.blocks.load() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool loadState(const clap_plugin_state_t* state, const clap_plugin_t* plugin, const std::vector<uint8_t>& bytes) {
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
    return state->load(plugin, &stream);
}

std::vector<uint8_t> saveState(const clap_plugin_state_t* state, const clap_plugin_t* plugin) {
    std::vector<uint8_t> bytes;
    clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                              auto* b = static_cast<std::vector<uint8_t>*>(s->ctx);
                              b->insert(b->end(), static_cast<const uint8_t*>(data),
                                        static_cast<const uint8_t*>(data) + size);
                              return static_cast<int64_t>(size);
                          }};
    if (!state->save(plugin, &stream)) bytes.clear();
    return bytes;
}

void pauseAudio(Host& h) {
    h.pauseRequested.store(true, std::memory_order_release);
    while (!h.paused.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void resumeAudio(Host& h) { h.pauseRequested.store(false, std::memory_order_release); }

int usage() {
    std::fprintf(stderr, "usage: corvan_rt_clap_host --clap FILE --plugin instrument|effect [--blocks N] [STATE...]\n");
    return 2;
}

// The load keys of the factory presets, as the preset-discovery factory lists them.
std::vector<std::string> presetKeys(const clap_plugin_entry_t* entry) {
    std::vector<std::string> keys;
    const auto* factory =
        static_cast<const clap_preset_discovery_factory_t*>(entry->get_factory(kClapPresetDiscoveryFactoryId));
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

}  // namespace

int main(int argc, char** argv) {
    std::string which, clapPath;
    long blocksPerState = 160;
    std::vector<std::string> statePaths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plugin" && i + 1 < argc)
            which = argv[++i];
        else if (a == "--clap" && i + 1 < argc)
            clapPath = argv[++i];
        else if (a == "--blocks" && i + 1 < argc)
            blocksPerState = std::atol(argv[++i]);
        else if (!a.empty() && a[0] != '-')
            statePaths.push_back(a);
        else
            return usage();
    }
    if ((which != "instrument" && which != "effect") || clapPath.empty()) return usage();
    gShim.enter = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_enter"));
    gShim.leave = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_leave"));
    gShim.count = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_count"));
    if (!gShim.present()) {
        std::fprintf(stderr, "rt-clap-host: the shim is not preloaded (LD_PRELOAD=.../libcorvan_rt_shim.so)\n");
        return 2;
    }

    void* library = dlopen(clapPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto* entry = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
    if (!entry || !entry->init(clapPath.c_str())) {
        std::fprintf(stderr, "rt-clap-host: %s has no entry that inits (%s)\n", clapPath.c_str(), dlerror());
        return 2;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    clap_host_t hostInfo{};
    hostInfo.clap_version = kClapVersion;
    hostInfo.name = "corvan real-time check";
    hostInfo.vendor = hostInfo.url = hostInfo.version = "";
    hostInfo.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    hostInfo.request_restart = hostInfo.request_process = hostInfo.request_callback = [](const clap_host_t*) {};
    Host h;
    h.effect = which == "effect";
    h.plugin =
        factory ? factory->create_plugin(factory, &hostInfo, h.effect ? "net.corvan.effect" : "net.corvan.instrument")
                : nullptr;
    if (!h.plugin || !h.plugin->init(h.plugin)) {
        std::fprintf(stderr, "rt-clap-host: the %s could not be made\n", which.c_str());
        return 2;
    }
    const auto* params = static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, kClapExtParams));
    const auto* state = static_cast<const clap_plugin_state_t*>(h.plugin->get_extension(h.plugin, kClapExtState));
    if (!params || !state) return 2;
    // The first knobs of the tree (filter, oscillators): what automation moves.
    for (uint32_t i = 0; i < params->count(h.plugin) && h.params.size() < 4; ++i) {
        clap_param_info_t info;
        if (!params->get_info(h.plugin, i, &info) || (info.flags & (kClapParamIsStepped | kClapParamIsBypass)))
            continue;
        h.params.push_back(info.id);
        h.low.push_back(info.min_value);
        h.high.push_back(info.max_value);
    }
    const std::vector<std::string> presets = presetKeys(entry);
    const auto* presetLoad =
        static_cast<const clap_plugin_preset_load_t*>(h.plugin->get_extension(h.plugin, kClapExtPresetLoad));
    if (presets.empty() || !presetLoad) {
        std::fprintf(stderr, "rt-clap-host: no factory presets to load\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> states;
    for (const std::string& path : statePaths) states.push_back(readFile(path));
    // Without state files, the plug-in's own initial state, loaded again and again.
    if (states.empty()) states.push_back(saveState(state, h.plugin));

    if (!h.plugin->activate(h.plugin, kRate, 1, kBlock) || !h.plugin->start_processing(h.plugin)) {
        std::fprintf(stderr, "rt-clap-host: the %s did not activate\n", which.c_str());
        return 2;
    }
    std::thread audio(audioThread, &h);
    long refused = 0;
    const size_t rounds = std::max<size_t>(states.size(), 8);
    for (size_t i = 0; i < rounds; ++i) {
        // A state loaded while the audio thread plays, as a host's preset menu does.
        if (!loadState(state, h.plugin, states[i % states.size()])) ++refused;
        waitBlocks(h, blocksPerState / 2);
        if (i % 4 == 2) {
            const std::vector<uint8_t> saved = saveState(state, h.plugin);
            if (saved.empty() || !loadState(state, h.plugin, saved)) ++refused;
        }
        // A factory preset, as a host's preset browser loads one.
        const std::string& key = presets[i % presets.size()];
        if (!presetLoad->from_location(h.plugin, kClapPresetDiscoveryLocationPlugin, nullptr, key.c_str())) ++refused;
        waitBlocks(h, blocksPerState - blocksPerState / 2);
        if (i % 5 == 4) {
            pauseAudio(h);
            h.plugin->stop_processing(h.plugin);
            h.plugin->deactivate(h.plugin);
            h.plugin->activate(h.plugin, kRate, 1, kBlock);
            h.plugin->start_processing(h.plugin);
            resumeAudio(h);
        }
        std::fprintf(stderr, "rt-clap-host: %s round %zu/%zu (state %zu of %zu): %ld forbidden call(s) so far\n",
                     which.c_str(), i + 1, rounds, i % states.size() + 1, states.size(), gShim.count());
    }
    h.stop.store(true);
    audio.join();
    h.plugin->stop_processing(h.plugin);
    h.plugin->deactivate(h.plugin);
    const long forbidden = gShim.count();
    h.plugin->destroy(h.plugin);
    entry->deinit();

    std::fprintf(stderr, "rt-clap-host: %s, %ld blocks of %u frames, peak %.3f: %ld forbidden call(s) in process()\n",
                 which.c_str(), h.blocks.load(), kBlock, h.peak.load(), forbidden);
    if (refused) {
        std::fprintf(stderr, "rt-clap-host: %ld state(s) refused\n", refused);
        return 1;
    }
    if (h.nonFinite.load()) {
        std::fprintf(stderr, "rt-clap-host: the output held a value that is not finite\n");
        return 1;
    }
    if (h.peak.load() <= 0.0) {
        std::fprintf(stderr, "rt-clap-host: the plug-in made no sound\n");
        return 1;
    }
    std::fprintf(stderr, "rt-clap-host: %ld parameter event(s) reported to the host\n", h.reported.load());
    if (h.reported.load() == 0) {
        std::fprintf(stderr, "rt-clap-host: the presets' values never reached the host\n");
        return 1;
    }
    return forbidden == 0 ? 0 : 1;
}
