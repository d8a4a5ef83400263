// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackClient.h"

#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

// Runs this program's side of a JACK connection. open() creates the client, its six ports and the
// callbacks; activate() then starts the cycles and wires the audio ports; the destructor closes
// the client. Once active, process() gathers audio buffers, MIDI and transport time into a
// JackCycle, passes it to the owner's hook and carries the expected frame and beat over to the
// next cycle. Notices from JACK's other threads reach the main thread through atomics, and calls
// that need the server check serverGone() first where they may come after a shutdown.
const char* const kAudioIn[2] = {"inport 0", "inport 1"};
const char* const kAudioOut[2] = {"outport 0", "outport 1"};

// The client part of a full port name ("client:port").
std::string clientOf(const char* port) {
    // Cuts at the first colon: "system:playback_1" gives "system", and a name without a colon
    // comes back whole.
    const char* colon = std::strchr(port, ':');
    return colon ? std::string(port, colon) : std::string(port);
}

// libjack keeps a server's socket, shared memory and metadata database in this folder. Where it is
// missing (a chroot without it mounted) no server can be reached, and opening a client anyway only
// has the database library print its own error about the folder on stderr.
constexpr const char* kJackServerFolder = "/dev/shm";

// A client of the running server (never starting one), or none with the reason.
jack_client_t* openClient(const std::string& name, std::string* why) {
    // With an error code given, is_directory does not throw; a failed look-up just counts as no
    // folder.
    std::error_code ignored;
    if (!std::filesystem::is_directory(kJackServerFolder, ignored)) {
        if (why) *why = std::string("no JACK server can be reached: there is no ") + kJackServerFolder;
        return nullptr;
    }
    // JackUseExactName is not asked for, so the server may alter a name already in use; name()
    // therefore asks for the one given.
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client && why)
        *why = (status & JackServerFailed) ? "no JACK server is running" : "the JACK server refused the client";
    return client;
}

// Port names of `type` with `flags` whose client is `client` (empty: the physical ones).
std::vector<std::string> portsOf(jack_client_t* c, const std::string& client, const char* type, unsigned long flags) {
    std::vector<std::string> names;
    // jack_get_ports returns ports having all the wanted flags, so adding JackPortIsPhysical
    // narrows the list to hardware when no client is named.
    const unsigned long wanted = client.empty() ? (flags | JackPortIsPhysical) : flags;
    if (const char** ports = jack_get_ports(c, nullptr, type, wanted)) {
        for (const char** p = ports; *p; ++p)
            if (client.empty() || clientOf(*p) == client) names.emplace_back(*p);
        // The array belongs to libjack's allocator; the names are copied out before it is
        // released.
        jack_free(ports);
    }
    return names;
}

}  // namespace

