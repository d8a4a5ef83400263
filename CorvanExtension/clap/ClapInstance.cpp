// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ClapHostLog.h"
#include "ClapParameterNames.h"
#include "CorvanExtension.h"
#include "ParameterMeaning.h"
#include "PluginMainThread.h"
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

namespace {

std::filesystem::path gPluginFile;
std::string gResourcesRoot;

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The resources the plug-in plays from: a "resources" folder beside corvan.clap (one a user
// copied there), else the installed tree's (<prefix>/lib/clap/corvan.clap beside
// <prefix>/share/corvan/), else the build tree's it was built in, found as the programs find it
// (foundation/ProgramResources.h). $CORVAN_RESOURCES_DIR overrides them all. Empty when there are
// none.
std::string resourcesOf(const std::filesystem::path& plugin) {
    if (const char* forced = std::getenv("CORVAN_RESOURCES_DIR"); forced && *forced) return withSlash(forced);
    if (plugin.empty()) return {};
    std::error_code ec;
    const std::filesystem::path folder = plugin.parent_path();
    for (const std::filesystem::path& candidate : {folder / "resources", folder / "../../share/corvan"}) {
        if (std::filesystem::is_directory(candidate / "presets", ec)) {
            const std::filesystem::path found = std::filesystem::canonical(candidate, ec);
            if (!ec) return withSlash(found.string());
        }
    }
    return platform::resourcesBesideProgram(plugin);
}

// The bytes a MIDI message of this status carries, status included; 0 for what the unit cannot
// take (system exclusive, undefined status bytes).
uint16_t midiLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
        case 0xF1:
        case 0xF3: return 2;
        case 0xF2: return 3;
        case 0xF6:
        case 0xF8:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFE:
        case 0xFF: return 1;
        default: return 0;
    }
}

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
    gPluginFile = path && *path ? std::filesystem::weakly_canonical(path, ec) : std::filesystem::path();
}

ClapInstance::ClapInstance(Variant variant) : variant_(variant) {
    // The same seed in every run (never the clock's), so the same state and input give the same
    // samples; CORVAN_SEED chooses another.
    const char* seed = std::getenv("CORVAN_SEED");
    random_.seed(seed && *seed ? std::strtoull(seed, nullptr, 10) : platform::kDefaultEngineSeed);
}

bool ClapInstance::init() {
    bool loaded = false;
    PluginMainThread::run([&] { loaded = loadEngine(); });
    return loaded;
}

void ClapInstance::setResourcesRoot(const std::string& root) { gResourcesRoot = root.empty() ? root : withSlash(root); }

