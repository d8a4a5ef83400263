// SPDX-License-Identifier: GPL-3.0-or-later
// An LV2 host for the real-time check: it plays the instrument or the effect on an audio thread
// of its own, as a host's engine does, with the panel open on the main thread (an X11 window of
// ours as its parent, the plug-in reached through instance access), and calls
// corvan_rt_enter()/corvan_rt_leave() around every run() so that the preloaded shim
// (RealTimeShim.cpp) counts what the plug-in does there.
//
// For every factory preset: the preset loaded on the main thread while the audio thread plays,
// then blocks with notes, pitch bend, the mod wheel, sustain and other controllers, control ports
// moved between blocks (automation), transport and tempo changes in time:Position events; midway
// a program change and a state saved and restored on the main thread while it plays; every fifth
// preset a deactivate/activate between blocks. Exits 0 when the shim saw no forbidden call, 1
// when it did, 2 when it could not run.

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PacedAudioThread.h"

namespace {

// With kBlock this sets the pace. A block lasts 256 / 48000 s = 5.33 ms, and PacedAudioThread
// halves that to a period of 2666 microseconds.
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
// Bytes in each atom port's buffer. It must stay a multiple of 8, as the buffers are made of 16384
// / 8 = 2048 words of 64 bits.
constexpr uint32_t kEventBytes = 16384;

// The shim's functions, looked up by name at run time, so nothing here links against it. The first
// three are required by present(). forbidden may stay null and is checked before use.
struct Shim {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
    long (*count)() = nullptr;
    void (*forbidden)(const char*) = nullptr;
    bool present() const { return enter && leave && count; }
} gShim;

// ---- host features ----

std::mutex gMapMutex;
// gIds and gUris are two directions of one table, and gMapMutex guards both. An id is an index
// into gUris.
std::map<std::string, LV2_URID> gIds;
// The entry made here occupies index 0, so the first URI mapped gets id 1. LV2 keeps URID 0 for
// "no id".
std::vector<std::string> gUris{""};

// Gives a known URI its old id, and a new one the current size of gUris, which is the index it is
// then stored at. The lock is needed because the main thread and the audio thread both map URIs.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    std::lock_guard<std::mutex> hold(gMapMutex);
    auto it = gIds.find(uri);
    if (it != gIds.end()) return it->second;
    const auto id = static_cast<LV2_URID>(gUris.size());
    gUris.emplace_back(uri);
    gIds.emplace(uri, id);
    return id;
}
// An id beyond the table gives null rather than a read past the end.
const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID id) {
    std::lock_guard<std::mutex> hold(gMapMutex);
    return id < gUris.size() ? gUris[id].c_str() : nullptr;
}
// A plug-in that logs from run() makes the host write to a stream on its audio thread: the shim
// counts the log call itself, whether or not it is printed.
int logV(LV2_Log_Handle, LV2_URID, const char* fmt, va_list args) {
    if (gShim.forbidden) gShim.forbidden("the host's LV2 log");
    // The call has been counted by now. Without the variable nothing is printed and 0 characters
    // are reported.
    if (!std::getenv("RT_HOST_VERBOSE")) return 0;
    return std::vfprintf(stderr, fmt, args);
}
// The variadic form only packs its arguments and hands them to logV, so either way of logging is
// counted once.
int logF(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = logV(h, type, fmt, args);
    va_end(args);
    return n;
}

LV2_URID_Map gMap{nullptr, mapUri};
LV2_URID_Unmap gUnmap{nullptr, unmapUri};
LV2_Log_Log gLog{nullptr, logF, logV};

LV2_URID urid(const char* uri) { return mapUri(nullptr, uri); }

// ---- the plug-in's ports ----

struct Port {
    uint32_t index = 0;
    std::string symbol;
    bool audio = false, control = false, atom = false, input = false;
    // For a control port, value is the very memory the plug-in is connected to. Writing it changes
    // what the next run() reads.
    float minimum = 0.0f, maximum = 1.0f, value = 0.0f;
    // One block of kBlock samples for an audio port, empty for the others.
    std::vector<float> samples;
    std::vector<uint64_t> events;  // 8-byte aligned atom sequence
};

