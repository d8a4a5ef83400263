// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDeviceStandalone.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "JackClient.h"
#include "LinkSession.h"
#include "Vizer.h"
#include "foundation/HostClock.h"
#include "foundation/UserDefaults.h"

namespace {

RtAudio::Api rtApi(SoundDeviceStandalone::Api api) {
    switch (api) {
        case SoundDeviceStandalone::Api::Jack: return RtAudio::UNIX_JACK;
        case SoundDeviceStandalone::Api::Pulse: return RtAudio::LINUX_PULSE;
        case SoundDeviceStandalone::Api::Alsa: return RtAudio::LINUX_ALSA;
        case SoundDeviceStandalone::Api::None: break;
    }
    return RtAudio::RTAUDIO_DUMMY;
}

int audioCallback(void* out, void* in, unsigned frames, double streamTime, RtAudioStreamStatus status, void* self) {
    return static_cast<SoundDeviceStandalone*>(self)->onAudio(out, in, frames, streamTime, status);
}

// RtAudio 5 passes no user data to the error callback; one stream is open at a time.
std::atomic<SoundDeviceStandalone*> gErrorTarget{nullptr};

void errorCallback(RtAudioError::Type type, const std::string& text) {
    if (SoundDeviceStandalone* d = gErrorTarget.load()) d->onError(static_cast<int>(type), text);
}

// What a user can do when the chosen API does not play: the line that says so ends with it.
const char* silentAudioHint(SoundDeviceStandalone::Api api) {
    switch (api) {
        case SoundDeviceStandalone::Api::Jack:
            return "Start a JACK server (e.g. 'jackd -d alsa'), or choose another with --audio-api pulse or alsa";
        case SoundDeviceStandalone::Api::Pulse:
            return "Start PulseAudio or PipeWire, or choose another with --audio-api jack or alsa";
        case SoundDeviceStandalone::Api::Alsa:
            return "Connect a sound card, or start JACK or PulseAudio/PipeWire and choose it with --audio-api";
        case SoundDeviceStandalone::Api::None: break;
    }
    return "";
}

}  // namespace

bool SoundDeviceStandalone::parseApi(const std::string& text, Api* api) {
    static const std::pair<const char*, Api> names[] = {
        {"jack", Api::Jack}, {"pulse", Api::Pulse}, {"alsa", Api::Alsa}, {"none", Api::None}};
    for (const auto& [name, value] : names)
        if (text == name) {
            *api = value;
            return true;
        }
    return false;
}

const char* SoundDeviceStandalone::apiName(Api api) {
    switch (api) {
        case Api::Jack: return "jack";
        case Api::Pulse: return "pulse";
        case Api::Alsa: return "alsa";
        case Api::None: break;
    }
    return "none";
}

const char* SoundDeviceStandalone::apiLabel(Api api) {
    switch (api) {
        case Api::Jack: return "JACK";
        case Api::Pulse: return "PulseAudio/PipeWire";
        case Api::Alsa: return "ALSA";
        case Api::None: break;
    }
    return "None";
}

SoundDeviceStandalone::SoundDeviceStandalone(Api api, std::shared_ptr<platform::UserDefaults> settings,
                                             std::string clientName)
    : api_(api), nextApi_(api), settings_(std::move(settings)), clientName_(std::move(clientName)) {
    left_.assign(kMaxBufferSize, 0.0f);
    right_.assign(kMaxBufferSize, 0.0f);
    inLeft_.assign(kMaxBufferSize, 0.0f);
    inRight_.assign(kMaxBufferSize, 0.0f);
    // The unit asks for its input here; it gets the current buffer's input de-interleaved.
    pull_ = [this](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t frames, int64_t,
                   platform::AudioBufferList* data) -> int32_t {
        const uint32_t n = std::min(frames, pendingFrames_);
        for (uint32_t c = 0; c < data->mNumberBuffers && c < 2; ++c) {
            float* dst = static_cast<float*>(data->mBuffers[c].mData);
            if (!dst) continue;
            const uint32_t stride = data->mBuffers[c].mNumberChannels ? data->mBuffers[c].mNumberChannels : 1;
            const uint32_t room = data->mBuffers[c].mDataByteSize / 4 / stride;
            for (uint32_t i = 0; i < std::min(n, room); ++i)
                dst[i * stride] = pendingInput_[c] ? pendingInput_[c][i * pendingStride_] : 0.0f;
        }
        return 0;
    };
}

