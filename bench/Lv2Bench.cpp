// SPDX-License-Identifier: GPL-3.0-or-later
// What the LV2 adapter costs: the instrument as a host runs it through lilv (the build's bundle,
// the instrument's default preset, four keys held, 256-frame blocks at 48 kHz) against the same unit rendered
// in process, made and started the way the plug-in makes it (the extension host over the
// extension's view controller with the bundle's Info.plist, so the same default preset) and
// driven straight through its render block with the same seed, notes, rate and block. What
// differs is the adapter: atom events, control ports, the random scope and the MIDI written back.
// Both render the same samples; the same_output counter says whether they still did.
//
// The two paths take turns in chunks of blocks, the leader alternating, and each chunk is timed on
// the rendering thread's CPU clock, so a busy machine slows both alike. Work the engines queue for
// their main threads is left out of both: the plug-in's runs on its own thread, the in-process
// engine's queue is drained between chunks, outside the clock.
//
// The plug-in's shared object exports only its entry points, so the engine linked into this
// program for the in-process path and the one inside the plug-in do not share a symbol.

#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZVCorvanAudioUnit.h"
#include "ZVCorvanAudioUnitViewController.h"
#include "ZVDevice.h"
#include "audiounit/AudioFormat.h"
#include "audiounit/AudioSession.h"
#include "audiounit/AudioUnit.h"
#include "audiounit/ExtensionHost.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/RandomSource.h"
#include "foundation/ResourceBundle.h"
#include "foundation/StorageRoots.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;
constexpr uint64_t kSeed = 1;
constexpr uint8_t kNotes[] = {48, 51, 55, 60};
constexpr int kWarmUpBlocks = 200;  // past the attack, the arpeggiator running
constexpr int kChunkBlocks = 16;    // blocks a path renders before the other takes its turn
constexpr const char* kInstrumentUri = "urn:corvan:lv2:instrument";

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double energyOf(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    return sum;
}

// ---- the host side of the plug-in path ----

class UridMap {
public:
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> hold(mutex_);
        return ids_.try_emplace(uri, static_cast<LV2_URID>(ids_.size() + 1)).first->second;
    }
    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); }};

private:
    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
};

// The plug-in's errors and warnings go to stderr; its notes are dropped.
struct PluginLog {
    LV2_URID error, warning;
    static int logVPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, va_list args) {
        auto* self = static_cast<PluginLog*>(h);
        if (type != self->error && type != self->warning) return 0;
        return std::vfprintf(stderr, fmt, args);
    }
    static int logPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int n = logVPrintf(h, type, fmt, args);
        va_end(args);
        return n;
    }
};

