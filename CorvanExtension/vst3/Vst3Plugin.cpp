// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>

#include "BundleResources.h"
#include "Firewall.h"
#include "HostLog.h"
#include "ParameterMeaning.h"
#include "SampleRates.h"
#include "Vst3Text.h"
#include "ZVCorvanPluginAudioUnit.h"
#include "foundation/LogSink.h"

namespace corvan::vst3 {

using namespace ::vst3abi;

namespace {

// Written by setModulePath when the host fetches the factory, and read when the first plug-in is
// initialized.
std::string gModulePath;

using corvan::plugin::guarded;

// The resources of the bundle the object is in (…/Corvan.vst3/Contents/<arch>-linux/Corvan.so):
// its own Contents/Resources when it has one, else what the LV2 bundle would find in its place
// (the installed tree's share/corvan beside lib/vst3, then $XDG_DATA_DIRS). Empty: the instance
// looks beside the object itself (the build tree's Resources).
std::string vst3Resources() {
    namespace fs = std::filesystem;
    // With no path there is no bundle to derive, and the calls below would work on the current
    // directory.
    if (gModulePath.empty()) return {};
    std::error_code ec;
    // Resolves links first, so that an object reached through a link leads to the bundle it is
    // really in. The error code keeps a failed lookup from throwing.
    const fs::path object = fs::weakly_canonical(gModulePath, ec);
    // Three steps up: from Corvan.so to the <arch>-linux directory, to Contents, to Corvan.vst3.
    const fs::path bundle = object.parent_path().parent_path().parent_path();
    // Asks for the presets directory, not just Resources, so a Resources without presets does not
    // hide the installed ones.
    if (fs::is_directory(bundle / "Contents" / "Resources" / "presets", ec))
        return fs::canonical(bundle / "Contents" / "Resources", ec).string();
    return corvan::lv2::bundleResources(bundle.string(), nullptr, std::getenv("XDG_DATA_DIRS"));
}

// An empty string stands for no unit; both percent kinds share one symbol.
const char* unitSymbol(ParameterUnit unit) {
    switch (unit) {
        case ParameterUnit::hertz: return "Hz";
        case ParameterUnit::seconds: return "s";
        case ParameterUnit::decibels: return "dB";
        case ParameterUnit::semitones: return "st";
        case ParameterUnit::octaves: return "oct";
        case ParameterUnit::percent:
        case ParameterUnit::signedPercent: return "%";
        case ParameterUnit::none: break;
    }
    return "";
}

// The names VST3 hosts show for the mapped controllers.
std::string controllerName(int controller) {
    switch (controller) {
        case kPitchBend: return "Pitch Bend";
        case kAfterTouch: return "Channel Pressure";
        case 1: return "Mod Wheel";
        case 64: return "Sustain";
        default: return "MIDI CC " + std::to_string(controller);
    }
}

// Leaves out 120 to 127, which MIDI reserves for channel mode messages such as all notes off.
// buildParameters, kindOf and getMidiControllerAssignment all ask here, so the parameters listed
// and the ones answered for agree.
bool mappedController(int controller) {
    return (controller >= 0 && controller < 120) || controller == kAfterTouch || controller == kPitchBend;
}

// A stream's bytes, read to its end in chunks.
bool readAll(IBStream* stream, std::vector<uint8_t>& bytes, size_t limit) {
    if (!stream) return false;
    // A fixed buffer on the stack; only the bytes actually read are appended to the vector.
    uint8_t chunk[65536];
    for (;;) {
        int32_t got = 0;
        const tresult r = stream->read(chunk, static_cast<int32_t>(sizeof chunk), &got);
        // A failed read, or a count that cannot fit the chunk, makes the whole read fail; the
        // count is checked before it is used to copy.
        if (r != kResultOk || got < 0 || got > static_cast<int32_t>(sizeof chunk)) return r == kResultOk && got == 0;
        // A successful read of no bytes marks the end of the stream.
        if (got == 0) return true;
        // Checked before the insert, so the vector does not grow past the limit.
        if (bytes.size() + static_cast<size_t>(got) > limit) return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

}  // namespace

// Has to run before the first initialize: the path is handed on there once per process, and a
// later change would not reach the instances.
void setModulePath(const std::string& path) { gModulePath = path; }

// Puts each controller at rest, the pitch bend at its centre 0.5 and the others at 0. Value and
// last-sent value start equal, so a host that opens with resting values causes no MIDI.
Vst3Plugin::Vst3Plugin(Variant variant) : variant_(variant) {
    for (int c = 0; c < kControllers; ++c) {
        const double rest = c == kPitchBend ? 0.5 : 0.0;
        controllerValue_[c].store(rest, std::memory_order_relaxed);
        controllerSent_[c] = rest;
    }
}

Vst3Plugin::~Vst3Plugin() = default;

// ---- FUnknown ----

tresult Vst3Plugin::queryInterface(const TUID iid, void** obj) {
    // Each interface is a separate base at its own address in the object, so the cast must name
    // the base asked for. FUnknown is answered with the IComponent pointer each time, since hosts
    // may compare those pointers to tell whether two interfaces belong to one object. The effect
    // refuses IMidiMapping, having no controller parameters.
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (kFUnknownIid == iid || kIPluginBaseIid == iid || kIComponentIid == iid)
        *obj = static_cast<IComponent*>(this);
    else if (kIAudioProcessorIid == iid)
        *obj = static_cast<IAudioProcessor*>(this);
    else if (kIEditControllerIid == iid)
        *obj = static_cast<IEditController*>(this);
    else if (kIUnitInfoIid == iid)
        *obj = static_cast<IUnitInfo*>(this);
    else if (kIMidiMappingIid == iid && variant_ == Variant::Instrument)
        *obj = static_cast<IMidiMapping*>(this);
    else if (kIProcessContextRequirementsIid == iid)
        *obj = static_cast<IProcessContextRequirements*>(this);
    if (!*obj) return kNoInterface;
    // The pointer handed out carries its own reference, which the caller must release.
    addRef();
    return kResultOk;
}

// Relaxed order is enough: whoever adds a reference already holds one, so the object cannot go
// away meanwhile.
uint32_t Vst3Plugin::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Vst3Plugin::release() {
    // acq_rel makes what other threads wrote before their own release visible to the thread that
    // deletes. The count is kept in a local because the object may be gone by the return.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- IPluginBase ----

tresult Vst3Plugin::initialize(FUnknown*) {
    // Runs under guarded, so an exception, a failed allocation for instance, becomes
    // kInternalError.
    return guarded(kInternalError, [&]() -> tresult {
        // A host that treats the component and the controller as two objects initializes this one twice.
        if (initialized_) return kResultOk;
        // The path and the resources root are shared by all instances in the process, so one call
        // sets them. Should the lookup throw, the flag stays unset and the next initialize tries
        // again.
        static std::once_flag found;
        std::call_once(found, [] {
            corvan::clap::ClapInstance::setPluginPath(gModulePath.c_str());
            corvan::clap::ClapInstance::setResourcesRoot(vst3Resources());
        });
        corvan::plugin::readPluginVerbosity();
        instance_ = std::make_unique<corvan::clap::ClapInstance>(variant_, nullptr);
        // Edits reach the host through the component handler on the main thread, not the block's
        // output.
        instance_->setReportsOnMainThread();
        // On failure the instance is dropped again, so the methods that test instance_ go on
        // answering as before initialize and the host may try once more.
        if (!instance_->init()) {
            instance_.reset();
            return kInternalError;
        }
        // Needs the finished instance, since it reads the parameters and the preset names from it.
        buildParameters();
        initialized_ = true;
        return kResultOk;
    });
}

tresult Vst3Plugin::terminate() {
    // The host may still hold the view, which was given a plain pointer to the instance and
    // callbacks into this object. It is told before either goes away.
    if (view_) view_->ownerGone();
    view_ = nullptr;
    // Comes before the instance is destroyed, because setActive does nothing useful without one:
    // it hands over pending values and then deactivates.
    if (active_) setActive(false);
    instance_.reset();
    // Under the lock because reportEdits calls the handler while holding it; the release here
    // cannot cut into such a report.
    std::lock_guard lock(handlerMutex_);
    if (handler_) handler_->release();
    handler_ = nullptr;
    initialized_ = false;
    return kResultOk;
}

// Builds the one table behind both the host's parameter list and the lookups by id: the instance's
// own parameters, then the program, then the MIDI controllers. It is sorted at the end, and
// positions in it number the slots of echoes_ and hostSet_, so nothing may be added or moved
// afterwards.
void Vst3Plugin::buildParameters() {
    params_.clear();
    const uint32_t count = instance_->parameterCount();
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info;
        // An index the instance does not describe is left out, so a host index need not equal the
        // instance's index.
        if (!instance_->parameterInfo(i, &info)) continue;
        Param p;
        p.id = info.id;
        p.min = info.min_value;
        p.max = info.max_value;
        p.defaultPlain = info.default_value;
        // VST3 counts steps, not values: a range of 0 to 3 has 3 steps and 4 values. A stepped
        // parameter gets at least 1, since 0 would make it continuous.
        p.stepCount =
            info.flags & kClapParamIsStepped ? std::max(1, static_cast<int32_t>(std::lround(p.max - p.min))) : 0;
        p.flags = ParameterInfo::kCanAutomate;
        if (info.flags & kClapParamIsEnum) p.flags |= ParameterInfo::kIsList;
        if (info.flags & kClapParamIsBypass) p.flags |= ParameterInfo::kIsBypass;
        p.title = info.name;
        // The unit is shown only where the plain value is itself in that unit; otherwise units
        // stays empty.
        if (const std::optional<uint64_t> address = instance_->parameterAddress(info.id))
            if (const ParameterMeaning* meaning = parameterMeaning(*address); meaning && meaning->valueIsInUnit)
                p.units = unitSymbol(meaning->unit);
        params_.push_back(std::move(p));
    }
    programs_ = instance_->factoryPresetNames();
    const int64_t current = instance_->currentFactoryPreset();
    // A negative number means no factory preset is current. The host still needs some program, so
    // it is told 0.
    program_.store(current >= 0 ? static_cast<int32_t>(current) : 0, std::memory_order_relaxed);
    // With 40 programs the range is 0 to 39 in 39 steps, so the plain value is directly an index
    // into programs_. Without programs there is no such parameter.
    if (!programs_.empty())
        params_.push_back(
            {kProgramParamId, 0.0, double(programs_.size() - 1), 0.0, static_cast<int32_t>(programs_.size() - 1),
             ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange, "Program", ""});
    // Only the instrument takes MIDI from the host, so only it lists these. Each is hidden and
    // runs from 0 to 1, whatever its MIDI resolution.
    if (variant_ == Variant::Instrument)
        for (int c = 0; c < kControllers; ++c)
            if (mappedController(c))
                params_.push_back({kMidiParamBase + static_cast<ParamID>(c), 0.0, 1.0, c == kPitchBend ? 0.5 : 0.0, 0,
                                   ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden, controllerName(c), ""});
    // paramOf's binary search depends on this order. It must come before the slots are allocated
    // and used, because a slot is a position in the sorted table.
    std::sort(params_.begin(), params_.end(), [](const Param& a, const Param& b) { return a.id < b.id; });
    echoes_ = std::make_unique<Vst3Echoes>(params_.size());
    hostSet_ = std::make_unique<std::atomic<double>[]>(params_.size());
    // The marker is a NaN, which no value from the host can be, as setParamNormalized refuses
    // those. 0.0 could not serve, being a valid setting.
    for (size_t i = 0; i < params_.size(); ++i) hostSet_[i].store(kNothingSet, std::memory_order_relaxed);
}

// Sorts an id by its range, and answers None for ids that have no entry in the table. Callers rely
// on this: any other kind means that paramOf finds the parameter, so they use its result without a
// further check.
Vst3Plugin::Kind Vst3Plugin::kindOf(ParamID id) const {
    if (id == kProgramParamId) return programs_.empty() ? Kind::None : Kind::Program;
    if (id >= kMidiParamBase && id < kMidiParamBase + kControllers)
        return variant_ == Variant::Instrument && mappedController(static_cast<int>(id - kMidiParamBase)) ? Kind::Midi
                                                                                                          : Kind::None;
    return paramOf(id) ? Kind::Instance : Kind::None;
}

const Vst3Plugin::Param* Vst3Plugin::paramOf(ParamID id) const {
    // Sorted by id; a binary search allocates nothing, so the render thread asks too.
    const auto it = std::lower_bound(params_.begin(), params_.end(), id,
                                     [](const Param& p, ParamID wanted) { return p.id < wanted; });
    // The search stops at the first id not below the wanted one, which may be a larger one, so
    // equality is still to be checked.
    return it != params_.end() && it->id == id ? &*it : nullptr;
}

// Turns the host's 0 to 1 into the parameter's own range. Steps get equal shares: with 3 steps
// from 0, 0.5 gives floor(0.5 * 4) = 2. At 1.0 the floor gives 4, which the min brings back to 3.
// A value that is not finite counts as 0.
double Vst3Plugin::toPlain(const Param& p, double normalized) const {
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    if (p.stepCount > 0) return p.min + std::min<double>(p.stepCount, std::floor(v * (p.stepCount + 1)));
    return p.min + v * (p.max - p.min);
}

// The way back from toPlain. With 3 steps from 0, plain 2 becomes 0.667, and toPlain makes
// floor(2.67) = 2 of it again, so a step survives the round trip.
double Vst3Plugin::toNormalized(const Param& p, double plain) const {
    if (!std::isfinite(plain)) return 0.0;
    if (p.stepCount > 0) return std::clamp((std::round(plain) - p.min) / p.stepCount, 0.0, 1.0);
    // An empty range would divide by zero, so it answers 0.
    return p.max > p.min ? std::clamp((plain - p.min) / (p.max - p.min), 0.0, 1.0) : 0.0;
}

// ---- IComponent ----

tresult Vst3Plugin::getControllerClassId(TUID) {
    // The controller is this object: hosts ask the component for IEditController.
    return kNotImplemented;
}

tresult Vst3Plugin::setIoMode(int32_t) { return kResultOk; }

// Both variants have one audio output. The effect adds an audio input, the instrument an event
// input. The other bus methods check their index against this count.
int32_t Vst3Plugin::getBusCount(MediaType type, BusDirection dir) {
    if (type == kAudio) return dir == kOutput ? 1 : (variant_ == Variant::Effect ? 1 : 0);
    if (type == kEvent) return dir == kInput && variant_ == Variant::Instrument ? 1 : 0;
    return 0;
}

tresult Vst3Plugin::getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) {
    if (index != 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = dir;
    // An audio bus is stereo; for an event bus the number is that of the MIDI channels.
    bus.channelCount = type == kAudio ? 2 : 16;
    copyUtf16(bus.name, 128, type == kEvent ? "Notes" : dir == kInput ? "Input" : "Output");
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Vst3Plugin::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

// Only checks that the bus exists. The wanted state is not recorded, so process goes by the
// buffers it is given.
tresult Vst3Plugin::activateBus(MediaType type, BusDirection dir, int32_t index, TBool) {
    return index == 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
}

// Switches only on a real change: a repeated call with the same state answers kResultOk and does
// nothing. If the instance refuses to activate, active_ stays false and process keeps refusing.
tresult Vst3Plugin::setActive(TBool state) {
    return guarded(kInternalError, [&]() -> tresult {
        if (!instance_) return kNotInitialized;
        if (state && !active_) {
            if (!instance_->activate(sampleRate_, 1, static_cast<uint32_t>(std::max(1, maxFrames_))))
                return kResultFalse;
            // Forgets what was sent before. A wheel sent at 0.7 earlier is then sent again when
            // its next point says 0.7, instead of being dropped as unchanged.
            for (int c = 0; c < kControllers; ++c) controllerSent_[c] = c == kPitchBend ? 0.5 : 0.0;
            active_ = true;
        } else if (!state && active_) {
            // The order matters: first setParamNormalized is switched to setting values directly,
            // then those still waiting for a block are handed over, and only then is the instance
            // deactivated.
            processing_.store(false, std::memory_order_release);
            takeHostSetValues();
            instance_->deactivate();
            active_ = false;
        }
        return kResultOk;
    });
}

tresult Vst3Plugin::loadComponentState(IBStream* state) {
    return guarded(kInternalError, [&]() -> tresult {
        if (!instance_ || !state) return kInvalidArgument;
        std::vector<uint8_t> bytes;
        // Reads the whole state into memory first, up to 64 MiB. A larger or broken stream fails
        // here, before the instance has seen any of it.
        if (!readAll(state, bytes, 64u << 20)) return kResultFalse;
        // The read position belongs to this one call; the lambda below reaches it through ctx.
        struct Reader {
            const std::vector<uint8_t>* bytes;
            size_t at;
        } reader{&bytes, 0};
        const clap_istream_t in{&reader, [](const clap_istream_t* s, void* to, uint64_t size) -> int64_t {
                                    auto* r = static_cast<Reader*>(s->ctx);
                                    // Gives at most what is left. Once all is read this is 0,
                                    // which CLAP takes as the end of the stream.
                                    const size_t n = std::min<size_t>(size, r->bytes->size() - r->at);
                                    if (n > 0) std::memcpy(to, r->bytes->data() + r->at, n);
                                    r->at += n;
                                    return static_cast<int64_t>(n);
                                }};
        if (!instance_->load(&in)) return kResultFalse;
        const int64_t current = instance_->currentFactoryPreset();
        // The state may have brought another preset with it, so the program parameter is made to
        // follow.
        program_.store(current >= 0 ? static_cast<int32_t>(current) : 0, std::memory_order_relaxed);
        return kResultOk;
    });
}

tresult Vst3Plugin::saveComponentState(IBStream* state) {
    return guarded(kInternalError, [&]() -> tresult {
        if (!instance_ || !state) return kInvalidArgument;
        // The state is gathered in memory first, so a failed save writes nothing to the host's
        // stream.
        std::vector<uint8_t> bytes;
        const clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                                     auto* b = static_cast<std::vector<uint8_t>*>(s->ctx);
                                     b->insert(b->end(), static_cast<const uint8_t*>(data),
                                               static_cast<const uint8_t*>(data) + size);
                                     return static_cast<int64_t>(size);
                                 }};
        if (!instance_->save(&out)) return kResultFalse;
        // A stream may take fewer bytes than offered: write until all are taken.
        size_t done = 0;
        while (done < bytes.size()) {
            int32_t wrote = 0;
            // A write takes a 32-bit count, so one call offers at most 1 GiB.
            const int32_t n = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1u << 30));
            // Reporting success with no bytes taken counts as failure too; otherwise the loop
            // would never end.
            if (state->write(bytes.data() + done, n, &wrote) != kResultOk || wrote <= 0) return kResultFalse;
            done += static_cast<size_t>(wrote);
        }
        return kResultOk;
    });
}