SoundDeviceStandalone::~SoundDeviceStandalone() { stop(); }

void SoundDeviceStandalone::setRenderBlock(platform::AUInternalRenderBlock block) { renderBlock_ = std::move(block); }

void SoundDeviceStandalone::init() {
    chosenRate_ = kDefaultSampleRate;
    chosenSize_ = kDefaultBufferSize;
    if (settings_) {
        // Unset, zero or out-of-range values keep the defaults.
        const int64_t rate = settings_->integerForKey("preferredSampleRate");
        const int64_t size = settings_->integerForKey("preferredBufferSize");
        if (rate >= 8000 && rate <= 384000) chosenRate_ = static_cast<uint32_t>(rate);
        if (size >= 16 && size <= static_cast<int64_t>(kMaxBufferSize)) chosenSize_ = static_cast<uint32_t>(size);
    }
    sampleRate_ = chosenRate_;
    bufferSize_ = chosenSize_;
    // A JACK server runs at its own rate: the unit is made at that (no server: the chosen rate; the
    // open then says why it cannot play).
    if (api_ == Api::Jack)
        if (const uint32_t rate = JackClient::probeSampleRate(clientName_ + "-probe")) sampleRate_ = rate;
}

bool SoundDeviceStandalone::reloadSettings() {
    const uint32_t rate = chosenRate_, size = chosenSize_, given = sampleRate_, givenSize = bufferSize_;
    init();
    if (chosenRate_ != rate || chosenSize_ != size) return true;
    // Nothing new: the stream keeps the rate and size it was given (a JACK server sets its own).
    sampleRate_ = given;
    bufferSize_ = givenSize;
    return false;
}

void SoundDeviceStandalone::start() {
    if (isStarted()) return;
    {
        std::lock_guard<std::mutex> hold(errorMutex_);
        lastError_.clear();
    }
    sampleTime_.store(0);
    midiHead_.store(midiTail_.load());
    outputLatencyMicros_ = 0;
    if (link_) {
        link_->resetTiming();  // a new stream counts its samples from 0
        link_->setOutputLatency(std::chrono::microseconds(0));
        link_->setSampleClock(api_ == Api::None ? sampleRate_ : 0.0);
    }
    if (api_ == Api::None) {
        started_.store(true, std::memory_order_release);
        return;
    }
    if (api_ == Api::Jack ? openJack() : openStream()) started_.store(true, std::memory_order_release);
}

void SoundDeviceStandalone::stop() {
    started_.store(false, std::memory_order_release);
    closeStream();
}

bool SoundDeviceStandalone::poll() {
    if (!jack_ && !peers_.empty()) updatePeers({});  // stopped: nothing is connected any more
    if (jack_) {
        if (jack_->serverGone()) {
            started_.store(false, std::memory_order_release);
            const std::string reason = jack_->shutdownReason();
            closeStream();
            fail("the JACK server went away" + (reason.empty() ? std::string() : " (" + reason + ")"));
            updatePeers({});
            return false;
        }
        reportXruns();
        if (jack_->takePeersChanged()) updatePeers(jack_->connectedPeers());
        return isStarted();
    }
    if (!audio_) return isStarted();
    bool running = false;
    try {
        running = audio_->isStreamOpen() && audio_->isStreamRunning();
    } catch (const RtAudioError&) {
    }
    if (running && isStarted()) {
        reportXruns();
        return true;
    }
    if (isStarted() || lastError().empty()) {
        started_.store(false, std::memory_order_release);
        fail("the audio device went away");
    }
    // RtAudio may be closing the stream on its own thread now; stop() or the next start()
    // releases it.
    return false;
}

std::string SoundDeviceStandalone::lastError() const {
    std::lock_guard<std::mutex> hold(errorMutex_);
    return lastError_;
}

void SoundDeviceStandalone::fail(const std::string& message) {
    std::fprintf(stderr, "corvan: audio (%s): %s; running silent. %s\n", apiName(api_), message.c_str(),
                 silentAudioHint(api_));
    std::lock_guard<std::mutex> hold(errorMutex_);
    lastError_ = message;
}

