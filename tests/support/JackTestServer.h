#pragma once
// A JACK server of a test's own (jackd with the dummy driver, no sound card needed) and a small
// client recording two input ports, for the tests that play into real JACK.

#ifdef CORVAN_HAVE_JACK_CLIENT

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

namespace jacktest {

// Records two input ports into preallocated buffers on JACK's thread.
struct Recorder {
    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {nullptr, nullptr};
    std::vector<float> left, right;
    std::atomic<size_t> frames{0};
    std::atomic<bool> recording{false};

    explicit Recorder(const std::string& server, size_t capacity) : left(capacity), right(capacity) {
        jack_status_t status;
        client = jack_client_open("corvan-recorder", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  &status, server.c_str());
        if (!client) return;
        ports[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &Recorder::process, this);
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
        for (jack_nframes_t i = 0; i < n && at < r->left.size(); ++i, ++at) {
            r->left[at] = a[i];
            r->right[at] = b[i];
        }
        r->frames.store(at, std::memory_order_release);
        return 0;
    }
};

// A JACK server of its own (a unique name, so parallel runs do not meet), dummy driver.
class JackServer {
public:
    JackServer() : name_("corvan-test-" + std::to_string(getpid())) {}
    ~JackServer() { stop(); }

    // Empty when the server answers; else why not.
    std::string start() {
        const char* candidates[] = {"/usr/bin/jackd", "/usr/local/bin/jackd"};
        std::string jackd;
        for (const char* c : candidates)
            if (access(c, X_OK) == 0) jackd = c;
        if (jackd.empty()) return "jackd is not installed";
        log_ = std::filesystem::temp_directory_path() / (name_ + ".log");
        pid_ = fork();
        if (pid_ < 0) return "fork failed";
        if (pid_ == 0) {
            const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            execl(jackd.c_str(), "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p",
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
