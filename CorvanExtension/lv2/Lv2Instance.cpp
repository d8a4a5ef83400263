// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Instance.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <lv2/buf-size/buf-size.h>

#include "BundleResources.h"
#include "CorvanExtension.h"
#include "EmbeddedSoundData.h"
#include "HostLog.h"
#include "Lv2HostLog.h"
#include "Lv2Options.h"
#include "MidiMessageLength.h"
#include "PanelHook.h"
#include "SampleRates.h"
#include "Vizer.h"
#include "ZVCorvanPluginAudioUnit.h"
#include "audiounit/AudioFormat.h"
#include "audiounit/AudioSession.h"
#include "audiounit/AudioUnit.h"
#include "audiounit/ParameterTree.h"
#include "foundation/HomeFolder.h"
#include "foundation/HostClock.h"
#include "foundation/LogSink.h"
#include "foundation/MainQueue.h"
#include "foundation/ProcessShared.h"
#include "foundation/PropertyList.h"
#include "foundation/ResourceBundle.h"
#include "foundation/StaleTempFiles.h"
#include "foundation/StorageRoots.h"
#include "foundation/UserDefaults.h"

namespace corvan::lv2 {

namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The longest block the host says it will run, from its options; 0 when it says nothing.
uint32_t maxBlockLengthOf(const LV2_Feature* const* features, LV2_URID_Map* map) {
    const void* value = hostOption(features, map, LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, sizeof(int32_t));
    if (!value) return 0;
    int32_t v;
    std::memcpy(&v, value, sizeof v);
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

// Numbers of any of the four atom types. Bodies are copied out: some hosts' buffers are only
// four-byte aligned, too little for a double read in place.
bool numberOf(const LV2_Atom* atom, LV2_URID floatType, LV2_URID doubleType, LV2_URID intType, LV2_URID longType,
              double* out) {
    if (!atom) return false;
    const void* body = LV2_ATOM_BODY_CONST(atom);
    if (atom->type == floatType && atom->size >= sizeof(float)) {
        float v;
        std::memcpy(&v, body, sizeof v);
        *out = v;
    } else if (atom->type == doubleType && atom->size >= sizeof(double)) {
        std::memcpy(out, body, sizeof(double));
    } else if (atom->type == intType && atom->size >= sizeof(int32_t)) {
        int32_t v;
        std::memcpy(&v, body, sizeof v);
        *out = v;
    } else if (atom->type == longType && atom->size >= sizeof(int64_t)) {
        int64_t v;
        std::memcpy(&v, body, sizeof v);
        *out = static_cast<double>(v);
    } else {
        return false;
    }
    return std::isfinite(*out);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The instances alive in the process; the panel's object adopts the sound object's set.
struct LiveSet {
    std::mutex mutex;
    std::set<const void*> handles;
};
LiveSet& live() {
    static LiveSet* set = &platform::ProcessShared::get<LiveSet>("Lv2Instances", [] { return new LiveSet; });
    return *set;
}

}  // namespace

bool Lv2Instance::isLive(const void* handle) {
    std::lock_guard<std::mutex> hold(live().mutex);
    return handle && live().handles.count(handle) > 0;
}

std::optional<uint32_t> Lv2Instance::portOfAddress(uint64_t address) const {
    for (size_t port = 0; port < parameterOfPort_.size(); ++port) {
        const int32_t i = parameterOfPort_[port];
        if (i >= 0 && parameters_[static_cast<size_t>(i)]->address() == address) return static_cast<uint32_t>(port);
    }
    return std::nullopt;
}

void Lv2Instance::addPanel(Lv2PanelHook* panel) {
    if (std::find(panels_.begin(), panels_.end(), panel) == panels_.end()) panels_.push_back(panel);
}

void Lv2Instance::removePanel(Lv2PanelHook* panel) {
    panels_.erase(std::remove(panels_.begin(), panels_.end(), panel), panels_.end());
}

Lv2Instance* Lv2Instance::create(Variant variant, double sampleRate, const char* bundlePath,
                                 const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    LV2_Log_Log* log = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (!(*f)->URI) continue;
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<LV2_URID_Map*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_LOG__log) == 0) log = static_cast<LV2_Log_Log*>((*f)->data);
    }
    LV2_Log_Logger logger{};
    lv2_log_logger_init(&logger, map, log);
    if (!map && variant == Variant::Instrument) {
        lv2_log_error(&logger, "corvan.lv2: the host offers no urid:map, which the instrument needs to read MIDI; "
                               "not instantiated\n");
        return nullptr;
    }
    // The effect still processes audio with its controls, as the simplest hosts load it.
    if (!map && platform::logShows(platform::LogLevel::Note))
        lv2_log_note(&logger, "corvan.lv2: the host offers no urid:map: the effect runs without MIDI, transport "
                              "and saved state\n");
    // The engine's rates; hosts of our users run 22050 to 192000 Hz.
    if (!corvan::plugin::sampleRateSupported(sampleRate)) {
        lv2_log_error(&logger, "corvan.lv2: a sample rate of %g Hz is not supported (8000 to 384000)\n", sampleRate);
        return nullptr;
    }
    if (!bundlePath || !*bundlePath) {
        lv2_log_error(&logger, "corvan.lv2: the host gave no bundle path; not instantiated\n");
        return nullptr;
    }
    std::unique_ptr<Lv2Instance> instance(new Lv2Instance(variant, sampleRate, map, log));
    // The engine's messages go to this host's log from here until the instance is gone.
    instance->hostLog_.attach(sendToLv2Log, &instance->logger_);
    bool loaded = false;
    const std::string bundle = withSlash(bundlePath);
    PluginMainThread::run([&] { loaded = instance->load(bundle, features); });
    if (!loaded) return nullptr;
    std::lock_guard<std::mutex> hold(live().mutex);
    live().handles.insert(instance.get());
    return instance.release();
}

