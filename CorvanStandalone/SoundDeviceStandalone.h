// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's audio device: drives the engine from a JACK client of its own (JackClient:
// audio, JACK MIDI in and out, the transport, connection watching), an RtAudio stream
// (PulseAudio/PipeWire or ALSA), or a sink that the caller pulls (`none`), for headless runs and
// tests.
//
// The engine renders through the product's audio unit (StandaloneEngine wires the two together):
// the device calls the unit's render block once per hardware buffer with the buffer's sample
// time, the MIDI it was given since the last buffer and the input as the pull block's data. Sample rate and buffer size come from the
// settings "preferredSampleRate" and "preferredBufferSize".
//
// A stream that cannot open, or a device that goes away while playing, leaves the device
// stopped: the engine is powered off (silent), a message goes to stderr and the program goes on.
//
// On JACK, MIDI from the "midi_in" port reaches the unit at its frame within the cycle, and the
// MIDI the engine sends out goes to "midi_out" at its frame as well (besides the engine's own
// ALSA ports). Each cycle JACK's transport is read into a MusicalTime (transportTime_).
//
// The shared tempo session (LinkSession) is off unless turned on: while on, the engine follows
// its tempo and beat (the unit's musical-context and transport blocks answer from it each buffer)
// and a tempo the user sets goes to the session.
//
// Threads: set-up, start, stop and the device list on the main thread; queueMidi from any one
// thread at a time; the render callback on the audio thread, where nothing allocates, blocks or
// takes a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MusicalTime.h"
#include "SoundDevice.h"
#include "XrunReport.h"
#include "audiounit/AudioUnitTypes.h"

class LinkSession;
class JackClient;
struct JackCycle;
struct JackMidiIn;
class RtAudio;

namespace platform {
class UserDefaults;
}

class SoundDeviceStandalone : public SoundDevice {
public:
    enum class Api { Jack, Pulse, Alsa, None };
    // "jack", "pulse", "alsa" or "none"; false for anything else.
    static bool parseApi(const std::string& text, Api* api);
    static const char* apiName(Api api);
    // The sound system's name on the settings page: "JACK", "PulseAudio/PipeWire", "ALSA", "None".
    static const char* apiLabel(Api api);
    // The settings key of the sound system chosen on the settings page (an apiName), which the
    // program reads at start when the command line names none.
    static constexpr const char* kApiKey = "preferredAudioApi";
    // Reopens the device on another API while the program runs (stop, switch, start, the unit
    // re-made at a new rate if need be): true when the device is on `api` afterwards. Set by the
    // owner of the engine; without it a choice on the settings page waits for the next start.
    using ApiSwitch = std::function<bool(Api api)>;

    static constexpr uint32_t kDefaultSampleRate = 48000;
    static constexpr uint32_t kDefaultBufferSize = 256;
    // The largest buffer the callback renders; larger requests are refused at open.
    static constexpr uint32_t kMaxBufferSize = 4096;
    static constexpr size_t kMidiQueueSize = 1024;  // a power of two
    static constexpr size_t kMaxEventsPerBuffer = 256;

    // `settings` holds the preferred rate and size (none: the defaults above). The JACK client and
    // stream are named `clientName`.
    explicit SoundDeviceStandalone(Api api, std::shared_ptr<platform::UserDefaults> settings = nullptr,
                                   std::string clientName = "corvan");
    ~SoundDeviceStandalone() override;

    // The render block of the unit the engine was handed to (allocated by the caller at the
    // rate this device reports from sampleRate()). Set before start().
    void setRenderBlock(platform::AUInternalRenderBlock block);

    // Reads the settings. The rate and size used when the stream opens.
    void init() override;
    // Reads the settings again: true (and the new rate and size taken, for the next open) when
    // the rate or size chosen there differs from the one chosen before.
    bool reloadSettings();
    // Opens and starts the stream (the sink: nothing to open). On failure the device stays
    // stopped and says why on stderr.
    void start() override;
    bool isStarted() override { return started_.load(std::memory_order_acquire); }
    // Stops and closes the stream; the engine is powered off.
    void stop();
    // Main thread, once in a while (the program: once a frame): notices a stream that stopped by
    // itself (the server or device went away), says so and stops; reports xruns on stderr
    // (XrunReport: when they begin, then a summary every 10 s while they go on).
    // False while not playing.
    bool poll();

