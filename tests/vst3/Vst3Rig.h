// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small VST3 host for the plug-in's tests: it opens the build bundle's Corvan.so with dlopen,
// calls its module entry and factory, and runs instances with note events, parameter points and a
// process context, as a host does, through host objects of its own (event list, parameter queues,
// streams, component handler). The user folders and seed are the LV2 rig's, so the LV2, CLAP and
// VST3 plug-ins play in one process from the same folders and hand each other their states.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ClapRig.h"
#include "UncountedUnknown.h"
#include "Vst3Abi.h"
#include "Vst3Ids.h"
#include "Vst3Text.h"

namespace rig {

using namespace vst3abi;

// Bytes read and written a few at a time, as some hosts' streams do.
class MemoryStream final : public IBStream {
public:
    // Holds the bytes and one cursor shared by reads, writes and seeks. The cursor never passes
    // the end, which keeps the remaining-bytes subtraction in read from wrapping.
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    CORVAN_UNCOUNTED_UNKNOWN(IBStream, kIBStreamIid)
    tresult read(void* buffer, int32_t n, int32_t* got) override {
        // A negative request counts as zero, and no call returns more than 777 bytes, so a reader
        // has to loop. A 2000-byte state arrives as 777, 777 and 446 bytes; the next read still
        // returns kResultOk and shows the end by a count of 0.
        const size_t take = std::min<size_t>({size_t(std::max(n, 0)), bytes_.size() - at_, 777});
        if (take) std::memcpy(buffer, bytes_.data() + at_, take);
        at_ += take;
        if (got) *got = int32_t(take);
        return kResultOk;
    }
    tresult write(void* buffer, int32_t n, int32_t* wrote) override {
        // A call takes at most 1000 bytes, so the writer must go by the reported count: 2500 bytes
        // need three calls taking 1000, 1000 and 500.
        const size_t take = std::min<size_t>(size_t(std::max(n, 0)), 1000);
        bytes_.insert(bytes_.begin() + long(at_), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + take);
        at_ += take;
        if (wrote) *wrote = int32_t(take);
        return kResultOk;
    }
    tresult seek(int64_t pos, int32_t mode, int64_t* result) override {
        // A mode other than set or current counts from the end.
        const int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64_t(at_) : int64_t(bytes_.size());
        // Clamping keeps the cursor within the data: with 100 bytes, seeking to -120 from the end
        // lands on 0, not on a huge unsigned position.
        at_ = size_t(std::clamp<int64_t>(base + pos, 0, int64_t(bytes_.size())));
        if (result) *result = int64_t(at_);
        return kResultOk;
    }
    tresult tell(int64_t* pos) override {
        if (pos) *pos = int64_t(at_);
        return kResultOk;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

class EventList final : public IEventList {
public:
    CORVAN_UNCOUNTED_UNKNOWN(IEventList, kIEventListIid)
    int32_t getEventCount() override { return int32_t(events.size()); }
    tresult getEvent(int32_t i, Event& e) override {
        // The sign is tested before the cast, since a negative index turned into size_t would
        // become a very large one.
        if (i < 0 || size_t(i) >= events.size()) return kInvalidArgument;
        e = events[size_t(i)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override {
        events.push_back(e);
        return kResultOk;
    }
    std::vector<Event> events;
};

// The points of one parameter within one block. They stay in the order they were added and are not
// sorted by offset, so whoever fills the queue decides that order.
class ParamQueue final : public IParamValueQueue {
public:
    explicit ParamQueue(ParamID id) : id_(id) {}
    CORVAN_UNCOUNTED_UNKNOWN(IParamValueQueue, kIParamValueQueueIid)
    ParamID getParameterId() override { return id_; }
    int32_t getPointCount() override { return int32_t(points.size()); }
    tresult getPoint(int32_t i, int32_t& offset, ParamValue& value) override {
        if (i < 0 || size_t(i) >= points.size()) return kInvalidArgument;
        offset = points[size_t(i)].first;
        value = points[size_t(i)].second;
        return kResultOk;
    }
    tresult addPoint(int32_t offset, ParamValue value, int32_t& index) override {
        index = int32_t(points.size());
        points.emplace_back(offset, value);
        return kResultOk;
    }
    std::vector<std::pair<int32_t, double>> points;

private:
    ParamID id_;
};

class ParamChanges final : public IParameterChanges {
public:
    CORVAN_UNCOUNTED_UNKNOWN(IParameterChanges, kIParameterChangesIid)
    int32_t getParameterCount() override { return int32_t(queues.size()); }
    // The pointer leads into the vector and holds only until addParameterData adds a queue for a
    // new id.
    IParamValueQueue* getParameterData(int32_t i) override {
        return i >= 0 && size_t(i) < queues.size() ? &queues[size_t(i)] : nullptr;
    }
    // Keeps one queue per parameter id: a second request for an id gets the existing queue, so its
    // points in a block gather there.
    IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) override {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].getParameterId() == id) {
                index = int32_t(i);
                return &queues[i];
            }
        index = int32_t(queues.size());
        // Growing the vector may move the queues, so earlier pointers must not be used after this.
        // Timeline::fill is unaffected because it uses each pointer at once.
        queues.emplace_back(id);
        return &queues.back();
    }
    std::vector<ParamQueue> queues;
};

// Accepts and drops parameter edits, but records the flags of each restart request so that a test
// can look at them afterwards.
class ComponentHandler final : public IComponentHandler {
public:
    CORVAN_UNCOUNTED_UNKNOWN(IComponentHandler, kIComponentHandlerIid)
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32_t flags) override {
        restarts.push_back(flags);
        return kResultOk;
    }
    std::vector<int32_t> restarts;
};

// What a host plays over a span of frames: notes and parameter points at absolute frames, each
// block given its share.
struct Timeline {
    struct Note {
        uint32_t frame;
        bool on;
        int16_t key;
        float velocity;
    };
    struct Point {
        uint32_t frame;
        ParamID id;
        double value;
    };
    std::vector<Note> notes;
    std::vector<Point> points;
    // The builder calls return the timeline itself so they can be chained. Entries are kept in
    // call order, and fill does not sort them.
    Timeline& on(uint32_t frame, int16_t key, float velocity = 0.8f) {
        notes.push_back({frame, true, key, velocity});
        return *this;
    }
    Timeline& off(uint32_t frame, int16_t key) {
        notes.push_back({frame, false, key, 0.0f});
        return *this;
    }
    Timeline& point(uint32_t frame, ParamID id, double value) {
        points.push_back({frame, id, value});
        return *this;
    }
    // Hands over what falls in the half-open span from `from` up to but not including `end`, so an
    // event on a block boundary lands in the later block only. With blocks of 64, a note at frame
    // 100 belongs to the block 64 to 128 and gets offset 36.
    void fill(uint32_t from, uint32_t end, EventList& events, ParamChanges& changes) const {
        for (const Note& n : notes) {
            if (n.frame < from || n.frame >= end) continue;
            Event e{};
            e.sampleOffset = int32_t(n.frame - from);
            if (n.on) {
                e.type = Event::kNoteOnEvent;
                // The -1 is the note id, meaning none is given. It comes last here but fourth in
                // the note-off below, because the two structures order their fields differently.
                e.noteOn = {0, n.key, 0.0f, n.velocity, 0, -1};
            } else {
                e.type = Event::kNoteOffEvent;
                e.noteOff = {0, n.key, 0.0f, -1, 0.0f};
            }
            events.addEvent(e);
        }
        for (const Point& p : points) {
            if (p.frame < from || p.frame >= end) continue;
            int32_t index = 0;
            // `index` first receives the queue's position and then the point's; neither is needed
            // here.
            changes.addParameterData(p.id, index)->addPoint(int32_t(p.frame - from), p.value, index);
        }
    }
};

}  // namespace rig