// ---- IAudioProcessor ----

tresult Vst3Plugin::setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                       int32_t numOuts) {
    // Stereo only, as the buses are.
    const int32_t ins = getBusCount(kAudio, kInput);
    // Any other arrangement is turned down and nothing is stored; the host can then ask
    // getBusArrangement for the one that fits.
    if (numIns != ins || numOuts != 1 || !outputs || outputs[0] != kStereo) return kResultFalse;
    if (ins == 1 && (!inputs || inputs[0] != kStereo)) return kResultFalse;
    return kResultTrue;
}

tresult Vst3Plugin::getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) {
    if (index != 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
    arr = kStereo;
    return kResultOk;
}

tresult Vst3Plugin::canProcessSampleSize(int32_t size) { return size == kSample32 ? kResultTrue : kResultFalse; }

tresult Vst3Plugin::setupProcessing(ProcessSetup& setup) {
    // Rate and block size are used when the instance is activated, so they cannot change while it
    // is active.
    if (active_ || setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock <= 0) return kResultFalse;
    // Refused here, where the host offers it, not only when it activates.
    if (!corvan::plugin::sampleRateSupported(setup.sampleRate)) {
        corvan::plugin::logf(platform::LogLevel::Error, "a sample rate of %g Hz is not supported (%g to %g)\n",
                             setup.sampleRate, corvan::plugin::kMinSampleRate, corvan::plugin::kMaxSampleRate);
        return kResultFalse;
    }
    // Kept here for setActive, so a setup that comes before the instance exists is not lost.
    sampleRate_ = setup.sampleRate;
    maxFrames_ = setup.maxSamplesPerBlock;
    if (instance_) instance_->expectSampleRate(sampleRate_);
    // An offline render is the Studio quality, the reference sound.
    if (instance_)
        if (auto unit = instance_->pluginUnit()) unit->setOfflineRendering(setup.processMode == kOffline);
    return kResultOk;
}

tresult Vst3Plugin::setProcessing(TBool state) {
    // Stopping an inactive plug-in is harmless and accepted; starting one is refused.
    if (!active_) return state ? kResultFalse : kResultOk;
    // While this is set, setParamNormalized leaves values to the host's parameter points instead
    // of setting them itself.
    processing_.store(state != 0, std::memory_order_release);
    if (!state) takeHostSetValues();
    // A state or program load need not wait for a block from now until processing starts again.
    if (!state && instance_)
        if (const auto unit = instance_->pluginUnit()) unit->renderStopped();
    return kResultOk;
}

// Hands the instance the values that setParamNormalized put aside during processing and that no
// parameter point has brought. With processing stopped no point may come, and a state saved next
// would miss them.
void Vst3Plugin::takeHostSetValues() {
    if (!instance_ || !hostSet_) return;
    for (size_t i = 0; i < params_.size(); ++i) {
        // Reads and clears in one step, so a value is taken once and one stored just afterwards is
        // not wiped out.
        const double set = hostSet_[i].exchange(kNothingSet, std::memory_order_relaxed);
        if (std::isnan(set) || kindOf(params_[i].id) != Kind::Instance) continue;
        // Uses its own event list rather than events_, which belongs to process. Each value is
        // flushed by itself, so the list never holds more than one event.
        controllerEvents_.clear();
        controllerEvents_.param(0, params_[i].id, toPlain(params_[i], set));
        instance_->flush(controllerEvents_.list(), nullptr);
    }
}

uint32_t Vst3Plugin::getTailSamples() { return instance_ ? instance_->tailFrames() : 0; }

uint32_t Vst3Plugin::getProcessContextRequirements() {
    // Names the parts of the context that process puts to use; a host may leave out what is not
    // asked for.
    return IProcessContextRequirements::kNeedProjectTimeMusic | IProcessContextRequirements::kNeedBarPositionMusic |
           IProcessContextRequirements::kNeedTempo | IProcessContextRequirements::kNeedTimeSignature |
           IProcessContextRequirements::kNeedTransportState;
}

// Turns a controller parameter's point into the MIDI message it stands for, on the first channel.
// The value is stored for getParamNormalized even when nothing is sent.
void Vst3Plugin::midiFromController(uint32_t frame, int controller, double normalized) {
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    controllerValue_[controller].store(v, std::memory_order_relaxed);
    // Hosts may repeat a value block after block; only a change becomes a message.
    if (v == controllerSent_[controller]) return;
    controllerSent_[controller] = v;
    if (controller == kPitchBend) {
        // 14 bits, sent low 7 first. The rest value 0.5 gives 8191.5, rounded to 8192, which is
        // sent as 0 and 64: exactly MIDI's centre.
        const int bend = static_cast<int>(std::lround(v * 16383.0));
        events_.midi(frame, 0xE0, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7));
    } else if (controller == kAfterTouch) {
        events_.midi(frame, 0xD0, static_cast<uint8_t>(std::lround(v * 127.0)), 0);
    } else {
        // Spreads 0 to 1 over 0 to 127: a sustain pedal at 1.0 sends 127, and 0.5 sends 64.
        events_.midi(frame, 0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(std::lround(v * 127.0)));
    }
}