struct Host {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // The plug-in holds pointers into these elements once the ports are connected, so the vector
    // must not be resized after that.
    std::vector<Port> ports;
    // Control inputs as the audio thread reads them: the main thread and the panel write here,
    // the audio thread copies them into the ports before each run.
    std::vector<std::atomic<float>> controls;
    // One flag for each port, raised after its value in controls is stored and lowered by the
    // audio thread when it takes that value.
    std::vector<std::atomic<bool>> controlDirty;
    bool effect = false;
    // ~0u stands for "the plug-in has no such port", and runBlock() then skips the event handling
    // for that direction.
    uint32_t eventsIn = ~0u, eventsOut = ~0u;
    LV2_Atom_Forge forge{};
    // Audio thread <-> main thread.
    std::atomic<int> programChange{-1};
    // Raised by the audio thread and not lowered again, so one bad sample anywhere in the run is
    // enough to fail it.
    std::atomic<bool> nonFinite{false};
    std::atomic<double> peak{0.0};
};

// Returns the port's own value, not a copy, so an assignment reaches the plug-in. An unknown
// symbol yields a dummy variable, and writing to that leaves the ports as they are.
float& controlRef(Host& h, const char* symbol) {
    for (Port& p : h.ports)
        if (p.control && p.input && p.symbol == symbol) return p.value;
    static float none = 0.0f;
    return none;
}

int controlIndex(Host& h, const char* symbol) {
    for (size_t i = 0; i < h.ports.size(); ++i)
        if (h.ports[i].control && h.ports[i].input && h.ports[i].symbol == symbol) return static_cast<int>(i);
    return -1;
}

// The only way the panel and restored states change a control. Ports that are out of range, not
// controls or outputs are ignored. The value goes first and the flag second with release order, so
// a thread that sees the flag also sees the value.
void setControl(Host& h, uint32_t port, float value) {
    if (port >= h.ports.size() || !h.ports[port].control || !h.ports[port].input) return;
    h.controls[port].store(value, std::memory_order_relaxed);
    h.controlDirty[port].store(true, std::memory_order_release);
}

// lilv_state_restore's port setter: preset values reach the audio thread like automation.
void setPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    auto* h = static_cast<Host*>(data);
    // Values of another type or size are dropped, since the cast below is right for a float only.
    if (size != sizeof(float) || type != urid(LV2_ATOM__Float)) return;
    const int i = controlIndex(*h, symbol);
    if (i >= 0) setControl(*h, static_cast<uint32_t>(i), *static_cast<const float*>(value));
}

// ---- the audio thread's traffic ----

void midi(Host& h, uint32_t frame, uint8_t a, uint8_t b, uint8_t c, int bytes = 3) {
    // Writes one event: time stamp, atom header, then the message, which the forge pads to 8
    // bytes. A three-byte message thus takes 8 + 8 + 8 = 24 bytes. Messages with one data byte
    // pass bytes = 2, and c is then not sent.
    const uint8_t msg[3] = {a, b, c};
    lv2_atom_forge_frame_time(&h.forge, frame);
    lv2_atom_forge_atom(&h.forge, static_cast<uint32_t>(bytes), urid(LV2_MIDI__MidiEvent));
    lv2_atom_forge_write(&h.forge, msg, static_cast<uint32_t>(bytes));
}

