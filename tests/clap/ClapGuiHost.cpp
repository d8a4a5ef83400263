// SPDX-License-Identifier: GPL-3.0-or-later
// A CLAP host with a window, for the panel's test (embedded_panel_drag.sh): it opens corvan.clap's
// instrument, makes an X11 window of its own and embeds the plug-in's panel in it (clap.gui,
// set_parent, show), and runs the panel the way a host's event loop does: the timer it was asked
// for (clap.timer-support) and the X connection it was asked to watch (clap.posix-fd-support),
// with --own-loop neither, so the panel runs a thread of its own. It processes a block every
// 10 ms and flushes when asked, and prints each event the plug-in pushes to the host:
//   ready WIDTHxHEIGHT WINDOW
//   gesture_begin ID | param_value ID VALUE | gesture_end ID
// It ends after SECONDS or when the file STOP exists.
// Usage: corvan_clap_gui_host CORVAN_CLAP SECONDS STOP [--own-loop]

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClapAbi.h"

// Drives one instrument instance on a single host thread while its panel sits in a real window, so
// a script can act on the panel and read the results from stdout. The callbacks handed to the
// plug-in do little more than set flags in gHost; main reads those flags on each pass of its loop
// and makes the matching calls back into the plug-in. Values travel the other way through kOut,
// which both process and flush write to. Setup runs from entry to plug-in, panel, window and
// embedding, and teardown releases the panel before the plug-in and the window last. The hook here
// makes LeakSanitizer ignore leaks from fontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Shared by the callbacks and main. The callbacks are lambdas without captures, as plain C
// function pointers require, so they cannot carry state and use this one global instead. It has
// room for one timer and one descriptor: a second registration replaces the first.
struct HostState {
    bool ownLoop = false;
    uint32_t timerMs = 0;
    bool timerOn = false;
    // -1 means nothing is watched, and the loop then sleeps instead of polling.
    int fd = -1;
    bool flushAsked = false;
    bool callbackAsked = false;
} gHost;

// Every timer gets the id 1, the same id main passes to on_timer. Unregistering therefore ignores
// which id it is given.
const clap_host_timer_support_t kTimers = {[](const clap_host_t*, uint32_t periodMs, clap_id* id) {
                                               gHost.timerMs = periodMs;
                                               gHost.timerOn = true;
                                               *id = 1;
                                               return true;
                                           },
                                           [](const clap_host_t*, clap_id) {
                                               gHost.timerOn = false;
                                               return true;
                                           }};

// The requested flags are ignored, here and when they are modified, because main only ever polls
// for reading.
const clap_host_posix_fd_support_t kFds = {[](const clap_host_t*, int fd, uint32_t) {
                                               gHost.fd = fd;
                                               return true;
                                           },
                                           [](const clap_host_t*, int, uint32_t) { return true; },
                                           [](const clap_host_t*, int) {
                                               gHost.fd = -1;
                                               return true;
                                           }};

const clap_host_params_t kParams = {[](const clap_host_t*, uint32_t) {}, [](const clap_host_t*, clap_id, uint32_t) {},
                                    [](const clap_host_t*) { gHost.flushAsked = true; }};

const clap_host_log_t kLog = {[](const clap_host_t*, int32_t, const char* text) { std::fprintf(stderr, "%s", text); }};

// Requests to resize, show or hide are refused, so the window keeps the size main gave it.
const clap_host_gui_t kGui = {[](const clap_host_t*) {}, [](const clap_host_t*, uint32_t, uint32_t) { return false; },
                              [](const clap_host_t*) { return false; }, [](const clap_host_t*) { return false; },
                              [](const clap_host_t*, bool) {}};

// What the plug-in pushes, printed at once.
const clap_output_events_t kOut = {
    nullptr, [](const clap_output_events_t*, const clap_event_header_t* e) {
        if (!e) return false;
        if (e->type == kClapEventParamValue) {
            clap_event_param_value_t v;
            // The event arrives as a pointer to its header; the type checked above says which
            // larger struct it begins, and that struct is copied out whole before its fields are
            // read.
            std::memcpy(&v, e, sizeof v);
            std::printf("param_value %u %g\n", v.param_id, v.value);
        } else if (e->type == kClapEventParamGestureBegin || e->type == kClapEventParamGestureEnd) {
            clap_event_param_gesture_t g;
            std::memcpy(&g, e, sizeof g);
            std::printf("%s %u\n", e->type == kClapEventParamGestureBegin ? "gesture_begin" : "gesture_end",
                        g.param_id);
        }
        // Output to a pipe is buffered in blocks, so without the flush a script would see the
        // events late, perhaps only at exit.
        std::fflush(stdout);
        return true;
    }};