bool SoundDeviceStandalone::openStream() {
    try {
        audio_ = std::make_unique<RtAudio>(rtApi(api_));
        if (audio_->getCurrentApi() != rtApi(api_)) {
            audio_.reset();
            fail("this build of RtAudio has no such API");
            return false;
        }
        audio_->showWarnings(false);
        const unsigned count = audio_->getDeviceCount();
        if (count == 0) {
            audio_.reset();
            fail("no audio device found");
            return false;
        }
        unsigned outDevice = audio_->getDefaultOutputDevice();
        unsigned inDevice = audio_->getDefaultInputDevice();
        if (!enabledAudioDevice.empty()) {
            bool found = false;
            for (unsigned i = 0; i < count; ++i) {
                RtAudio::DeviceInfo info = audio_->getDeviceInfo(i);
                if (info.probed && info.name == enabledAudioDevice) {
                    outDevice = inDevice = i;
                    found = true;
                    break;
                }
            }
            if (!found) std::fprintf(stderr, "corvan: audio device '%s' not found; using the default\n",
                                     enabledAudioDevice.c_str());
        }
        RtAudio::DeviceInfo outInfo = audio_->getDeviceInfo(outDevice);
        if (!outInfo.probed || outInfo.outputChannels == 0) {
            audio_.reset();
            fail("no output device");
            return false;
        }
        // The callback works on interleaved stereo both ways: a device with fewer than two
        // output channels is refused, one with fewer than two inputs plays without input.
        if (outInfo.outputChannels < 2) {
            audio_.reset();
            fail("'" + outInfo.name + "' has fewer than two output channels");
            return false;
        }
        RtAudio::StreamParameters out;
        out.deviceId = outDevice;
        out.nChannels = 2;
        RtAudio::StreamParameters in;
        in.deviceId = inDevice;
        RtAudio::DeviceInfo inInfo = audio_->getDeviceInfo(inDevice);
        in.nChannels = inInfo.probed && inInfo.inputChannels >= 2 ? 2 : 0;
        RtAudio::StreamOptions options;
        options.streamName = clientName_;
        options.flags = RTAUDIO_SCHEDULE_REALTIME;
        unsigned frames = bufferSize_;
        gErrorTarget.store(this);
        audio_->openStream(&out, in.nChannels ? &in : nullptr, RTAUDIO_FLOAT32, sampleRate_, &frames, &audioCallback,
                           this, &options, &errorCallback);
        if (frames > kMaxBufferSize) {
            audio_->closeStream();
            audio_.reset();
            fail("the device asks for buffers of " + std::to_string(frames) + " frames (at most " +
                 std::to_string(kMaxBufferSize) + ")");
            return false;
        }
        bufferSize_ = frames;
        sampleRate_ = audio_->getStreamSampleRate();
        // RtAudio tells the stream's latency in frames, of input and output together in a duplex
        // stream (taken as half each); the shared tempo session places the beat where it is heard.
        long latency = audio_->getStreamLatency();
        if (in.nChannels) latency /= 2;
        outputLatencyMicros_ = sampleRate_ ? static_cast<int64_t>(1e6 * static_cast<double>(std::max(0L, latency)) /
                                                                  sampleRate_)
                                           : 0;
        if (link_) link_->setOutputLatency(std::chrono::microseconds(outputLatencyMicros_));
        audio_->startStream();
        deviceInUse_ = outInfo.name;
        std::fprintf(stderr, "corvan: audio on %s: '%s', %u Hz, %u frames\n", apiName(api_), outInfo.name.c_str(),
                     sampleRate_, bufferSize_);
        return true;
    } catch (const RtAudioError& e) {
        if (audio_ && audio_->isStreamOpen()) audio_->closeStream();
        audio_.reset();
        fail(e.getMessage());
        return false;
    }
}

void SoundDeviceStandalone::closeStream() {
    deviceInUse_.clear();
    if (jack_) {
        jack_.reset();  // deactivates (no cycle runs after this) and closes
        reportXrunTotal();
    }
    if (!audio_) return;
    try {
        if (audio_->isStreamRunning()) audio_->stopStream();
        if (audio_->isStreamOpen()) audio_->closeStream();
    } catch (const RtAudioError& e) {
        std::fprintf(stderr, "corvan: audio: %s\n", e.getMessage().c_str());
    }
    audio_.reset();
    if (link_) link_->resetTiming();  // no audio cycle runs now
    if (gErrorTarget.load() == this) gErrorTarget.store(nullptr);
    reportXrunTotal();
}