Lv2Instance::Lv2Instance(Variant variant, double sampleRate, LV2_URID_Map* map, LV2_Log_Log* log)
    : variant_(variant), sampleRate_(sampleRate), map_(map) {
    lv2_log_logger_init(&logger_, map, log);
    if (map_) {
        mapUris();
        lv2_atom_forge_init(&forge_, map);
    }
    // Every instance draws from its own random source, from the same seed in every run (never the
    // clock's or an address), so the same state and input give the same samples, as bounces and
    // A/B comparisons expect; CORVAN_SEED chooses another.
    const char* seed = std::getenv("CORVAN_SEED");
    random_.seed(seed && *seed ? std::strtoull(seed, nullptr, 10) : platform::kDefaultEngineSeed);
}

void Lv2Instance::mapUris() {
    auto m = [this](const char* uri) { return map_->map(map_->handle, uri); };
    uris_.atomSequence = m(LV2_ATOM__Sequence);
    uris_.atomChunk = m(LV2_ATOM__Chunk);
    uris_.atomString = m(LV2_ATOM__String);
    uris_.atomObject = m(LV2_ATOM__Object);
    uris_.atomBlank = m(LV2_ATOM__Blank);
    uris_.atomFloat = m(LV2_ATOM__Float);
    uris_.atomDouble = m(LV2_ATOM__Double);
    uris_.atomInt = m(LV2_ATOM__Int);
    uris_.atomLong = m(LV2_ATOM__Long);
    uris_.midiEvent = m(LV2_MIDI__MidiEvent);
    uris_.timePosition = m(LV2_TIME__Position);
    uris_.timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
    uris_.timeSpeed = m(LV2_TIME__speed);
    uris_.timeBeat = m(LV2_TIME__beat);
    uris_.timeBar = m(LV2_TIME__bar);
    uris_.timeBarBeat = m(LV2_TIME__barBeat);
    uris_.timeBeatsPerBar = m(LV2_TIME__beatsPerBar);
    uris_.fullState = m(kFullStateKey);
    uris_.factoryPreset = m(kFactoryPresetKey);
    uris_.stateChanged = m(LV2_STATE__StateChanged);
}

std::shared_ptr<platform::AUAudioUnit> Lv2Instance::unit() const { return unit_; }