// Turns the host's queues, one per parameter, into events. They are added queue after queue, so
// process must sort before the list is read.
void Vst3Plugin::takeParameterChanges(IParameterChanges* changes, uint32_t frames) {
    if (!changes) return;
    const int32_t queues = changes->getParameterCount();
    for (int32_t q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        const ParamID id = queue->getParameterId();
        const Kind kind = kindOf(id);
        // An id not in the table is skipped whole, so the lookups below find their parameter.
        if (kind == Kind::None) continue;
        const int32_t points = queue->getPointCount();
        // The host handing back what the plug-in reported, up to its last point: the engine holds
        // that or a newer value of the panel's (Vst3Echoes).
        if (kind == Kind::Instance && points > 0 && echoes_) {
            int32_t offset = 0;
            ParamValue last = 0.0;
            // Only the last point is compared, as the value the block ends on. On a match the
            // whole queue is dropped, its earlier points included.
            if (queue->getPoint(points - 1, offset, last) == kResultOk &&
                echoes_->handedBack(static_cast<size_t>(paramOf(id) - params_.data()), last))
                continue;
        }
        for (int32_t i = 0; i < points; ++i) {
            int32_t offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(i, offset, value) != kResultOk) continue;
            // Keeps the frame inside the block: with 512 frames, -5 becomes 0 and 600 becomes 511.
            // A block without frames puts everything at 0.
            const uint32_t frame =
                static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, frames > 0 ? int64_t(frames) - 1 : 0));
            switch (kind) {
                case Kind::Instance: {
                    const Param* p = paramOf(id);
                    events_.param(frame, id, toPlain(*p, value));
                    // The value has arrived as an event, so getParamNormalized goes back to asking
                    // the instance.
                    hostSet_[slotOf(p)].store(kNothingSet, std::memory_order_relaxed);
                    break;
                }
                case Kind::Midi: midiFromController(frame, static_cast<int>(id - kMidiParamBase), value); break;
                // A program is loaded by the controller's side (setParamNormalized), off this thread:
                // loading a patch reads files and allocates.
                case Kind::Program:
                case Kind::None: break;
            }
        }
    }
}