// One instance of the instrument, its ports connected to buffers of ours.
class Lv2Path {
public:
    explicit Lv2Path(std::string* why) {
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kInstrumentUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        if (!plugin_) {
            *why = std::string("no ") + kInstrumentUri + " in " + CORVAN_LV2_DIR;
            return;
        }
        log_ = PluginLog{urids_.map(LV2_LOG__Error), urids_.map(LV2_LOG__Warning)};
        features_ = {&mapFeature_, &logFeature_, nullptr};
        instance_ = lilv_plugin_instantiate(plugin_, kRate, features_.data());
        if (!instance_) {
            *why = "the instrument did not instantiate";
            return;
        }
        const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
        controls_.assign(ports, 0.0f);
        std::vector<float> defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
        LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
        LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
        LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
        uint32_t audioOut = 0;
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            if (lilv_port_is_a(plugin_, port, control)) {
                if (!std::isnan(defaults[i])) controls_[i] = defaults[i];
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            } else if (lilv_port_is_a(plugin_, port, audio)) {
                lilv_instance_connect_port(instance_, i, audioOut == 0 ? left.data() : right.data());
                ++audioOut;
            } else {
                lilv_instance_connect_port(instance_, i, lilv_port_is_a(plugin_, port, input) ? eventsIn_.data()
                                                                                            : eventsOut_.data());
            }
        }
        lilv_node_free(control);
        lilv_node_free(audio);
        lilv_node_free(input);
        lv2_atom_forge_init(&forge_, &urids_.feature);
        clearEvents();
        lilv_instance_activate(instance_);
        ok_ = true;
    }
    ~Lv2Path() {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        lilv_world_free(world_);
    }
    Lv2Path(const Lv2Path&) = delete;
    Lv2Path& operator=(const Lv2Path&) = delete;

    bool ok() const { return ok_; }

    void holdNotes() {
        for (uint8_t note : kNotes) {
            const uint8_t on[3] = {0x90, note, 100};
            lv2_atom_forge_frame_time(&forge_, 0);
            lv2_atom_forge_atom(&forge_, sizeof on, urids_.map(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge_, on, sizeof on);
        }
        pendingEvents_ = true;
    }
    // One block, as a host runs it: the output sequence's capacity is handed over each time.
    void block() {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
        out->atom.type = 0;
        out->atom.size = sizeof(uint64_t) * eventsOut_.size() - sizeof(LV2_Atom);
        lilv_instance_run(instance_, kBlock);
        if (pendingEvents_) clearEvents();
    }

    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

private:
    void clearEvents() {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(eventsIn_.data()),
                                  sizeof(uint64_t) * eventsIn_.size());
        lv2_atom_forge_sequence_head(&forge_, &sequence_, 0);
        pendingEvents_ = false;
    }
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    bool ok_ = false;
    UridMap urids_;
    PluginLog log_{};
    LV2_Log_Log logInterface_{&log_, PluginLog::logPrintf, PluginLog::logVPrintf};
    LV2_Feature mapFeature_{LV2_URID__map, &urids_.feature};
    LV2_Feature logFeature_{LV2_LOG__log, &logInterface_};
    std::vector<const LV2_Feature*> features_;
    std::vector<float> controls_;
    std::vector<uint64_t> eventsIn_ = std::vector<uint64_t>(512), eventsOut_ = std::vector<uint64_t>(8192);
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame sequence_{};
    bool pendingEvents_ = false;  // the input sequence holds events the last run took
};

// ---- the in-process path ----