// The loaded module and its factory, shared by every instance in the process. If loading fails at
// some step, `factory` stays null and each Vst3Instance then reports not ok.
struct Vst3World {
    void* handle = nullptr;
    vst3abi::IPluginFactory* factory = nullptr;
    vst3abi::IPluginFactory2* factory2 = nullptr;
    vst3abi::IPluginFactory3* factory3 = nullptr;

    static Vst3World& get() {
        // Created on first use and deliberately not deleted, so the module and factory outlast
        // other static objects at exit.
        static Vst3World* w = new Vst3World();
        return *w;
    }

private:
    Vst3World() {
        ClapWorld::get();  // the user folders, the seed, and the CLAP plug-in beside this one
        // RTLD_NOW resolves the functions at load, so a missing symbol shows up as a null handle
        // here and not in the middle of a test. RTLD_LOCAL keeps the module's symbols from serving
        // libraries loaded later.
        handle = ::dlopen(CORVAN_VST3, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        using Entry = bool (*)(void*);
        using GetFactory = vst3abi::IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "ModuleEntry"));
        auto get = reinterpret_cast<GetFactory>(::dlsym(handle, "GetPluginFactory"));
        // The module entry must succeed before the factory is asked for; the short-circuit order
        // also keeps a missing entry from being called.
        if (!entry || !get || !entry(handle)) return;
        factory = get();
        if (!factory) return;
        factory->queryInterface(vst3abi::kIPluginFactory2Iid.bytes, reinterpret_cast<void**>(&factory2));
        factory->queryInterface(vst3abi::kIPluginFactory3Iid.bytes, reinterpret_cast<void**>(&factory3));
    }
};

