// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's JACK client: one client that holds the stereo audio ports ("outport 0",
// "outport 1", "inport 0", "inport 1"), a JACK MIDI input ("midi_in") and output ("midi_out"),
// reads the transport every cycle and watches the connections of its ports.
//
// The process callback gathers a cycle (port buffers, the MIDI that came in at its frames, the
// transport's musical time) and hands it to the owner's hook; while the hook runs, writeMidi()
// puts MIDI on the output port. Nothing on that path allocates, blocks or locks.
//
// Threads: open, activate, the device list, connections and transport control on the main
// thread; the process hook on JACK's process thread; the shutdown hook on a JACK thread, once,
// when the server goes away (the owner then closes the client from the main thread).

#include <jack/jack.h>
#include <jack/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MusicalTime.h"

// One MIDI message of at most three bytes at its frame within the cycle.
class JackClient;

struct JackMidiIn {
    uint32_t frame = 0;
    uint8_t length = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// What the process callback hands its owner.
struct JackCycle {
    uint32_t frames = 0;
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    const JackMidiIn* midi = nullptr;  // in frame order
    size_t midiCount = 0;
    MusicalTime time;  // the transport at the cycle's first frame
    JackClient* client = nullptr;
};

// A client of the server that a stream can play into or take input from.
struct JackDevice {
    std::string name;       // the client's name
    unsigned playback = 0;  // its audio input ports (what corvan's outputs connect to)
    unsigned capture = 0;   // its audio output ports (what corvan's inputs connect from)
};

class JackClient {
public:
    struct Hooks {
        void* context = nullptr;
        void (*process)(void* context, JackCycle& cycle) = nullptr;
        void (*shutdown)(void* context) = nullptr;
        void (*xrun)(void* context) = nullptr;
    };
    static constexpr size_t kMaxMidiPerCycle = 256;

    // Opens the client `name` on the default server ($JACK_DEFAULT_SERVER; never starts one) and
    // registers its ports, not yet active. Null, and why in `why`, when it cannot.
    static std::unique_ptr<JackClient> open(const std::string& name, Hooks hooks, std::string* why);
    ~JackClient();  // deactivates and closes
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // Starts the process callback and connects the audio ports to `device`'s (empty or absent:
    // the physical ports; an absent one is said on stderr). False, and why, when it cannot start.
    bool activate(const std::string& device, std::string* why);

    uint32_t sampleRate() const;
    uint32_t bufferSize() const;
    std::string name() const;  // as the server gave it
    // The client whose ports the outputs were connected to at activation; empty when none.
    const std::string& playbackDevice() const { return playbackDevice_; }
    jack_client_t* handle() const { return client_; }

    // During the process hook: a MIDI message out at `frame` of this cycle (a frame before the
    // previous message's is moved up to it, as JACK wants them in order). False outside a cycle
    // or when the port's buffer is full.
    bool writeMidi(uint32_t frame, const uint8_t* bytes, size_t length);

    // The server went away (the shutdown hook ran); the reason it gave.
    bool serverGone() const { return gone_.load(std::memory_order_acquire); }
    std::string shutdownReason() const;
    uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }

    // The other clients that an output port of this client (audio or MIDI) is connected to,
    // without "system" and this client, sorted.
    std::vector<std::string> connectedPeers() const;
    // True once after a port was connected, disconnected, registered or unregistered anywhere
    // on the server (set on JACK's notification thread).
    bool takePeersChanged() { return peersChanged_.exchange(false, std::memory_order_acq_rel); }

    void transportStart();
    void transportStop();
    void transportLocate(uint64_t frame);
    bool transportRolling() const;

    // The server's clients with audio ports, without `exclude`, by name.
    static std::vector<JackDevice> devices(jack_client_t* client, const std::string& exclude);
    // The same through a short-lived client of its own (none when no server answers).
    static std::vector<JackDevice> probeDevices(const std::string& probeName);
    // The server's sample rate, through a short-lived client (0 when no server answers).
    static uint32_t probeSampleRate(const std::string& probeName);

    // The musical time of a transport state and position: rolling and the sample position always;
    // bars, beats and tempo (clamped to the engine's range) only when the position holds valid BBT.
    // `previousRolling` and `expectedFrame` (where the previous cycle said this one would start)
    // tell whether the transport changed.
    static MusicalTime musicalTime(jack_transport_state_t state, const jack_position_t& position, double sampleRate,
                                   bool previousRolling, uint64_t expectedFrame);
    // Masters tell whole ticks, so the beat they tell jitters by up to a tick from cycle to cycle,
    // which would move the arpeggiator's steps by as much: while the transport rolls on at the same
    // tempo and the told beat is within a tick of `runTo` (where the previous cycle's beat ran to,
    // < 0: none), `runTo` is taken instead.
    static void smoothBeat(MusicalTime& time, const jack_position_t& position, double sampleRate, double runTo,
                           double previousTempo);

private:
    std::string playbackDevice_;
    JackClient() = default;
    static int process(jack_nframes_t frames, void* self);
    static void shutdown(jack_status_t code, const char* reason, void* self);
    static int xrun(void* self);
    static void portConnected(jack_port_id_t, jack_port_id_t, int, void* self);
    static void portRegistered(jack_port_id_t, int, void* self);
    static void clientRegistered(const char*, int, void* self);

    jack_client_t* client_ = nullptr;
    Hooks hooks_;
    jack_port_t* audioIn_[2] = {nullptr, nullptr};
    jack_port_t* audioOut_[2] = {nullptr, nullptr};
    jack_port_t* midiIn_ = nullptr;
    jack_port_t* midiOut_ = nullptr;
    bool active_ = false;

    std::atomic<bool> gone_{false};
    std::array<char, 256> reason_{};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<bool> peersChanged_{true};

    // Process thread only.
    std::array<JackMidiIn, kMaxMidiPerCycle> midiInEvents_{};
    void* midiOutBuffer_ = nullptr;  // set during the hook
    uint32_t cycleFrames_ = 0;
    uint32_t lastOutFrame_ = 0;
    bool wasRolling_ = false;
    uint64_t expectedFrame_ = 0;
    // Where the previous cycle's beat ran to, while it rolled with bars and beats (else < 0).
    double beatRunTo_ = -1.0;
    double beatTempo_ = 0.0;
};