bool ClapInstance::loadEngine() {
    const char* forced = std::getenv("CORVAN_RESOURCES_DIR");
    const std::string resources =
        gResourcesRoot.empty() || (forced && *forced) ? resourcesOf(gPluginFile) : gResourcesRoot;
    if (resources.empty()) {
        platform::log(platform::LogLevel::Error,
                      "%s: no resources for %s (a \"resources\" folder beside it, or share/corvan of "
                      "the installed tree); set CORVAN_RESOURCES_DIR\n",
                      logName(), gPluginFile.c_str());
        return false;
    }
    platform::setFallbackResourcesRoot(resources);
    platform::ScopedRandomSource draws(random_);
    const platform::StorageRoots defaults = platform::defaultStorageRoots();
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
    if (engineRunning_) unit_->setPatchData(ZVCorvanPluginAudioUnit::enginePatchData(extension_->vizer()));

    unit_->setTransportStateBlock([this](uint32_t* flags, double* position, double* cycleStart, double* cycleEnd) {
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
        if (denominator) *denominator = 4;
        if (beat) *beat = beat_;
        if (toNextBeat) *toNextBeat = static_cast<int64_t>((std::ceil(beat_) - beat_) * 60.0 * sampleRate_ / tempo_);
        if (downbeat) *downbeat = std::floor(beat_ / beatsPerBar_) * beatsPerBar_;
        return true;
    });
    if (variant_ == Variant::Effect) {
        pullInput_ = [this](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp* timestamp,
                            uint32_t frames, int64_t, platform::AudioBufferList* list) -> int32_t {
            if (!timestamp || !list) return platform::kErrNoInput;
            const int64_t offset = static_cast<int64_t>(timestamp->mSampleTime) - sampleTime_;
            if (offset < 0 || static_cast<size_t>(offset) + frames > inputCopy_[0].size()) return platform::kErrNoInput;
            for (uint32_t b = 0; b < list->mNumberBuffers && b < 2; ++b) {
                platform::AudioBuffer& buffer = list->mBuffers[b];
                float* to = static_cast<float*>(buffer.mData);
                const uint32_t stride = buffer.mNumberChannels ? buffer.mNumberChannels : 1;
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
    if (std::shared_ptr<platform::AUParameterTree> tree = unit_->parameterTree())
        for (const auto& p : tree->children()) parameters.push_back(p.get());
    std::vector<std::string> symbols;
    for (const platform::AUParameter* p : parameters) symbols.push_back(corvan::lv2::portSymbol(p->identifier()));
    const std::vector<uint32_t> ids = corvan::lv2::controlPortIndices(variant_, symbols);
    for (size_t i = 0; i < parameters.size(); ++i) {
        platform::AUParameter* p = parameters[i];
        const ParameterMeaning* meaning = parameterMeaning(p->address());
        const double value =
            static_cast<double>(engineRunning_ ? p->value() : ZVCorvanPluginAudioUnit::parameterDefault(p->address()));
        const ParameterName* shown = parameterNameOf(variant_, symbols[i]);
        params_.push_back({ids[i], p, shown ? shown->name : p->displayName(), shown ? shown->module : std::string(),
                           std::clamp<double>(value, p->minValue(), p->maxValue()),
                           meaning && !meaning->labels.empty()});
    }
    if (variant_ == Variant::Effect)
        if (std::optional<uint32_t> id = corvan::lv2::pinnedPort(variant_, corvan::lv2::kEnabledSymbol)) {
            bypassId_ = *id;
            params_.push_back({*id, nullptr, "Bypass", "", 0.0, false});
        }
    clap_id highest = 0;
    for (const Param& p : params_) highest = std::max(highest, p.id);
    paramOfId_.assign(params_.empty() ? 0 : highest + 1, -1);
    for (size_t i = 0; i < params_.size(); ++i) paramOfId_[params_[i].id] = static_cast<int32_t>(i);
    events_.resize(kMaxEvents + params_.size());
    return true;
}

ClapInstance::~ClapInstance() {
    PluginMainThread::run([this] {
        renderBlock_ = {};
        pullInput_ = {};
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
    if (!(sampleRate >= 8000.0 && sampleRate <= 384000.0)) {
        platform::log(platform::LogLevel::Error, "%s: a sample rate of %g Hz is not supported\n", logName(),
                      sampleRate);
        return false;
    }
    if (maxFrames == 0 || !unit_) return false;
    bool allocated = false;
    PluginMainThread::run([&] {
        platform::ScopedRandomSource draws(random_);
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
        if (variant_ == Variant::Effect)
            for (std::vector<float>& copy : inputCopy_) copy.assign(maxFrames, 0.0f);
        renderBlock_ = unit_->internalRenderBlock();
        sampleTime_ = 0;
        transportKnown_ = rolling_ = false;
        wet_ = bypassValue_.load(std::memory_order_relaxed) >= 0.5f ? 0.0f : 1.0f;
        // As a host expects of a fresh activation: voices released and every tail cleared.
        unit_->reset();
        allocated = true;
    });
    return allocated;
}

void ClapInstance::deactivate() {
    PluginMainThread::run([this] {
        renderBlock_ = {};
        if (unit_) unit_->deallocateRenderResources();
    });
}

void ClapInstance::reset() {
    if (unit_) unit_->reset();
}

const ClapInstance::Param* ClapInstance::paramOf(clap_id id) const {
    if (id >= paramOfId_.size() || paramOfId_[id] < 0) return nullptr;
    return &params_[static_cast<size_t>(paramOfId_[id])];
}

void ClapInstance::takeEvent(const clap_event_header_t* event, int64_t blockStart, uint32_t frames) {
    if (!event || event->space_id != kClapCoreEventSpace || eventCount_ >= events_.size()) return;
    const int64_t time = blockStart + std::min<uint32_t>(event->time, frames ? frames - 1 : 0);
    // Events are read only as far as their size says they reach.
    switch (event->type) {
        case kClapEventNoteOn:
        case kClapEventNoteOff:
        case kClapEventNoteChoke: {
            if (event->size < sizeof(clap_event_note_t)) return;
            clap_event_note_t note;
            std::memcpy(&note, event, sizeof note);
            if (note.port_index > 0 || note.key > 127 || note.channel > 15) return;
            const uint8_t channel = static_cast<uint8_t>(note.channel < 0 ? 0 : note.channel);
            if (note.key < 0) {
                // A release of every key: all notes off on the channel.
                if (event->type != kClapEventNoteOn)
                    events_[eventCount_++] = platform::AURenderEvent::midi(time, 0xB0 | channel, 123, 0);
                return;
            }
            const uint8_t key = static_cast<uint8_t>(note.key);
            if (event->type == kClapEventNoteOn) {
                const double v = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0, 1.0) : 1.0;
                // Velocity 0 would be a note off in MIDI: the softest note on is 1.
                const uint8_t velocity = static_cast<uint8_t>(std::max(1L, std::lround(v * 127.0)));
                events_[eventCount_++] = platform::AURenderEvent::midi(time, 0x90 | channel, key, velocity);
            } else {
                events_[eventCount_++] = platform::AURenderEvent::midi(time, 0x80 | channel, key, 0);
            }
            return;
        }
        case kClapEventMidi: {
            if (event->size < sizeof(clap_event_midi_t)) return;
            clap_event_midi_t midi;
            std::memcpy(&midi, event, sizeof midi);
            if (midi.port_index > 0) return;
            const uint16_t length = midiLength(midi.data[0]);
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
            if (!param->parameter) {
                bypassValue_.store(static_cast<float>(change.value), std::memory_order_relaxed);
                return;
            }
            const platform::AUParameter* p = param->parameter;
            events_[eventCount_++] = platform::AURenderEvent::parameter(
                time, p->address(), std::clamp(static_cast<float>(change.value), p->minValue(), p->maxValue()));
            return;
        }
        default: return;  // note expressions, modulation and MIDI 2 are not taken yet
    }
}

void ClapInstance::applyTransport(const clap_event_transport_t* transport) {
    if (!transport) return;
    if (transport->flags & kClapTransportHasTempo && transport->tempo >= 1.0 && transport->tempo <= 1000.0) {
        tempo_ = transport->tempo;
        transportKnown_ = true;
    }
    rolling_ = (transport->flags & kClapTransportIsPlaying) != 0;
    if (transport->flags & kClapTransportHasBeatsTimeline)
        beat_ = static_cast<double>(transport->song_pos_beats) / kClapBeatTimeFactor;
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
    if (!renderBlock_ || frames > maxFrames_) {
        for (int c = 0; c < 2; ++c) std::fill(out[c], out[c] + frames, 0.0f);
        return kClapProcessError;
    }
    applyTransport(process->transport);
    eventCount_ = 0;
    if (const clap_input_events_t* in = process->in_events) {
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i) takeEvent(in->get(in, i), sampleTime_, frames);
    }
    // The host's events come in time order; the engine reads them as a chain.
    for (size_t i = 0; i < eventCount_; ++i) events_[i].next = i + 1 < eventCount_ ? &events_[i + 1] : nullptr;
    if (frames > 0) renderBlock(frames, process);
    if (transportKnown_ && rolling_) beat_ += frames * tempo_ / (60.0 * sampleRate_);
    sampleTime_ += frames;
    return kClapProcessContinue;
}

void ClapInstance::renderBlock(uint32_t frames, const clap_process_t* process) {
    float* const* out = process->audio_outputs[0].data32;
    if (variant_ == Variant::Effect) {
        // Copied before any output is written: the host may hand one buffer as both.
        const clap_audio_buffer_t* in = process->audio_inputs_count > 0 ? &process->audio_inputs[0] : nullptr;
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
    platform::AudioTimeStamp timestamp;
    timestamp.mSampleTime = static_cast<double>(sampleTime_);
    timestamp.mHostTime = platform::absoluteTime();
    platform::AudioBufferList output;
    output.mNumberBuffers = 2;
    for (uint32_t c = 0; c < 2; ++c) {
        output.mBuffers[c].mNumberChannels = 1;
        output.mBuffers[c].mDataByteSize = frames * 4u;
        output.mBuffers[c].mData = out[c];
    }
    platform::AudioUnitRenderActionFlags flags = 0;
    const int32_t status = renderBlock_(&flags, &timestamp, frames, 0, &output, eventCount_ ? events_.data() : nullptr,
                                        variant_ == Variant::Effect ? &pullInput_ : nullptr);
    if (status != 0)
        for (uint32_t c = 0; c < 2; ++c) std::fill(out[c], out[c] + frames, 0.0f);
    if (variant_ == Variant::Effect) bypass(frames, out);
}

void ClapInstance::bypass(uint32_t frames, float* const* out) {
    // The bypass glides over 10 ms, so switching it does not click; the engine runs on under it.
    const float target = bypassValue_.load(std::memory_order_relaxed) >= 0.5f ? 0.0f : 1.0f;
    if (wet_ == 1.0f && target == 1.0f) return;
    const float step = static_cast<float>(1.0 / (0.010 * sampleRate_));
    for (uint32_t i = 0; i < frames; ++i) {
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
    if (!param.parameter) {
        info->flags = kClapParamIsAutomatable | kClapParamIsStepped | kClapParamIsBypass;
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = 0.0;
        return true;
    }
    info->flags = kClapParamIsAutomatable;
    if (param.enumerated) info->flags |= kClapParamIsStepped | kClapParamIsEnum;
    info->min_value = param.parameter->minValue();
    info->max_value = param.parameter->maxValue();
    info->default_value = param.defaultValue;
    return true;
}

bool ClapInstance::parameterValue(clap_id id, double* value) const {
    const Param* param = paramOf(id);
    if (!param || !value) return false;
    *value = param->parameter ? static_cast<double>(param->parameter->value())
                              : static_cast<double>(bypassValue_.load(std::memory_order_relaxed));
    return true;
}

bool ClapInstance::valueToText(clap_id id, double value, char* text, uint32_t capacity) const {
    const Param* param = paramOf(id);
    if (!param || !text || capacity == 0) return false;
    if (!param->parameter) {
        copyText(text, capacity, value >= 0.5 ? "on" : "off");
        return true;
    }
    // Another parameter a law reads (a range switch, a sync) is taken as it stands now.
    const std::shared_ptr<platform::AUParameterTree> tree = unit_ ? unit_->parameterTree() : nullptr;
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
    const ParameterMeaning* meaning = param->parameter ? parameterMeaning(param->parameter->address()) : nullptr;
    // A choice's label, or a plain number (the host value itself).
    if (meaning)
        for (size_t i = 0; i < meaning->labels.size(); ++i)
            if (meaning->labels[i] == text) {
                *value = meaning->b + static_cast<double>(i);
                return true;
            }
    if (!param->parameter && (std::strcmp(text, "on") == 0 || std::strcmp(text, "off") == 0)) {
        *value = text[1] == 'n' ? 1.0 : 0.0;
        return true;
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (end == text || !std::isfinite(number)) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
    const double low = param->parameter ? param->parameter->minValue() : 0.0;
    const double high = param->parameter ? param->parameter->maxValue() : 1.0;
    *value = std::clamp(number, low, high);
    return true;
}

void ClapInstance::flush(const clap_input_events_t* in) {
    if (!in) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* event = in->get(in, i);
        if (!event || event->space_id != kClapCoreEventSpace || event->type != kClapEventParamValue ||
            event->size < sizeof(clap_event_param_value_t))
            continue;
        clap_event_param_value_t change;
        std::memcpy(&change, event, sizeof change);
        const Param* param = paramOf(change.param_id);
        if (!param || !std::isfinite(change.value)) continue;
        if (!param->parameter) {
            bypassValue_.store(static_cast<float>(change.value), std::memory_order_relaxed);
            continue;
        }
        platform::AUParameter* p = param->parameter;
        p->setValue(std::clamp(static_cast<float>(change.value), p->minValue(), p->maxValue()));
    }
}

bool ClapInstance::save(const clap_ostream_t* stream) {
    if (!stream || !stream->write) return false;
    std::optional<std::vector<uint8_t>> bytes;
    if (engineRunning_) {
        PluginMainThread::run([&] {
            if (unit_)
                bytes = platform::writePropertyList(platform::PlistValue(unit_->fullState()),
                                                    platform::PlistFormat::binary);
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
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ClapInstance::load(const clap_istream_t* stream) {
    if (!stream || !stream->read) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n < 0 || static_cast<uint64_t>(n) > sizeof chunk) return false;  // a stream's error, or no count
        if (n == 0) break;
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
    if (!engineRunning_) {
        lastLoaded_ = std::move(bytes);
        return true;
    }
    bool restored = false;
    PluginMainThread::run([&] { restored = unit_ && unit_->setFullState(*dictionary); });
    if (!restored) platform::log(platform::LogLevel::Error, "%s: the saved state was refused\n", logName());
    return restored;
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

bool ClapInstance::loadFactoryPreset(size_t index) {
    if (!engineRunning_ || !unit_) return false;
    bool loaded = false;
    PluginMainThread::run([&] {
        for (const auto& preset : unit_->factoryPresets())
            if (preset && preset->number == static_cast<int64_t>(index)) {
                unit_->setCurrentPreset(preset);
                const auto current = unit_->currentPreset();
                loaded = current && current->number == preset->number;
            }
    });
    return loaded;
}

int64_t ClapInstance::currentFactoryPreset() const {
    const auto current = unit_ ? unit_->currentPreset() : nullptr;
    return current && current->number >= 0 ? current->number : -1;
}

std::optional<uint64_t> ClapInstance::parameterAddress(clap_id id) const {
    const Param* param = paramOf(id);
    if (!param || !param->parameter) return std::nullopt;
    return param->parameter->address();
}

uint32_t ClapInstance::tailFrames() const {
    // A conservative bound for the patch's echoes and releases to die away: the patch is the
    // user's, so no exact length is known.
    return static_cast<uint32_t>(sampleRate_ * 10.0);
}

}  // namespace corvan::clap