// Xruns are counted on the audio thread (or JACK's notification thread) and told here, on the
// main thread: a line when they begin, then a summary at most every XrunReport::kInterval.
void SoundDeviceStandalone::reportXruns() {
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::string line = xrunReport_.update(xruns_.load(std::memory_order_relaxed), now);
    if (!line.empty()) std::fputs(line.c_str(), stderr);
}

void SoundDeviceStandalone::reportXrunTotal() {
    const uint64_t xruns = xruns_.load(std::memory_order_relaxed);
    if (xruns > 0) std::fprintf(stderr, "corvan: audio: %llu xruns\n", static_cast<unsigned long long>(xruns));
    xrunReport_.settle(xruns);
}

void SoundDeviceStandalone::onError(int type, const std::string& text) {
    // Warnings are RtAudio's notes; anything else means the stream is gone or never worked.
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    started_.store(false, std::memory_order_release);
    fail("the audio device stopped: " + text);
}

std::map<std::string, AudioDeviceInfo> SoundDeviceStandalone::getAudioDevices() {
    std::map<std::string, AudioDeviceInfo> devices;
    if (api_ == Api::None) {
        devices["none"] = AudioDeviceInfo{"none", "none", 0, 2};
        return devices;
    }
    if (api_ == Api::Jack) {
        // The server's clients with audio ports (value64: the index in this list; value32: the
        // ports corvan can play into).
        const auto list = jackDevices();
        for (size_t i = 0; i < list.size(); ++i)
            devices[list[i].name] = AudioDeviceInfo{list[i].name, list[i].name, i, static_cast<int32_t>(list[i].playback)};
        return devices;
    }
    try {
        RtAudio probe(rtApi(api_));
        if (probe.getCurrentApi() != rtApi(api_)) return devices;
        probe.showWarnings(false);
        for (unsigned i = 0; i < probe.getDeviceCount(); ++i) {
            RtAudio::DeviceInfo info = probe.getDeviceInfo(i);
            if (!info.probed) continue;
            devices[info.name] = AudioDeviceInfo{info.name, info.name, i, static_cast<int32_t>(info.outputChannels)};
        }
    } catch (const RtAudioError& e) {
        std::fprintf(stderr, "corvan: audio devices: %s\n", e.getMessage().c_str());
    }
    return devices;
}

void SoundDeviceStandalone::enableAudioDevice(const std::string& identifier) {
    // The settings page tells the device its choice again when it shows the list: a stream that
    // already plays on that device keeps playing rather than dropping out for a reopen.
    const bool unchanged = identifier == getEnabledAudioDevice();
    SoundDevice::enableAudioDevice(identifier);
    if (api_ == Api::None || !isStarted() || unchanged) return;
    stop();
    start();
}

SoundSystems SoundDeviceStandalone::getSoundSystems() {
    SoundSystems systems;
    for (Api api : {Api::Jack, Api::Pulse, Api::Alsa, Api::None}) systems.names.push_back(apiLabel(api));
    systems.current = apiLabel(api_);
    if (nextApi_ != api_) systems.next = apiLabel(nextApi_);
    if (!isStarted()) systems.problem = lastError();
    systems.fallback = fallbackNote_;
    systems.device = deviceInUse();
    return systems;
}

std::string SoundDeviceStandalone::deviceInUse() const {
    if (!started_.load(std::memory_order_acquire)) return {};
    return api_ == Api::None ? std::string("none") : deviceInUse_;
}

bool SoundDeviceStandalone::chooseSoundSystem(const std::string& name) {
    Api api = Api::None;
    bool known = false;
    for (Api a : {Api::Jack, Api::Pulse, Api::Alsa, Api::None})
        if (name == apiLabel(a)) {
            api = a;
            known = true;
        }
    if (!known) return false;
    fallbackNote_.clear();
    if (settings_) settings_->setObject(platform::PlistValue(std::string(apiName(api))), kApiKey);
    // The one in use that plays: nothing to do.
    if (api == api_ && (isStarted() || api == Api::None)) {
        nextApi_ = api_;
        return true;
    }
    nextApi_ = api;
    // The one in use that does not play is opened again (a server started since, say).
    return apiSwitch_ && apiSwitch_(api) && api_ == api;
}

