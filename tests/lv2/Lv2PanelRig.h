// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plug-in's instance and panel in the test's own process, without a host or a display: the
// user folders set up once (by corvan-render, as after the desktop program's first run), an
// instance made with Lv2Instance::create and a feature list of our own, its ports on buffers of
// ours, a held note so the instrument sounds, and helpers for the panel's pictures.

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Lv2Instance.h"
#include "PanelView.h"
#include "PluginMainThread.h"
#include "audiounit/AudioUnit.h"
#include "audiounit/ParameterTree.h"
#include "foundation/HostClock.h"
#include "gpu/Image.h"

// Include in exactly one file of a test program. Fontconfig's caches belong to the plug-in's
// main thread, which lives until the process ends; the leak checker cannot see through that
// thread's keys and reports them.
#define CORVAN_LV2_PANEL_LEAK_SUPPRESSIONS \
    extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace panelrig {

using corvan::lv2::Lv2Instance;
using corvan::lv2::Lv2PanelView;
using corvan::lv2::PluginMainThread;
using corvan::lv2::Variant;

inline void onMain(const std::function<void()>& work) { PluginMainThread::run(work); }

// Seconds of the clock the panel's touches are stamped with.
inline double now() { return static_cast<double>(platform::MonotonicClock().now()) * 1e-9; }

// URIs to numbers, the log lines the plug-in writes, the user folders: one set per process (the
// plug-in's main thread and its process-wide pieces outlive every test).
class Host {
public:
    static Host& get() {
        static Host* h = new Host();
        return *h;
    }
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = ids_.find(uri);
        if (it != ids_.end()) return it->second;
        const LV2_URID id = static_cast<LV2_URID>(ids_.size() + 1);
        ids_.emplace(uri, id);
        return id;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> hold(mutex_);
        return log_;
    }
    // urid:map and log:log, null-terminated.
    const LV2_Feature* const* features() const { return features_; }
    static const char* bundle() { return CORVAN_LV2_DIR "/corvan.lv2/"; }

private:
    Host() {
        char pattern[] = "/tmp/corvan-lv2-panel-XXXXXX";
        dataDir_ = ::mkdtemp(pattern);
        const std::string command = std::string(CORVAN_RENDER) + " --data-dir " + dataDir_ +
                                    " --seconds 0.01 -o /dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "panelrig: the storage set-up failed\n");
        ::setenv("CORVAN_DATA_DIR", (dataDir_ + "/app").c_str(), 1);
        ::setenv("CORVAN_SHARED_DIR", (dataDir_ + "/shared").c_str(), 1);
        ::setenv("CORVAN_CACHE_DIR", (dataDir_ + "/caches").c_str(), 1);
        ::setenv("CORVAN_SEED", "1", 1);
        // Registered before the plug-in's main thread starts, so it runs after that thread stopped.
        std::atexit([] { std::filesystem::remove_all(get().dataDir_); });
    }
    static int logLine(LV2_Log_Handle handle, LV2_URID, const char* fmt, va_list args) {
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, fmt, args);
        auto* self = static_cast<Host*>(handle);
        std::lock_guard<std::mutex> hold(self->mutex_);
        self->log_.emplace_back(text);
        return n;
    }
    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int n = logLine(handle, type, fmt, args);
        va_end(args);
        return n;
    }

    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> log_;
    std::string dataDir_;
    LV2_URID_Map map_{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Host*>(h)->map(uri); }};
    LV2_Log_Log logger_{this, logPrintf, logLine};
    LV2_Feature mapFeature_{LV2_URID__map, &map_};
    LV2_Feature logFeature_{LV2_LOG__log, &logger_};
    const LV2_Feature* features_[3] = {&mapFeature_, &logFeature_, nullptr};
};

// An instance with its ports on our buffers: stereo out (a silent stereo in for the effect), an
// event input and every control port, each holding the parameter's value at instantiation.
class Plugin {
public:
    static constexpr double kRate = 48000;
    static constexpr uint32_t kMaxBlock = 1024;
    static constexpr uint32_t kEventBytes = 4096;