bool Lv2Instance::load(const std::string& bundle, const LV2_Feature* const* features) {
    // Copied alone, without the data package, the plug-in plays from the data it carries.
    std::string resources = bundleResources(bundle, std::getenv("CORVAN_RESOURCES_DIR"), std::getenv("XDG_DATA_DIRS"));
    if (resources.empty()) resources = embeddedSoundResources(platform::defaultStorageRoots().caches);
    if (resources.empty()) {
        lv2_log_error(
            &logger_,
            "corvan.lv2: the bundle %s has no resources, and its own data could not be unpacked; not instantiated\n",
            bundle.c_str());
        return false;
    }
    // The panel's object reads the same root when it opens.
    platform::setFallbackResourcesRoot(resources);
    // The engine built here keeps this instance's source for its draws, the render thread's too.
    platform::ScopedRandomSource draws(random_);
    // The unit's first bus format comes from the session; the buses are set again below.
    platform::AudioSession::shared().setSampleRate(sampleRate_);

    const platform::StorageRoots defaults = platform::defaultStorageRoots();
    if (defaults.appDocuments.empty() || defaults.sharedDocuments.empty() || defaults.caches.empty()) {
        lv2_log_error(&logger_, "corvan.lv2: %s; not instantiated\n", platform::kNoHomeFolder);
        return false;
    }
    const CorvanExtension::Roots roots{resources, withSlash(defaults.appDocuments), withSlash(defaults.sharedDocuments),
                                       withSlash(defaults.caches)};
    platform::AUError error;
    unit_ = ZVCorvanPluginAudioUnit::create(descriptionOf(variant_), resources, 0, &error);
    if (!unit_) {
        lv2_log_error(&logger_, "corvan.lv2: the audio unit could not be made (error %lld)\n",
                      static_cast<long long>(error.code));
        return false;
    }
    // A user who never opened the program gets the folders the program would make.
    if (!CorvanExtension::setUpStorage(roots))
        lv2_log_warning(&logger_, "corvan.lv2: the user folders in %s could not be set up\n",
                        roots.sharedDocuments.c_str());
    // What a killed run left of its saves there, once per process: at the first instantiation, on
    // the host's thread for that, never the audio thread (StaleTempFiles.h). A guarded static, not
    // std::call_once, whose thread-locals would need dynamic TLS in this object.
    [[maybe_unused]] static const size_t swept =
        platform::removeStaleTempFilesOfStorage(defaults, platform::UserDefaults::rootDirectory());
    std::string bank, preset;
    if (platform::PlistReadResult info =
            platform::propertyListResource(platform::ResourceBundle(bundle + infoFolderOf(variant_) + "/"), "Info")) {
        if (const platform::PlistValue* v = info.value->find("CorvanInitialBank"); v && v->string()) bank = *v->string();
        if (const platform::PlistValue* v = info.value->find("CorvanInitialPreset"); v && v->string())
            preset = *v->string();
    }
    extension_ = std::make_unique<CorvanExtension>(roots);
    engineRunning_ = extension_->start(bank, preset);
    if (!engineRunning_)
        lv2_log_warning(&logger_, "corvan.lv2: the engine did not start (user folders in %s); the plug-in is silent\n",
                        roots.sharedDocuments.c_str());
    extension_->setAudioUnit(unit_);
    if (engineRunning_) {
        unit_->setPatchData(ZVCorvanPluginAudioUnit::enginePatchData(extension_->vizer()));
        lastPatchEdits_ = extension_->vizer()->patchEdits();
    }

    if (variant_ == Variant::Effect) {
        // Sized once for the longest stretch rendered at a time (longer runs render in pieces).
        const uint32_t frames = std::max<uint32_t>(maxBlockLengthOf(features, map_), kInputCopyFrames);
        for (std::vector<float>& copy : inputCopy_) copy.assign(frames, 0.0f);
    }

    const platform::AVAudioFormat format = platform::AVAudioFormat::standard(sampleRate_, 2);
    bool formatsTaken = true;
    if (auto outputs = unit_->outputBusses(); outputs && (*outputs)[0]) formatsTaken = (*outputs)[0]->setFormat(format);
    if (auto inputs = unit_->inputBusses(); inputs && (*inputs)[0])
        formatsTaken = (*inputs)[0]->setFormat(format) && formatsTaken;
    if (!formatsTaken) {
        lv2_log_error(&logger_, "corvan.lv2: the audio unit refused %g Hz stereo\n", sampleRate_);
        return false;
    }

    unit_->setTransportStateBlock([this](uint32_t* flags, double* position, double* cycleStart, double* cycleEnd) {
        if (!transport_.known) return false;
        if (flags) *flags = transport_.rolling ? platform::kTransportMoving : 0u;
        if (position) *position = static_cast<double>(segmentStart_);
        if (cycleStart) *cycleStart = 0.0;
        if (cycleEnd) *cycleEnd = 0.0;
        return true;
    });
    unit_->setMusicalContextBlock([this](double* tempo, double* numerator, int64_t* denominator, double* beat,
                                         int64_t* toNextBeat, double* downbeat) {
        if (!transport_.known) return false;
        if (tempo) *tempo = transport_.tempo;
        if (numerator) *numerator = transport_.beatsPerBar;
        if (denominator) *denominator = 4;
        if (beat) *beat = transport_.beat;
        if (toNextBeat)
            *toNextBeat = static_cast<int64_t>((std::ceil(transport_.beat) - transport_.beat) * 60.0 * sampleRate_ /
                                               transport_.tempo);
        if (downbeat) *downbeat = std::floor(transport_.beat / transport_.beatsPerBar) * transport_.beatsPerBar;
        return true;
    });
    unit_->setMIDIOutputEventBlock([this](int64_t sampleTime, uint8_t, long length, const uint8_t* bytes) -> int32_t {
        writeMidiOut(sampleTime, length, bytes);
        return 0;
    });
    if (variant_ == Variant::Effect) {
        pullInput_ = [this](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp* timestamp,
                            uint32_t frames, int64_t, platform::AudioBufferList* list) -> int32_t {
            if (!timestamp || !list) return platform::kErrNoInput;
            // The copies hold the stretch being rendered, from the run's frame inputCopyStart_.
            const int64_t offset = static_cast<int64_t>(timestamp->mSampleTime) - sampleTime_ - inputCopyStart_;
            if (offset < 0 || static_cast<size_t>(offset) + frames > inputCopy_[0].size()) return platform::kErrNoInput;
            for (uint32_t b = 0; b < list->mNumberBuffers && b < 2; ++b) {
                platform::AudioBuffer& buffer = list->mBuffers[b];
                float* to = static_cast<float*>(buffer.mData);
                const uint32_t stride = buffer.mNumberChannels ? buffer.mNumberChannels : 1;
                const uint32_t room = std::min(frames, buffer.mDataByteSize / 4u / stride);
                if (!to) continue;
                const float* from = in_[b] ? inputCopy_[b].data() + offset : nullptr;
                for (uint32_t i = 0; i < room; ++i) to[i * stride] = from ? from[i] : 0.0f;
            }
            return 0;
        };
    }
    if (!unit_->allocateRenderResources(&error)) {
        lv2_log_error(&logger_, "corvan.lv2: the audio unit cannot render (error %lld)\n",
                      static_cast<long long>(error.code));
        return false;
    }
    renderBlock_ = unit_->internalRenderBlock();

    if (std::shared_ptr<platform::AUParameterTree> tree = unit_->parameterTree())
        for (const auto& p : tree->children()) parameters_.push_back(p.get());
    controls_.assign(parameters_.size(), nullptr);
    lastControl_ = std::make_unique<std::atomic<float>[]>(parameters_.size());
    for (size_t i = 0; i < parameters_.size(); ++i) lastControl_[i].store(std::nanf(""), std::memory_order_relaxed);
    // Each parameter's port is the one the committed table pins for its symbol, so a host's saved
    // automation keeps its parameter whatever the tree's order.
    std::vector<std::string> symbols;
    for (const platform::AUParameter* p : parameters_) symbols.push_back(portSymbol(p->identifier()));
    const std::vector<uint32_t> indices = controlPortIndices(variant_, symbols);
    parameterOfPort_.assign(portCount(variant_, symbols), -1);
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] < parameterOfPort_.size()) parameterOfPort_[indices[i]] = static_cast<int32_t>(i);
    if (variant_ == Variant::Effect)
        if (std::optional<uint32_t> port = pinnedPort(variant_, kEnabledSymbol)) enabledPort_ = *port;
    events_.resize(kMaxEvents + parameters_.size());
    segments_.resize(kMaxSegments);
    return true;
}