// The unit as the plug-in makes it, rendered through its render block with nothing in between.
class InProcessPath {
public:
    explicit InProcessPath(std::string* why) {
        platform::seedRandom(kSeed);
        const platform::StorageRoots roots = platform::defaultStorageRoots();
        ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(roots.resources));
        platform::AudioSession::shared().setSampleRate(kRate);
        const std::string info = std::string(CORVAN_LV2_BUNDLE_DIR) + "/instrument/";
        host_ = std::make_unique<platform::ExtensionHost>(
            [info] { return ZVCorvanAudioUnitViewController::initWithCoder(platform::ResourceBundle(info)); },
            [](const std::string& line) { std::fprintf(stderr, "in process: %s\n", line.c_str()); });
        platform::AUError error;
        unit_ = host_->requestAudioUnit(corvanInstrumentDescription(), &error);
        if (!unit_) {
            *why = "the in-process unit could not be made";
            return;
        }
        auto* controller = static_cast<ZVCorvanAudioUnitViewController*>(host_->viewController());
        controller->loadViewIfNeeded();
        if (!controller->vizer()) {
            *why = "the in-process engine did not start (user folders in " + roots.sharedDocuments + ")";
            return;
        }
        const platform::AVAudioFormat format = platform::AVAudioFormat::standard(kRate, 2);
        if (auto outputs = unit_->outputBusses(); !outputs || !(*outputs)[0] || !(*outputs)[0]->setFormat(format)) {
            *why = "the in-process unit refused 48 kHz stereo";
            return;
        }
        // No transport (the plug-in path gets no time:Position either); MIDI out goes nowhere.
        unit_->setTransportStateBlock([](uint32_t*, double*, double*, double*) { return false; });
        unit_->setMusicalContextBlock(
            [](double*, double*, int64_t*, double*, int64_t*, double*) { return false; });
        unit_->setMIDIOutputEventBlock([](int64_t, uint8_t, long, const uint8_t*) -> int32_t { return 0; });
        if (!unit_->allocateRenderResources(&error)) {
            *why = "the in-process unit cannot render";
            return;
        }
        render_ = unit_->internalRenderBlock();
        platform::MainQueue::shared().runUntilIdle();
        ok_ = true;
    }
    ~InProcessPath() {
        render_ = {};
        if (unit_) {
            unit_->setMIDIOutputEventBlock({});
            unit_->setTransportStateBlock({});
            unit_->setMusicalContextBlock({});
            unit_->deallocateRenderResources();
        }
        unit_.reset();
        if (host_) host_->close();
        host_.reset();
        platform::MainQueue::shared().runUntilIdle();
    }
    InProcessPath(const InProcessPath&) = delete;
    InProcessPath& operator=(const InProcessPath&) = delete;

    bool ok() const { return ok_; }

    void holdNotes() {
        events_.clear();
        for (uint8_t note : kNotes) events_.push_back(platform::AURenderEvent::midi(sampleTime_, 0x90, note, 100));
        for (size_t i = 0; i + 1 < events_.size(); ++i) events_[i].next = &events_[i + 1];
    }
    void block() {
        platform::AudioTimeStamp timestamp;
        timestamp.mSampleTime = static_cast<double>(sampleTime_);
        timestamp.mHostTime = platform::absoluteTime();
        platform::AudioBufferList output;
        output.mNumberBuffers = 2;
        float* channels[2] = {left.data(), right.data()};
        for (uint32_t c = 0; c < 2; ++c) {
            output.mBuffers[c].mNumberChannels = 1;
            output.mBuffers[c].mDataByteSize = kBlock * 4u;
            output.mBuffers[c].mData = channels[c];
        }
        platform::AudioUnitRenderActionFlags flags = 0;
        if (render_(&flags, &timestamp, kBlock, 0, &output, events_.empty() ? nullptr : events_.data(), nullptr) != 0) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
        }
        events_.clear();
        sampleTime_ += kBlock;
    }
    // What the engine queued for the main thread, run as a host's main thread would.
    void mainThreadWork() { platform::MainQueue::shared().runUntilIdle(); }

    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

private:
    bool ok_ = false;
    std::unique_ptr<platform::ExtensionHost> host_;
    std::shared_ptr<platform::AUAudioUnit> unit_;
    platform::AUInternalRenderBlock render_;
    std::vector<platform::AURenderEvent> events_;
    int64_t sampleTime_ = 0;
};

// ---- both, over one set of user folders ----

struct Paths {
    std::string dataDir;
    std::string why;
    std::unique_ptr<InProcessPath> inProcess;
    std::unique_ptr<Lv2Path> lv2;
    bool sameOutput = true;  // every block compared so far was the same on both paths
    bool ok() const { return why.empty(); }
    void compare() {
        sameOutput = sameOutput && inProcess->left == lv2->left && inProcess->right == lv2->right;
    }
};

Paths* gPaths = nullptr;

