// SPDX-License-Identifier: GPL-3.0-or-later
// A VST3 host for the real-time check: it plays Corvan.vst3's instrument or effect on an audio
// thread of its own, as a host's engine does, and calls corvan_rt_enter()/corvan_rt_leave() around
// every process() so that the preloaded shim (RealTimeShim.c) counts what the plug-in does there.
//
// For every state file given (the factory presets, as corvan-render saves them; none: the
// plug-in's initial state): the state loaded (component, then controller) on the main thread while
// the audio thread plays, then blocks with notes, pitch bend, the mod wheel and sustain through
// the controllers' mapped parameters, parameter points inside the blocks (automation) and the
// host's process context; midway the state saved and loaded again, and a factory program chosen
// through the program list's parameter, while it plays; every fifth state a setProcessing and
// setActive cycle between blocks. Exits 0 when the shim saw no forbidden call, 1 when it did, 2
// when it could not run.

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

#include "../../CorvanExtension/vst3/Vst3Abi.h"
#include "../../CorvanExtension/vst3/Vst3Ids.h"

namespace {

using namespace vst3abi;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int32_t kMaxEvents = 16;
constexpr int32_t kMaxQueues = 8;
constexpr int32_t kMaxPoints = 4;

struct Shim {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
    long (*count)() = nullptr;
    bool present() const { return enter && leave && count; }
} gShim;

// The host's objects hold fixed room: reading them on the audio thread calls nothing the shim
// counts.
#define RT_UNKNOWN(Interface, iidConstant)                        \
    tresult queryInterface(const TUID iid, void** obj) override { \
        if (kFUnknownIid == iid || iidConstant == iid) {          \
            *obj = static_cast<Interface*>(this);                 \
            return kResultOk;                                     \
        }                                                         \
        *obj = nullptr;                                           \
        return kNoInterface;                                      \
    }                                                             \
    uint32_t addRef() override { return 1; }                      \
    uint32_t release() override { return 1; }

class Events final : public IEventList {
public:
    RT_UNKNOWN(IEventList, kIEventListIid)
    int32_t getEventCount() override { return count; }
    tresult getEvent(int32_t i, Event& e) override {
        if (i < 0 || i >= count) return kInvalidArgument;
        e = events[i];
        return kResultOk;
    }
    tresult addEvent(Event& e) override {
        if (count >= kMaxEvents) return kResultFalse;
        events[count++] = e;
        return kResultOk;
    }
    Event events[kMaxEvents];
    int32_t count = 0;
};

class Queue final : public IParamValueQueue {
public:
    RT_UNKNOWN(IParamValueQueue, kIParamValueQueueIid)
    ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return count; }
    tresult getPoint(int32_t i, int32_t& offset, ParamValue& value) override {
        if (i < 0 || i >= count) return kInvalidArgument;
        offset = offsets[i];
        value = values[i];
        return kResultOk;
    }
    tresult addPoint(int32_t offset, ParamValue value, int32_t& index) override {
        if (count >= kMaxPoints) return kResultFalse;
        index = count;
        offsets[count] = offset;
        values[count++] = value;
        return kResultOk;
    }
    ParamID id = 0;
    int32_t offsets[kMaxPoints] = {};
    double values[kMaxPoints] = {};
    int32_t count = 0;
};

class Changes final : public IParameterChanges {
public:
    RT_UNKNOWN(IParameterChanges, kIParameterChangesIid)
    int32_t getParameterCount() override { return count; }
    IParamValueQueue* getParameterData(int32_t i) override { return i >= 0 && i < count ? &queues[i] : nullptr; }
    IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) override {
        for (int32_t i = 0; i < count; ++i)
            if (queues[i].id == id) {
                index = i;
                return &queues[i];
            }
        if (count >= kMaxQueues) return nullptr;
        index = count;
        queues[count].id = id;
        queues[count].count = 0;
        return &queues[count++];
    }
    void point(ParamID id, int32_t offset, double value) {
        int32_t index = 0;
        if (IParamValueQueue* q = addParameterData(id, index)) q->addPoint(offset, value, index);
    }
    Queue queues[kMaxQueues];
    int32_t count = 0;
};