// Takes notes and key pressure from the host's event list. The effect has no event bus and takes
// none.
void Vst3Plugin::takeEvents(IEventList* list, uint32_t frames) {
    if (!list || variant_ != Variant::Instrument) return;
    const int32_t count = list->getEventCount();
    for (int32_t i = 0; i < count; ++i) {
        Event e;
        // An event that cannot be read, or is meant for a bus other than the single one, is passed
        // over; the rest still count.
        if (list->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
        const uint32_t frame =
            static_cast<uint32_t>(std::clamp<int64_t>(e.sampleOffset, 0, frames > 0 ? int64_t(frames) - 1 : 0));
        switch (e.type) {
            case Event::kNoteOnEvent:
                // Checked before anything is added, since the instance is to see MIDI's 16
                // channels and 128 keys only.
                if (e.noteOn.channel < 0 || e.noteOn.channel > 15 || e.noteOn.pitch < 0 || e.noteOn.pitch > 127) break;
                // A note on at velocity 0 is a note off, as in MIDI.
                if (e.noteOn.velocity <= 0.0f)
                    events_.note(frame, false, e.noteOn.channel, e.noteOn.pitch, 0.0);
                else
                    events_.note(frame, true, e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity);
                break;
            case Event::kNoteOffEvent:
                if (e.noteOff.channel < 0 || e.noteOff.channel > 15 || e.noteOff.pitch < 0 || e.noteOff.pitch > 127)
                    break;
                events_.note(frame, false, e.noteOff.channel, e.noteOff.pitch, e.noteOff.velocity);
                break;
            case Event::kPolyPressureEvent: {
                const PolyPressureEvent& p = e.polyPressure;
                if (p.channel < 0 || p.channel > 15 || p.pitch < 0 || p.pitch > 127) break;
                const float pressure = std::isfinite(p.pressure) ? std::clamp(p.pressure, 0.0f, 1.0f) : 0.0f;
                // Unlike the controllers, pressure arrives with its channel, which goes into the
                // low four bits: channel 2 gives the status 0xA2.
                events_.midi(frame, static_cast<uint8_t>(0xA0 | p.channel), static_cast<uint8_t>(p.pitch),
                             static_cast<uint8_t>(std::lround(pressure * 127.0f)));
                break;
            }
            default: break;  // system exclusive, note expression, chords and scales are not taken
        }
    }
}

// One block: gather the events, put them in time order, describe buffers and transport the CLAP
// way, then let the instance render. It runs on the audio thread.
tresult Vst3Plugin::process(ProcessData& data) {
    if (!instance_ || !active_) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32) return kResultFalse;
    const uint32_t frames = data.numSamples > 0 ? static_cast<uint32_t>(data.numSamples) : 0;
    events_.clear();
    // Ages the reports by one block before takeParameterChanges asks about them. Calls without
    // audio count as blocks too.
    if (echoes_) echoes_->block();
    takeEvents(data.inputEvents, frames);
    takeParameterChanges(data.inputParameterChanges, frames);
    // Ties keep the order of adding. As takeEvents ran first, a note at a frame comes before a
    // parameter change at the same frame.
    events_.sort();

    // Parameters without audio: the host's flush.
    if (frames == 0 || data.numOutputs < 1 || !data.outputs || !data.outputs[0].channelBuffers32 ||
        data.outputs[0].numChannels < 2) {
        // The events gathered above still reach the instance, so a host may set parameters without
        // rendering.
        instance_->flush(events_.list(), nullptr);
        return kResultOk;
    }

    // Starts with no flags set; each field below is filled in together with the flag that declares
    // it, and only if the host marked its value as valid.
    clap_event_transport_t transport{};
    const ProcessContext* context = data.processContext;
    if (context) {
        transport.header = {sizeof transport, 0, kClapCoreEventSpace, kClapEventTransport, 0};
        if (context->state & ProcessContext::kTempoValid) {
            transport.flags |= kClapTransportHasTempo;
            transport.tempo = context->tempo;
        }
        if (context->state & ProcessContext::kPlaying) transport.flags |= kClapTransportIsPlaying;
        if (context->state & ProcessContext::kProjectTimeMusicValid) {
            transport.flags |= kClapTransportHasBeatsTimeline;
            // CLAP counts beats in fixed point, with 2 to the 31st per beat: 1.5 beats become
            // 3221225472.
            transport.song_pos_beats =
                static_cast<clap_beattime>(std::llround(context->projectTimeMusic * kClapBeatTimeFactor));
        }
        // Both numbers must be positive and fit CLAP's 16-bit fields; otherwise the time signature
        // is left out rather than cut short.
        if (context->state & ProcessContext::kTimeSigValid && context->timeSigNumerator > 0 &&
            context->timeSigNumerator < 65536 && context->timeSigDenominator > 0 &&
            context->timeSigDenominator < 65536) {
            transport.flags |= kClapTransportHasTimeSignature;
            transport.tsig_num = static_cast<uint16_t>(context->timeSigNumerator);
            transport.tsig_denom = static_cast<uint16_t>(context->timeSigDenominator);
        }
    }

    clap_audio_buffer_t output{data.outputs[0].channelBuffers32, nullptr, 2, 0, 0};
    // Stays without channels if the host connects nothing. The effect still gets one input port
    // then, with a channel count of 0; a mono input gives 1.
    clap_audio_buffer_t input{nullptr, nullptr, 0, 0, 0};
    if (data.numInputs > 0 && data.inputs && data.inputs[0].channelBuffers32 && data.inputs[0].numChannels > 0) {
        input.data32 = data.inputs[0].channelBuffers32;
        input.channel_count = static_cast<uint32_t>(std::min(2, data.inputs[0].numChannels));
    }
    // Events from the instance are refused here, because edits go to the host through reportEdits
    // on the main thread.
    clap_output_events_t outEvents{nullptr,
                                   [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
    clap_process_t p{};
    // -1 tells the instance that no steady sample counter is available.
    p.steady_time = -1;
    p.frames_count = frames;
    // Null means that the host gave no context, which differs from a transport that is merely
    // stopped.
    p.transport = context ? &transport : nullptr;
    p.audio_inputs = &input;
    p.audio_inputs_count = variant_ == Variant::Effect ? 1 : 0;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = events_.list();
    p.out_events = &outEvents;
    const clap_process_status status = instance_->process(&p);
    data.outputs[0].silenceFlags = output.constant_mask;
    return status == kClapProcessError ? kResultFalse : kResultOk;
}

// ---- IEditController ----

tresult Vst3Plugin::setComponentState(IBStream*) {
    // The component's state is already this object's: its values are the parameters' own.
    return kResultOk;
}

int32_t Vst3Plugin::getParameterCount() { return static_cast<int32_t>(params_.size()); }

// The index is a position in the sorted table, not an id; hosts use the id for all later calls.
tresult Vst3Plugin::getParameterInfo(int32_t index, ParameterInfo& info) {
    if (index < 0 || static_cast<size_t>(index) >= params_.size()) return kInvalidArgument;
    const Param& p = params_[static_cast<size_t>(index)];
    std::memset(&info, 0, sizeof info);
    info.id = p.id;
    copyUtf16(info.title, 128, p.title);
    copyUtf16(info.shortTitle, 128, p.title);
    copyUtf16(info.units, 128, p.units);
    info.stepCount = p.stepCount;
    // The host expects the default on its 0 to 1 scale, while the table keeps it in plain units.
    info.defaultNormalizedValue = toNormalized(p, p.defaultPlain);
    info.unitId = kRootUnitId;
    info.flags = p.flags;
    return kResultOk;
}

tresult Vst3Plugin::getParamStringByValue(ParamID id, ParamValue normalized, String128 string) {
    return guarded(kInternalError, [&]() -> tresult {
        const Param* p = paramOf(id);
        if (!p || !string) return kInvalidArgument;
        const double plain = toPlain(*p, normalized);
        switch (kindOf(id)) {
            // toPlain stays within 0 and the number of programs less one, so this index is in
            // range.
            case Kind::Program: copyUtf16(string, 128, programs_[static_cast<size_t>(plain)]); return kResultOk;
            case Kind::Midi:
                // Pitch bend is shown around its centre: 0.5 reads 0, and the ends read -8192 and
                // 8192. Other controllers read 0 to 127.
                copyUtf16(string, 128,
                          id == kMidiParamBase + kPitchBend ? std::to_string(std::lround((plain - 0.5) * 16383.0))
                                                            : std::to_string(std::lround(plain * 127.0)));
                return kResultOk;
            case Kind::Instance: {
                char text[256];
                if (!instance_->valueToText(id, plain, text, sizeof text)) return kResultFalse;
                copyUtf16(string, 128, text);
                return kResultOk;
            }
            case Kind::None: break;
        }
        return kInvalidArgument;
    });
}

tresult Vst3Plugin::getParamValueByString(ParamID id, char16_t* string, ParamValue& normalized) {
    return guarded(kInternalError, [&]() -> tresult {
        const Param* p = paramOf(id);
        if (!p || !string) return kInvalidArgument;
        const std::string text = utf8Of(string, 128);
        // The name has to match exactly; if two programs share one, the first is taken.
        if (kindOf(id) == Kind::Program) {
            for (size_t i = 0; i < programs_.size(); ++i)
                if (programs_[i] == text) {
                    normalized = toNormalized(*p, double(i));
                    return kResultOk;
                }
            return kResultFalse;
        }
        if (kindOf(id) == Kind::Instance) {
            double plain = 0.0;
            if (!instance_->textToValue(id, text.c_str(), &plain)) return kResultFalse;
            normalized = toNormalized(*p, plain);
            return kResultOk;
        }
        // A controller is read as a number. strtod stops at the first character that does not fit,
        // so "64 on" counts as 64, while text that does not start with a number is refused.
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || !std::isfinite(number)) return kResultFalse;
        // The reverse of getParamStringByValue: 0 gives pitch bend 0.5, and 64 gives another
        // controller about 0.504. Numbers out of range end at 0 or 1.
        normalized = id == kMidiParamBase + kPitchBend ? std::clamp(number / 16383.0 + 0.5, 0.0, 1.0)
                                                       : std::clamp(number / 127.0, 0.0, 1.0);
        return kResultOk;
    });
}

// An id not in the table gives the value back unchanged, as does plainParamToNormalized.
ParamValue Vst3Plugin::normalizedParamToPlain(ParamID id, ParamValue normalized) {
    const Param* p = paramOf(id);
    return p ? toPlain(*p, normalized) : normalized;
}

ParamValue Vst3Plugin::plainParamToNormalized(ParamID id, ParamValue plain) {
    const Param* p = paramOf(id);
    return p ? toNormalized(*p, plain) : plain;
}

// Each kind has its own source: the last program loaded, the last controller value seen, or the
// instance's own value. An unknown id reads 0.
ParamValue Vst3Plugin::getParamNormalized(ParamID id) {
    const Param* p = paramOf(id);
    if (!p) return 0.0;
    switch (kindOf(id)) {
        case Kind::Program: return toNormalized(*p, program_.load(std::memory_order_relaxed));
        case Kind::Midi: return controllerValue_[id - kMidiParamBase].load(std::memory_order_relaxed);
        case Kind::Instance: {
            // What the host just set while processing, until its own parameter point brings it.
            const double set = hostSet_[slotOf(p)].load(std::memory_order_relaxed);
            if (!std::isnan(set)) return set;
            double plain = 0.0;
            return instance_->parameterValue(id, &plain) ? toNormalized(*p, plain) : 0.0;
        }
        case Kind::None: break;
    }
    return 0.0;
}

tresult Vst3Plugin::setParamNormalized(ParamID id, ParamValue value) {
    return guarded(kInternalError, [&]() -> tresult {
        const Param* p = paramOf(id);
        // A value that is not finite is refused; this also keeps the marker in hostSet_ distinct
        // from real settings.
        if (!p || !std::isfinite(value)) return kInvalidArgument;
        value = std::clamp(value, 0.0, 1.0);
        switch (kindOf(id)) {
            case Kind::Program: {
                const size_t index = static_cast<size_t>(toPlain(*p, value));
                // Both must agree before the load is skipped. program_ reads 0 when no factory
                // preset is current too, and choosing program 0 must then still load it.
                if (static_cast<int32_t>(index) == program_.load(std::memory_order_relaxed) &&
                    instance_->currentFactoryPreset() == static_cast<int64_t>(index))
                    return kResultOk;
                return loadProgram(index) ? kResultOk : kResultFalse;
            }
            case Kind::Midi:
                // Only remembered for getParamNormalized. The MIDI message is made when process
                // receives the parameter's point.
                controllerValue_[id - kMidiParamBase].store(value, std::memory_order_relaxed);
                return kResultOk;
            case Kind::Instance: {
                // While processing, the value comes with the host's parameter points at its frame;
                // meanwhile the controller answers with it. Otherwise it is set now, so the state a
                // host saves next holds it.
                if (processing_.load(std::memory_order_acquire)) {
                    hostSet_[slotOf(p)].store(value, std::memory_order_relaxed);
                } else {
                    // The same direct way as in takeHostSetValues: one event at frame 0, flushed
                    // outside a block.
                    controllerEvents_.clear();
                    controllerEvents_.param(0, id, toPlain(*p, value));
                    instance_->flush(controllerEvents_.list(), nullptr);
                }
                followLatency(id, toPlain(*p, value));
                return kResultOk;
            }
            case Kind::None: break;
        }
        return kInvalidArgument;
    });
}

bool Vst3Plugin::loadProgram(size_t index) {
    // Not beside a report from the panel's own thread, which would find the program's values
    // before they count as the host's.
    std::lock_guard lock(handlerMutex_);
    // The index is checked before the load is tried. On failure program_ keeps its number, so the
    // host goes on reading the earlier program.
    if (!instance_ || index >= programs_.size() || !instance_->loadFactoryPreset(index)) {
        platform::log(platform::LogLevel::Warning, "%s: program %zu could not be loaded\n", corvan::plugin::logName(),
                      index);
        return false;
    }
    // The host that set the program reads the values again itself; telling it to from inside its
    // own call (restartComponent) deadlocks hosts that hold a lock around the change.
    program_.store(static_cast<int32_t>(index), std::memory_order_relaxed);
    return true;
}

tresult Vst3Plugin::setComponentHandler(IComponentHandler* handler) {
    // The lock keeps a report in progress on the old handler from losing it halfway.
    std::lock_guard lock(handlerMutex_);
    if (handler == handler_) return kResultOk;
    // The new handler is held before the old one is let go. Null is allowed and leaves the plug-in
    // without a handler.
    if (handler) handler->addRef();
    if (handler_) handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView* Vst3Plugin::createView(FIDString name) {
    if (!name || std::strcmp(name, kEditor) != 0 || !instance_) return nullptr;
    return guarded<IPlugView*>(nullptr, [&]() -> IPlugView* {
        // One view at a time: a second would drive the same panel twice.
        if (view_) return nullptr;
        // The first callback passes the panel's edits on. The second clears view_ when the view
        // goes, so that the host can open another.
        view_ = new Vst3View(
            static_cast<IComponent*>(this), instance_.get(), [this] { reportEdits(); }, [this] { view_ = nullptr; });
        return view_;
    });
}

// Passes the instance's waiting edits to the host's handler. The mutex is held throughout, so
// neither setComponentHandler nor terminate can release the handler during its calls, and
// loadProgram waits.
void Vst3Plugin::reportEdits() {
    if (!instance_) return;
    std::lock_guard lock(handlerMutex_);
    clap_output_events_t out{
        this, [](const clap_output_events_t* list, const clap_event_header_t* e) {
            auto* self = static_cast<Vst3Plugin*>(list->ctx);
            IComponentHandler* handler = self->handler_;
            // Without a handler the event is refused, and nothing is entered in echoes_ for a
            // value the host never heard.
            if (!handler || !e) return false;
            if (e->type == kClapEventParamValue) {
                // The header is only the start of a larger event; once the type is known, the
                // whole is copied out.
                clap_event_param_value_t v;
                std::memcpy(&v, e, sizeof v);
                const Param* p = self->paramOf(v.param_id);
                // A parameter that is not in the host's table has nobody to be told; it counts as
                // taken, so the events after it go on.
                if (!p) return true;
                const double normalized = self->toNormalized(*p, v.value);
                // Kept before the host hears it: it may hand the value back to the processor at once.
                if (self->echoes_) self->echoes_->reported(static_cast<size_t>(p - self->params_.data()), normalized);
                handler->performEdit(v.param_id, normalized);
            } else if (e->type == kClapEventParamGestureBegin || e->type == kClapEventParamGestureEnd) {
                clap_event_param_gesture_t g;
                std::memcpy(&g, e, sizeof g);
                if (e->type == kClapEventParamGestureBegin)
                    handler->beginEdit(g.param_id);
                else
                    handler->endEdit(g.param_id);
            }
            return true;
        }};
    instance_->reportFromMainThread(&out);
}

// ---- IUnitInfo ----

tresult Vst3Plugin::getUnitInfo(int32_t unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    copyUtf16(info.name, 128, "Root");
    // Ties the program list to the root unit, the only one there is; without programs the unit has
    // no list.
    info.programListId = programs_.empty() ? kNoProgramListId : kFactoryProgramList;
    return kResultOk;
}

int32_t Vst3Plugin::getProgramListCount() { return programs_.empty() ? 0 : 1; }

tresult Vst3Plugin::getProgramListInfo(int32_t listIndex, ProgramListInfo& info) {
    if (listIndex != 0 || programs_.empty()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kFactoryProgramList;
    copyUtf16(info.name, 128, "Factory Presets");
    info.programCount = static_cast<int32_t>(programs_.size());
    return kResultOk;
}

tresult Vst3Plugin::getProgramName(ProgramListID listId, int32_t programIndex, String128 name) {
    if (listId != kFactoryProgramList || programIndex < 0 || static_cast<size_t>(programIndex) >= programs_.size() ||
        !name)
        return kInvalidArgument;
    copyUtf16(name, 128, programs_[static_cast<size_t>(programIndex)]);
    return kResultOk;
}

tresult Vst3Plugin::getUnitByBus(MediaType, BusDirection, int32_t, int32_t, UnitID& unitId) {
    // All buses belong to the root unit, so the arguments need no check.
    unitId = kRootUnitId;
    return kResultOk;
}

// ---- IMidiMapping ----

tresult Vst3Plugin::getMidiControllerAssignment(int32_t busIndex, int16_t channel, int16_t controller, ParamID& id) {
    // Every channel's controller reaches the one hidden parameter, played back on the first
    // channel: VST3 carries no channel with a parameter.
    if (variant_ != Variant::Instrument || busIndex != 0 || channel < 0 || channel > 15 ||
        !mappedController(controller))
        return kResultFalse;
    // takeParameterChanges subtracts the base again to get the controller: sustain, 64, is
    // parameter 0x10040.
    id = kMidiParamBase + static_cast<ParamID>(controller);
    return kResultTrue;
}

}  // namespace corvan::vst3