Lv2Instance::~Lv2Instance() {
    {
        std::lock_guard<std::mutex> hold(live().mutex);
        live().handles.erase(this);
    }
    PluginMainThread::run([this] {
        // A panel still open lets go of the engine first (a host may free the plug-in before its UI).
        for (Lv2PanelHook* panel : std::vector<Lv2PanelHook*>(panels_)) panel->instanceGone();
        panels_.clear();
        renderBlock_ = {};
        pullInput_ = {};
        if (unit_) {
            unit_->setMIDIOutputEventBlock({});
            unit_->setTransportStateBlock({});
            unit_->setMusicalContextBlock({});
            unit_->setPatchData(nullptr);
            unit_->deallocateRenderResources();
        }
        // The unit falls silent and lets go of the engine; the facade, the patch and the device go.
        if (extension_) extension_->deactivate();
        unit_.reset();
        extension_.reset();
    });
    hostLog_.detach();
}

void Lv2Instance::connectPort(uint32_t port, void* data) {
    const uint32_t first = firstParameterPort(variant_);
    if (port >= first) {
        if (qualityPorts_.connect(port, data)) return;
        if (port == enabledPort_) {
            enabled_ = static_cast<const float*>(data);
        } else if (port < parameterOfPort_.size() && parameterOfPort_[port] >= 0) {
            controls_[static_cast<size_t>(parameterOfPort_[port])] = static_cast<const float*>(data);
        }
        return;
    }
    switch (port) {
        case kEventsInPort: eventsIn_ = static_cast<const LV2_Atom_Sequence*>(data); break;
        case kEventsOutPort: eventsOut_ = static_cast<LV2_Atom_Sequence*>(data); break;
        case kOutLeftPort: out_[0] = static_cast<float*>(data); break;
        case kOutRightPort: out_[1] = static_cast<float*>(data); break;
        case kInLeftPort: in_[0] = static_cast<const float*>(data); break;
        case kInRightPort: in_[1] = static_cast<const float*>(data); break;
        default: break;
    }
}

void Lv2Instance::activate() {
    sampleTime_ = 0;
    transport_.rolling = false;
    // As a host expects after deactivate: voices released, the arpeggiator and every tail
    // cleared, taken by the first render.
    if (unit_) unit_->reset();
}

void Lv2Instance::deactivate() {
    if (unit_) unit_->renderStopped();
}