class Stream final : public IBStream {
public:
    RT_UNKNOWN(IBStream, kIBStreamIid)
    tresult read(void* buffer, int32_t n, int32_t* got) override {
        const size_t take = std::min<size_t>(size_t(std::max(n, 0)), bytes.size() - at);
        if (take) std::memcpy(buffer, bytes.data() + at, take);
        at += take;
        if (got) *got = int32_t(take);
        return kResultOk;
    }
    tresult write(void* buffer, int32_t n, int32_t* wrote) override {
        bytes.insert(bytes.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + std::max(n, 0));
        if (wrote) *wrote = n;
        return kResultOk;
    }
    tresult seek(int64_t pos, int32_t, int64_t* result) override {
        at = size_t(std::clamp<int64_t>(pos, 0, int64_t(bytes.size())));
        if (result) *result = int64_t(at);
        return kResultOk;
    }
    tresult tell(int64_t* pos) override {
        if (pos) *pos = int64_t(at);
        return kResultOk;
    }
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

struct Host {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    bool effect = false;
    std::vector<ParamID> params;  // a few to automate
    Events events;
    Changes changes;
    float left[kBlock], right[kBlock], inLeft[kBlock], inRight[kBlock];
    std::atomic<bool> stop{false}, pauseRequested{false}, paused{false}, nonFinite{false};
    std::atomic<long> blocks{0};
    std::atomic<double> peak{0.0};
};

void note(Host& h, bool on, int32_t offset, int16_t key) {
    Event e{};
    e.sampleOffset = offset;
    if (on) {
        e.type = Event::kNoteOnEvent;
        e.noteOn = {0, key, 0.0f, 0.8f, 0, -1};
    } else {
        e.type = Event::kNoteOffEvent;
        e.noteOff = {0, key, 0.0f, -1, 0.0f};
    }
    h.events.addEvent(e);
}

// What a player and a host's automation send, varied from block to block; the controllers through
// the parameters the instrument maps them to.
void traffic(Host& h, long n) {
    using corvan::vst3::kMidiParamBase;
    h.events.count = 0;
    h.changes.count = 0;
    const int16_t key = static_cast<int16_t>(48 + (n / 8) % 24);
    if (!h.effect) {
        if (n % 8 == 0) note(h, true, 10, key);
        if (n % 8 == 6) note(h, false, 200, key);
        if (n % 5 == 1) h.changes.point(kMidiParamBase + kPitchBend, 30, 0.5 + double(n % 40 - 20) / 128.0);
        if (n % 7 == 2) h.changes.point(kMidiParamBase + 1, 60, double((n * 5) % 128) / 127.0);
        if (n % 32 == 3) h.changes.point(kMidiParamBase + 64, 90, n % 64 < 32 ? 1.0 : 0.0);
        if (n % 11 == 4) {
            Event e{};
            e.sampleOffset = 100;
            e.type = Event::kPolyPressureEvent;
            e.polyPressure = {0, key, 0.5f, -1};
            h.events.addEvent(e);
        }
    }
    if (n % 3 == 0 && !h.params.empty()) {
        const ParamID id = h.params[size_t(n / 3) % h.params.size()];
        h.changes.point(id, 128, 0.3 + 0.4 * double(n % 5) / 4.0);
        h.changes.point(id, 200, 0.35 + 0.4 * double(n % 5) / 4.0);
    }
}

void runBlock(Host& h, long n) {
    traffic(h, n);
    if (h.effect)
        for (int32_t i = 0; i < kBlock; ++i)
            h.inLeft[i] = h.inRight[i] =
                0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(n * kBlock + i) / kRate));
    float* outs[2] = {h.left, h.right};
    float* ins[2] = {h.inLeft, h.inRight};
    AudioBusBuffers input{};
    input.numChannels = 2;
    input.channelBuffers32 = ins;
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = outs;
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                    ProcessContext::kTimeSigValid;
    context.sampleRate = kRate;
    context.projectTimeSamples = n * kBlock;
    context.tempo = n % 400 < 200 ? 120.0 : 96.0;
    context.projectTimeMusic = double(n * kBlock) / kRate * 2.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = h.effect ? 1 : 0;
    data.numOutputs = 1;
    data.inputs = h.effect ? &input : nullptr;
    data.outputs = &output;
    data.inputParameterChanges = &h.changes;
    data.inputEvents = h.effect ? nullptr : &h.events;
    data.processContext = &context;

    gShim.enter();
    h.processor->process(data);
    gShim.leave();

    double peak = h.peak.load(std::memory_order_relaxed);
    for (const float* channel : {h.left, h.right})
        for (int32_t i = 0; i < kBlock; ++i) {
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

bool loadState(Host& h, const std::vector<uint8_t>& bytes) {
    Stream component, controller;
    component.bytes = controller.bytes = bytes;
    return h.component->setState(&component) == kResultOk && h.controller->setComponentState(&controller) == kResultOk;
}

std::vector<uint8_t> saveState(Host& h) {
    Stream stream;
    return h.component->getState(&stream) == kResultOk ? stream.bytes : std::vector<uint8_t>{};
}

void pauseAudio(Host& h) {
    h.pauseRequested.store(true, std::memory_order_release);
    while (!h.paused.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void resumeAudio(Host& h) { h.pauseRequested.store(false, std::memory_order_release); }

bool start(Host& h) {
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    return h.processor->setupProcessing(setup) == kResultOk && h.component->setActive(true) == kResultOk &&
           h.processor->setProcessing(true) == kResultOk;
}

int usage() {
    std::fprintf(stderr, "usage: corvan_rt_vst3_host --vst3 SO --plugin instrument|effect [--blocks N] [STATE...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string which, path;
    long blocksPerState = 160;
    std::vector<std::string> statePaths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plugin" && i + 1 < argc)
            which = argv[++i];
        else if (a == "--vst3" && i + 1 < argc)
            path = argv[++i];
        else if (a == "--blocks" && i + 1 < argc)
            blocksPerState = std::atol(argv[++i]);
        else if (!a.empty() && a[0] != '-')
            statePaths.push_back(a);
        else
            return usage();
    }
    if ((which != "instrument" && which != "effect") || path.empty()) return usage();
    gShim.enter = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_enter"));
    gShim.leave = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_leave"));
    gShim.count = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_count"));
    if (!gShim.present()) {
        std::fprintf(stderr, "rt-vst3-host: the shim is not preloaded (LD_PRELOAD=.../libcorvan_rt_shim.so)\n");
        return 2;
    }

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry")) : nullptr;
    auto getFactory = library ? reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory")) : nullptr;
    auto exitModule = library ? reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit")) : nullptr;
    IPluginFactory* factory = entry && getFactory && exitModule && entry(library) ? getFactory() : nullptr;
    if (!factory) {
        std::fprintf(stderr, "rt-vst3-host: %s has no module entry and factory (%s)\n", path.c_str(), dlerror());
        return 2;
    }
    Host h;
    h.effect = which == "effect";
    const Uid& cid = h.effect ? corvan::vst3::kEffectClassId : corvan::vst3::kInstrumentClassId;
    if (factory->createInstance(cid.bytes, kIComponentIid.bytes, reinterpret_cast<void**>(&h.component)) != kResultOk ||
        h.component->initialize(nullptr) != kResultOk ||
        h.component->queryInterface(kIAudioProcessorIid.bytes, reinterpret_cast<void**>(&h.processor)) != kResultOk ||
        h.component->queryInterface(kIEditControllerIid.bytes, reinterpret_cast<void**>(&h.controller)) != kResultOk) {
        std::fprintf(stderr, "rt-vst3-host: the %s could not be made\n", which.c_str());
        return 2;
    }
    // The first knobs (filter, oscillators): what automation moves.
    for (int32_t i = 0; i < h.controller->getParameterCount() && h.params.size() < 4; ++i) {
        ParameterInfo info;
        if (h.controller->getParameterInfo(i, info) != kResultOk || info.stepCount != 0 ||
            (info.flags & (ParameterInfo::kIsHidden | ParameterInfo::kIsBypass | ParameterInfo::kIsProgramChange)))
            continue;
        h.params.push_back(info.id);
    }
    std::vector<std::vector<uint8_t>> states;
    for (const std::string& file : statePaths) states.push_back(readFile(file));
    if (states.empty()) states.push_back(saveState(h));

    SpeakerArrangement stereo = kStereo;
    h.processor->setBusArrangements(h.effect ? &stereo : nullptr, h.effect ? 1 : 0, &stereo, 1);
    if (!start(h)) {
        std::fprintf(stderr, "rt-vst3-host: the %s did not activate\n", which.c_str());
        return 2;
    }
    std::thread audio(audioThread, &h);
    long refused = 0;
    const size_t rounds = std::max<size_t>(states.size(), 8);
    for (size_t i = 0; i < rounds; ++i) {
        // A state loaded while the audio thread plays, as a host's project or preset does.
        if (!loadState(h, states[i % states.size()])) ++refused;
        waitBlocks(h, blocksPerState / 2);
        if (i % 4 == 2) {
            const std::vector<uint8_t> saved = saveState(h);
            if (saved.empty() || !loadState(h, saved)) ++refused;
        }
        if (i % 4 == 1 && !h.effect) {
            // A program from the host's list, as its program menu chooses it.
            ParameterInfo program{};
            for (int32_t k = 0; k < h.controller->getParameterCount(); ++k)
                if (h.controller->getParameterInfo(k, program) == kResultOk &&
                    (program.flags & ParameterInfo::kIsProgramChange))
                    break;
            if (program.stepCount > 0 &&
                h.controller->setParamNormalized(
                    program.id, double(i % size_t(program.stepCount + 1)) / double(program.stepCount)) != kResultOk)
                ++refused;
        }
        waitBlocks(h, blocksPerState - blocksPerState / 2);
        if (i % 5 == 4) {
            pauseAudio(h);
            h.processor->setProcessing(false);
            h.component->setActive(false);
            start(h);
            resumeAudio(h);
        }
        std::fprintf(stderr, "rt-vst3-host: %s round %zu/%zu (state %zu of %zu): %ld forbidden call(s) so far\n",
                     which.c_str(), i + 1, rounds, i % states.size() + 1, states.size(), gShim.count());
    }
    h.stop.store(true);
    audio.join();
    h.processor->setProcessing(false);
    h.component->setActive(false);
    const long forbidden = gShim.count();
    h.controller->release();
    h.processor->release();
    h.component->terminate();
    h.component->release();
    exitModule();

    std::fprintf(stderr, "rt-vst3-host: %s, %ld blocks of %d frames, peak %.3f: %ld forbidden call(s) in process()\n",
                 which.c_str(), h.blocks.load(), kBlock, h.peak.load(), forbidden);
    if (refused) {
        std::fprintf(stderr, "rt-vst3-host: %ld state(s) or program(s) refused\n", refused);
        return 1;
    }
    if (h.nonFinite.load()) {
        std::fprintf(stderr, "rt-vst3-host: the output held a value that is not finite\n");
        return 1;
    }
    if (h.peak.load() <= 0.0) {
        std::fprintf(stderr, "rt-vst3-host: the plug-in made no sound\n");
        return 1;
    }
    return forbidden == 0 ? 0 : 1;
}