void SoundDeviceStandalone::setApi(Api api) {
    stop();
    api_ = nextApi_ = api;
    {
        std::lock_guard<std::mutex> hold(errorMutex_);
        lastError_.clear();
    }
    init();
}

unsigned SoundDeviceStandalone::getAudioDeviceInputChannels(unsigned device) {
    if (api_ == Api::None) return device == 0 ? 2 : 0;
    if (api_ == Api::Jack) {
        const auto list = jackDevices();
        return device < list.size() ? list[device].capture : 0;
    }
    try {
        RtAudio probe(rtApi(api_));
        probe.showWarnings(false);
        if (device >= probe.getDeviceCount()) return 0;
        return probe.getDeviceInfo(device).inputChannels;
    } catch (const RtAudioError&) {
        return 0;
    }
}

unsigned SoundDeviceStandalone::getAudioDeviceOutputChannels(unsigned device) {
    if (api_ == Api::None) return device == 0 ? 2 : 0;
    if (api_ == Api::Jack) {
        const auto list = jackDevices();
        return device < list.size() ? list[device].playback : 0;
    }
    try {
        RtAudio probe(rtApi(api_));
        probe.showWarnings(false);
        if (device >= probe.getDeviceCount()) return 0;
        return probe.getDeviceInfo(device).outputChannels;
    } catch (const RtAudioError&) {
        return 0;
    }
}

bool SoundDeviceStandalone::queueMidi(const uint8_t* bytes, size_t length, int64_t sampleTime) {
    if (!bytes || length == 0 || length > 3) return false;
    const size_t tail = midiTail_.load(std::memory_order_relaxed);
    if (tail - midiHead_.load(std::memory_order_acquire) >= kMidiQueueSize) return false;
    QueuedMidi& m = midi_[tail & (kMidiQueueSize - 1)];
    m.sampleTime = sampleTime;
    m.length = static_cast<uint8_t>(length);
    std::memcpy(m.bytes, bytes, length);
    midiTail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool SoundDeviceStandalone::pullSink(float* interleaved, uint32_t frames) {
    if (api_ != Api::None || !isStarted()) return false;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, bufferSize_);
        renderInterleaved(interleaved + 2 * static_cast<size_t>(done), nullptr, n);
        done += n;
    }
    return true;
}

int SoundDeviceStandalone::onAudio(void* out, void* in, unsigned frames, double, unsigned status) {
    if (status & (RTAUDIO_OUTPUT_UNDERFLOW | RTAUDIO_INPUT_OVERFLOW)) xruns_.fetch_add(1, std::memory_order_relaxed);
    float* o = static_cast<float*>(out);
    if (!o) return 0;
    if (frames > kMaxBufferSize || !isStarted()) {
        std::memset(o, 0, sizeof(float) * 2 * frames);
        return 0;
    }
    renderInterleaved(o, static_cast<const float*>(in), frames);
    return 0;
}

void SoundDeviceStandalone::renderInterleaved(float* out, const float* in, uint32_t frames) {
    frames = std::min(frames, kMaxBufferSize);
    renderBuffer(frames, in, in ? in + 1 : nullptr, 2, nullptr, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = left_[i];
        out[2 * i + 1] = right_[i];
    }
}