std::unique_ptr<JackClient> JackClient::open(const std::string& name, Hooks hooks, std::string* why) {
    jack_client_t* client = openClient(name, why);
    if (!client) return nullptr;
    // From here the object owns the client, so the early return for refused ports closes it
    // through the destructor.
    std::unique_ptr<JackClient> self(new JackClient());
    self->client_ = client;
    self->hooks_ = hooks;
    for (int c = 0; c < 2; ++c) {
        self->audioOut_[c] = jack_port_register(client, kAudioOut[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        self->audioIn_[c] = jack_port_register(client, kAudioIn[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    self->midiIn_ = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    self->midiOut_ = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!self->audioOut_[0] || !self->audioOut_[1] || !self->audioIn_[0] || !self->audioIn_[1] || !self->midiIn_ ||
        !self->midiOut_) {
        if (why) *why = "the JACK server refused corvan's ports";
        return nullptr;
    }
    // The callbacks must be set before activation. They keep this bare pointer, which stays valid
    // because the object lives on the heap, cannot be copied and closes the client before its
    // members go.
    JackClient* raw = self.get();
    jack_set_process_callback(client, &JackClient::process, raw);
    jack_on_info_shutdown(client, &JackClient::shutdown, raw);
    jack_set_xrun_callback(client, &JackClient::xrun, raw);
    jack_set_port_connect_callback(client, &JackClient::portConnected, raw);
    jack_set_port_registration_callback(client, &JackClient::portRegistered, raw);
    jack_set_client_registration_callback(client, &JackClient::clientRegistered, raw);
    return self;
}

JackClient::~JackClient() {
    if (!client_) return;
    // Deactivation needs a living server; closing is still done after a shutdown, to release the
    // client's local resources.
    if (active_ && !serverGone()) jack_deactivate(client_);
    jack_client_close(client_);
}

bool JackClient::activate(const std::string& device, std::string* why) {
    // Activation comes before the connections because JACK connects only ports of active clients.
    // The process hook can therefore already run, with nothing connected, before this method
    // returns.
    if (jack_activate(client_) != 0) {
        if (why) *why = "the JACK server did not activate the client";
        return false;
    }
    active_ = true;
    std::string target = device;
    if (!target.empty()) {
        // The name must belong to another client with audio ports; otherwise it is cleared, which
        // makes portsOf() below choose the physical ports.
        const auto list = devices(client_, name());
        if (std::none_of(list.begin(), list.end(), [&](const JackDevice& d) { return d.name == target; })) {
            std::fprintf(stderr, "corvan: audio device '%s' not found; using the default\n", target.c_str());
            target.clear();
        }
    }
    // Two outputs into the device's first two playback ports, its first two captures into the
    // inputs; a device with one port gets both channels' first.
    const auto playback = portsOf(client_, target, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    // Directions are as the server sees them: a capture port is an output because it feeds the
    // graph, and a playback port is an input.
    const auto capture = portsOf(client_, target, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    playbackDevice_ = playback.empty() ? std::string() : playback.front().substr(0, playback.front().find(':'));
    // With one playback port both channels use index 0 and are mixed there. The empty check also
    // keeps size() - 1 from wrapping around.
    for (int c = 0; c < 2 && !playback.empty(); ++c)
        jack_connect(client_, jack_port_name(audioOut_[c]), playback[std::min<size_t>(c, playback.size() - 1)].c_str());
    // Unlike the outputs, a single capture port feeds only the first input; the second stays
    // unconnected.
    for (int c = 0; c < 2 && c < static_cast<int>(capture.size()); ++c)
        jack_connect(client_, capture[c].c_str(), jack_port_name(audioIn_[c]));
    return true;
}

uint32_t JackClient::sampleRate() const { return jack_get_sample_rate(client_); }
uint32_t JackClient::bufferSize() const { return jack_get_buffer_size(client_); }
std::string JackClient::name() const { return jack_get_client_name(client_); }

std::string JackClient::shutdownReason() const {
    // The acquire load in serverGone() pairs with the release store in shutdown(), so reason_ is
    // completely written once this test passes.
    if (!serverGone()) return {};
    return std::string(reason_.data(), strnlen(reason_.data(), reason_.size()));
}

bool JackClient::writeMidi(uint32_t frame, const uint8_t* bytes, size_t length) {
    if (!midiOutBuffer_ || !bytes || length == 0 || cycleFrames_ == 0) return false;
    // The clamp's bounds stay ordered because lastOutFrame_ starts each cycle at 0 and never
    // passes the last frame. In a 256-frame cycle with the last message at 100, frame 40 becomes
    // 100 and frame 300 becomes 255.
    frame = std::clamp(frame, lastOutFrame_, cycleFrames_ - 1);
    if (jack_midi_event_write(midiOutBuffer_, frame, bytes, length) != 0) return false;
    // Moved only after a successful write, so a refused message does not hold back later ones.
    lastOutFrame_ = frame;
    return true;
}

int JackClient::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    JackCycle cycle;
    cycle.frames = frames;
    cycle.client = self;
    // Buffers are fetched anew each cycle, since JACK does not promise the same addresses next
    // time.
    for (int c = 0; c < 2; ++c) {
        cycle.in[c] = static_cast<const float*>(jack_port_get_buffer(self->audioIn_[c], frames));
        cycle.out[c] = static_cast<float*>(jack_port_get_buffer(self->audioOut_[c], frames));
    }

    // Channel messages and the one- to three-byte system messages; system exclusive is dropped.
    void* in = jack_port_get_buffer(self->midiIn_, frames);
    const uint32_t count = in ? jack_midi_get_event_count(in) : 0;
    size_t kept = 0;
    // The limit counts kept messages, not the skipped ones; once the array is full, the rest of
    // the cycle's events are dropped.
    for (uint32_t i = 0; i < count && kept < kMaxMidiPerCycle; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, in, i) != 0) continue;
        // The first byte must be a status byte, so stray data bytes are skipped. 0xF0 is tested
        // separately because a system exclusive piece can be three bytes or shorter.
        if (e.size == 0 || e.size > 3 || !(e.buffer[0] & 0x80) || e.buffer[0] == 0xF0) continue;
        JackMidiIn& m = self->midiInEvents_[kept++];
        m.frame = std::min<uint32_t>(e.time, frames ? frames - 1 : 0);
        m.length = static_cast<uint8_t>(e.size);
        std::memcpy(m.bytes, e.buffer, e.size);
    }
    // This points into a member array that the next cycle overwrites, so the hook must copy
    // whatever it wants to keep.
    cycle.midi = self->midiInEvents_.data();
    cycle.midiCount = kept;

    self->midiOutBuffer_ = jack_port_get_buffer(self->midiOut_, frames);
    // JACK wants a MIDI output buffer cleared in each cycle before anything is written; otherwise
    // old events could be sent again.
    if (self->midiOutBuffer_) jack_midi_clear_buffer(self->midiOutBuffer_);
    self->cycleFrames_ = frames;
    self->lastOutFrame_ = 0;

    jack_position_t position;
    const jack_transport_state_t state = jack_transport_query(self->client_, &position);
    const double rate = position.frame_rate ? position.frame_rate : jack_get_sample_rate(self->client_);
    // The order matters: musicalTime() compares with the previous cycle's state and sets
    // `changed`, smoothBeat() relies on that, and only then is the state replaced for the next
    // cycle.
    cycle.time = musicalTime(state, position, rate, self->wasRolling_, self->expectedFrame_);
    smoothBeat(cycle.time, position, rate, self->beatRunTo_, self->beatTempo_);
    self->wasRolling_ = cycle.time.rolling;
    // A stopped transport is expected to stay on its frame, a rolling one to advance by the
    // cycle's length.
    self->expectedFrame_ = position.frame + (cycle.time.rolling ? frames : 0);
    const bool running = cycle.time.rolling && cycle.time.hasTempo;
    // For example, beat 4.0 at tempo 120 and 48000 Hz runs to 4.02 over 480 frames. The -1 tells
    // smoothBeat() that there is no beat to continue from.
    self->beatRunTo_ = running ? cycle.time.beat + frames * cycle.time.tempo / (60.0 * rate) : -1.0;
    self->beatTempo_ = cycle.time.tempo;

    if (self->hooks_.process) {
        self->hooks_.process(self->hooks_.context, cycle);
    } else {
        // Output buffers may hold old data, so without a hook they are silenced explicitly.
        for (int c = 0; c < 2; ++c)
            if (cycle.out[c]) std::memset(cycle.out[c], 0, sizeof(float) * frames);
    }
    // A null buffer is what makes writeMidi() refuse calls outside the hook.
    self->midiOutBuffer_ = nullptr;
    return 0;
}

MusicalTime JackClient::musicalTime(jack_transport_state_t state, const jack_position_t& p, double sampleRate,
                                    bool previousRolling, uint64_t expectedFrame) {
    MusicalTime t;
    t.hasTransport = true;
    t.rolling = state == JackTransportRolling;
    t.samplePosition = static_cast<double>(p.frame);
    // Starting, stopping or a jump while rolling counts as a change; moving the position while
    // stopped does not.
    t.changed = t.rolling != previousRolling || (t.rolling && p.frame != expectedFrame);
    if (!(p.valid & JackPositionBBT)) return t;
    double tempo = 0.0;
    if (!MusicalTime::clampTempo(p.beats_per_minute, &tempo)) return t;  // NaN: no tempo to follow
    t.hasTempo = true;
    t.tempo = tempo;
    t.numerator = p.beats_per_bar;
    // Rounding a value that is not finite has no usable result, so 4 stands in for it.
    t.denominator = static_cast<int64_t>(std::lround(std::isfinite(p.beat_type) ? p.beat_type : 4.0));
    // Bars and beats count from 1; ticks within the beat.
    const double beatsPerBar = std::isfinite(p.beats_per_bar) && p.beats_per_bar >= 1.0 ? p.beats_per_bar : 4.0;
    const double tick = p.ticks_per_beat > 0.0 && std::isfinite(p.ticks_per_beat) ? p.tick / p.ticks_per_beat : 0.0;
    // In 4/4, bar 3, beat 2, tick 480 of 1920 gives a bar start of 8 and a beat of 8 + 1 + 0.25 =
    // 9.25. Bars and beats below 1 are taken as 1.
    t.barStartBeat = (std::max(p.bar, 1) - 1) * beatsPerBar;
    t.beat = t.barStartBeat + (std::max(p.beat, 1) - 1) + std::clamp(tick, 0.0, 1.0);
    // The BBT may describe a frame some frames before the cycle's first.
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double beatsPerFrame = tempo / (60.0 * rate);
    // At tempo 120 and 48000 Hz a beat lasts 24000 frames, so an offset of 240 frames adds 0.01
    // beat.
    if (p.valid & JackBBTFrameOffset) t.beat += p.bbt_offset * beatsPerFrame;
    const double fraction = t.beat - std::floor(t.beat);
    // Beat 9.25 at 24000 frames per beat leaves 18000 frames; a position exactly on a beat gives
    // 0.
    t.framesToNextBeat = fraction > 0.0 ? static_cast<int64_t>(std::lround((1.0 - fraction) / beatsPerFrame)) : 0;
    t.sanitize();
    return t;
}

void JackClient::smoothBeat(MusicalTime& t, const jack_position_t& p, double sampleRate, double runTo,
                            double previousTempo) {
    if (runTo < 0.0 || !t.hasTempo || !t.rolling || t.changed || t.tempo != previousTempo || sampleRate <= 0.0) return;
    // One tick as a fraction of a beat. Without a usable tick count it is 0, and only a
    // rounding-sized difference is smoothed.
    const double tick = p.ticks_per_beat >= 1.0 && std::isfinite(p.ticks_per_beat) ? 1.0 / p.ticks_per_beat : 0.0;
    if (std::fabs(t.beat - runTo) > tick + 1e-9) return;  // moved on its own: the master's word holds
    // With 960 ticks per beat, a run-to beat of 4.02 is told as 19 whole ticks, about 4.0198. That
    // is within one tick, so 4.02 is kept.
    t.beat = runTo;
    // If the told beat is 8.0 but the kept one is 7.9999, a bar start of 8 would lie ahead of the
    // beat; in 4/4 it moves back to 4.
    if (t.barStartBeat > t.beat) t.barStartBeat = std::max(0.0, t.barStartBeat - t.numerator);  // a hair before the bar
    const double fraction = t.beat - std::floor(t.beat);
    const double beatsPerFrame = t.tempo / (60.0 * sampleRate);
    t.framesToNextBeat = fraction > 0.0 ? static_cast<int64_t>(std::lround((1.0 - fraction) / beatsPerFrame)) : 0;
}

void JackClient::shutdown(jack_status_t, const char* reason, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    // Copying at most size - 1 characters leaves the zero-initialised last byte as the terminator.
    if (reason) std::strncpy(self->reason_.data(), reason, self->reason_.size() - 1);
    // Stored after the reason and before the hook, so whoever sees the flag can read the reason
    // and the hook already finds serverGone() true.
    self->gone_.store(true, std::memory_order_release);
    // Makes the owner ask for the peers again; connectedPeers() then returns an empty list.
    self->peersChanged_.store(true, std::memory_order_release);
    if (self->hooks_.shutdown) self->hooks_.shutdown(self->hooks_.context);
}

int JackClient::xrun(void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    // Relaxed order is enough because the counter publishes no other data.
    self->xruns_.fetch_add(1, std::memory_order_relaxed);
    if (self->hooks_.xrun) self->hooks_.xrun(self->hooks_.context);
    return 0;
}

// JACK calls these on its notification thread, where no server function may be called: they only
// note that the peers must be looked at again (by the main thread, in connectedPeers()).
void JackClient::portConnected(jack_port_id_t, jack_port_id_t, int, void* arg) {
    static_cast<JackClient*>(arg)->peersChanged_.store(true, std::memory_order_release);
}
void JackClient::portRegistered(jack_port_id_t, int, void* arg) {
    static_cast<JackClient*>(arg)->peersChanged_.store(true, std::memory_order_release);
}
void JackClient::clientRegistered(const char*, int, void* arg) {
    static_cast<JackClient*>(arg)->peersChanged_.store(true, std::memory_order_release);
}

std::vector<std::string> JackClient::connectedPeers() const {
    std::vector<std::string> peers;
    if (!client_ || serverGone()) return peers;
    const std::string self = name();
    for (jack_port_t* port : {audioOut_[0], audioOut_[1], midiOut_}) {
        const char** connections = jack_port_get_all_connections(client_, port);
        // A port without connections gives null, not an empty array.
        if (!connections) continue;
        for (const char** c = connections; *c; ++c) {
            std::string peer = clientOf(*c);
            if (peer != "system" && peer != self) peers.push_back(std::move(peer));
        }
        jack_free(connections);
    }
    // unique() removes only neighbouring duplicates, so sorting must come first; a client
    // connected to both audio outputs would otherwise appear twice.
    std::sort(peers.begin(), peers.end());
    peers.erase(std::unique(peers.begin(), peers.end()), peers.end());
    return peers;
}

void JackClient::transportStart() {
    if (!serverGone()) jack_transport_start(client_);
}
void JackClient::transportStop() {
    if (!serverGone()) jack_transport_stop(client_);
}
void JackClient::transportLocate(uint64_t frame) {
    // JACK frames have 32 bits. Without the limit, 4294967296 would wrap to 0 and jump to the
    // start.
    if (!serverGone()) jack_transport_locate(client_, static_cast<jack_nframes_t>(std::min<uint64_t>(frame, UINT32_MAX)));
}
bool JackClient::transportRolling() const {
    return !serverGone() && jack_transport_query(client_, nullptr) == JackTransportRolling;
}

std::vector<JackDevice> JackClient::devices(jack_client_t* client, const std::string& exclude) {
    std::map<std::string, JackDevice> byName;
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0)) {
        for (const char** p = ports; *p; ++p) {
            const std::string owner = clientOf(*p);
            if (owner == exclude) continue;
            // Creates the entry at the owner's first port and finds it again for later ones, so
            // the counts add up per client; the map also keeps the list sorted by name.
            JackDevice& d = byName[owner];
            d.name = owner;
            // The port may have vanished since the list was taken; its client then stays listed,
            // but that port is not counted.
            if (jack_port_t* port = jack_port_by_name(client, *p)) {
                const int flags = jack_port_flags(port);
                if (flags & JackPortIsInput) ++d.playback;
                if (flags & JackPortIsOutput) ++d.capture;
            }
        }
        jack_free(ports);
    }
    std::vector<JackDevice> list;
    for (auto& [name, d] : byName) list.push_back(std::move(d));
    return list;
}

uint32_t JackClient::probeSampleRate(const std::string& probeName) {
    jack_client_t* probe = openClient(probeName, nullptr);
    if (!probe) return 0;
    const uint32_t rate = jack_get_sample_rate(probe);
    jack_client_close(probe);
    return rate;
}

std::vector<JackDevice> JackClient::probeDevices(const std::string& probeName) {
    jack_client_t* probe = openClient(probeName, nullptr);
    if (!probe) return {};
    // Excludes the name the server actually gave, which can differ from `probeName`.
    auto list = devices(probe, jack_get_client_name(probe));
    jack_client_close(probe);
    return list;
}