void Lv2Instance::readPosition(const LV2_Atom_Object* object, uint32_t frame) {
    const LV2_Atom *bpm = nullptr, *speed = nullptr, *beat = nullptr, *bar = nullptr, *barBeat = nullptr,
                   *beatsPerBar = nullptr;
    // The properties are walked with every size checked against the object's own: a property whose
    // value claims more than the object holds ends the walk (the library's walk would read past it).
    const uint8_t* at = reinterpret_cast<const uint8_t*>(object + 1);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(&object->body) + object->atom.size;
    while (at + sizeof(LV2_Atom_Property_Body) <= end) {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(at);
        if (property->value.size > static_cast<size_t>(end - at) - sizeof(LV2_Atom_Property_Body)) break;
        const LV2_Atom* value = &property->value;
        if (property->key == uris_.timeBeatsPerMinute) bpm = value;
        else if (property->key == uris_.timeSpeed) speed = value;
        else if (property->key == uris_.timeBeat) beat = value;
        else if (property->key == uris_.timeBar) bar = value;
        else if (property->key == uris_.timeBarBeat) barBeat = value;
        else if (property->key == uris_.timeBeatsPerBar) beatsPerBar = value;
        at += lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body) + property->value.size));
    }
    Segment parsed;
    parsed.frame = frame;
    Segment* segment = &parsed;
    const auto number = [this](const LV2_Atom* atom, double* out) {
        return numberOf(atom, uris_.atomFloat, uris_.atomDouble, uris_.atomInt, uris_.atomLong, out);
    };
    double v = 0.0;
    // Tempos outside what music uses are a host's fault; they would also overflow the beat clock.
    if (number(bpm, &v) && v >= kMinTempo && v <= kMaxTempo) {
        segment->hasTempo = true;
        segment->tempo = v;
    }
    if (number(speed, &v)) {
        segment->hasSpeed = true;
        segment->speed = v;
    }
    double perBar = 0.0;
    if (number(beatsPerBar, &v) && v > 0.0) {
        segment->hasBeatsPerBar = true;
        segment->beatsPerBar = perBar = v;
    }
    double barNumber = 0.0, beatInBar = 0.0;
    if (number(beat, &v)) {
        segment->hasBeat = true;
        segment->beat = v;
    } else if (perBar > 0.0 && number(bar, &barNumber) && number(barBeat, &beatInBar) &&
               std::isfinite(barNumber * perBar + beatInBar)) {
        segment->hasBeat = true;
        segment->beat = barNumber * perBar + beatInBar;
    }
    // A position that says nothing usable changes nothing, not even where the buffer is cut.
    if (!parsed.hasTempo && !parsed.hasSpeed && !parsed.hasBeatsPerBar && !parsed.hasBeat) return;
    Segment* into = nullptr;
    if (segmentCount_ > 0 && segments_[segmentCount_ - 1].frame == frame) {
        into = &segments_[segmentCount_ - 1];
    } else if (segmentCount_ < segments_.size()) {
        into = &segments_[segmentCount_++];
        *into = Segment{};
        into->frame = frame;
    } else {
        return;  // more positions in one buffer than segments: the rest wait for the next
    }
    if (parsed.hasTempo) {
        into->hasTempo = true;
        into->tempo = parsed.tempo;
    }
    if (parsed.hasSpeed) {
        into->hasSpeed = true;
        into->speed = parsed.speed;
    }
    if (parsed.hasBeatsPerBar) {
        into->hasBeatsPerBar = true;
        into->beatsPerBar = parsed.beatsPerBar;
    }
    if (parsed.hasBeat) {
        into->hasBeat = true;
        into->beat = parsed.beat;
    }
}