void SoundDeviceStandalone::renderBuffer(uint32_t frames, const float* inL, const float* inR, uint32_t inStride,
                                         const JackMidiIn* extra, size_t extraCount) {
    const int64_t start = sampleTime_.load(std::memory_order_relaxed);
    const int64_t end = start + frames;

    // This buffer's MIDI, in queue order: immediate messages at its start, timed ones when due.
    // A timed message not yet due stays at the head of the queue (and holds back those after it).
    size_t count = 0;
    size_t head = midiHead_.load(std::memory_order_relaxed);
    const size_t tail = midiTail_.load(std::memory_order_acquire);
    while (head != tail && count < kMaxEventsPerBuffer) {
        const QueuedMidi& m = midi_[head & (kMidiQueueSize - 1)];
        if (m.sampleTime >= end) break;
        platform::AURenderEvent& e = events_[count++];
        e = platform::AURenderEvent::midi(std::max(m.sampleTime, start), m.bytes[0], m.length > 1 ? m.bytes[1] : 0,
                                          m.length > 2 ? m.bytes[2] : 0, m.length);
        ++head;
    }
    midiHead_.store(head, std::memory_order_release);
    // MIDI that came in on JACK's port, at its frame; merged in time order (an insertion sort:
    // no allocation, and the queue's messages stay ahead of port messages at the same frame).
    for (size_t j = 0; j < extraCount && count < kMaxEventsPerBuffer; ++j) {
        const JackMidiIn& m = extra[j];
        const platform::AURenderEvent e =
            platform::AURenderEvent::midi(start + m.frame, m.bytes[0], m.length > 1 ? m.bytes[1] : 0,
                                          m.length > 2 ? m.bytes[2] : 0, m.length);
        size_t at = count++;
        while (at > 0 && events_[at - 1].eventSampleTime > e.eventSampleTime) {
            events_[at] = events_[at - 1];
            --at;
        }
        events_[at] = e;
    }
    for (size_t i = 0; i < count; ++i) events_[i].next = i + 1 < count ? &events_[i + 1] : nullptr;

    std::fill(left_.begin(), left_.begin() + frames, 0.0f);
    std::fill(right_.begin(), right_.begin() + frames, 0.0f);
    captureCycleTiming(start);
    if (renderBlock_ && isStarted()) {
        pendingInput_[0] = inL;
        pendingInput_[1] = inR;
        pendingStride_ = inStride;
        pendingFrames_ = frames;
        platform::AudioBufferList list;
        list.mNumberBuffers = 2;
        list.mBuffers[0].mNumberChannels = 1;
        list.mBuffers[0].mDataByteSize = frames * 4;
        list.mBuffers[0].mData = left_.data();
        list.mBuffers[1] = list.mBuffers[0];
        list.mBuffers[1].mData = right_.data();
        platform::AudioTimeStamp ts;
        ts.mSampleTime = static_cast<double>(start);
        ts.mHostTime = platform::absoluteTime();
        platform::AudioUnitRenderActionFlags flags = 0;
        const int32_t status = renderBlock_(&flags, &ts, frames, 0, &list, count ? &events_[0] : nullptr, &pull_);
        if (status != 0) {
            std::fill(left_.begin(), left_.begin() + frames, 0.0f);
            std::fill(right_.begin(), right_.begin() + frames, 0.0f);
        }
        pendingInput_[0] = pendingInput_[1] = nullptr;
    }
    sampleTime_.store(end, std::memory_order_relaxed);
}

// --- the shared tempo session

void SoundDeviceStandalone::setLinkSessionEnabled(bool on) {
    if (!on) {
        linkOn_.store(false, std::memory_order_release);
        if (link_) link_->stop();
        return;
    }
    if (linkOn_.load(std::memory_order_acquire)) return;
    const double tempo = vizer ? static_cast<double>(vizer->getEffectiveTempo()) : 120.0;
    if (!link_) {
        // Made once and kept: the audio thread may still hold it after a stop.
        link_ = std::make_unique<LinkSession>(tempo);
        link_->setOutputLatency(std::chrono::microseconds(outputLatencyMicros_));
        // The sink is pulled in bursts: its buffers are timed by their samples.
        link_->setSampleClock(api_ == Api::None ? sampleRate_ : 0.0);
        link_->setTempoCallback(reinterpret_cast<LinkSession::TempoCallback>(linkCallback_), linkContext_);
    } else {
        link_->setTempo(tempo);  // alone, the session starts at the engine's tempo; peers' wins
    }
    link_->start();
    linkOn_.store(true, std::memory_order_release);
}

bool SoundDeviceStandalone::isLinkEnabled() { return linkOn_.load(std::memory_order_acquire); }

void* SoundDeviceStandalone::getLinkRef() { return isLinkEnabled() ? link_.get() : nullptr; }

void SoundDeviceStandalone::setLinkSessionTempoCallback(void* callback, void* context) {
    linkCallback_ = callback;
    linkContext_ = context;
    if (link_) link_->setTempoCallback(reinterpret_cast<LinkSession::TempoCallback>(callback), context);
}