    explicit Plugin(Variant variant = Variant::Instrument) : variant_(variant) {
        Host& host = Host::get();
        instance_ = Lv2Instance::create(variant, kRate, Host::bundle(), host.features());
        if (!instance_) return;
        for (auto& b : audio_) b.assign(kMaxBlock, 0.0f);
        events_.assign(kEventBytes / 8, 0);
        instance_->connectPort(corvan::lv2::kEventsInPort, events_.data());
        instance_->connectPort(corvan::lv2::kOutLeftPort, audio_[0].data());
        instance_->connectPort(corvan::lv2::kOutRightPort, audio_[1].data());
        if (variant == Variant::Effect) {
            instance_->connectPort(corvan::lv2::kInLeftPort, audio_[2].data());
            instance_->connectPort(corvan::lv2::kInRightPort, audio_[3].data());
        }
        onMain([&] {
            if (auto tree = instance_->unit()->parameterTree())
                for (const auto& p : tree->children()) {
                    symbols_.push_back(p->identifier());
                    addresses_.push_back(p->address());
                    controls_.push_back(p->value());
                }
        });
        const uint32_t first = corvan::lv2::firstParameterPort(variant);
        for (size_t i = 0; i < controls_.size(); ++i) instance_->connectPort(first + static_cast<uint32_t>(i), &controls_[i]);
        lv2_atom_forge_init(&forge_, &mapFeature_);
        clearEvents();
        instance_->activate();
    }
    // Deleting the instance is the host's cleanup(): any panel still open hears of it.
    ~Plugin() { destroy(); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void destroy() {
        delete instance_;
        instance_ = nullptr;
    }
    bool ok() const { return instance_ != nullptr; }
    Lv2Instance* instance() const { return instance_; }
    Variant variant() const { return variant_; }

    // The control port and parameter address of a parameter identifier (asserts nothing).
    int indexOf(const std::string& symbol) const {
        const auto it = std::find(symbols_.begin(), symbols_.end(), symbol);
        return it == symbols_.end() ? -1 : static_cast<int>(it - symbols_.begin());
    }
    uint32_t portOf(const std::string& symbol) const {
        return corvan::lv2::firstParameterPort(variant_) + static_cast<uint32_t>(indexOf(symbol));
    }
    uint64_t addressOf(const std::string& symbol) const { return addresses_[static_cast<size_t>(indexOf(symbol))]; }
    float& control(const std::string& symbol) { return controls_[static_cast<size_t>(indexOf(symbol))]; }

    // A MIDI message at a frame of the next run.
    void midi(int64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
        const uint8_t bytes[3] = {status, data1, data2};
        lv2_atom_forge_frame_time(&forge_, frame);
        lv2_atom_forge_atom(&forge_, 3, Host::get().map(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge_, bytes, 3);
    }
    // One block; the peak of both channels.
    float run(uint32_t frames = 256) {
        frames = std::min(frames, kMaxBlock);
        instance_->run(frames);
        clearEvents();
        float peak = 0;
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i) {
                const float v = audio_[c][i];
                peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : INFINITY;
            }
        return peak;
    }
    // A C major triad held down, then `seconds` rendered: the loudest block's peak.
    float playChord(double seconds) {
        for (uint8_t note : {60, 64, 67}) midi(0, 0x90, note, 100);
        return render(seconds);
    }
    float render(double seconds) {
        float peak = 0;
        for (double done = 0; done < seconds; done += 256 / kRate) peak = std::max(peak, run(256));
        return peak;
    }

private:
    void clearEvents() {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(events_.data()), kEventBytes);
        lv2_atom_forge_sequence_head(&forge_, &sequence_, 0);
    }

    Variant variant_;
    Lv2Instance* instance_ = nullptr;
    std::vector<float> audio_[4];
    std::vector<uint64_t> events_;
    std::vector<float> controls_;
    std::vector<std::string> symbols_;
    std::vector<uint64_t> addresses_;
    LV2_URID_Map mapFeature_{nullptr, [](LV2_URID_Map_Handle, const char* uri) { return Host::get().map(uri); }};
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame sequence_{};
};

// A panel made and deleted on the plug-in's main thread, as the UI does.
class Panel {
public:
    Panel(Lv2Instance* instance, double width = Lv2PanelView::kPreferredWidth,
          double height = Lv2PanelView::kPreferredHeight, std::string missing = {}) {
        onMain([&] { view_ = std::make_unique<Lv2PanelView>(instance, width, height, std::move(missing)); });
    }
    ~Panel() { close(); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void close() {
        if (view_) onMain([&] { view_.reset(); });
    }
    Lv2PanelView& view() { return *view_; }
    // A picture drawn now, whether or not anything changed.
    std::optional<platform::gpu::ImageRGBA> frame() {
        std::optional<platform::gpu::ImageRGBA> image;
        onMain([&] { image = view_->frame(now(), true); });
        return image;
    }
    // One finger: down, (moved), up, each its own pass of the main thread with a pause between,
    // so the recognizers' timers run as they would under a real pointer.
    void tap(platform::ui::Point at) {
        onMain([&] { view_->pointerDown(at); });
        pause();
        onMain([&] { view_->pointerUp(at); });
    }
    void drag(platform::ui::Point from, platform::ui::Point to, int steps = 8) {
        onMain([&] { view_->pointerDown(from); });
        pause();
        for (int i = 1; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const platform::ui::Point at{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
            onMain([&] {
                view_->frame(now(), false);  // moves the touches' clock on
                view_->pointerMove(at);
            });
            pause();
        }
        onMain([&] { view_->pointerUp(to); });
    }
    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

private:
    std::unique_ptr<Lv2PanelView> view_;
};

// Pixels of the image that differ from its top left corner's colour by more than a little.
inline double shareUnlike(const platform::gpu::ImageRGBA& image, uint32_t x0 = 0, uint32_t y0 = 0, uint32_t w = 0,
                          uint32_t h = 0) {
    if (image.width == 0 || image.height == 0) return 0;
    if (w == 0) w = image.width - x0;
    if (h == 0) h = image.height - y0;
    const uint8_t* ground = image.pixels.data();
    size_t unlike = 0;
    for (uint32_t y = y0; y < y0 + h && y < image.height; ++y)
        for (uint32_t x = x0; x < x0 + w && x < image.width; ++x) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(p[c] - ground[c]));
            if (d > 24) ++unlike;
        }
    return static_cast<double>(unlike) / (static_cast<double>(w) * h);
}

// The picture kept under the build folder, for a person to look at.
inline std::string keep(const platform::gpu::ImageRGBA& image, const std::string& name) {
    const std::string path = std::string(CORVAN_PANEL_PICTURES) + "/" + name + ".png";
    platform::gpu::writePNG(path, image);
    return path;
}

}  // namespace panelrig