// One instance as a host holds it: component, processor and controller, set up for stereo
// processing at `rate`, with its buffers.
class Vst3Instance {
public:
    // Any early return leaves the instance not ok, so tests check ok() before using it. The unit
    // and MIDI mapping interfaces are not required for success, unlike the processor and
    // controller.
    explicit Vst3Instance(const vst3abi::Uid& cid, double rate = 48000.0, int32_t maxFrames = 8192) {
        using namespace vst3abi;
        Vst3World& w = Vst3World::get();
        if (!w.factory ||
            w.factory->createInstance(cid.bytes, kIComponentIid.bytes, reinterpret_cast<void**>(&component)) !=
                kResultOk ||
            !component)
            return;
        if (component->initialize(nullptr) != kResultOk) return;
        component->queryInterface(kIAudioProcessorIid.bytes, reinterpret_cast<void**>(&processor));
        component->queryInterface(kIEditControllerIid.bytes, reinterpret_cast<void**>(&controller));
        component->queryInterface(kIUnitInfoIid.bytes, reinterpret_cast<void**>(&units));
        component->queryInterface(kIMidiMappingIid.bytes, reinterpret_cast<void**>(&midiMapping));
        if (!processor || !controller) return;
        controller->setComponentHandler(&handler);
        // An audio input bus is what tells the effect from the instrument. This must be known
        // before activate, which chooses the bus arrangements by it.
        effect = component->getBusCount(kAudio, kInput) > 0;
        // Set before activating, so the destructor still terminates the component when activation
        // fails.
        inited_ = true;
        activate(rate, maxFrames);
    }
    // Undoes the constructor in reverse: stop processing, detach the handler, which is a member of
    // this object and about to die, terminate, and only then drop the references.
    ~Vst3Instance() {
        if (inited_) {
            deactivate();
            controller->setComponentHandler(nullptr);
            component->terminate();
        }
        // Each interface pointer obtained holds its own reference, so each is released once, the
        // component last.
        for (vst3abi::FUnknown* f :
             {static_cast<vst3abi::FUnknown*>(processor), static_cast<vst3abi::FUnknown*>(controller),
              static_cast<vst3abi::FUnknown*>(units), static_cast<vst3abi::FUnknown*>(midiMapping),
              static_cast<vst3abi::FUnknown*>(component)})
            if (f) f->release();
    }
    // A copy would release the same interface pointers a second time.
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool ok() const { return inited_ && active_; }

    // Can be called again to change the rate or block size; it deactivates first, because VST3
    // setup is done while the component is inactive. The song position restarts at 0.
    bool activate(double rate, int32_t maxFrames) {
        using namespace vst3abi;
        if (active_) deactivate();
        rate_ = rate;
        samples_ = 0;
        // Buffers 0 and 1 are the outputs, 2 and 3 the inputs. Their size limits process(), which
        // must not be given more than maxFrames frames.
        for (auto& b : audio_) b.assign(size_t(maxFrames), 0.0f);
        SpeakerArrangement stereo = kStereo;
        processor->setBusArrangements(effect ? &stereo : nullptr, effect ? 1 : 0, &stereo, 1);
        ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
        if (processor->setupProcessing(setup) != kResultOk) return false;
        active_ = component->setActive(true) == kResultOk;
        if (active_) processor->setProcessing(true);
        return active_;
    }
    // Reverses activate: processing stops before the component goes inactive. It does nothing when
    // already inactive, so callers need not check.
    void deactivate() {
        if (!active_) return;
        processor->setProcessing(false);
        component->setActive(false);
        active_ = false;
    }

    // The id of the parameter titled `title`; kNoParamId when none.
    vst3abi::ParamID paramId(const std::string& title) const {
        vst3abi::ParameterInfo info;
        for (int32_t i = 0; i < controller->getParameterCount(); ++i)
            if (controller->getParameterInfo(i, info) == vst3abi::kResultOk &&
                corvan::vst3::utf8Of(info.title, 128) == title)
                return info.id;
        return 0xFFFFFFFFu;
    }

