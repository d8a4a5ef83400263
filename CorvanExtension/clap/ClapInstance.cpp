// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "BundleResources.h"
#include "ClapHostLog.h"
#include "CorvanExtension.h"
#include "EchoTail.h"
#include "EmbeddedSoundData.h"
#include "Midi.h"
#include "MidiMessageLength.h"
#include "ParameterMeaning.h"
#include "ParameterNames.h"
#include "PluginMainThread.h"
#include "PluginState.h"
#include "QualityChoice.h"
#include "SampleRates.h"
#include "SilentChannels.h"
#include "Vizer.h"
#include "ZVCorvanPluginAudioUnit.h"
#include "audiounit/AudioFormat.h"
#include "audiounit/AudioSession.h"
#include "audiounit/AudioUnit.h"
#include "audiounit/ParameterTree.h"
#include "foundation/HomeFolder.h"
#include "foundation/HostClock.h"
#include "foundation/LogSink.h"
#include "foundation/ProgramResources.h"
#include "foundation/PropertyList.h"
#include "foundation/ResourceBundle.h"
#include "foundation/StaleTempFiles.h"
#include "foundation/StorageRoots.h"
#include "foundation/UserDefaults.h"

namespace corvan::clap {

using corvan::lv2::PluginMainThread;
using corvan::plugin::logName;

namespace {

// Runs one plug-in instance behind a CLAP host: init builds the audio unit, the engine and the
// parameter table, activate prepares them for a rate and block size, and process turns host events
// into render events, renders the block in stretches between transport changes and reports changed
// values. params_ and reported_ share one index: reported_ holds the value the host last knew, so
// a difference is what there is to tell it. While processing is off, edits reach the host through
// a requested flush. The plug-in path and resources root are process-wide and must be set before
// init to count.
std::filesystem::path gPluginFile;
// Empty means that resources() searches for the folder itself.
std::string gResourcesRoot;

// An empty path becomes "/", the file system's root, so callers must rule out empty paths first.
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The resources the plug-in plays from: a "resources" folder beside corvan.clap (one a user
// copied there), else the installed tree's (<prefix>/lib/clap/corvan.clap beside
// <prefix>/share/corvan/), else the build tree's it was built in, found as the programs find it
// (foundation/ProgramResources.h), else the data package's through $XDG_DATA_DIRS (a corvan.clap
// copied into ~/.clap), as the LV2 bundle looks. $CORVAN_RESOURCES_DIR overrides them all. Empty
// when there are none.
std::string resourcesOf(const std::filesystem::path& plugin) {
    const char* forced = std::getenv("CORVAN_RESOURCES_DIR");
    std::vector<std::string> own;
    // Without a known plug-in file the list of own folders stays empty, and just the override and
    // the XDG data folders are passed on.
    if (!plugin.empty()) {
        const std::filesystem::path folder = plugin.parent_path();
        own = {(folder / "resources").string(), (folder / "../../share/corvan").string(),
               platform::resourcesBesideProgram(plugin)};
    }
    return corvan::lv2::pluginResources(own, forced, std::getenv("XDG_DATA_DIRS"));
}

// Cuts the text to the room there is and ends it with a zero byte: with a capacity of 4, "Bypass"
// is stored as "Byp".
void copyText(char* to, size_t capacity, const std::string& text) {
    if (capacity == 0) return;
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace

void ClapInstance::setPluginPath(const char* path) {
    // Links resolved: a corvan.clap linked into ~/.clap finds the tree it was installed in.
    std::error_code ec;
    // This form of weakly_canonical does not throw; a path that cannot be resolved comes back
    // empty, which resourcesOf treats as an unknown plug-in file.
    gPluginFile = path && *path ? std::filesystem::weakly_canonical(path, ec) : std::filesystem::path();
}

std::string ClapInstance::resources() {
    const char* forced = std::getenv("CORVAN_RESOURCES_DIR");
    // The override is tested here as well, since a root given through setResourcesRoot would
    // otherwise skip the search in which the override is honoured.
    const std::string found = gResourcesRoot.empty() || (forced && *forced) ? resourcesOf(gPluginFile) : gResourcesRoot;
    // Copied alone, without the data package, the plug-in plays from the data it carries.
    return found.empty() ? corvan::lv2::embeddedSoundResources(platform::defaultStorageRoots().caches) : found;
}

// Takes the first factory preset with this exact name. Unlike the load by index it leaves
// reported_ alone, so the new values differ from what the host knows and go out as changes.
bool ClapInstance::loadFactoryPreset(const std::string& name) {
    if (!engineRunning_ || !unit_) return false;
    bool loaded = false;
    // The result is written through a reference and read straight after, so this relies on run
    // returning after the work is done.
    PluginMainThread::run([&] {
        for (const std::shared_ptr<platform::AUAudioUnitPreset>& preset : unit_->factoryPresets())
            if (preset && preset->number >= 0 && preset->name == name) {
                unit_->setCurrentPreset(preset);
                // The unit is asked what it now plays, as setting a preset gives no result here; a
                // preset it did not take counts as not loaded.
                loaded = unit_->currentFactoryPresetIndex() >= 0 && unit_->currentPreset() == preset;
                break;
            }
    });
    // The preset's values reach the host as changes: with the next block, or a flush it is asked for.
    if (loaded) idle();
    return loaded;
}

ClapInstance::ClapInstance(Variant variant, const clap_host_t* host) : variant_(variant), host_(host) {
    // The same seed in every run (never the clock's), so the same state and input give the same
    // samples; CORVAN_SEED chooses another.
    const char* seed = std::getenv("CORVAN_SEED");
    // Text in CORVAN_SEED that does not begin with a number parses as 0, which is then the seed;
    // an unset or empty variable gives the default.
    random_.seed(seed && *seed ? std::strtoull(seed, nullptr, 10) : platform::kDefaultEngineSeed);
}

bool ClapInstance::init(const ClapHost* host) {
    // A null host is accepted and leaves these pointers as they were; the code that uses the tail,
    // parameter and thread tables tests them first. The tables are kept by pointer and not copied.
    if (host) {
        hostTail_ = host->tail;
        hostLatency_ = host->latency;
        hostParams_ = host->params;
        hostThreads_ = host->threadCheck;
    }
    expectMainThread("init");
    bool loaded = false;
    PluginMainThread::run([&] { loaded = loadEngine(); });
    return loaded;
}

// Reports the wrong thread and nothing more: the call goes on regardless. A host without a thread
// check gets no message.
void ClapInstance::expectMainThread(const char* call) const {
    if (hostThreads_ && !hostThreads_->is_main_thread(host_))
        platform::log(platform::LogLevel::Error, "%s: the host called %s off its main thread\n", logName(), call);
}

void ClapInstance::setResourcesRoot(const std::string& root) { gResourcesRoot = root.empty() ? root : withSlash(root); }

// The order matters: the resources root is set before the unit is made, the unit and the engine
// exist before the blocks and the parameter table that read them, and the table is complete before
// the observer that searches it is added. False means no resources, no home folder or no unit; an
// engine that does not start still gives a plug-in, which then plays silence.
bool ClapInstance::loadEngine() {
    const std::string resources = ClapInstance::resources();
    if (resources.empty()) {
        platform::log(platform::LogLevel::Error, "%s: no resources for %s, and its own data could not be unpacked\n",
                      logName(), gPluginFile.c_str());
        return false;
    }
    platform::setFallbackResourcesRoot(resources);
    // In place before the unit and the engine are made, so that what they draw while loading falls
    // under this instance's seed. activate does the same for its own work.
    platform::ScopedRandomSource draws(random_);
    const platform::StorageRoots defaults = platform::defaultStorageRoots();
    // Tested before withSlash, which would turn a missing folder into the root of the file system.
    if (defaults.appDocuments.empty() || defaults.sharedDocuments.empty() || defaults.caches.empty()) {
        platform::log(platform::LogLevel::Error, "%s: %s\n", logName(), platform::kNoHomeFolder);
        return false;
    }
    const CorvanExtension::Roots roots{resources, withSlash(defaults.appDocuments), withSlash(defaults.sharedDocuments),
                                       withSlash(defaults.caches)};
    platform::AUError error;
    unit_ = ZVCorvanPluginAudioUnit::create(corvan::lv2::descriptionOf(variant_), resources, 0, &error);
    if (!unit_) {
        platform::log(platform::LogLevel::Error, "%s: the audio unit could not be made (error %lld)\n", logName(),
                      static_cast<long long>(error.code));
        return false;
    }
    if (!CorvanExtension::setUpStorage(roots))
        platform::log(platform::LogLevel::Warning, "%s: the user folders in %s could not be set up\n", logName(),
                      roots.sharedDocuments.c_str());
    // A function's static is initialised once, so the sweep runs for the first instance in the
    // process to get this far and not again. The count itself is not needed.
    [[maybe_unused]] static const size_t swept =
        platform::removeStaleTempFilesOfStorage(defaults, platform::UserDefaults::rootDirectory());
    const corvan::lv2::InitialPatch initial = corvan::lv2::initialPatchOf(variant_);
    extension_ = std::make_unique<CorvanExtension>(roots);
    engineRunning_ = extension_->start(initial.bank, initial.preset);
    if (!engineRunning_)
        platform::log(platform::LogLevel::Warning,
                      "%s: the engine did not start (user folders in %s); the plug-in is silent\n", logName(),
                      roots.sharedDocuments.c_str());
    extension_->setAudioUnit(unit_);
    // The patch data comes from the running engine, so a unit without one gets none; the
    // destructor takes it away again before the engine goes.
    if (engineRunning_) unit_->setPatchData(ZVCorvanPluginAudioUnit::enginePatchData(extension_->vizer()));
    // CLAP notes carry their own expressions, which the instrument takes per note in MPE: the
    // input is an MPE zone (manager channel 1, the rest members) for this instance, whatever the
    // saved setting (which is left as it is). Plain MIDI on channel 1 plays as before.
    if (engineRunning_ && (midi_ = extension_->vizer()->midi())) {
        midi_->takeInputAsMpeForHost();
    }

    // This block and the next capture this, which is why the destructor replaces both with empty
    // ones before the unit is released.
    unit_->setTransportStateBlock([this](uint32_t* flags, double* position, double* cycleStart, double* cycleEnd) {
        // Unknown until applyTransport has seen a usable tempo since the last activation; until
        // then the engine is told that there is no transport rather than given made-up values.
        if (!transportKnown_) return false;
        if (flags) *flags = rolling_ ? platform::kTransportMoving : 0u;
        if (position) *position = static_cast<double>(sampleTime_);
        if (cycleStart) *cycleStart = 0.0;
        if (cycleEnd) *cycleEnd = 0.0;
        return true;
    });
    unit_->setMusicalContextBlock([this](double* tempo, double* numerator, int64_t* denominator, double* beat,
                                         int64_t* toNextBeat, double* downbeat) {
        if (!transportKnown_) return false;
        if (tempo) *tempo = tempo_;
        if (numerator) *numerator = beatsPerBar_;
        // beatsPerBar_ counts quarter notes, so the denominator stays 4 whatever the host's
        // signature: 6/8 is passed on as 3 over 4.
        if (denominator) *denominator = 4;
        if (beat) *beat = beat_;
        // Samples left until the next whole beat: at beat 2.25, 120 beats a minute and 48000 Hz,
        // 0.75 * 60 * 48000 / 120 = 18000. Exactly on a beat the result is 0. applyTransport keeps
        // the divisor at 1 or more once the transport is known.
        if (toNextBeat) *toNextBeat = static_cast<int64_t>((std::ceil(beat_) - beat_) * 60.0 * sampleRate_ / tempo_);
        // The start of the current bar, with bars counted from beat 0: at beat 9.5 with 4 beats to
        // the bar, floor(2.375) * 4 = 8.
        if (downbeat) *downbeat = std::floor(beat_ / beatsPerBar_) * beatsPerBar_;
        return true;
    });
    if (variant_ == Variant::Effect) {
        pullInput_ = [this](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp* timestamp,
                            uint32_t frames, int64_t, platform::AudioBufferList* list) -> int32_t {
            if (!timestamp || !list) return platform::kErrNoInput;
            // renderStretch stamps a stretch with the block's start plus its first frame, so the
            // difference is the place in the input copy: a stamp of 1124 in a block starting at
            // 1024 reads from frame 100.
            const int64_t offset = static_cast<int64_t>(timestamp->mSampleTime) - sampleTime_;
            // The copy holds the activated block size; a request that reaches outside it is
            // refused instead of being read past the end.
            if (offset < 0 || static_cast<size_t>(offset) + frames > inputCopy_[0].size()) return platform::kErrNoInput;
            for (uint32_t b = 0; b < list->mNumberBuffers && b < 2; ++b) {
                platform::AudioBuffer& buffer = list->mBuffers[b];
                float* to = static_cast<float*>(buffer.mData);
                const uint32_t stride = buffer.mNumberChannels ? buffer.mNumberChannels : 1;
                // The frames that fit the buffer the unit offers, at four bytes a sample: 2048
                // bytes with two interleaved channels take 2048 / 4 / 2 = 256 frames. A buffer
                // smaller than the request is filled as far as it reaches.
                const uint32_t room = std::min(frames, buffer.mDataByteSize / 4u / stride);
                if (!to) continue;
                const float* from = inputCopy_[b].data() + offset;
                for (uint32_t i = 0; i < room; ++i) to[i * stride] = from[i];
            }
            return 0;
        };
    }

    // Every parameter under the id its LV2 port has, and the values of the initial patch as
    // defaults (what a host resets a control to), as the LV2 bundle gives them.
    std::vector<platform::AUParameter*> parameters;
    // params_ keeps raw pointers to these parameters, so it depends on the unit's tree keeping
    // them alive.
    if (std::shared_ptr<platform::AUParameterTree> tree = unit_->parameterTree())
        for (const auto& p : tree->children()) parameters.push_back(p.get());
    std::vector<std::string> symbols;
    for (const platform::AUParameter* p : parameters) symbols.push_back(corvan::lv2::portSymbol(p->identifier()));
    // The ids come back in the order of the symbols, and the loop below pairs them with the
    // parameters by index; reordering one list alone would give parameters the wrong ids.
    const std::vector<uint32_t> ids = corvan::lv2::controlPortIndices(variant_, symbols);
    for (size_t i = 0; i < parameters.size(); ++i) {
        platform::AUParameter* p = parameters[i];
        const ParameterMeaning* meaning = parameterMeaning(p->address());
        // With an engine running, the tree holds the initial patch's values by now. Without one
        // the unit's own defaults stand in, and either is clamped so that a default cannot lie
        // outside its range.
        const double value =
            static_cast<double>(engineRunning_ ? p->value() : ZVCorvanPluginAudioUnit::parameterDefault(p->address()));
        const ParameterName* shown = parameterNameOf(variant_, symbols[i]);
        params_.push_back({ids[i], p, shown ? shown->name : p->displayName(), shown ? shown->module : std::string(),
                           std::clamp<double>(value, p->minValue(), p->maxValue()),
                           meaning && !meaning->labels.empty()});
        // The echo's controls are remembered for currentTail. If time, feedback or mix is not
        // found, the tail counts the releases with the echo settings left at their defaults.
        if (symbols[i] == "delay0_time_k") echoTime_ = p;
        if (symbols[i] == "delay0_fed_k") echoFeedback_ = p;
        if (symbols[i] == "delay0_mix_k") echoMix_ = p;
        if (symbols[i] == "delay0_clocksync_t") echoSync_ = p;
    }
    if (variant_ == Variant::Effect)
        if (std::optional<uint32_t> id = corvan::lv2::pinnedPort(variant_, corvan::lv2::kEnabledSymbol)) {
            bypassId_ = *id;
            // A null parameter marks an entry the unit does not hold. Its value lives in
            // bypassValue_, and code that walks params_ has to test the pointer before using it.
            params_.push_back({*id, nullptr, "Bypass", "", 0.0, false});
        }
    addQualityParam();
    // Builds a direct table from id to index, with -1 for ids not in use: ids 3 and 5 give six
    // slots, slot 3 holding 0, slot 5 holding 1 and the others -1. paramOf then needs no search
    // while rendering.
    clap_id highest = 0;
    for (const Param& p : params_) highest = std::max(highest, p.id);
    paramOfId_.assign(params_.empty() ? 0 : highest + 1, -1);
    for (size_t i = 0; i < params_.size(); ++i) paramOfId_[params_[i].id] = static_cast<int32_t>(i);
    // Sized once here so that taking events while rendering allocates nothing; events beyond this
    // count are dropped.
    events_.resize(kMaxEvents + params_.size());
    // Starts from the current values, so the first report does not send the whole patch to the
    // host as edits. Atomics cannot be moved, hence a plain array rather than a vector that grows.
    reported_ = std::make_unique<std::atomic<float>[]>(params_.size());
    for (size_t i = 0; i < params_.size(); ++i)
        reported_[i].store(params_[i].parameter ? params_[i].parameter->value() : 0.0f, std::memory_order_relaxed);
    // A host may ask for the tail before it activates: the one at the rate it will likely play.
    tail_.store(currentTail(), std::memory_order_relaxed);
    // The panel's gestures (a knob touched, let go) and edits, as the host's observer hears them.
    if (std::shared_ptr<platform::AUParameterTree> tree = unit_->parameterTree())
        gestureObserver_ = tree->tokenByAddingParameterRecordingObserver(
            [this](platform::AUParameterAddress address, platform::AUValue,
                   platform::AUParameterAutomationEventType type, uint64_t) { panelGesture(address, type); });
    return true;
}

// A panel added twice is kept once, so it hears instanceGone once.
void ClapInstance::addPanel(corvan::lv2::Lv2PanelHook* panel) {
    if (std::find(panels_.begin(), panels_.end(), panel) == panels_.end()) panels_.push_back(panel);
}

void ClapInstance::removePanel(corvan::lv2::Lv2PanelHook* panel) {
    panels_.erase(std::remove(panels_.begin(), panels_.end(), panel), panels_.end());
}

// Takes apart from the outside in: the panels, then the observer and the blocks that capture this,
// then the render resources, and last the unit and the engine. The panels are walked in a copy of
// the list, so that one calling removePanel from instanceGone does not upset the loop.
ClapInstance::~ClapInstance() {
    PluginMainThread::run([this] {
        // A panel still open lets go of the engine first (a host may destroy the plug-in first).
        for (corvan::lv2::Lv2PanelHook* panel : std::vector<corvan::lv2::Lv2PanelHook*>(panels_)) panel->instanceGone();
        panels_.clear();
        renderBlock_ = {};
        pullInput_ = {};
        if (unit_ && gestureObserver_)
            if (std::shared_ptr<platform::AUParameterTree> tree = unit_->parameterTree())
                tree->removeParameterObserver(gestureObserver_);
        gestureObserver_ = nullptr;
        if (unit_) {
            unit_->setTransportStateBlock({});
            unit_->setMusicalContextBlock({});
            unit_->setPatchData(nullptr);
            unit_->deallocateRenderResources();
        }
        if (extension_) extension_->deactivate();
        unit_.reset();
        extension_.reset();
    });
}

bool ClapInstance::activate(double sampleRate, uint32_t, uint32_t maxFrames) {
    if (!corvan::plugin::sampleRateSupported(sampleRate)) {
        platform::log(platform::LogLevel::Error, "%s: a sample rate of %g Hz is not supported\n", logName(),
                      sampleRate);
        return false;
    }
    // A unit is needed but not a running engine: without the engine the plug-in still activates.
    if (maxFrames == 0 || !unit_) return false;
    expectMainThread("activate");
    bool allocated = false;
    PluginMainThread::run([&] {
        platform::ScopedRandomSource draws(random_);
        // Frees what an earlier activation left, so that the formats below are set on a unit
        // without render resources.
        unit_->deallocateRenderResources();
        sampleRate_ = sampleRate;
        maxFrames_ = maxFrames;
        const platform::AVAudioFormat format = platform::AVAudioFormat::standard(sampleRate, 2);
        bool formatsTaken = true;
        if (auto outputs = unit_->outputBusses(); outputs && (*outputs)[0])
            formatsTaken = (*outputs)[0]->setFormat(format);
        if (auto inputs = unit_->inputBusses(); inputs && (*inputs)[0])
            formatsTaken = (*inputs)[0]->setFormat(format) && formatsTaken;
        if (!formatsTaken) {
            platform::log(platform::LogLevel::Error, "%s: the audio unit refused %g Hz stereo\n", logName(),
                          sampleRate);
            return;
        }
        platform::AUError error;
        if (!unit_->allocateRenderResources(&error)) {
            platform::log(platform::LogLevel::Error, "%s: the audio unit cannot render (error %lld)\n", logName(),
                          static_cast<long long>(error.code));
            return;
        }
        // Gives the input copy its full size here, so copyInput can fill it without allocating;
        // process refuses a block longer than this.
        if (variant_ == Variant::Effect)
            for (std::vector<float>& copy : inputCopy_) copy.assign(maxFrames, 0.0f);
        // Taken after the formats and the resources are in place. A missing render block is how
        // process knows that it cannot render, and how expectSampleRate knows that no activation
        // is in force.
        renderBlock_ = unit_->internalRenderBlock();
        sampleTime_ = 0;
        // The transport is forgotten on activation, so the engine gets no tempo or position until
        // the host sends a usable tempo again.
        transportKnown_ = rolling_ = false;
        // Starts at its target: an instance activated with the bypass on is dry from its first
        // sample instead of fading out over the first 10 ms.
        wet_ = bypassValue_.load(std::memory_order_relaxed) >= 0.5f ? 0.0f : 1.0f;
        // As a host expects of a fresh activation: voices released and every tail cleared.
        unit_->reset();
        noteChannels_.clear();
        tail_.store(currentTail(), std::memory_order_relaxed);
        tellLatency();
        allocated = true;
    });
    return allocated;
}

void ClapInstance::deactivate() {
    expectMainThread("deactivate");
    // Cleared here too, since idle and requestFlushIfIdle hold back while it is set, and edits
    // made after a deactivation would then not reach the host.
    processing_.store(false, std::memory_order_release);
    PluginMainThread::run([this] {
        renderBlock_ = {};
        if (unit_) unit_->deallocateRenderResources();
    });
}

void ClapInstance::reset() {
    if (unit_) unit_->reset();
    // The note assignments go together with the voices; kept, they would steer later note offs and
    // expressions to notes that no longer sound.
    noteChannels_.clear();
}

// Null for an id past the table or in one of its gaps. The pointer leads into params_ itself,
// which heardFromHost depends on.
const ClapInstance::Param* ClapInstance::paramOf(clap_id id) const {
    if (id >= paramOfId_.size() || paramOfId_[id] < 0) return nullptr;
    return &params_[static_cast<size_t>(paramOfId_[id])];
}

// Turns one host event into render events at the end of events_, or stores it directly where the
// unit has no such parameter. Unknown types, other event spaces and events that arrive when the
// list is full are dropped.
void ClapInstance::takeEvent(const clap_event_header_t* event, int64_t blockStart, uint32_t from, uint32_t frames) {
    if (!event || event->space_id != kClapCoreEventSpace || eventCount_ >= events_.size()) return;
    // Keeps the event inside the stretch now being gathered: with from at 64 and 256 frames, a
    // time of 10 becomes 64 and a time of 300 becomes 255. The result counts from activation, like
    // the render timestamps.
    const int64_t time = blockStart + std::clamp<uint32_t>(event->time, from, frames ? frames - 1 : 0);
    // Events are read only as far as their size says they reach.
    switch (event->type) {
        case kClapEventNoteOn:
        case kClapEventNoteOff:
        case kClapEventNoteChoke: {
            if (event->size < sizeof(clap_event_note_t)) return;
            clap_event_note_t note;
            // Copied instead of read through a cast, so the host's memory need not be aligned for
            // the larger struct.
            std::memcpy(&note, event, sizeof note);
            // Port, key and channel may be -1, CLAP's wildcard, and pass this test; a note off can
            // then address several notes at once.
            if (note.port_index > 0 || note.key > 127 || note.channel > 15) return;
            eventTime_ = time;
            // A choke is handled as a note off.
            if (event->type != kClapEventNoteOn) {
                noteChannels_.noteOff(note.note_id, note.channel, note.key, &ClapInstance::emitMidi, this);
                return;
            }
            // A note on needs a real key, so the wildcard that a note off may carry ends here.
            if (note.key < 0) return;
            // A velocity that is not finite counts as full. 0.5 gives 63.5, rounded to 64.
            const double v = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0, 1.0) : 1.0;
            // Velocity 0 would be a note off in MIDI: the softest note on is 1.
            const uint8_t velocity = static_cast<uint8_t>(std::max(1L, std::lround(v * 127.0)));
            // Notes are spread over channels just when the engine takes MPE with its manager on
            // the first channel, the layout asked for in loadEngine; otherwise noteOn is told to
            // treat them as plain MIDI.
            const bool mpe = midi_ && midi_->isMPEInputActive() && midi_->inputManagerChannel == 0;
            noteChannels_.noteOn(mpe, note.note_id, note.channel < 0 ? 0 : note.channel, note.key, velocity,
                                 &ClapInstance::emitMidi, this);
            return;
        }
        case kClapEventNoteExpression: {
            if (event->size < sizeof(clap_event_note_expression_t)) return;
            clap_event_note_expression_t e;
            std::memcpy(&e, event, sizeof e);
            if (e.port_index > 0) return;
            eventTime_ = time;
            noteChannels_.expression(e.expression_id, e.note_id, e.channel, e.key, e.value, &ClapInstance::emitMidi,
                                     this);
            return;
        }
        case kClapEventMidi: {
            if (event->size < sizeof(clap_event_midi_t)) return;
            clap_event_midi_t midi;
            std::memcpy(&midi, event, sizeof midi);
            if (midi.port_index > 0) return;
            const uint16_t length = corvan::lv2::midiLength(midi.data[0]);
            // No length means a status byte that is not taken. The data bytes that count must be
            // below 0x80, or the whole message is dropped; bytes beyond the length are passed as
            // 0.
            if (length == 0) return;
            for (uint16_t k = 1; k < length; ++k)
                if (midi.data[k] >= 0x80) return;
            events_[eventCount_++] = platform::AURenderEvent::midi(time, midi.data[0], length > 1 ? midi.data[1] : 0,
                                                                   length > 2 ? midi.data[2] : 0, length);
            return;
        }
        case kClapEventParamValue: {
            if (event->size < sizeof(clap_event_param_value_t)) return;
            clap_event_param_value_t change;
            std::memcpy(&change, event, sizeof change);
            const Param* param = paramOf(change.param_id);
            if (!param || !std::isfinite(change.value)) return;
            // Quality and bypass are not render events: they apply as soon as they are read, so
            // their frame within the block is not kept.
            if (param->id == qualityId_) return setQuality(change.value);
            if (!param->parameter) {
                bypassValue_.store(*corvan::plugin::switchValue(change.value), std::memory_order_relaxed);
                return;
            }
            const platform::AUParameter* p = param->parameter;
            const float value = std::clamp(static_cast<float>(change.value), p->minValue(), p->maxValue());
            // Noted as known to the host, so that reportChanges does not send the host's own
            // automation back as an edit.
            heardFromHost(*param, value);
            events_[eventCount_++] = platform::AURenderEvent::parameter(time, p->address(), value);
            return;
        }
        default: return;  // modulation and MIDI 2 are not taken
    }
}

// Receives the messages noteChannels_ makes. eventTime_ was set by takeEvent just before the call,
// so the messages of one note event share its frame. Room is tested for each message, as one event
// may make more than one.
void ClapInstance::emitMidi(void* context, uint8_t status, uint8_t data1, uint8_t data2, uint16_t length) {
    auto* self = static_cast<ClapInstance*>(context);
    if (self->eventCount_ >= self->events_.size()) return;
    self->events_[self->eventCount_++] = platform::AURenderEvent::midi(self->eventTime_, status, data1, data2, length);
}

// Parts that the flags do not announce keep their last values, and a null transport changes
// nothing.
void ClapInstance::applyTransport(const clap_event_transport_t* transport) {
    if (!transport) return;
    // A tempo outside 1 to 1000, or one that is not a number, is ignored. This also protects the
    // division by the tempo in the musical context block.
    if (transport->flags & kClapTransportHasTempo && transport->tempo >= 1.0 && transport->tempo <= 1000.0) {
        tempo_ = transport->tempo;
        transportKnown_ = true;
    }
    rolling_ = (transport->flags & kClapTransportIsPlaying) != 0;
    // The position is a fixed-point count of beats, scaled back here. Without one, beat_ runs on
    // from where renderStretch left it.
    if (transport->flags & kClapTransportHasBeatsTimeline)
        beat_ = static_cast<double>(transport->song_pos_beats) / kClapBeatTimeFactor;
    // The bar's length in quarter notes: 7/8 gives 7 * 4 / 8 = 3.5. A zero in either part of the
    // signature keeps the last length.
    if (transport->flags & kClapTransportHasTimeSignature && transport->tsig_num > 0 && transport->tsig_denom > 0)
        beatsPerBar_ = transport->tsig_num * 4.0 / transport->tsig_denom;
}

clap_process_status ClapInstance::process(const clap_process_t* process) {
    if (!process) return kClapProcessError;
    const uint32_t frames = process->frames_count;
    if (process->audio_outputs_count < 1 || !process->audio_outputs[0].data32 ||
        process->audio_outputs[0].channel_count < 2)
        return kClapProcessError;
    float* const* out = process->audio_outputs[0].data32;
    // Not activated, or more frames than the buffers were made for: the output is silenced, so the
    // host does not play what its buffer held before.
    if (!renderBlock_ || frames > maxFrames_) {
        for (int c = 0; c < 2; ++c) std::fill(out[c], out[c] + frames, 0.0f);
        return kClapProcessError;
    }
    // This is the transport at the block's first frame, so it goes in before any event is read.
    applyTransport(process->transport);
    if (variant_ == Variant::Effect) copyInput(frames, process);
    // The host's events come in time order. A transport event within the list ends the stretch
    // before it: what comes before its frame plays at the old tempo and position, what comes
    // after at the new, as the LV2 plug-in splits its run at a time position.
    eventCount_ = 0;
    uint32_t from = 0;
    // The index of the first event not yet rendered. With 256 frames, a note at 10, a transport at
    // 100 and a note at 150, event 0 plays in frames 0 to 100; then from is 100 and first is 1,
    // and event 1 plays in frames 100 to 256.
    size_t first = 0;
    if (const clap_input_events_t* in = process->in_events) {
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* event = in->get(in, i);
            if (!isTransport(event)) {
                takeEvent(event, sampleTime_, from, frames);
                continue;
            }
            const uint32_t at = std::clamp<uint32_t>(event->time, from, frames ? frames - 1 : 0);
            // A transport at the stretch's own first frame has nothing before it to render; it
            // just replaces the values, and the events gathered so far stay in the coming stretch.
            if (at > from) {
                renderStretch(from, at, first, process);
                from = at;
                first = eventCount_;
            }
            clap_event_transport_t transport;
            std::memcpy(&transport, event, sizeof transport);
            applyTransport(&transport);
        }
    }
    // In a block with frames, from stays below the frame count, so this last stretch has at least
    // one frame; an empty block renders nothing.
    if (frames > from) renderStretch(from, frames, first, process);
    process->audio_outputs[0].constant_mask = corvan::plugin::silentChannels(out, 2, frames);
    // Moved on after the last stretch, since the event times, the timestamps and the input offsets
    // are reckoned from the block's start.
    sampleTime_ += frames;
    // The gesture queue has one reader. While mainThreadReports_ is set that reader is
    // reportFromMainThread, and the render side must leave the queue alone.
    if (!mainThreadReports_.load(std::memory_order_acquire)) reportChanges(process->out_events);
    followTail();
    return kClapProcessContinue;
}

// The size is part of the test because process copies a whole transport struct from an event that
// passes.
bool ClapInstance::isTransport(const clap_event_header_t* event) {
    return event && event->space_id == kClapCoreEventSpace && event->type == kClapEventTransport &&
           event->size >= sizeof(clap_event_transport_t);
}

void ClapInstance::copyInput(uint32_t frames, const clap_process_t* process) {
    // Copied before any output is written: the host may hand one buffer as both.
    const clap_audio_buffer_t* in = process->audio_inputs_count > 0 ? &process->audio_inputs[0] : nullptr;
    // A mono input feeds both sides: with one channel, min(c, 0) picks channel 0 twice. Without an
    // input the copy is silence, so the engine does not hear the last block again.
    for (uint32_t c = 0; c < 2; ++c) {
        const float* from = in && in->data32 && in->channel_count > 0
                                ? in->data32[std::min<uint32_t>(c, in->channel_count - 1)]
                                : nullptr;
        if (from)
            std::copy(from, from + frames, inputCopy_[c].begin());
        else
            std::fill(inputCopy_[c].begin(), inputCopy_[c].begin() + frames, 0.0f);
    }
}

// Renders the frames from from up to, but not including, to, with the events from firstEvent on.
// The transport must be the one in force for the stretch, as the engine asks for it through the
// blocks while it renders.
void ClapInstance::renderStretch(uint32_t from, uint32_t to, size_t firstEvent, const clap_process_t* process) {
    const uint32_t frames = to - from;
    // The stretch's events, read by the engine as a chain.
    for (size_t i = firstEvent; i < eventCount_; ++i) events_[i].next = i + 1 < eventCount_ ? &events_[i + 1] : nullptr;
    float* const* out = process->audio_outputs[0].data32;
    platform::AudioTimeStamp timestamp;
    // The pull block for the input works out its offset from this stamp, so the two must agree on
    // sampleTime_.
    timestamp.mSampleTime = static_cast<double>(sampleTime_ + from);
    timestamp.mHostTime = platform::absoluteTime();
    platform::AudioBufferList output;
    output.mNumberBuffers = 2;
    for (uint32_t c = 0; c < 2; ++c) {
        output.mBuffers[c].mNumberChannels = 1;
        output.mBuffers[c].mDataByteSize = frames * 4u;
        // The unit writes at the stretch's place in the host's buffers, leaving the earlier
        // stretches of the block untouched.
        output.mBuffers[c].mData = out[c] + from;
    }
    platform::AudioUnitRenderActionFlags flags = 0;
    const int32_t status =
        renderBlock_(&flags, &timestamp, frames, 0, &output, firstEvent < eventCount_ ? &events_[firstEvent] : nullptr,
                     variant_ == Variant::Effect ? &pullInput_ : nullptr);
    // A failed stretch is silenced alone, and the rest of the block still renders. The bypass
    // comes after it, so a bypassed effect still passes its input.
    if (status != 0)
        for (uint32_t c = 0; c < 2; ++c) std::fill(out[c] + from, out[c] + to, 0.0f);
    if (variant_ == Variant::Effect) bypass(from, to, out);
    // Moves the position on at the stretch's own tempo, before the next transport replaces it:
    // 24000 frames at 120 beats a minute and 48000 Hz are 24000 * 120 / (60 * 48000) = 1 beat.
    if (transportKnown_ && rolling_) beat_ += frames * tempo_ / (60.0 * sampleRate_);
}

void ClapInstance::bypass(uint32_t from, uint32_t to, float* const* out) {
    // The bypass glides over 10 ms, so switching it does not click; the engine runs on under it.
    const float target = bypassValue_.load(std::memory_order_relaxed) >= 0.5f ? 0.0f : 1.0f;
    // Fully wet and staying so, the output is already right. A glide still on its way to wet has
    // wet_ below 1 and goes on.
    if (wet_ == 1.0f && target == 1.0f) return;
    // The change per sample: at 48000 Hz this is 1 / 480, so a full switch takes 480 samples.
    const float step = static_cast<float>(1.0 / (0.010 * sampleRate_));
    for (uint32_t i = from; i < to; ++i) {
        // The min and max stop the glide exactly at its target, so the test for fully wet can
        // compare for equality. wet_ is kept between stretches, so a glide runs on across their
        // borders.
        wet_ = target > wet_ ? std::min(target, wet_ + step) : std::max(target, wet_ - step);
        for (int c = 0; c < 2; ++c) out[c][i] = wet_ * out[c][i] + (1.0f - wet_) * inputCopy_[c][i];
    }
}

bool ClapInstance::parameterInfo(uint32_t index, clap_param_info_t* info) const {
    if (index >= params_.size() || !info) return false;
    const Param& param = params_[index];
    std::memset(info, 0, sizeof *info);
    info->id = param.id;
    info->cookie = nullptr;
    copyText(info->name, sizeof info->name, param.name);
    copyText(info->module, sizeof info->module, param.module);
    // Tested before the parameter pointer, because the branch below describes an entry without one
    // as the bypass.
    if (param.id == qualityId_) {
        qualityInfo(info);
        return true;
    }
    if (!param.parameter) {
        info->flags = kClapParamIsAutomatable | kClapParamIsStepped | kClapParamIsBypass;
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = 0.0;
        return true;
    }
    info->flags = kClapParamIsAutomatable;
    // enumerated is set in loadEngine for parameters whose meaning has labels; the host is told
    // that these are a list of choices.
    if (param.enumerated) info->flags |= kClapParamIsStepped | kClapParamIsEnum;
    info->min_value = param.parameter->minValue();
    info->max_value = param.parameter->maxValue();
    info->default_value = param.defaultValue;
    return true;
}

bool ClapInstance::parameterValue(clap_id id, double* value) const {
    const Param* param = paramOf(id);
    if (!param || !value) return false;
    if (param->id == qualityId_) {
        *value = corvan::plugin::valueOfQuality(unit_ ? unit_->playingQuality() : corvan::plugin::kDefaultQuality);
        return true;
    }
    *value = param->parameter ? static_cast<double>(param->parameter->value())
                              : static_cast<double>(bypassValue_.load(std::memory_order_relaxed));
    return true;
}

bool ClapInstance::valueToText(clap_id id, double value, char* text, uint32_t capacity) const {
    const Param* param = paramOf(id);
    if (!param || !text || capacity == 0) return false;
    if (param->id == qualityId_) return qualityText(value, text, capacity);
    if (!param->parameter) {
        copyText(text, capacity, value >= 0.5 ? "on" : "off");
        return true;
    }
    // Another parameter a law reads (a range switch, a sync) is taken as it stands now.
    const std::shared_ptr<platform::AUParameterTree> tree = unit_ ? unit_->parameterTree() : nullptr;
    // The tree is captured by shared pointer, so it stays alive while the text is made. An address
    // it does not know reads as 0.
    const ParameterValueOf valueOf = [tree](uint64_t address) {
        const platform::AUParameter* p = tree ? tree->parameterWithAddress(address) : nullptr;
        return p ? p->value() : 0.0f;
    };
    copyText(text, capacity, parameterText(param->parameter->address(), static_cast<float>(value), valueOf));
    return true;
}

bool ClapInstance::textToValue(clap_id id, const char* text, double* value) const {
    const Param* param = paramOf(id);
    if (!param || !text || !value) return false;
    if (param->id == qualityId_) {
        const std::optional<EngineQuality> q = corvan::plugin::parseQuality(text);
        if (q) *value = corvan::plugin::valueOfQuality(*q);
        return q.has_value();
    }
    // Labels must match in full, case included, and the first match wins. An entry without a unit
    // parameter has no labels and goes on to the tests below.
    const ParameterMeaning* meaning = param->parameter ? parameterMeaning(param->parameter->address()) : nullptr;
    // A choice's label, or a plain number (the host value itself).
    if (meaning)
        for (size_t i = 0; i < meaning->labels.size(); ++i)
            if (meaning->labels[i] == text) {
                *value = meaning->b + static_cast<double>(i);
                return true;
            }
    // The second letter tells the two words apart: n for on, f for off.
    if (!param->parameter && (std::strcmp(text, "on") == 0 || std::strcmp(text, "off") == 0)) {
        *value = text[1] == 'n' ? 1.0 : 0.0;
        return true;
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // Refuses text with no number at its start, and also the "inf" and "nan" that strtod accepts.
    if (end == text || !std::isfinite(number)) return false;
    while (*end == ' ') ++end;
    // Spaces may follow the number but nothing else: "3.5 " is taken and "3.5 dB" is refused.
    if (*end) return false;
    // A number out of range is clamped, not refused: 7 for the bypass becomes 1.
    const double low = param->parameter ? param->parameter->minValue() : 0.0;
    const double high = param->parameter ? param->parameter->maxValue() : 1.0;
    *value = std::clamp(number, low, high);
    return true;
}

// Takes parameter changes without a block to render, so their times do not count and event types
// other than parameter values are skipped.
void ClapInstance::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    // Cleared before the work, so an edit made while the flush runs can ask for another.
    flushRequested_.store(false, std::memory_order_release);
    const uint32_t count = in ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* event = in->get(in, i);
        if (!event || event->space_id != kClapCoreEventSpace || event->type != kClapEventParamValue ||
            event->size < sizeof(clap_event_param_value_t))
            continue;
        clap_event_param_value_t change;
        std::memcpy(&change, event, sizeof change);
        const Param* param = paramOf(change.param_id);
        if (!param || !std::isfinite(change.value)) continue;
        if (param->id == qualityId_) {
            setQuality(change.value);
            continue;
        }
        if (!param->parameter) {
            bypassValue_.store(*corvan::plugin::switchValue(change.value), std::memory_order_relaxed);
            continue;
        }
        platform::AUParameter* p = param->parameter;
        const float value = std::clamp(static_cast<float>(change.value), p->minValue(), p->maxValue());
        // The same clamped value is noted and set, so the comparison in reportChanges finds no
        // difference to send back.
        heardFromHost(*param, value);
        // Set on the unit directly, as no render call follows here to carry an event.
        p->setValue(value);
    }
    if (engineRunning_ && !mainThreadReports_.load(std::memory_order_acquire)) reportChanges(out);
}

// The counterpart of the reports in process and flush, which hold back while the flag is set; here
// the flag must be set.
void ClapInstance::reportFromMainThread(const clap_output_events_t* out) {
    if (engineRunning_ && mainThreadReports_.load(std::memory_order_acquire)) reportChanges(out);
}

void ClapInstance::setProcessing(bool on) {
    processing_.store(on, std::memory_order_release);
    // A state or preset load need not wait for a block from now until processing starts again.
    if (!on && unit_) unit_->renderStopped();
    // What changed while it did not process goes out with the next block now.
    if (on) flushRequested_.store(false, std::memory_order_release);
}

void ClapInstance::heardFromHost(const Param& param, float value) {
    // The index is found from the element's place in memory, so param must be a reference into
    // params_, as paramOf gives it; a copy would give a meaningless index.
    reported_[static_cast<size_t>(&param - params_.data())].store(value, std::memory_order_relaxed);
}

void ClapInstance::panelGesture(uint64_t address, platform::AUParameterAutomationEventType type) {
    // Value events are not queued: reportChanges finds changed values by comparing them with the
    // last reported ones.
    if (type != platform::AUParameterAutomationEventType::Value) {
        for (size_t i = 0; i < params_.size(); ++i) {
            if (!params_[i].parameter || params_[i].parameter->address() != address) continue;
            // The two counters only go up, and their unsigned difference is the number of gestures
            // waiting. This side alone moves the write counter, so a relaxed read of it is enough.
            const uint32_t write = gestureWrite_.load(std::memory_order_relaxed);
            // A full queue drops the gesture: the values still reach the host.
            if (write - gestureRead_.load(std::memory_order_acquire) < kGestures) {
                gestures_[write % kGestures] = {static_cast<uint32_t>(i),
                                                type == platform::AUParameterAutomationEventType::Touch};
                // Released after the slot is filled, so a reader that sees the new count also sees
                // the gesture.
                gestureWrite_.store(write + 1, std::memory_order_release);
            }
            break;
        }
    }
    requestFlushIfIdle();
}

void ClapInstance::requestFlushIfIdle() {
    // While the host processes, the next block carries the changes, so no flush is needed.
    if (processing_.load(std::memory_order_acquire) || !hostParams_ || !hostParams_->request_flush) return;
    // The exchange lets one request through; a drag with many edits asks once, until a flush or
    // the start of processing clears the flag.
    if (!flushRequested_.exchange(true, std::memory_order_acq_rel)) hostParams_->request_flush(host_);
}

// Finds changes that no gesture announced, such as those of a preset load, and asks for a flush if
// there are some. The panel's driver and onMainThread call it, and it does nothing while
// processing is on.
void ClapInstance::idle() {
    if (!engineRunning_ || !reported_ || processing_.load(std::memory_order_acquire)) return;
    bool changed = gestureWrite_.load(std::memory_order_acquire) != gestureRead_.load(std::memory_order_acquire);
    for (size_t i = 0; i < params_.size() && !changed; ++i)
        changed = params_[i].parameter && params_[i].parameter->value() != reported_[i].load(std::memory_order_relaxed);
    if (changed) requestFlushIfIdle();
}

// Sends the host what it does not know yet: queued gestures and the values that differ from
// reported_. Without an output list the values stay marked as unsent, but the queued gestures are
// still used up.
void ClapInstance::reportChanges(const clap_output_events_t* out) {
    if (!reported_) return;
    const bool canPush = out && out->try_push;
    // The gestures queued since the last report: the begins go first, then the values, then the
    // ends, so a quick drag that began and ended between two blocks still reads as one gesture.
    const uint32_t read = gestureRead_.load(std::memory_order_relaxed);
    // Read once, so the begin pass and the end pass cover the same gestures; those queued
    // meanwhile wait for the next report.
    const uint32_t write = gestureWrite_.load(std::memory_order_acquire);
    auto pushGesture = [&](const Gesture& g) {
        clap_event_param_gesture_t e{};
        e.header = {sizeof e, 0, kClapCoreEventSpace,
                    static_cast<uint16_t>(g.begin ? kClapEventParamGestureBegin : kClapEventParamGestureEnd), 0};
        e.param_id = params_[g.param].id;
        if (canPush) out->try_push(out, &e.header);
    };
    for (uint32_t k = read; k != write; ++k)
        if (gestures_[k % kGestures].begin) pushGesture(gestures_[k % kGestures]);
    for (size_t i = 0; i < params_.size(); ++i) {
        if (!params_[i].parameter) continue;
        const float value = params_[i].parameter->value();
        // A value that is not a number compares unequal to everything and would be sent again with
        // every report, so it is held back here.
        if (value == reported_[i].load(std::memory_order_relaxed) || !std::isfinite(value)) continue;
        clap_event_param_value_t e{};
        e.header = {sizeof e, 0, kClapCoreEventSpace, kClapEventParamValue, 0};
        e.param_id = params_[i].id;
        // The -1 values here and below address no single note: the change is for the whole
        // plug-in.
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        // Kept unreported when the host's list is full: it goes with the next block.
        if (canPush && out->try_push(out, &e.header)) reported_[i].store(value, std::memory_order_relaxed);
    }
    for (uint32_t k = read; k != write; ++k)
        if (!gestures_[k % kGestures].begin) pushGesture(gestures_[k % kGestures]);
    // Freed after both passes, since panelGesture may overwrite these slots once the counter has
    // moved.
    gestureRead_.store(write, std::memory_order_release);
}

// Writes the unit's whole state as a binary property list, with the quality and, for the effect,
// the bypass added, as neither is a parameter of the unit. load reads the same entries back.
bool ClapInstance::save(const clap_ostream_t* stream) {
    if (!stream || !stream->write) return false;
    expectMainThread("state save");
    std::optional<std::vector<uint8_t>> bytes;
    if (engineRunning_) {
        PluginMainThread::run([&] {
            std::optional<platform::PlistDictionary> state = unit_ ? unit_->wholeState() : std::nullopt;
            // bytes stays unset, and the failure is logged and returned below.
            if (!state) return;
            if (variant_ == Variant::Effect)
                corvan::plugin::putBypass(*state, bypassValue_.load(std::memory_order_relaxed) >= 0.5f);
            corvan::plugin::putQuality(*state, unit_->playingQuality());
            bytes = platform::writePropertyList(platform::PlistValue(std::move(*state)), platform::PlistFormat::binary);
        });
    } else if (!lastLoaded_.empty()) {
        // Without an engine the state the host gave stays the state, so the project keeps its patch.
        bytes = lastLoaded_;
    }
    if (!bytes || bytes->empty()) {
        platform::log(platform::LogLevel::Error, "%s: the state could not be made\n", logName());
        return false;
    }
    // A stream may take fewer bytes than offered: write until all are taken.
    size_t done = 0;
    while (done < bytes->size()) {
        const int64_t n = stream->write(stream, bytes->data() + done, bytes->size() - done);
        // No progress counts as a failure as well as an error does; going on after 0 bytes could
        // loop for ever.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the stream to its end and checks the content before anything is applied, so a broken,
// oversized or foreign state leaves the patch as it was.
bool ClapInstance::load(const clap_istream_t* stream) {
    if (!stream || !stream->read) return false;
    expectMainThread("state load");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n < 0 || static_cast<uint64_t>(n) > sizeof chunk) return false;  // a stream's error, or no count
        if (n == 0) break;
        // Tested before the chunk is added, so the buffer does not grow past the limit however
        // long the stream is.
        if (bytes.size() + static_cast<size_t>(n) > kMaxStateBytes) {
            platform::log(platform::LogLevel::Error, "%s: the saved state is too large; the patch is kept\n",
                          logName());
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const platform::PlistReadResult read = platform::readPropertyList(bytes);
    const platform::PlistDictionary* dictionary = read ? read.value->dictionary() : nullptr;
    // The states this plug-in saves name their component; anything else is no state of ours.
    if (!dictionary || !dictionary->count("type") || !dictionary->count("subtype") ||
        !dictionary->count("manufacturer")) {
        platform::log(platform::LogLevel::Error, "%s: the saved state is not one of this plug-in's\n", logName());
        return false;
    }
    // Nothing can play the state, so its bytes are kept for save to hand back unchanged, and the
    // load counts as done.
    if (!engineRunning_) {
        lastLoaded_ = std::move(bytes);
        return true;
    }
    bool restored = false;
    PluginMainThread::run([&] { restored = unit_ && unit_->setFullState(*dictionary); });
    if (restored && variant_ == Variant::Effect)
        bypassValue_.store(corvan::plugin::bypassOf(*dictionary) ? 1.0f : 0.0f, std::memory_order_relaxed);
    // Done after the unit has taken its state, and skipped when it refused, so a refused state
    // does not change the quality either.
    if (restored) setQuality(corvan::plugin::valueOfQuality(corvan::plugin::qualityOf(*dictionary)));
    // The host's own state: it reads the values again rather than hearing them as changes.
    if (restored)
        for (size_t i = 0; i < params_.size(); ++i)
            reported_[i].store(
                params_[i].parameter ? params_[i].parameter->value() : bypassValue_.load(std::memory_order_relaxed),
                std::memory_order_relaxed);
    if (!restored) platform::log(platform::LogLevel::Error, "%s: the saved state was refused\n", logName());
    return restored;
}

void ClapInstance::expectSampleRate(double sampleRate) {
    // Once a render block exists the activated rate rules, and this forecast is ignored.
    if (!corvan::plugin::sampleRateSupported(sampleRate) || renderBlock_) return;
    sampleRate_ = sampleRate;
    tail_.store(currentTail(), std::memory_order_relaxed);
}

uint32_t ClapInstance::currentTail() const {
    // The voices' releases get a conservative allowance (the longest release knob reaches some
    // seconds); the echo rings on after them at its current time and feedback. The values are
    // the engine's, read without a lock, as the panel reads them.
    constexpr double kReleaseSeconds = 10.0;
    EchoSettings echo;
    if (echoTime_ && echoFeedback_ && echoMix_) {
        echo.time = echoTime_->value();
        echo.feedback = echoFeedback_->value();
        echo.mix = echoMix_->value();
        echo.synced = echoSync_ && echoSync_->value() >= 0.5f;
        echo.tempo = tempo_;
    }
    // Seconds to frames: with no echo ringing, 10 s at 48000 Hz are 480000 frames.
    const double frames = (kReleaseSeconds + echoRingSeconds(echo)) * sampleRate_;
    // Capped before the conversion, as a double too large for the type has no defined result. An
    // endless ring, or a value that is not a number, fails the comparison and gives the cap too.
    return frames < static_cast<double>(UINT32_MAX) ? static_cast<uint32_t>(std::ceil(frames)) : UINT32_MAX;
}

// Runs after each rendered block, so a turn of the echo's knobs or a new tempo changes the tail
// while playing.
void ClapInstance::followTail() {
    const uint32_t tail = currentTail();
    if (tail == tail_.load(std::memory_order_relaxed)) return;
    tail_.store(tail, std::memory_order_relaxed);
    // The host's tail extension is a main-thread call: asked for once until it has been made.
    if (hostTail_ && !tailChanged_.exchange(true, std::memory_order_acq_rel) && host_->request_callback)
        host_->request_callback(host_);
}

void ClapInstance::onMainThread() {
    // The flag is cleared before the host is told, so a tail that changes during the call asks for
    // a new callback instead of being lost.
    if (tailChanged_.exchange(false, std::memory_order_acq_rel) && hostTail_ && hostTail_->changed)
        hostTail_->changed(host_);
    idle();
}

// The unit's list begins with a placeholder for the user's own patch (number -1); the factory
// presets follow, numbered from 0.
std::vector<std::string> ClapInstance::factoryPresetNames() const {
    std::vector<std::string> names;
    if (unit_)
        for (const auto& preset : unit_->factoryPresets())
            if (preset && preset->number >= 0) names.push_back(preset->name);
    return names;
}

// The index is compared with the preset's number, not its place in the list, which the placeholder
// shifts by one. An index past the last preset matches nothing and gives false.
bool ClapInstance::loadFactoryPreset(size_t index) {
    if (!engineRunning_ || !unit_) return false;
    bool loaded = false;
    PluginMainThread::run([&] {
        for (const auto& preset : unit_->factoryPresets())
            if (preset && preset->number == static_cast<int64_t>(index)) {
                unit_->setCurrentPreset(preset);
                // Asked of the unit again, so a preset it did not take is not counted as loaded.
                const auto current = unit_->currentPreset();
                loaded = current && current->number == preset->number;
            }
    });
    // The host chose the program and reads its values itself: reported, they would be edits of
    // the user's (its preset marked modified).
    if (loaded)
        for (size_t i = 0; i < params_.size(); ++i)
            if (params_[i].parameter) reported_[i].store(params_[i].parameter->value(), std::memory_order_relaxed);
    return loaded;
}

int64_t ClapInstance::currentFactoryPreset() const {
    const auto current = unit_ ? unit_->currentPreset() : nullptr;
    // -1 stands both for no preset and for the user's own patch.
    return current && current->number >= 0 ? current->number : -1;
}

std::optional<uint64_t> ClapInstance::parameterAddress(clap_id id) const {
    const Param* param = paramOf(id);
    // The bypass has no address in the unit's tree and gives none, like an unknown id.
    if (!param || !param->parameter) return std::nullopt;
    return param->parameter->address();
}

}  // namespace corvan::clap