// Appends one time:Position object. Bar and beat in the bar are both derived from beat, at four
// beats to the bar: beat 10.5 gives bar 2 and barBeat 2.5.
void position(Host& h, uint32_t frame, double bpm, float speed, double beat) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&h.forge, frame);
    lv2_atom_forge_object(&h.forge, &object, 0, urid(LV2_TIME__Position));
    lv2_atom_forge_key(&h.forge, urid(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&h.forge, static_cast<float>(bpm));
    lv2_atom_forge_key(&h.forge, urid(LV2_TIME__speed));
    lv2_atom_forge_float(&h.forge, speed);
    lv2_atom_forge_key(&h.forge, urid(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&h.forge, 4.0f);
    lv2_atom_forge_key(&h.forge, urid(LV2_TIME__bar));
    lv2_atom_forge_long(&h.forge, static_cast<int64_t>(beat / 4.0));
    lv2_atom_forge_key(&h.forge, urid(LV2_TIME__barBeat));
    lv2_atom_forge_float(&h.forge, static_cast<float>(std::fmod(beat, 4.0)));
    lv2_atom_forge_key(&h.forge, urid(LV2_TIME__beat));
    lv2_atom_forge_double(&h.forge, beat);
    // Closes the object. Until this, what is forged counts as part of it, so the next event must
    // not begin earlier.
    lv2_atom_forge_pop(&h.forge, &object);
}

// What a host's engine sends in block `n` (of the whole run): a little of everything a
// musician and a sequencer do.
void traffic(Host& h, long n) {
    // Moves the notes to varying places inside the block, within 0 to 255. Block 16 gives 592 %
    // 256 = 80.
    const uint32_t f = static_cast<uint32_t>(n * 37 % kBlock);
    const uint8_t key = static_cast<uint8_t>(48 + (n / 8) % 24);
    if (n % 16 == 0) midi(h, f, 0x90, key, 100);
    if (n % 16 == 1) midi(h, 0, 0x90, static_cast<uint8_t>(key + 7), 90);
    if (n % 16 == 11) midi(h, f, 0x80, key, 0);
    if (n % 16 == 12) midi(h, kBlock - 1, 0x80, static_cast<uint8_t>(key + 7), 0);
    if (n % 4 == 2) {
        // A 14-bit bend around its centre 8192, kept between 4192 and 12192 and so inside 0 to
        // 16383. It is sent as two 7-bit halves, low one first: block 2 gives 8591, sent as 15 and
        // 67.
        const int bend = 8192 + static_cast<int>(4000 * std::sin(static_cast<double>(n) * 0.05));
        midi(h, 10, 0xE0, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7));
    }
    if (n % 6 == 3) midi(h, 20, 0xB0, 1, static_cast<uint8_t>(n % 128));            // mod wheel
    if (n % 64 == 5) midi(h, 30, 0xB0, 64, 127);                                      // sustain down
    if (n % 64 == 40) midi(h, 30, 0xB0, 64, 0);                                       // sustain up
    if (n % 10 == 7) midi(h, 40, 0xB0, static_cast<uint8_t>(70 + n % 10), static_cast<uint8_t>(n % 128));
    // Channel pressure has a single data byte, hence the length of 2.
    if (n % 32 == 9) midi(h, 50, 0xD0, static_cast<uint8_t>(n % 128), 0, 2);         // channel pressure
    if (n % 32 == 17) midi(h, 60, 0xA0, key, 64);                                      // poly pressure
    if (n % 50 == 25) midi(h, 70, 0xB0, 123, 0);                                       // all notes off
    // Takes the request and puts -1 back in one step, so a request is sent once. If the main
    // thread stores two before a block comes, only the later one is played.
    const int program = h.programChange.exchange(-1, std::memory_order_acq_rel);
    if (program >= 0) midi(h, 0, 0xC0, static_cast<uint8_t>(program), 0, 2);
    if (n % 24 == 0) {
        // Transport: tempo steps, a stop now and then, the beat where the block starts.
        const double bpm = 90.0 + static_cast<double>((n / 24) % 7) * 10.0;
        // Every ninth position event reports speed 0, and the transport stands still until the
        // next one, 24 blocks later.
        const float speed = (n / 24) % 9 == 8 ? 0.0f : 1.0f;
        // Seconds since the first block times beats per second. Block 24 has 100 bpm: 24 * 256 /
        // 48000 = 0.128 s, which is beat 0.213.
        position(h, 0, bpm, speed, static_cast<double>(n) * kBlock / kRate * bpm / 60.0);
    }
}