// The user folders as after the desktop program's first run (corvan-render sets them up), seen
// by both engines through the environment; then the two instruments, warmed up alike.
Paths& paths() {
    if (gPaths) return *gPaths;
    gPaths = new Paths();
    Paths& p = *gPaths;
    char pattern[] = "/tmp/corvan-bench-lv2-XXXXXX";
    if (!::mkdtemp(pattern)) {
        p.why = "no temporary folder";
        return p;
    }
    p.dataDir = pattern;
    const std::string command =
        std::string(CORVAN_RENDER) + " --data-dir " + p.dataDir + " --seconds 0.01 -o /dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        p.why = "the user-folder set-up by corvan-render failed";
        return p;
    }
    ::setenv("CORVAN_DATA_DIR", (p.dataDir + "/app").c_str(), 1);
    ::setenv("CORVAN_SHARED_DIR", (p.dataDir + "/shared").c_str(), 1);
    ::setenv("CORVAN_CACHE_DIR", (p.dataDir + "/caches").c_str(), 1);
    ::setenv("CORVAN_SEED", std::to_string(kSeed).c_str(), 1);
    ::setenv("LV2_PATH", CORVAN_LV2_DIR, 1);

    p.inProcess = std::make_unique<InProcessPath>(&p.why);
    if (!p.ok()) return p;
    p.lv2 = std::make_unique<Lv2Path>(&p.why);
    if (!p.ok()) return p;
    p.inProcess->holdNotes();
    p.lv2->holdNotes();
    for (int i = 0; i < kWarmUpBlocks; ++i) {
        p.inProcess->block();
        p.lv2->block();
        p.compare();
        if (i % kChunkBlocks == 0) p.inProcess->mainThreadWork();
    }
    return p;
}

void tearDown() {
    if (!gPaths) return;
    gPaths->lv2.reset();
    gPaths->inProcess.reset();
    std::error_code ignored;
    if (!gPaths->dataDir.empty()) std::filesystem::remove_all(gPaths->dataDir, ignored);
    delete gPaths;
    gPaths = nullptr;
}

void BM_Lv2AdapterOverhead(benchmark::State& state) {
    Paths& p = paths();
    if (!p.ok()) {
        state.SkipWithError(p.why.c_str());
        return;
    }
    double cpuInProcess = 0.0, cpuLv2 = 0.0;
    double energyInProcess = 0.0, energyLv2 = 0.0;
    int64_t chunks = 0;
    auto renderInProcess = [&] {
        const double t0 = threadSeconds();
        for (int i = 0; i < kChunkBlocks; ++i) {
            p.inProcess->block();
            benchmark::DoNotOptimize(p.inProcess->left.data());
        }
        cpuInProcess += threadSeconds() - t0;
        energyInProcess += energyOf(p.inProcess->left);
        p.inProcess->mainThreadWork();
    };
    auto renderLv2 = [&] {
        const double t0 = threadSeconds();
        for (int i = 0; i < kChunkBlocks; ++i) {
            p.lv2->block();
            benchmark::DoNotOptimize(p.lv2->left.data());
        }
        cpuLv2 += threadSeconds() - t0;
        energyLv2 += energyOf(p.lv2->left);
    };
    for (auto _ : state) {
        if (chunks++ % 2 == 0) {
            renderInProcess();
            renderLv2();
        } else {
            renderLv2();
            renderInProcess();
        }
        p.compare();  // the chunks' last blocks: the same block of the song on both paths
    }
    const double audioSeconds = static_cast<double>(chunks) * kChunkBlocks * kBlock / kRate;
    state.counters["rt_in_process"] = cpuInProcess > 0.0 ? audioSeconds / cpuInProcess : 0.0;
    state.counters["rt_lv2"] = cpuLv2 > 0.0 ? audioSeconds / cpuLv2 : 0.0;
    state.counters["overhead_%"] = cpuInProcess > 0.0 ? 100.0 * (cpuLv2 / cpuInProcess - 1.0) : 0.0;
    // The level of the last block of each chunk: both paths kept playing, alike.
    const double sampled = static_cast<double>(chunks) * kBlock;
    state.counters["rms_in_process"] = sampled > 0.0 ? std::sqrt(energyInProcess / sampled) : 0.0;
    state.counters["rms_lv2"] = sampled > 0.0 ? std::sqrt(energyLv2 / sampled) : 0.0;
    state.counters["same_output"] = p.sameOutput ? 1.0 : 0.0;
}
// Two seconds a run, some 350 pairs of chunks: on a busy machine a run's overhead still wanders by
// about a percent, so take the median of --benchmark_repetitions.
BENCHMARK(BM_Lv2AdapterOverhead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// A main of its own: the plug-in instance and the in-process engine go before the process ends,
// in that order, and the user folders with them.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