void Lv2Instance::run(uint32_t n) {
    runFrames_ = n;
    lastOutFrame_ = 0;
    forgeOpen_ = false;
    LV2_Atom_Forge_Frame sequence{};
    if (eventsOut_ && map_) {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(eventsOut_), eventsOut_->atom.size);
        forgeOpen_ = lv2_atom_forge_sequence_head(&forge_, &sequence, 0) != 0;
    }
    // Also in a run of no frames, which a host may make to read the latency.
    if (unit_) qualityPorts_.run(*unit_);
    if (n == 0 || !renderBlock_ || !out_[0] || !out_[1]) {
        if (forgeOpen_) lv2_atom_forge_pop(&forge_, &sequence);
        for (float* out : out_)
            if (out) std::fill(out, out + n, 0.0f);
        return;
    }

    // Control ports that changed since the last run become parameter events at the first frame.
    size_t count = 0;
    const bool rebaseline = rebaseline_.exchange(false, std::memory_order_acq_rel);
    for (size_t i = 0; i < controls_.size(); ++i) {
        if (!controls_[i]) continue;
        const float v = *controls_[i];
        if (sameBits(v, lastControl_[i].load(std::memory_order_relaxed))) continue;
        lastControl_[i].store(v, std::memory_order_relaxed);
        if (rebaseline || !std::isfinite(v)) continue;
        const platform::AUParameter* p = parameters_[i];
        events_[count++] = platform::AURenderEvent::parameter(sampleTime_, p->address(),
                                                              std::clamp(v, p->minValue(), p->maxValue()));
    }

    // A patch edited outside the control ports (cables, modules, a preset from the panel): the
    // host hears of it, so it knows its session changed. A restored state is the host's own, also
    // while the restore still runs (an open panel takes a while to show the new patch).
    if (const Vizer* vizer = engineRunning_ ? extension_->vizer() : nullptr) {
        const uint64_t edits = vizer->patchEdits();
        const bool restoring = hostRestoring_.load(std::memory_order_acquire) > 0;
        if (edits != lastPatchEdits_ && !rebaseline && !restoring && forgeOpen_) {
            LV2_Atom_Forge_Frame changed{};
            if (lv2_atom_forge_frame_time(&forge_, 0) && lv2_atom_forge_object(&forge_, &changed, 0, uris_.stateChanged))
                lv2_atom_forge_pop(&forge_, &changed);
        }
        lastPatchEdits_ = edits;
    }

    // MIDI becomes render events; each time:Position starts a segment of its own.
    segmentCount_ = 1;
    segments_[0] = Segment{};
    if (eventsIn_ && map_) {
        // Walked by hand with the headers copied out: a host's sequence may be only four-byte
        // aligned, and an event's 64-bit time cannot be read in place there.
        const uint8_t* at = reinterpret_cast<const uint8_t*>(eventsIn_ + 1);
        const uint8_t* end = reinterpret_cast<const uint8_t*>(&eventsIn_->body) + eventsIn_->atom.size;
        uint32_t last = 0;
        while (at + sizeof(int64_t) + sizeof(LV2_Atom) <= end) {
            int64_t time = 0;
            LV2_Atom body{};
            std::memcpy(&time, at, sizeof time);
            std::memcpy(&body, at + sizeof time, sizeof body);
            const uint8_t* data = at + sizeof time + sizeof body;
            if (body.size > static_cast<size_t>(end - data)) break;  // a truncated event ends the sequence
            at = data + lv2_atom_pad_size(body.size);
            // Out of order or beyond the buffer: kept, at the nearest frame that is neither.
            const uint32_t frame = static_cast<uint32_t>(std::clamp<int64_t>(time, last, n - 1));
            last = frame;
            if (body.type == uris_.midiEvent) {
                if (count >= events_.size() || body.size == 0) continue;
                // Exactly one message: a longer event is no MIDI message the unit can take.
                const uint16_t length = midiLength(data[0]);
                if (length == 0 || body.size != length) continue;
                bool valid = true;
                for (uint16_t k = 1; k < length; ++k) valid = valid && data[k] < 0x80;
                if (!valid) continue;
                events_[count++] = platform::AURenderEvent::midi(sampleTime_ + frame, data[0], length > 1 ? data[1] : 0,
                                                                 length > 2 ? data[2] : 0, length);
            } else if ((body.type == uris_.atomObject || body.type == uris_.atomBlank) &&
                       body.size >= sizeof(LV2_Atom_Object_Body)) {
                // Objects hold only 32-bit fields at their head: four-byte alignment is enough.
                const auto* object = reinterpret_cast<const LV2_Atom_Object*>(data - sizeof(LV2_Atom));
                if (object->body.otype == uris_.timePosition) readPosition(object, frame);
            }
        }
    }

    size_t e = 0;
    for (size_t k = 0; k < segmentCount_; ++k) {
        const Segment& s = segments_[k];
        if (s.hasTempo) {
            transport_.tempo = s.tempo;
            transport_.known = true;
        }
        if (s.hasSpeed) transport_.rolling = s.speed != 0.0;
        if (s.hasBeatsPerBar) transport_.beatsPerBar = s.beatsPerBar;
        if (s.hasBeat) transport_.beat = s.beat;
        const uint32_t to = k + 1 < segmentCount_ ? segments_[k + 1].frame : n;
        const size_t first = e;
        while (e < count && events_[e].eventSampleTime - sampleTime_ < to) ++e;
        if (to > s.frame) renderSegment(s.frame, to, first, e);
        if (transport_.known && transport_.rolling)
            transport_.beat += (to - s.frame) * transport_.tempo / (60.0 * sampleRate_);
    }
    if (forgeOpen_) lv2_atom_forge_pop(&forge_, &sequence);
    sampleTime_ += n;
}

void Lv2Instance::renderSegment(uint32_t from, uint32_t to, size_t firstEvent, size_t endEvent) {
    // The effect renders in stretches its input copies hold: each stretch's input is copied before
    // any of its output is written, so one buffer may be both.
    const uint32_t stretch = variant_ == Variant::Effect ? static_cast<uint32_t>(inputCopy_[0].size()) : to - from;
    size_t e = firstEvent;
    for (uint32_t start = from; start < to;) {
        const uint32_t end = start + std::min(stretch, to - start);
        const size_t first = e;
        while (e < endEvent && events_[e].eventSampleTime - sampleTime_ < end) ++e;
        if (variant_ == Variant::Effect) {
            inputCopyStart_ = start;
            for (int c = 0; c < 2; ++c)
                if (in_[c]) std::copy(in_[c] + start, in_[c] + end, inputCopy_[c].begin());
        }
        renderStretch(start, end, first, e);
        if (variant_ == Variant::Effect) bypassStretch(start, end);
        start = end;
    }
}