// One block on the audio thread. Everything the plug-in reads is put in place before run(), and
// its output is examined after it. Taking pending controls, forging events and mapping URIs stay
// outside the enter/leave pair, so that the host's own work is not counted.
void runBlock(Host& h, long n) {
    for (size_t i = 0; i < h.ports.size(); ++i) {
        Port& p = h.ports[i];
        // The flag is cleared before the value is read. A store that lands in between raises it
        // again, and the next block picks that value up. The other order could lose a change.
        if (p.control && p.input && h.controlDirty[i].exchange(false, std::memory_order_acquire))
            p.value = h.controls[i].load(std::memory_order_relaxed);
    }
    // Automation: two controls move every few blocks.
    if (n % 12 == 0) {
        // Steps through 0.3, 0.4, 0.5, 0.6 and 0.7. Block 24 gives 0.3 + 0.4 * 2 / 4 = 0.5. As
        // this comes after the pending controls, automation wins within its block.
        float& cutoff = controlRef(h, "vcf0_freq_k");
        cutoff = 0.3f + 0.4f * static_cast<float>((n / 12) % 5) / 4.0f;
    }
    if (n % 30 == 15) {
        float& volume = controlRef(h, "syn_volume_k");
        // Alternates between 0.5 and 0.7 whatever the starting value: anything above 0.6 goes to
        // 0.5, the rest to 0.7.
        volume = volume > 0.6f ? 0.5f : 0.7f;
    }
    if (h.eventsIn != ~0u) {
        Port& in = h.ports[h.eventsIn];
        // Starts again at the head of the buffer, so the previous block's events are overwritten.
        // The sequence stays open while traffic() appends to it, and its size grows with each
        // event.
        lv2_atom_forge_set_buffer(&h.forge, reinterpret_cast<uint8_t*>(in.events.data()), kEventBytes);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&h.forge, &frame, 0);
        traffic(h, n);
        lv2_atom_forge_pop(&h.forge, &frame);
    }
    if (h.eventsOut != ~0u) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(h.ports[h.eventsOut].events.data());
        // An LV2 output sequence must come to run() with its capacity as the size, here 16384 - 8
        // = 16376, and the type Chunk. The plug-in replaces both when it writes, so they are set
        // anew for every block.
        seq->atom.size = kEventBytes - sizeof(LV2_Atom);
        seq->atom.type = urid(LV2_ATOM__Chunk);
    }
    if (h.effect)
        for (Port& p : h.ports)
            if (p.audio && p.input)
                for (uint32_t i = 0; i < kBlock; ++i) {
                    // Time counts from the first block, not from the start of this one, so the 220
                    // Hz sine runs on across block borders without a click.
                    const double t = static_cast<double>(n * kBlock + i) / kRate;
                    p.samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * t));
                }

    // Nothing but run() belongs between these two calls, or the host's own calls would be charged
    // to the plug-in.
    gShim.enter();
    lilv_instance_run(h.instance, kBlock);
    gShim.leave();

    // A plain load, update and store is enough, as only the audio thread writes the peak.
    double peak = h.peak.load(std::memory_order_relaxed);
    for (Port& p : h.ports)
        if (p.audio && !p.input)
            for (float v : p.samples) {
                // NaN needs this check of its own: std::max keeps the old peak when compared with
                // it, so the peak would not show it.
                if (!std::isfinite(v)) h.nonFinite.store(true);
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
            }
    h.peak.store(peak, std::memory_order_relaxed);
}

// ---- the panel ----

struct Panel {
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
};

// Called by the panel when the user moves a control. Protocol 0 means a plain float for a control
// port. Other protocols are ignored.
void uiWrite(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
    auto* h = static_cast<Host*>(controller);
    if (protocol == 0 && size == sizeof(float)) setControl(*h, port, *static_cast<const float*>(buffer));
}