void SoundDeviceStandalone::captureCycleTiming(int64_t sampleTime) {
    cycle_ = CycleTiming{};
    cycle_.sampleTime = sampleTime;
    // JACK's transport first (on the other APIs transportTime_ says nothing): rolling or not, and
    // bars and beats while a timebase master tells them. The shared tempo session below, when on
    // and valid, takes precedence for tempo, beat and whether the engine follows them.
    const MusicalTime& jack = transportTime_;
    if (jack.hasTransport) {
        cycle_.transport = true;
        cycle_.moving = jack.rolling;
        cycle_.changed = jack.changed;
        cycle_.position = jack.samplePosition;
    }
    if (jack.hasTempo) {
        cycle_.known = true;
        cycle_.tempo = jack.tempo;
        cycle_.beat = jack.beat;
        cycle_.numerator = jack.numerator;
        cycle_.denominator = jack.denominator;
        cycle_.downbeat = jack.barStartBeat;
    }
    // The shared tempo session, when on, gives tempo and beat. A tempo the user set since the last
    // buffer goes to the session first, at this buffer's time.
    if (linkOn_.load(std::memory_order_acquire)) {
        double wanted = std::numeric_limits<double>::quiet_NaN();
        if (vizer && vizer->checkChangedTempoAndReset()) wanted = static_cast<double>(vizer->getTempo());
        const LinkSession::AudioState s = link_->captureAudioSessionState(static_cast<double>(sampleTime), wanted);
        if (s.valid) {
            cycle_.known = true;
            cycle_.tempo = s.tempo;
            cycle_.beat = s.beat;
            cycle_.numerator = LinkSession::kQuantum;
            cycle_.denominator = 4;
            cycle_.downbeat = -1.0;
            // A session tempo beyond the engine's range plays at the range's end on the engine's
            // own beat grid: the session's beats would run at another speed than the engine's.
            cycle_.moving = s.inRange && s.isPlaying;
        }
    }
}

platform::AUHostMusicalContextBlock SoundDeviceStandalone::musicalContextBlock() {
    return [this](double* tempo, double* numerator, int64_t* denominator, double* beat, int64_t* toNextBeat,
                  double* downbeat) {
        const CycleTiming& c = cycle_;
        if (!c.known || !(c.tempo > 0.0)) return false;
        if (tempo) *tempo = c.tempo;
        if (numerator) *numerator = c.numerator;
        if (denominator) *denominator = c.denominator;
        if (beat) *beat = c.beat;
        if (toNextBeat)
            *toNextBeat = static_cast<int64_t>((std::ceil(c.beat) - c.beat) * 60.0 * sampleRate_ / c.tempo);
        if (downbeat)
            *downbeat = c.downbeat >= 0.0 ? c.downbeat : std::floor(c.beat / c.numerator) * c.numerator;
        return true;
    };
}

platform::AUHostTransportStateBlock SoundDeviceStandalone::transportStateBlock() {
    return [this](uint32_t* flags, double* position, double* cycleStart, double* cycleEnd) {
        const CycleTiming& c = cycle_;
        if (!c.known && !c.transport) return false;
        if (flags) *flags = (c.moving ? platform::kTransportMoving : 0u) | (c.changed ? platform::kTransportChanged : 0u);
        if (position) *position = c.transport ? c.position : static_cast<double>(c.sampleTime);
        if (cycleStart) *cycleStart = 0.0;
        if (cycleEnd) *cycleEnd = 0.0;
        return true;
    };
}

// --- JACK

namespace {

void jackProcess(void* self, JackCycle& cycle) { static_cast<SoundDeviceStandalone*>(self)->onJackCycle(cycle); }
void jackShutdown(void* self) { static_cast<SoundDeviceStandalone*>(self)->onJackShutdown(); }
void jackXrun(void* self) { static_cast<SoundDeviceStandalone*>(self)->onJackXrun(); }

// The client whose cycle this thread is rendering (null on any other thread and between cycles):
// the engine's MIDI out reaches the device on the render thread, inside the unit's render.
thread_local JackClient* tCycleClient = nullptr;

}  // namespace

