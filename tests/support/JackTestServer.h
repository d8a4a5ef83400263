// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JACK server of a test's own (jackd with the dummy driver, no sound card needed), a small
// client recording two input ports and another with MIDI ports and a timebase, for the tests that
// play into real JACK.

#ifdef CORVAN_HAVE_JACK_CLIENT

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

namespace jacktest {

// Records two input ports into preallocated buffers on JACK's thread, and where the transport
// stood at each recorded cycle.
struct Recorder {
    struct Cycle {
        size_t at = 0;            // the cycle's first frame in the recording
        uint64_t transport = 0;   // the transport's frame there
        uint64_t serverFrame = 0;  // the server's clock there: a gap is a period it skipped
        bool rolling = false;
    };
    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {nullptr, nullptr};
    std::vector<float> left, right;
    std::atomic<size_t> frames{0};
    std::atomic<bool> recording{false};
    std::vector<Cycle> cycles = std::vector<Cycle>(16384);
    std::atomic<size_t> cycleCount{0};
    // Periods the server reports missed, as this client hears of them (on JACK's notification
    // thread, which a loaded machine can hold back well after the period).
    std::atomic<uint64_t> xruns{0};

    explicit Recorder(const std::string& server, size_t capacity) : left(capacity), right(capacity) {
        jack_status_t status;
        client = jack_client_open("corvan-recorder", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  &status, server.c_str());
        if (!client) return;
        ports[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &Recorder::process, this);
        jack_set_xrun_callback(
            client,
            [](void* self) {
                static_cast<Recorder*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
                return 0;
            },
            this);
        jack_activate(client);
    }
    ~Recorder() {
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }
    static int process(jack_nframes_t n, void* self) {
        auto* r = static_cast<Recorder*>(self);
        if (!r->recording.load()) return 0;
        const auto* a = static_cast<const float*>(jack_port_get_buffer(r->ports[0], n));
        const auto* b = static_cast<const float*>(jack_port_get_buffer(r->ports[1], n));
        size_t at = r->frames.load(std::memory_order_relaxed);
        if (const size_t c = r->cycleCount.load(std::memory_order_relaxed); c < r->cycles.size() && at < r->left.size()) {
            jack_position_t pos;
            r->cycles[c].rolling = jack_transport_query(r->client, &pos) == JackTransportRolling;
            r->cycles[c].transport = pos.frame;
            r->cycles[c].serverFrame = jack_last_frame_time(r->client);
            r->cycles[c].at = at;
            r->cycleCount.store(c + 1, std::memory_order_release);
        }
        for (jack_nframes_t i = 0; i < n && at < r->left.size(); ++i, ++at) {
            r->left[at] = a[i];
            r->right[at] = b[i];
        }
        r->frames.store(at, std::memory_order_release);
        return 0;
    }
};

// Another program on the server: an audio input ("in"), a MIDI input ("midi_in") whose messages it
// keeps with their frame in the cycle and the cycle's first frame, a MIDI output ("midi_out") that
// sends one message the test hands it at a frame of the next cycle, and, once takeTimebase() was
// called, the transport's timebase master telling bars and beats at `bpm` (4/4).
struct Peer {
    struct Message {
        uint64_t cycleStart = 0;  // the cycle's first frame on the server's clock
        uint32_t frame = 0;
        uint8_t size = 0;
        uint8_t bytes[3] = {0, 0, 0};
    };
    static constexpr size_t kCapacity = 4096;

    jack_client_t* client = nullptr;
    jack_port_t* audioIn = nullptr;
    jack_port_t* midiIn = nullptr;
    jack_port_t* midiOut = nullptr;
    std::vector<Message> received = std::vector<Message>(kCapacity);
    std::atomic<size_t> receivedCount{0};
    std::atomic<bool> sendPending{false};
    Message toSend;
    std::atomic<uint64_t> sentAtCycle{0};
    std::atomic<double> bpm{120.0};