void Lv2Instance::bypassStretch(uint32_t from, uint32_t to) {
    // The bypass glides over 10 ms, so switching it does not click; the engine keeps running
    // under it, so its tails and clocks go on as if it were heard.
    // A value that is no number leaves the switch as it was, as it does every other control.
    if (enabled_ && std::isfinite(*enabled_)) processing_ = *enabled_ >= 0.5f;
    const float target = processing_ ? 1.0f : 0.0f;
    if (wet_ == 1.0f && target == 1.0f) return;
    const float step = static_cast<float>(1.0 / (0.010 * sampleRate_));
    for (uint32_t i = from; i < to; ++i) {
        wet_ = target > wet_ ? std::min(target, wet_ + step) : std::max(target, wet_ - step);
        for (int c = 0; c < 2; ++c) {
            const float dry = in_[c] ? inputCopy_[c][i - from] : 0.0f;
            out_[c][i] = wet_ * out_[c][i] + (1.0f - wet_) * dry;
        }
    }
}

void Lv2Instance::renderStretch(uint32_t from, uint32_t to, size_t firstEvent, size_t endEvent) {
    for (size_t i = firstEvent; i < endEvent; ++i) events_[i].next = i + 1 < endEvent ? &events_[i + 1] : nullptr;
    const uint32_t frames = to - from;
    segmentStart_ = sampleTime_ + from;
    platform::AudioTimeStamp timestamp;
    timestamp.mSampleTime = static_cast<double>(segmentStart_);
    timestamp.mHostTime = platform::absoluteTime();
    platform::AudioBufferList output;
    output.mNumberBuffers = 2;
    for (uint32_t c = 0; c < 2; ++c) {
        output.mBuffers[c].mNumberChannels = 1;
        output.mBuffers[c].mDataByteSize = frames * 4u;
        output.mBuffers[c].mData = out_[c] + from;
    }
    platform::AudioUnitRenderActionFlags flags = 0;
    const int32_t status =
        renderBlock_(&flags, &timestamp, frames, 0, &output, firstEvent < endEvent ? &events_[firstEvent] : nullptr,
                     variant_ == Variant::Effect ? &pullInput_ : nullptr);
    if (status != 0) {
        std::fill(out_[0] + from, out_[0] + to, 0.0f);
        std::fill(out_[1] + from, out_[1] + to, 0.0f);
    }
}

void Lv2Instance::writeMidiOut(int64_t sampleTime, long length, const uint8_t* bytes) {
    if (!forgeOpen_ || length < 1 || length > 3 || !bytes || runFrames_ == 0) return;
    // A frame time, the atom header and the padded body must all fit, or nothing is written.
    const uint32_t needed = sizeof(int64_t) + sizeof(LV2_Atom) + lv2_atom_pad_size(static_cast<uint32_t>(length));
    if (forge_.offset + needed > forge_.size) return;
    const int64_t frame = std::clamp<int64_t>(sampleTime - sampleTime_, lastOutFrame_, runFrames_ - 1);
    lastOutFrame_ = frame;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(length), uris_.midiEvent);
    lv2_atom_forge_write(&forge_, bytes, static_cast<uint32_t>(length));
}

void Lv2Instance::foldPendingControls(platform::PlistDictionary& state) const {
    // A control the host moved just before saving (no run since, say with its engine stopped)
    // is in the host's port but not yet in the patch: the state takes the port's value, which a
    // restore applies over the patch, so the saved project sounds as the host shows it.
    if (rebaseline_.load(std::memory_order_acquire)) return;  // the ports are stale after a restore
    auto data = state.find("data");
    if (data == state.end() || !data->second.dictionary()) return;
    platform::PlistDictionary values = *data->second.dictionary();
    for (size_t i = 0; i < controls_.size(); ++i) {
        if (!controls_[i]) continue;
        const float v = *controls_[i];
        if (!std::isfinite(v) || sameBits(v, lastControl_[i].load(std::memory_order_relaxed))) continue;
        const platform::AUParameter* p = parameters_[i];
        values[std::to_string(p->address())] = static_cast<double>(std::clamp(v, p->minValue(), p->maxValue()));
    }
    data->second = platform::PlistValue(std::move(values));
}