bool SoundDeviceStandalone::openJack() {
    std::string why;
    JackClient::Hooks hooks;
    hooks.context = this;
    hooks.process = &jackProcess;
    hooks.shutdown = &jackShutdown;
    hooks.xrun = &jackXrun;
    jack_ = JackClient::open(clientName_, hooks, &why);
    if (!jack_) {
        fail(why);
        return false;
    }
    const uint32_t frames = jack_->bufferSize();
    if (frames > kMaxBufferSize) {
        jack_.reset();
        fail("the JACK server runs buffers of " + std::to_string(frames) + " frames (at most " +
             std::to_string(kMaxBufferSize) + ")");
        return false;
    }
    // The server sets both; the unit was made at the rate it ran at then.
    if (jack_->sampleRate() != sampleRate_) {
        const std::string why = "the JACK server now runs at " + std::to_string(jack_->sampleRate()) +
                                " Hz, the engine was made for " + std::to_string(sampleRate_) + " Hz";
        jack_.reset();
        fail(why);
        return false;
    }
    bufferSize_ = frames;
    // A cycle's output is heard one period later with JACK's usual two periods; the shared tempo
    // session places the beat there.
    outputLatencyMicros_ = sampleRate_ ? static_cast<int64_t>(1e6 * frames / sampleRate_) : 0;
    if (link_) link_->setOutputLatency(std::chrono::microseconds(outputLatencyMicros_));
    if (!jack_->activate(enabledAudioDevice, &why)) {
        jack_.reset();
        fail(why);
        return false;
    }
    deviceInUse_ = jack_->playbackDevice();
    std::fprintf(stderr, "corvan: audio on jack: client '%s', %u Hz, %u frames, MIDI ports midi_in and midi_out\n",
                 jack_->name().c_str(), sampleRate_, bufferSize_);
    return true;
}

void SoundDeviceStandalone::onJackCycle(JackCycle& cycle) {
    const uint32_t frames = cycle.frames;
    if (frames > kMaxBufferSize || !isStarted()) {
        for (float* o : cycle.out)
            if (o) std::memset(o, 0, sizeof(float) * frames);
        return;
    }
    transportTime_ = cycle.time;
    jackCycleStart_ = sampleTime_.load(std::memory_order_relaxed);
    tCycleClient = cycle.client;
    renderBuffer(frames, cycle.in[0], cycle.in[1], 1, cycle.midi, cycle.midiCount);
    tCycleClient = nullptr;
    transportTime_ = MusicalTime{};  // a buffer rendered elsewhere has no JACK transport
    if (cycle.out[0]) std::memcpy(cycle.out[0], left_.data(), sizeof(float) * frames);
    if (cycle.out[1]) std::memcpy(cycle.out[1], right_.data(), sizeof(float) * frames);
}

void SoundDeviceStandalone::onJackShutdown() {
    // poll() says so and closes the client on the main thread.
    started_.store(false, std::memory_order_release);
}

void SoundDeviceStandalone::sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes) {
    midiOutputCopy(static_cast<int64_t>(time), bytes);
}

void SoundDeviceStandalone::midiOutputCopy(int64_t sampleTime, const std::vector<uint8_t>& bytes) {
    // Only inside a JACK cycle on its own thread: the engine sends from its render, which runs there.
    JackClient* client = tCycleClient;
    if (!client || bytes.empty()) return;
    const int64_t offset = std::max<int64_t>(0, sampleTime - jackCycleStart_);
    client->writeMidi(static_cast<uint32_t>(std::min<int64_t>(offset, UINT32_MAX)), bytes.data(), bytes.size());
}

std::vector<JackDevice> SoundDeviceStandalone::jackDevices() const {
    if (jack_ && !jack_->serverGone()) return JackClient::devices(jack_->handle(), jack_->name());
    return JackClient::probeDevices(clientName_ + "-probe");
}

std::vector<std::string> SoundDeviceStandalone::connectedPeers() const {
    return jack_ ? jack_->connectedPeers() : std::vector<std::string>{};
}

void SoundDeviceStandalone::setPeersChangedHandler(std::function<void(const std::vector<std::string>&)> handler) {
    peersChanged_ = std::move(handler);
}

void SoundDeviceStandalone::updatePeers(std::vector<std::string> now) {
    if (now == peers_) return;
    peers_ = std::move(now);
    if (peersChanged_) peersChanged_(peers_);
}

void SoundDeviceStandalone::transportStart() {
    if (jack_) jack_->transportStart();
}

void SoundDeviceStandalone::transportStop() {
    if (jack_) jack_->transportStop();
}

void SoundDeviceStandalone::transportLocate(uint64_t frame) {
    if (jack_) jack_->transportLocate(frame);
}

bool SoundDeviceStandalone::transportRolling() const { return jack_ && jack_->transportRolling(); }
