// SPDX-License-Identifier: GPL-3.0-or-later
// A VST3 host for the real-time check: it plays Corvan.vst3's instrument or effect on an audio
// thread of its own, as a host's engine does, and calls corvan_rt_enter()/corvan_rt_leave() around
// every process() so that the preloaded shim (RealTimeShim.c) counts what the plug-in does there.
// The audio thread, the rounds and the verdict are RealTimePlayer's; this file is VST3's part.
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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../CorvanExtension/vst3/Vst3Abi.h"
#include "../../CorvanExtension/vst3/Vst3Ids.h"
#include "../vst3/UncountedUnknown.h"
#include "RealTimePlayer.h"

namespace {

using namespace vst3abi;
using rt::kRate;

constexpr int32_t kBlock = rt::kBlock;
constexpr int32_t kMaxEvents = 16;
constexpr int32_t kMaxQueues = 8;
constexpr int32_t kMaxPoints = 4;

class Events final : public IEventList {
public:
    CORVAN_UNCOUNTED_UNKNOWN(IEventList, kIEventListIid)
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
    CORVAN_UNCOUNTED_UNKNOWN(IParamValueQueue, kIParamValueQueueIid)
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
    CORVAN_UNCOUNTED_UNKNOWN(IParameterChanges, kIParameterChangesIid)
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
    CORVAN_UNCOUNTED_UNKNOWN(IBStream, kIBStreamIid)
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

class Vst3Played final : public rt::PlayedPlugin {
public:
    Vst3Played(bool (*exitModule)(), bool effect) : exitModule_(exitModule), effect_(effect) {}

    // The instance of the class with its processor and controller; false when it could not be made.
    bool make(IPluginFactory* factory) {
        const Uid& cid = effect_ ? corvan::vst3::kEffectClassId : corvan::vst3::kInstrumentClassId;
        return factory->createInstance(cid.bytes, kIComponentIid.bytes, reinterpret_cast<void**>(&component_)) ==
                   kResultOk &&
               component_->initialize(nullptr) == kResultOk &&
               component_->queryInterface(kIAudioProcessorIid.bytes, reinterpret_cast<void**>(&processor_)) ==
                   kResultOk &&
               component_->queryInterface(kIEditControllerIid.bytes, reinterpret_cast<void**>(&controller_)) ==
                   kResultOk;
    }

    // The first knobs (filter, oscillators): what automation moves.
    void chooseAutomated() {
        for (int32_t i = 0; i < controller_->getParameterCount() && automated_.size() < 4; ++i) {
            ParameterInfo info;
            if (controller_->getParameterInfo(i, info) != kResultOk || info.stepCount != 0 ||
                (info.flags & (ParameterInfo::kIsHidden | ParameterInfo::kIsBypass | ParameterInfo::kIsProgramChange)))
                continue;
            automated_.push_back(info.id);
        }
    }

    void arrangeBuses() {
        SpeakerArrangement stereo = kStereo;
        processor_->setBusArrangements(effect_ ? &stereo : nullptr, effect_ ? 1 : 0, &stereo, 1);
    }

    void prepare(long n, float** in, float** out) override {
        traffic(n);
        input_ = {};
        input_.numChannels = 2;
        input_.channelBuffers32 = in;
        output_ = {};
        output_.numChannels = 2;
        output_.channelBuffers32 = out;
        context_ = {};
        context_.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                         ProcessContext::kProjectTimeMusicValid | ProcessContext::kTimeSigValid;
        context_.sampleRate = kRate;
        context_.projectTimeSamples = n * kBlock;
        context_.tempo = n % 400 < 200 ? 120.0 : 96.0;
        context_.projectTimeMusic = double(n * kBlock) / kRate * 2.0;
        context_.timeSigNumerator = 4;
        context_.timeSigDenominator = 4;
        data_ = {};
        data_.processMode = kRealtime;
        data_.symbolicSampleSize = kSample32;
        data_.numSamples = kBlock;
        data_.numInputs = effect_ ? 1 : 0;
        data_.numOutputs = 1;
        data_.inputs = effect_ ? &input_ : nullptr;
        data_.outputs = &output_;
        data_.inputParameterChanges = &changes_;
        data_.inputEvents = effect_ ? nullptr : &events_;
        data_.processContext = &context_;
    }

    void process(long) override { processor_->process(data_); }

    bool start() override {
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        return processor_->setupProcessing(setup) == kResultOk && component_->setActive(true) == kResultOk &&
               processor_->setProcessing(true) == kResultOk;
    }

    void stop() override {
        processor_->setProcessing(false);
        component_->setActive(false);
    }