    // RtAudio's devices of this API: display name -> device (identifier: the name; value64: the
    // RtAudio index; value32: output channels).
    std::map<std::string, AudioDeviceInfo> getAudioDevices() override;
    // Stores the choice and, when playing on another device, reopens the stream on it (a device
    // that cannot be opened leaves the device stopped and says why on stderr).
    void enableAudioDevice(const std::string& identifier) override;
    unsigned getAudioDeviceInputChannels(unsigned device) override;
    unsigned getAudioDeviceOutputChannels(unsigned device) override;

    // The four APIs by apiLabel; the one in use, the one waiting for the next start, and why the one
    // in use does not play (lastError, while stopped).
    SoundSystems getSoundSystems() override;
    // Stores the choice in the settings (kApiKey) and switches through the ApiSwitch. The API in
    // use chosen again while it does not play is tried again.
    bool chooseSoundSystem(const std::string& name) override;
    void setApiSwitch(ApiSwitch change) { apiSwitch_ = std::move(change); }
    // Main thread, while stopped: plays through `api` from the next start, with the settings read
    // again (a JACK server sets its own rate). The choice waiting for the next start is dropped.
    void setApi(Api api);
    // Main thread: why the system in use is not the one chosen (that one did not play at start),
    // for the settings page; kept until another system is chosen there.
    void setFallbackNote(std::string note) { fallbackNote_ = std::move(note); }
    // The device the open stream plays on (an RtAudio device's name, a JACK client); empty while
    // stopped.
    std::string deviceInUse() const;

    // A MIDI message (1 to 3 bytes) for the engine. sampleTime < 0: at the start of the next
    // buffer; else at that sample time (counted from the stream's first frame; a time already
    // past plays at once). False when the queue is full or the message has no bytes.
    bool queueMidi(const uint8_t* bytes, size_t length, int64_t sampleTime = -1);

    // The `none` sink: renders `frames` frames (in buffers of bufferSize()) into interleaved
    // stereo. Nothing (false) unless started on `none`.
    bool pullSink(float* interleaved, uint32_t frames);

    // The render callback's work, for the stream or the sink: `frames` (at most kMaxBufferSize)
    // frames of interleaved stereo out, optional interleaved stereo in.
    void renderInterleaved(float* out, const float* in, uint32_t frames);

    Api api() const { return api_; }
    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t bufferSize() const { return bufferSize_; }
    uint64_t xrunCount() const { return xruns_.load(std::memory_order_relaxed); }
    int64_t framesRendered() const { return sampleTime_.load(std::memory_order_relaxed); }
    // Why the last open failed or the stream stopped; empty while none did.
    std::string lastError() const;

    // --- the shared tempo session (main thread)
    // Starts it (made at the first start, at the engine's tempo) or stops it.
    void setLinkSessionEnabled(bool on);
    bool isLinkEnabled() override;
    // The LinkSession while it runs, else null.
    void* getLinkRef() override;
    // `callback` is a LinkSession::TempoCallback; kept over stops and starts of the session.
    void setLinkSessionTempoCallback(void* callback, void* context) override;
    // Null until the session was first started.
    LinkSession* linkSession() const { return link_.get(); }

    // The host blocks the unit reads tempo, beat and transport from while it renders a buffer,
    // answered from that buffer's timing (false when no source gives one). Set them on the unit
    // before it allocates its render resources.
    platform::AUHostMusicalContextBlock musicalContextBlock();
    platform::AUHostTransportStateBlock transportStateBlock();

    // RtAudio's callbacks.
    int onAudio(void* out, void* in, unsigned frames, double streamTime, unsigned status);
    void onError(int type, const std::string& text);

    // --- JACK: the other programs and the transport (main thread; nothing when not on JACK)
    // The other JACK clients that an output port of corvan (audio or MIDI) is connected to,
    // without "system" and corvan itself, sorted.
    std::vector<std::string> connectedPeers() const;
    // Called from poll() whenever that list changes (also to empty when the server goes away).
    void setPeersChangedHandler(std::function<void(const std::vector<std::string>&)> handler);
    void transportStart();
    void transportStop();
    void transportLocate(uint64_t frame);
    bool transportRolling() const;