// Always empty, for blocks and flushes alike: no printed value can be the echo of an event this
// host sent.
const clap_input_events_t kNoEvents = {
    nullptr, [](const clap_input_events_t*) { return 0u; },
    [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};

int fail(const char* what) {
    std::fprintf(stderr, "corvan_clap_gui_host: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: corvan_clap_gui_host CORVAN_CLAP SECONDS STOP [--own-loop]");
    const std::string stopFile = argv[3];
    // Text that is not a number reads as 0, and the loop then ends before its first pass.
    const double seconds = std::atof(argv[2]);
    gHost.ownLoop = argc > 4 && std::string(argv[4]) == "--own-loop";

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto* entry = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
    if (!entry || !entry->init(argv[1])) return fail("no entry");
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    clap_host_t host{};
    host.clap_version = kClapVersion;
    host.name = "corvan gui test host";
    host.vendor = host.url = host.version = "";
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
        if (!std::strcmp(id, kClapExtLog)) return &kLog;
        if (!std::strcmp(id, kClapExtParams)) return &kParams;
        if (!std::strcmp(id, kClapExtGui)) return &kGui;
        // Hiding the timer and descriptor extensions is all that --own-loop does on the host's
        // side; log, params and gui are answered above in both modes.
        if (gHost.ownLoop) return nullptr;
        if (!std::strcmp(id, kClapExtTimerSupport)) return &kTimers;
        if (!std::strcmp(id, kClapExtPosixFdSupport)) return &kFds;
        return nullptr;
    };
    host.request_restart = host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) { gHost.callbackAsked = true; };
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "net.corvan.instrument");
    if (!plugin || !plugin->init(plugin)) return fail("the instrument could not be made");
    // Blocks may have 1 to 512 frames; the loop below uses the upper limit.
    if (!plugin->activate(plugin, 48000.0, 1, 512) || !plugin->start_processing(plugin)) return fail("no activation");
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, kClapExtGui));
    const auto* timer =
        static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, kClapExtTimerSupport));
    const auto* fds =
        static_cast<const clap_plugin_posix_fd_support_t*>(plugin->get_extension(plugin, kClapExtPosixFdSupport));
    const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, kClapExtParams));
    if (!gui || !timer || !fds || !params) return fail("an extension is missing");
    // Exactly one mode may be offered, embedded X11. A floating panel or Wayland support fails the
    // run just as missing X11 support does.
    if (gui->is_api_supported(plugin, kClapWindowApiX11, true) || gui->is_api_supported(plugin, "wayland", false) ||
        !gui->is_api_supported(plugin, kClapWindowApiX11, false))
        return fail("the supported window systems are wrong");
    if (!gui->create(plugin, kClapWindowApiX11, false) || !gui->set_scale(plugin, 1.0)) return fail("no panel");
    uint32_t width = 0, height = 0;
    if (!gui->get_size(plugin, &width, &height)) return fail("no size");

    // The host's window, as large as the panel asks.
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) return fail("no X display");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t parent = xcb_generate_id(x);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    xcb_map_window(x, parent);
    // xcb holds requests back until a flush; without it the server might not know the window when
    // the plug-in uses its id.
    xcb_flush(x);

    clap_window_t window{};
    window.api = kClapWindowApiX11;
    window.x11 = parent;
    if (!gui->set_parent(plugin, &window) || !gui->show(plugin)) return fail("the panel was not embedded");
    // Read again so that the ready line gives the size after embedding.
    if (!gui->get_size(plugin, &width, &height)) return fail("no size");
    if (!gHost.ownLoop && (!gHost.timerOn || gHost.fd < 0)) return fail("the panel asked for no timer or watch");
    std::printf("ready %ux%u %u\n", width, height, parent);
    std::fflush(stdout);

    std::vector<float> left(512), right(512);
    float* outs[2] = {left.data(), right.data()};
    clap_audio_buffer_t output{outs, nullptr, 2, 0, 0};
    // Zeroed, so the block has no audio inputs and no transport.
    clap_process_t p{};
    p.steady_time = 0;
    p.frames_count = 512;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = &kNoEvents;
    p.out_events = &kOut;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextTimer = start, nextBlock = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds &&
           access(stopFile.c_str(), F_OK) != 0) {
        if (gHost.fd >= 0) {
            pollfd watch{gHost.fd, POLLIN, 0};
            // The 5 ms limit also paces the loop: input on the descriptor wakes it early, while a
            // timeout (0) or an error (-1) skips the call.
            if (poll(&watch, 1, 5) > 0) fds->on_fd(plugin, gHost.fd, kClapPosixFdRead);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto now = Clock::now();
        if (gHost.timerOn && now >= nextTimer) {
            timer->on_timer(plugin, 1);
            // Counted from now, not from the missed due time, so late ticks are not made up: with
            // a 16 ms period, a tick due at 16 but run at 20 puts the next at 36, not 32.
            nextTimer = now + std::chrono::milliseconds(gHost.timerMs);
        }
        if (now >= nextBlock) {
            plugin->process(plugin, &p);
            p.steady_time += 512;
            // Close to real time, as 512 frames at 48000 Hz last about 10.7 ms.
            nextBlock = now + std::chrono::milliseconds(10);
        }
        if (gHost.flushAsked) {
            // Cleared before the call, so a request made during the flush is kept for the next
            // pass.
            gHost.flushAsked = false;
            params->flush(plugin, &kNoEvents, &kOut);
        }
        if (gHost.callbackAsked) {
            gHost.callbackAsked = false;
            plugin->on_main_thread(plugin);
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(x)) free(e);
    }
    // Stopped: what the panel changes now comes through a flush.
    plugin->stop_processing(plugin);
    gui->hide(plugin);
    gui->destroy(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    // Destroying an X window destroys its children too, so this waits until the plug-in has taken
    // down its panel.
    xcb_destroy_window(x, parent);
    xcb_disconnect(x);
    std::printf("bye\n");
    return 0;
}