// Loads the panel's library, finds its descriptor, makes a parent window and opens the panel in
// it. The plug-in instance must exist already, as its handle is passed along. False ends the run
// with exit code 2.
bool openPanel(Host& h, Panel& panel, const char* pluginUri) {
    LilvUIs* uis = lilv_plugin_get_uis(h.plugin);
    const LilvUI* ui = nullptr;
    // Goes through the whole list and keeps the last UI in it.
    LILV_FOREACH(uis, i, uis) ui = lilv_uis_get(uis, i);
    if (!ui) {
        std::fprintf(stderr, "rt-host: the plug-in has no panel\n");
        lilv_uis_free(uis);
        return false;
    }
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    // Copied into a string because the node belongs to uis, which is freed before the URI is
    // compared.
    const std::string uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
    panel.library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    lilv_free(binary);
    lilv_uis_free(uis);
    if (!panel.library) {
        std::fprintf(stderr, "rt-host: %s\n", dlerror());
        return false;
    }
    // A library without this symbol leaves entry null. The loop below then does not run, and the
    // check after it reports the missing descriptor. The same happens when the list ends with no
    // matching URI.
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(panel.library, "lv2ui_descriptor"));
    for (uint32_t i = 0; entry && (panel.descriptor = entry(i)); ++i)
        if (uiUri == panel.descriptor->URI) break;
    if (!panel.descriptor) {
        std::fprintf(stderr, "rt-host: no descriptor for %s\n", uiUri.c_str());
        return false;
    }
    panel.connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() does not return null on failure, so the error has to be asked for.
    if (xcb_connection_has_error(panel.connection)) {
        std::fprintf(stderr, "rt-host: no X display\n");
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(panel.connection)).data;
    panel.window = xcb_generate_id(panel.connection);
    xcb_create_window(panel.connection, XCB_COPY_FROM_PARENT, panel.window, screen->root, 0, 0, 1280, 800, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(panel.connection, panel.window);
    // XCB buffers requests. The window has to be on its way to the server before its id is handed
    // to the panel.
    xcb_flush(panel.connection);

    static LV2_Feature mapF{LV2_URID__map, &gMap};
    static LV2_Feature unmapF{LV2_URID__unmap, &gUnmap};
    static LV2_Feature logF{LV2_LOG__log, &gLog};
    static LV2_Feature idleF{LV2_UI__idleInterface, nullptr};
    // The window id itself travels in the data pointer. It is not the address of a variable.
    LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(panel.window))};
    LV2_Feature instanceF{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(h.instance)};
    static LV2_Extension_Data_Feature dataAccess{};
    // Hands the panel the plug-in's own extension_data function, so that it can ask the instance
    // for its interfaces.
    dataAccess.data_access = lilv_instance_get_descriptor(h.instance)->extension_data;
    LV2_Feature dataF{LV2_DATA_ACCESS_URI, &dataAccess};
    const LV2_Feature* features[] = {&mapF, &unmapF, &logF, &idleF, &parentF, &instanceF, &dataF, nullptr};
    LV2UI_Widget widget = nullptr;
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(h.plugin)), nullptr);
    // &h comes back as the controller in uiWrite(), so the Host has to outlive the panel.
    panel.handle = panel.descriptor->instantiate(panel.descriptor, pluginUri, bundle, uiWrite, &h, &widget, features);
    lilv_free(bundle);
    if (!panel.handle) {
        std::fprintf(stderr, "rt-host: the panel did not open\n");
        return false;
    }
    if (panel.descriptor->extension_data)
        panel.idle = static_cast<const LV2UI_Idle_Interface*>(panel.descriptor->extension_data(LV2_UI__idleInterface));
    // A panel without the idle interface counts as a failure, which is why panelIdle() can call
    // idle without a check.
    return panel.idle != nullptr;
}