    // As a host's project or preset does: the component, then the controller.
    bool loadState(const std::vector<uint8_t>& bytes) override {
        Stream component, controller;
        component.bytes = controller.bytes = bytes;
        return component_->setState(&component) == kResultOk &&
               controller_->setComponentState(&controller) == kResultOk;
    }

    std::vector<uint8_t> saveState() override {
        Stream stream;
        return component_->getState(&stream) == kResultOk ? stream.bytes : std::vector<uint8_t>{};
    }

    // A program from the host's list, as its program menu chooses it.
    bool midway(size_t round) override {
        if (round % 4 != 1 || effect_) return true;
        ParameterInfo program{};
        for (int32_t k = 0; k < controller_->getParameterCount(); ++k)
            if (controller_->getParameterInfo(k, program) == kResultOk &&
                (program.flags & ParameterInfo::kIsProgramChange))
                break;
        return program.stepCount <= 0 ||
               controller_->setParamNormalized(
                   program.id, double(round % size_t(program.stepCount + 1)) / double(program.stepCount)) == kResultOk;
    }

    void close() override {
        controller_->release();
        processor_->release();
        component_->terminate();
        component_->release();
        exitModule_();
    }

    const char* refusable() const override { return "state(s) or program(s)"; }

private:
    void note(bool on, int32_t offset, int16_t key) {
        Event e{};
        e.sampleOffset = offset;
        if (on) {
            e.type = Event::kNoteOnEvent;
            e.noteOn = {0, key, 0.0f, 0.8f, 0, -1};
        } else {
            e.type = Event::kNoteOffEvent;
            e.noteOff = {0, key, 0.0f, -1, 0.0f};
        }
        events_.addEvent(e);
    }

    // What a player and a host's automation send, varied from block to block; the controllers
    // through the parameters the instrument maps them to.
    void traffic(long n) {
        using corvan::vst3::kMidiParamBase;
        events_.count = 0;
        changes_.count = 0;
        const int16_t key = static_cast<int16_t>(48 + (n / 8) % 24);
        if (!effect_) {
            if (n % 8 == 0) note(true, 10, key);
            if (n % 8 == 6) note(false, 200, key);
            if (n % 5 == 1) changes_.point(kMidiParamBase + kPitchBend, 30, 0.5 + double(n % 40 - 20) / 128.0);
            if (n % 7 == 2) changes_.point(kMidiParamBase + 1, 60, double((n * 5) % 128) / 127.0);
            if (n % 32 == 3) changes_.point(kMidiParamBase + 64, 90, n % 64 < 32 ? 1.0 : 0.0);
            if (n % 11 == 4) {
                Event e{};
                e.sampleOffset = 100;
                e.type = Event::kPolyPressureEvent;
                e.polyPressure = {0, key, 0.5f, -1};
                events_.addEvent(e);
            }
        }
        if (n % 3 == 0 && !automated_.empty()) {
            const ParamID id = automated_[size_t(n / 3) % automated_.size()];
            changes_.point(id, 128, 0.3 + 0.4 * double(n % 5) / 4.0);
            changes_.point(id, 200, 0.35 + 0.4 * double(n % 5) / 4.0);
        }
    }

    bool (*exitModule_)();
    const bool effect_;
    IComponent* component_ = nullptr;
    IAudioProcessor* processor_ = nullptr;
    IEditController* controller_ = nullptr;
    std::vector<ParamID> automated_;  // a few to automate

    // The audio thread's.
    Events events_;
    Changes changes_;
    AudioBusBuffers input_{}, output_{};
    ProcessContext context_{};
    ProcessData data_{};
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<rt::Options> options = rt::parseOptions(argc, argv, "vst3", "SO");
    if (!options) return 2;
    if (!rt::findShim(*options)) return 2;
    const char* path = options->path.c_str();

    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry")) : nullptr;
    auto getFactory = library ? reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory")) : nullptr;
    auto exitModule = library ? reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit")) : nullptr;
    IPluginFactory* factory = entry && getFactory && exitModule && entry(library) ? getFactory() : nullptr;
    if (!factory) {
        std::fprintf(stderr, "rt-vst3-host: %s has no module entry and factory (%s)\n", path,
                     rt::loaderError().c_str());
        return 2;
    }
    Vst3Played played(exitModule, options->effect());
    if (!played.make(factory)) {
        std::fprintf(stderr, "rt-vst3-host: the %s could not be made\n", options->which.c_str());
        return 2;
    }
    played.chooseAutomated();
    std::vector<std::vector<uint8_t>> states = rt::readStates(options->statePaths);
    if (states.empty()) states.push_back(played.saveState());
    played.arrangeBuses();
    return rt::play(played, *options, states);
}