    // The engine's MIDI out (render thread, during a cycle): also to JACK's "midi_out", at its frame.
    void sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes) override;
    void midiOutputCopy(int64_t sampleTime, const std::vector<uint8_t>& bytes) override;

    // JackClient's hooks.
    void onJackCycle(JackCycle& cycle);
    void onJackShutdown();
    void onJackXrun() { xruns_.fetch_add(1, std::memory_order_relaxed); }

private:
    struct QueuedMidi {
        int64_t sampleTime;
        uint8_t length;
        uint8_t bytes[3];
    };

    // Tempo, beat and transport of the buffer being rendered: made afresh at the start of each
    // cycle on the audio thread, read by the host blocks during that cycle's render.
    struct CycleTiming {
        bool known = false;  // a source gave tempo and beat
        double tempo = 0.0;  // within the engine's range
        double beat = 0.0;   // at the buffer's first frame
        bool moving = false; // the engine takes the beat (else only the tempo)
        int64_t sampleTime = 0;
        // JACK's transport, when the device plays on JACK: it answers even without bars and beats.
        bool transport = false;
        bool changed = false;   // started, stopped or jumped since the last cycle
        double position = 0.0;  // on the transport's timeline
        double numerator = 4.0;
        int64_t denominator = 4;
        double downbeat = -1.0;  // the bar's first beat; < 0: every `numerator` beats from 0
    };
    void captureCycleTiming(int64_t sampleTime);

    bool openStream();
    bool openJack();
    void closeStream();
    void fail(const std::string& message);
    // On the main thread: new xruns as XrunReport words them; the total once a stream closes.
    void reportXruns();
    void reportXrunTotal();
    void updatePeers(std::vector<std::string> now);
    std::vector<struct JackDevice> jackDevices() const;
    // One buffer into left_/right_: the queued MIDI merged with `extra` (in frame order), input
    // from `inL`/`inR` (`inStride` apart; null: none).
    void renderBuffer(uint32_t frames, const float* inL, const float* inR, uint32_t inStride, const JackMidiIn* extra,
                      size_t extraCount);

    Api api_;      // main thread
    Api nextApi_;  // what the settings page chose for the next start (api_ when nothing waits)
    ApiSwitch apiSwitch_;
    std::shared_ptr<platform::UserDefaults> settings_;
    std::string clientName_;
    std::unique_ptr<RtAudio> audio_;
    std::unique_ptr<JackClient> jack_;
    std::function<void(const std::vector<std::string>&)> peersChanged_;
    std::vector<std::string> peers_;  // as last told, main thread
    MusicalTime transportTime_;  // render thread: JACK's transport at this cycle's start
    int64_t jackCycleStart_ = 0;  // render thread: the first sample time of the JACK cycle being rendered
    platform::AUInternalRenderBlock renderBlock_;
    uint32_t sampleRate_ = kDefaultSampleRate;
    uint32_t bufferSize_ = kDefaultBufferSize;
    // What the settings asked for (the stream may have been given another size or rate).
    uint32_t chosenRate_ = kDefaultSampleRate;
    uint32_t chosenSize_ = kDefaultBufferSize;
    std::atomic<bool> started_{false};
    std::atomic<uint64_t> xruns_{0};
    XrunReport xrunReport_;  // main thread
    std::atomic<int64_t> sampleTime_{0};
    mutable std::mutex errorMutex_;
    std::string lastError_;
    std::string fallbackNote_;  // main thread
    std::string deviceInUse_;   // main thread

    // Single-producer single-consumer ring of MIDI for the render thread.
    std::array<QueuedMidi, kMidiQueueSize> midi_{};
    std::atomic<size_t> midiHead_{0};  // next to read (render thread)
    std::atomic<size_t> midiTail_{0};  // next to write

    // Render-thread buffers, sized once.
    std::array<platform::AURenderEvent, kMaxEventsPerBuffer> events_{};
    std::vector<float> left_, right_, inLeft_, inRight_;
    const float* pendingInput_[2] = {nullptr, nullptr};  // the current buffer's input channels
    uint32_t pendingStride_ = 1;
    uint32_t pendingFrames_ = 0;
    platform::AURenderPullInputBlock pull_;

    CycleTiming cycle_;  // audio thread
    std::unique_ptr<LinkSession> link_;  // made on the main thread before linkOn_ first turns true
    std::atomic<bool> linkOn_{false};
    void* linkCallback_ = nullptr;  // main thread
    void* linkContext_ = nullptr;
    int64_t outputLatencyMicros_ = 0;  // of the open stream, main thread
};