void panelIdle(Host& h, Panel& panel) {
    // With --no-panel there is no handle, and waitBlocks() merely sleeps.
    if (!panel.handle) return;
    panel.idle->idle(panel.handle);
    // A host tells the panel of the control values it set (presets, automation).
    if (panel.descriptor->port_event)
        for (size_t i = 0; i < h.ports.size(); i += 7)
            if (h.ports[i].control) {
                // Read from the atomic copy, not from Port::value, which belongs to the audio
                // thread while it plays.
                const float v = h.controls[i].load(std::memory_order_relaxed);
                panel.descriptor->port_event(panel.handle, static_cast<uint32_t>(i), sizeof v, 0, &v);
            }
}

// The panel goes first and the connection after it, since the panel sits in a window of that
// connection. Both pointers are cleared, and a panel that was never opened passes through
// untouched.
void closePanel(Panel& panel) {
    if (panel.handle) panel.descriptor->cleanup(panel.handle);
    panel.handle = nullptr;
    if (panel.connection) xcb_disconnect(panel.connection);
    panel.connection = nullptr;
}

// The main thread's life beside the audio thread for `blocks` blocks: the panel's idle calls.
void waitBlocks(rt::PacedAudioThread& audio, Host& h, Panel& panel, long blocks) {
    // Counts from the blocks played at the time of the call. The audio thread must not be paused,
    // or the loop would not end. About three blocks pass in each 8 ms sleep, so the wait can run
    // slightly over.
    const long until = audio.blocks() + blocks;
    while (audio.blocks() < until) {
        panelIdle(h, panel);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}

// The counterpart of setPortValue() when a state is saved. It gives the address of the port's
// value with its size and type, or null for a symbol that is not a control input.
const void* getPortValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    auto* h = static_cast<Host*>(data);
    for (Port& p : h->ports)
        if (p.control && p.input && p.symbol == symbol) {
            *size = sizeof(float);
            *type = urid(LV2_ATOM__Float);
            return &p.value;
        }
    return nullptr;
}