    Peer(const std::string& server, const char* name = "corvan-peer") {
        jack_status_t status;
        client = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                  server.c_str());
        if (!client) return;
        audioIn = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midiIn = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, &Peer::process, this);
        jack_activate(client);
    }
    ~Peer() {
        if (client) {
            jack_release_timebase(client);
            jack_deactivate(client);
            jack_client_close(client);
        }
    }
    std::string port(const char* p) const { return std::string(jack_get_client_name(client)) + ":" + p; }
    // One message at `frame` of the next cycle.
    // A message still waiting for its cycle (a loaded server runs late) is sent first: the
    // process thread reads toSend until it clears sendPending. After 5 s nothing is sent.
    void send(const std::vector<uint8_t>& bytes, uint32_t frame) {
        for (int i = 0; i < 5000 && sendPending.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (sendPending.load(std::memory_order_acquire)) return;
        toSend = Message{};
        toSend.frame = frame;
        for (size_t i = 0; i < bytes.size() && i < 3; ++i) toSend.bytes[toSend.size++] = bytes[i];
        sendPending.store(true, std::memory_order_release);
    }
    bool takeTimebase() { return jack_set_timebase_callback(client, 0, &Peer::timebase, this) == 0; }
    std::vector<Message> messages() const {
        return std::vector<Message>(received.begin(), received.begin() + receivedCount.load(std::memory_order_acquire));
    }

    static int process(jack_nframes_t n, void* arg) {
        auto* p = static_cast<Peer*>(arg);
        const uint64_t start = jack_last_frame_time(p->client);
        void* in = jack_port_get_buffer(p->midiIn, n);
        size_t at = p->receivedCount.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < jack_midi_get_event_count(in) && at < kCapacity; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, in, i) != 0 || e.size > 3) continue;
            Message& m = p->received[at++];
            m.cycleStart = start;
            m.frame = e.time;
            m.size = static_cast<uint8_t>(e.size);
            std::copy(e.buffer, e.buffer + e.size, m.bytes);
        }
        p->receivedCount.store(at, std::memory_order_release);
        void* out = jack_port_get_buffer(p->midiOut, n);
        jack_midi_clear_buffer(out);
        if (p->sendPending.load(std::memory_order_acquire)) {
            jack_midi_event_write(out, p->toSend.frame, p->toSend.bytes, p->toSend.size);
            p->sentAtCycle.store(start, std::memory_order_relaxed);
            p->sendPending.store(false, std::memory_order_release);
        }
        return 0;
    }
    static void timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void* arg) {
        auto* p = static_cast<Peer*>(arg);
        const double bpm = p->bpm.load(std::memory_order_relaxed);
        pos->valid = JackPositionBBT;
        pos->beats_per_bar = 4;
        pos->beat_type = 4;
        pos->ticks_per_beat = 1920;
        pos->beats_per_minute = bpm;
        pos->bar = 1;
        pos->beat = 1;
        pos->tick = 0;
        pos->bar_start_tick = 0;
        // Beats from the frame, when the tempo makes any sense.
        if (std::isfinite(bpm) && bpm > 0.0 && bpm < 1e6 && pos->frame_rate > 0) {
            const double beats = pos->frame * bpm / (60.0 * pos->frame_rate);
            const auto whole = static_cast<int64_t>(beats);
            pos->bar = static_cast<int32_t>(whole / 4 + 1);
            pos->beat = static_cast<int32_t>(whole % 4 + 1);
            pos->tick = static_cast<int32_t>((beats - static_cast<double>(whole)) * 1920);
        }
    }
};

// A JACK server of its own (a unique name, so parallel runs do not meet), dummy driver.
class JackServer {
public:
    explicit JackServer(unsigned rate = 48000) : name_("corvan-test-" + std::to_string(getpid())), rate_(rate) {}
    ~JackServer() { stop(); }

    // Empty when the server answers; else why not.
    std::string start() {
        const char* candidates[] = {"/usr/bin/jackd", "/usr/local/bin/jackd"};
        std::string jackd;
        for (const char* c : candidates)
            if (access(c, X_OK) == 0) jackd = c;
        if (jackd.empty()) return "jackd is not installed";
        log_ = std::filesystem::temp_directory_path() / (name_ + ".log");
        const std::string rate = std::to_string(rate_);  // nothing is allocated after the fork
        pid_ = fork();
        if (pid_ < 0) return "fork failed";
        if (pid_ == 0) {
            const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            execl(jackd.c_str(), "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
                  "256", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up within a few seconds, or not at all.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "jackd exited at start: " + logTail();
            }
            jack_status_t js;
            if (jack_client_t* probe = jack_client_open(
                    "corvan-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &js, name_.c_str())) {
                jack_client_close(probe);
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
        return "jackd did not answer within 5 s: " + logTail();
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

private:
    std::string logTail() {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        return text.size() > 400 ? text.substr(text.size() - 400) : text;
    }
    std::string name_;
    unsigned rate_;
    std::string log_;
    pid_t pid_ = -1;
};

// The longest run of exact zeros in x, from `from` on.
inline size_t longestSilence(const std::vector<float>& x, size_t from) {
    size_t best = 0, run = 0;
    for (size_t i = from; i < x.size(); ++i) {
        run = x[i] == 0.0f ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

}  // namespace jacktest

#endif  // CORVAN_HAVE_JACK_CLIENT