    // One block; `context` sends a playing transport at `tempo` when tempo > 0.
    std::vector<float> process(uint32_t frames, rig::EventList& events, rig::ParamChanges& changes,
                               const float* input = nullptr) {
        using namespace vst3abi;
        float* outs[2] = {audio_[0].data(), audio_[1].data()};
        float* ins[2] = {audio_[2].data(), audio_[3].data()};
        // Refilled for each block, with silence when no input is given, so nothing from the
        // previous block remains.
        for (float* in : ins) {
            if (input)
                std::copy(input, input + frames, in);
            else
                std::fill(in, in + frames, 0.0f);
        }
        AudioBusBuffers inBus{};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        AudioBusBuffers outBus{};
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outs;
        ProcessContext context{};
        context.sampleRate = rate_;
        context.projectTimeSamples = samples_;
        // Without a tempo the state flags stay zero, so no transport field is marked valid.
        if (tempo > 0.0) {
            context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                            ProcessContext::kProjectTimeMusicValid | ProcessContext::kTimeSigValid;
            context.tempo = tempo;
            // Position in quarter notes: 24000 samples at 48000 Hz and 120 BPM are 0.5 s, which
            // gives 1.0.
            context.projectTimeMusic = double(samples_) / rate_ * tempo / 60.0;
            context.timeSigNumerator = 4;
            context.timeSigDenominator = 4;
        }
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = int32_t(frames);
        data.numInputs = effect ? 1 : 0;
        data.numOutputs = 1;
        data.inputs = effect ? &inBus : nullptr;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        data.processContext = &context;
        // The hook encloses the plug-in's call alone, so the rig's own allocations, such as the
        // result vector below, are not counted.
        if (aroundProcess) aroundProcess(true);
        status = processor->process(data);
        if (aroundProcess) aroundProcess(false);
        silenceFlags = outBus.silenceFlags;
        // The position advances whatever status the plug-in returned.
        samples_ += frames;
        std::vector<float> stereo(2 * size_t(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            stereo[2 * i] = outs[0][i];
            stereo[2 * i + 1] = outs[1][i];
        }
        return stereo;
    }

    // `total` frames in blocks of `block`; `input` is the effect's mono input (both channels).
    std::vector<float> play(uint32_t total, uint32_t block, const rig::Timeline& timeline = {},
                            const std::vector<float>* input = nullptr) {
        std::vector<float> all;
        all.reserve(2 * size_t(total));
        for (uint32_t done = 0; done < total;) {
            // The last block takes what is left: 48000 frames in blocks of 8192 are five full
            // blocks and one of 7040.
            const uint32_t n = std::min(block, total - done);
            rig::EventList events;
            rig::ParamChanges changes;
            timeline.fill(done, done + n, events, changes);
            // `input` must hold at least `total` samples. A failing status does not stop the loop,
            // and `status` keeps only the last block's result.
            const std::vector<float> out = process(n, events, changes, input ? input->data() + done : nullptr);
            all.insert(all.end(), out.begin(), out.end());
            done += n;
        }
        return all;
    }

    // Returns an empty vector when the component refuses to give its state.
    std::vector<uint8_t> save() {
        rig::MemoryStream stream;
        return component->getState(&stream) == vst3abi::kResultOk ? stream.bytes() : std::vector<uint8_t>{};
    }
    // As a host restores a project: the component's state, then the controller's.
    bool load(const std::vector<uint8_t>& bytes) {
        rig::MemoryStream stream(bytes);
        if (component->setState(&stream) != vst3abi::kResultOk) return false;
        // A second stream is needed because the component has already moved the first one's
        // cursor.
        rig::MemoryStream again(bytes);
        return controller->setComponentState(&again) == vst3abi::kResultOk;
    }

    vst3abi::IComponent* component = nullptr;
    vst3abi::IAudioProcessor* processor = nullptr;
    vst3abi::IEditController* controller = nullptr;
    vst3abi::IUnitInfo* units = nullptr;
    vst3abi::IMidiMapping* midiMapping = nullptr;
    rig::ComponentHandler handler;
    bool effect = false;
    double tempo = 0.0;
    vst3abi::tresult status = vst3abi::kResultOk;
    // The output's silence flags the last block reported.
    uint64_t silenceFlags = 0;
    // Called with true just before and false just after the plug-in's process call; null means no
    // hook. As a plain function pointer it cannot hold a capturing lambda.
    void (*aroundProcess)(bool entering) = nullptr;

private:
    bool inited_ = false, active_ = false;
    std::vector<float> audio_[4];
    // Frames processed since the last activate, from which the transport position is derived.
    int64_t samples_ = 0;
    double rate_ = 48000.0;
};