int usage() {
    std::fprintf(stderr,
                 "usage: corvan-rt-lv2-host --plugin instrument|effect [--no-panel] [--blocks N] [--presets N]\n"
                 "  plays the plug-in on an audio thread (LV2_PATH must find corvan.lv2); preload the shim\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string which = "instrument";
    bool withPanel = true;
    // Split around the midway actions: 160 gives 80 blocks before and 80 after, 161 gives 80 and
    // 81.
    long blocksPerPreset = 160;
    int maxPresets = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plugin" && i + 1 < argc) which = argv[++i];
        else if (a == "--no-panel") withPanel = false;
        else if (a == "--blocks" && i + 1 < argc) blocksPerPreset = std::atol(argv[++i]);
        else if (a == "--presets" && i + 1 < argc) maxPresets = std::atoi(argv[++i]);
        else return usage();
    }
    if (which != "instrument" && which != "effect") return usage();
    // RTLD_DEFAULT searches the libraries already loaded, the preloaded shim among them.
    gShim.enter = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_enter"));
    gShim.leave = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_leave"));
    gShim.count = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_count"));
    gShim.forbidden = reinterpret_cast<void (*)(const char*)>(dlsym(RTLD_DEFAULT, "corvan_rt_forbidden"));
    if (!gShim.present()) {
        std::fprintf(stderr, "rt-host: the shim is not preloaded (LD_PRELOAD=.../libcorvan_rt_shim.so)\n");
        return 2;
    }

    // The audio thread, the panel and lilv's callbacks all hold the address of this object, so it
    // must stay in place until they are done.
    Host h;
    h.effect = which == "effect";
    const std::string pluginUri = h.effect ? "urn:corvan:lv2:effect" : "urn:corvan:lv2:instrument";
    h.world = lilv_world_new();
    lilv_world_load_all(h.world);
    LilvNode* uri = lilv_new_uri(h.world, pluginUri.c_str());
    h.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(h.world), uri);
    if (!h.plugin) {
        std::fprintf(stderr, "rt-host: %s not found (LV2_PATH=%s)\n", pluginUri.c_str(),
                     std::getenv("LV2_PATH") ? std::getenv("LV2_PATH") : "");
        return 2;
    }

    // The options below point at these two variables, so they must live through the instantiation.
    // rate is a float to match the type declared for it.
    int32_t blockLength = kBlock;
    float rate = static_cast<float>(kRate);
    LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof blockLength, urid(LV2_ATOM__Int),
         &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__nominalBlockLength), sizeof blockLength, urid(LV2_ATOM__Int),
         &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_PARAMETERS__sampleRate), sizeof rate, urid(LV2_ATOM__Float), &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapF{LV2_URID__map, &gMap};
    LV2_Feature unmapF{LV2_URID__unmap, &gUnmap};
    LV2_Feature logF{LV2_LOG__log, &gLog};
    LV2_Feature optionsF{LV2_OPTIONS__options, options};
    LV2_Feature boundedF{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapF, &unmapF, &logF, &optionsF, &boundedF, nullptr};
    h.instance = lilv_plugin_instantiate(h.plugin, kRate, features);
    if (!h.instance) {
        std::fprintf(stderr, "rt-host: instantiation failed\n");
        return 2;
    }

    const uint32_t count = lilv_plugin_get_num_ports(h.plugin);
    h.ports.resize(count);
    // Atomics can be neither copied nor moved, so these vectors are made at full size here instead
    // of being resized.
    h.controls = std::vector<std::atomic<float>>(count);
    h.controlDirty = std::vector<std::atomic<bool>>(count);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(h.plugin, minimum.data(), maximum.data(), defaults.data());
    LilvNode* audioClass = lilv_new_uri(h.world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(h.world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri(h.world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(h.world, LV2_CORE__InputPort);
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* lp = lilv_plugin_get_port_by_index(h.plugin, i);
        Port& p = h.ports[i];
        p.index = i;
        p.symbol = lilv_node_as_string(lilv_port_get_symbol(h.plugin, lp));
        p.audio = lilv_port_is_a(h.plugin, lp, audioClass);
        p.control = lilv_port_is_a(h.plugin, lp, controlClass);
        p.atom = lilv_port_is_a(h.plugin, lp, atomClass);
        p.input = lilv_port_is_a(h.plugin, lp, inputClass);
        // lilv reports NaN for a bound or default that the port does not declare. The range then
        // falls back to 0 to 1 and the value to 0.
        p.minimum = std::isnan(minimum[i]) ? 0.0f : minimum[i];
        p.maximum = std::isnan(maximum[i]) ? 1.0f : maximum[i];
        p.value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        // No flag is raised, as the port holds the same value already.
        h.controls[i].store(p.value);
        // Stays null for a port that is none of audio, control or atom.
        void* buffer = nullptr;
        if (p.audio) {
            p.samples.assign(kBlock, 0.0f);
            buffer = p.samples.data();
        } else if (p.control) {
            buffer = &p.value;
        } else if (p.atom) {
            p.events.assign(kEventBytes / 8, 0);
            buffer = p.events.data();
            (p.input ? h.eventsIn : h.eventsOut) = i;
        }
        lilv_instance_connect_port(h.instance, i, buffer);
    }
    // Maps the forge's own types, and has to come before the first block is forged.
    lv2_atom_forge_init(&h.forge, &gMap);

    Panel panel;
    if (withPanel && !openPanel(h, panel, pluginUri.c_str())) return 2;

    // The factory presets.
    std::vector<LilvState*> presets;
    LilvNode* presetClass = lilv_new_uri(h.world, LV2_PRESETS__Preset);
    LilvNodes* related = lilv_plugin_get_related(h.plugin, presetClass);
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // The list of related nodes names the presets only. Their contents must be loaded into the
        // world before a state can be made of them.
        lilv_world_load_resource(h.world, preset);
        if (LilvState* s = lilv_state_new_from_world(h.world, &gMap, preset)) presets.push_back(s);
    }
    lilv_nodes_free(related);
    if (presets.empty()) {
        std::fprintf(stderr, "rt-host: no factory presets found\n");
        return 2;
    }
    if (static_cast<int>(presets.size()) > maxPresets) presets.resize(static_cast<size_t>(maxPresets));

    // LV2 requires activate() before the first run(), so the audio thread starts only after it.
    lilv_instance_activate(h.instance);
    rt::PacedAudioThread audio;
    audio.start([&h](long n) { runBlock(h, n); }, kBlock, kRate);
    const LV2_Feature* stateFeatures[] = {&mapF, &unmapF, &logF, nullptr};
    // Every preset once, and at least eight rounds (the effect has one preset of its own).
    const size_t rounds = std::max<size_t>(presets.size(), 8);
    // Even the minimum of eight rounds reaches every special case: program changes in rounds 1, 4
    // and 7, save and restore in 2 and 6, reactivation in 4, all counted from 0.
    for (size_t i = 0; i < rounds; ++i) {
        // A preset loaded while the audio thread plays, as a host's preset menu does.
        lilv_state_restore(presets[i % presets.size()], h.instance, setPortValue, &h, 0, stateFeatures);
        waitBlocks(audio, h, panel, blocksPerPreset / 2);
        // Rounds 1, 4 and 7 ask for programs 2, 5 and 0. traffic() sends the message with the next
        // block.
        if (i % 3 == 1) h.programChange.store(static_cast<int>(i + 1) % 8);
        if (i % 4 == 2) {
            // The whole state saved and restored beside the playing thread.
            LilvState* saved = lilv_state_new_from_instance(h.plugin, h.instance, &gMap, nullptr, nullptr, nullptr,
                                                            nullptr, getPortValue, &h, 0, stateFeatures);
            if (saved) {
                // The port values return through setPortValue(), so the audio thread takes them up
                // at its next block.
                lilv_state_restore(saved, h.instance, setPortValue, &h, 0, stateFeatures);
                lilv_state_free(saved);
            }
        }
        waitBlocks(audio, h, panel, blocksPerPreset - blocksPerPreset / 2);
        if (i % 5 == 4) {
            // LV2 does not allow activate() or deactivate() while run() is active. pause() returns
            // only between blocks, and resume() must wait until the instance is active again.
            audio.pause();
            lilv_instance_deactivate(h.instance);
            lilv_instance_activate(h.instance);
            audio.resume();
        }
        std::fprintf(stderr, "rt-host: %s round %zu/%zu (preset %zu of %zu): %ld forbidden call(s) so far\n",
                     which.c_str(), i + 1, rounds, i % presets.size() + 1, presets.size(), gShim.count());
    }
    // Joins the thread. After this no run() can be under way, so the instance may be deactivated
    // and the totals are final.
    audio.stop();
    lilv_instance_deactivate(h.instance);
    const long forbidden = gShim.count();
    const long blocks = audio.blocks();
    // The panel was given the instance's handle, so it has to close before the instance is freed.
    closePanel(panel);
    for (LilvState* s : presets) lilv_state_free(s);
    lilv_instance_free(h.instance);
    lilv_node_free(presetClass);
    lilv_node_free(audioClass);
    lilv_node_free(controlClass);
    lilv_node_free(atomClass);
    lilv_node_free(inputClass);
    lilv_node_free(uri);
    // Freed last, as the plug-in, the nodes and the states above came from it.
    lilv_world_free(h.world);

    std::fprintf(stderr, "rt-host: %s%s, %ld blocks of %u frames, peak %.3f: %ld forbidden call(s) in run()\n",
                 which.c_str(), withPanel ? " with its panel open" : "", blocks, kBlock, h.peak.load(), forbidden);
    // Non-finite output fails the run with 1 even when no forbidden call was counted.
    if (h.nonFinite.load()) {
        std::fprintf(stderr, "rt-host: the output held a value that is not finite\n");
        return 1;
    }
    // A silent run fails as well, since a plug-in that plays nothing would make a count of zero
    // mean little.
    if (h.peak.load() <= 0.0) {
        std::fprintf(stderr, "rt-host: the plug-in made no sound\n");
        return 1;
    }
    return forbidden == 0 ? 0 : 1;
}