LV2_State_Status Lv2Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                                   const LV2_Feature* const*) {
    if (!map_) return LV2_STATE_ERR_NO_FEATURE;
    std::optional<std::vector<uint8_t>> bytes;
    if (engineRunning_) {
        PluginMainThread::run([&] {
            std::optional<platform::PlistDictionary> state = unit_ ? unit_->wholeState() : std::nullopt;
            if (!state) return;
            foldPendingControls(*state);
            bytes = platform::writePropertyList(platform::PlistValue(std::move(*state)), platform::PlistFormat::binary);
        });
    } else if (!lastRestored_.empty()) {
        // Without an engine there is no patch to write: the state the host gave stays the state,
        // so a project saved now keeps its patch.
        bytes = lastRestored_;
    } else {
        lv2_log_error(&logger_, "corvan.lv2: the engine does not run, so there is no patch to save\n");
        return LV2_STATE_ERR_UNKNOWN;
    }
    if (!bytes || bytes->empty()) {
        lv2_log_error(&logger_, "corvan.lv2: the state could not be made\n");
        return LV2_STATE_ERR_UNKNOWN;
    }
    return store(handle, uris_.fullState, bytes->data(), bytes->size(), uris_.atomChunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                                      const LV2_Feature* const*) {
    if (!map_) return LV2_STATE_ERR_NO_FEATURE;
    // The engine's patch changes before the restore ends: a run meanwhile tells the host nothing.
    struct Restoring {
        std::atomic<int>& count;
        explicit Restoring(std::atomic<int>& c) : count(c) { count.fetch_add(1, std::memory_order_acq_rel); }
        ~Restoring() { count.fetch_sub(1, std::memory_order_acq_rel); }
    } restoring(hostRestoring_);
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    if (const void* value = retrieve(handle, uris_.fullState, &size, &type, &flags)) {
        if (type != uris_.atomChunk || size == 0) {
            lv2_log_error(&logger_, "corvan.lv2: the saved state holds no data; the patch is kept\n");
            return LV2_STATE_ERR_BAD_TYPE;
        }
        if (size > kMaxStateBytes) {
            lv2_log_error(&logger_, "corvan.lv2: the saved state is too large; the patch is kept\n");
            return LV2_STATE_ERR_UNKNOWN;
        }
        const auto* begin = static_cast<const uint8_t*>(value);
        const std::vector<uint8_t> bytes(begin, begin + size);
        // The states this plug-in saves name their component; a dictionary that does not (even an
        // empty one, which the unit would take as "nothing to change") is no state of ours.
        const platform::PlistReadResult read = platform::readPropertyList(bytes);
        if (!read) {
            lv2_log_error(&logger_, "corvan.lv2: the saved state is no property list (%s); the patch is kept\n",
                          read.error.c_str());
            return LV2_STATE_ERR_UNKNOWN;
        }
        const platform::PlistDictionary* dictionary = read.value->dictionary();
        if (!dictionary || !dictionary->count("type") || !dictionary->count("subtype") ||
            !dictionary->count("manufacturer")) {
            lv2_log_error(&logger_, "corvan.lv2: the saved state is not one of this plug-in's; the patch is kept\n");
            return LV2_STATE_ERR_UNKNOWN;
        }
        if (!engineRunning_) {
            // Kept as it is for the next save: the project must not lose the patch it holds.
            lastRestored_ = bytes;
            lv2_log_warning(&logger_, "corvan.lv2: the engine does not run; the saved state is kept unplayed\n");
            return LV2_STATE_SUCCESS;
        }
        bool restored = false;
        PluginMainThread::run([&] {
            restored = unit_ && unit_->setFullState(*dictionary);
            if (restored) ++hostRestores_;
        });
        if (!restored) {
            lv2_log_error(&logger_, "corvan.lv2: the saved state is not one of this plug-in's; the patch is kept\n");
            return LV2_STATE_ERR_UNKNOWN;
        }
        rebaseline_.store(true, std::memory_order_release);
        return LV2_STATE_SUCCESS;
    }
    if (const void* value = retrieve(handle, uris_.factoryPreset, &size, &type, &flags)) {
        if (type != uris_.atomString) {
            lv2_log_error(&logger_, "corvan.lv2: the factory preset's name is no string; the patch is kept\n");
            return LV2_STATE_ERR_BAD_TYPE;
        }
        const char* text = static_cast<const char*>(value);
        const std::string name(text, strnlen(text, size));
        bool chosen = false;
        PluginMainThread::run([&] {
            if (!unit_ || !engineRunning_) return;
            for (const auto& preset : unit_->factoryPresets())
                if (preset && preset->number >= 0 && preset->name == name) {
                    unit_->setCurrentPreset(preset);
                    chosen = true;
                    ++hostRestores_;
                    break;
                }
        });
        if (!chosen) {
            lv2_log_error(&logger_, "corvan.lv2: no factory preset \"%s\" to load%s\n", name.c_str(),
                          engineRunning_ ? "" : " (the engine does not run)");
            return LV2_STATE_ERR_UNKNOWN;
        }
        rebaseline_.store(true, std::memory_order_release);
        return LV2_STATE_SUCCESS;
    }
    // A host's own default state (port values only) holds neither key: nothing to do.
    return LV2_STATE_ERR_NO_PROPERTY;
}

}  // namespace corvan::lv2
