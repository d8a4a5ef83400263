// The device on a real JACK server: the test starts `jackd -d dummy` itself (no sound card
// needed), plays the default patch into it and records the device's output ports with a small
// JACK client. Skipped, with the reason, when jackd or the client library is missing or the
// server does not come up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AuRig.h"
#include "Signal.h"
#include "SoundDeviceStandalone.h"
#include "StandaloneEngine.h"
#include "foundation/StorageRoots.h"
#include "Vizer.h"
#include "foundation/UserDefaults.h"

#ifdef CORVAN_HAVE_JACK_CLIENT
#include <jack/jack.h>
#endif

namespace {

#ifdef CORVAN_HAVE_JACK_CLIENT

constexpr double kRate = 48000.0;
const char* const kDeviceClient = "corvan-jacktest";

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
size_t longestSilence(const std::vector<float>& x, size_t from) {
    size_t best = 0, run = 0;
    for (size_t i = from; i < x.size(); ++i) {
        run = x[i] == 0.0f ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

std::shared_ptr<platform::UserDefaults> settingsAt(const std::string& folder) {
    auto settings = std::make_shared<platform::UserDefaults>(folder + "settings.plist");
    settings->setInteger(static_cast<int64_t>(kRate), "preferredSampleRate");
    settings->setInteger(256, "preferredBufferSize");
    return settings;
}

// The engine with a JACK device, over a fresh storage tree.
struct JackRig {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    StorageTree tree;
    std::unique_ptr<StandaloneEngine> engine;
    SoundDeviceStandalone* device = nullptr;

    explicit JackRig(std::shared_ptr<platform::UserDefaults> settings = nullptr, const char* client = kDeviceClient) {
        if (!settings) settings = settingsAt(tree.caches());
        // A fresh data folder, as on a first run: the engine's set-up installs the factory presets.
        std::filesystem::remove(tree.shared() + "presets");
        engine = std::make_unique<StandaloneEngine>(
            StandaloneEngine::Roots{platform::defaultStorageRoots().resources, tree.app(), tree.shared(), tree.caches()},
            std::make_unique<SoundDeviceStandalone>(SoundDeviceStandalone::Api::Jack, settings, client));
        device = engine->device();
    }
    Vizer* vizer() const { return engine->vizer(); }
};

TEST(StandaloneJack, PlaysTheDefaultPatchIntoAJackServer) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);

    JackRig rig;
    Recorder recorder(server.name(), static_cast<size_t>(kRate) * 4);
    ASSERT_NE(recorder.client, nullptr);

    SoundDeviceStandalone& device = *rig.device;
    const auto devices = device.getAudioDevices();
    ASSERT_TRUE(devices.count("system")) << "the dummy driver's ports are listed";
    device.enableAudioDevice("system");
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    EXPECT_EQ(device.sampleRate(), 48000u);
    EXPECT_TRUE(rig.vizer()->isPowerOn());

    const std::string from = std::string(kDeviceClient) + ":outport ";
    ASSERT_EQ(jack_connect(recorder.client, (from + "0").c_str(), "corvan-recorder:in_1"), 0);
    ASSERT_EQ(jack_connect(recorder.client, (from + "1").c_str(), "corvan-recorder:in_2"), 0);

    const uint8_t on[3] = {0x90, 69, 100};
    ASSERT_TRUE(device.queueMidi(on, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the attack, unrecorded
    recorder.recording = true;
    for (int i = 0; i < 300 && recorder.frames.load() < static_cast<size_t>(kRate); ++i) {
        EXPECT_TRUE(device.poll());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    recorder.recording = false;
    const size_t n = recorder.frames.load();
    ASSERT_GE(n, static_cast<size_t>(kRate)) << "a second recorded within 3 s";
    std::vector<float> left(recorder.left.begin(), recorder.left.begin() + n);
    std::vector<float> right(recorder.right.begin(), recorder.right.begin() + n);

    EXPECT_TRUE(measure::allFinite(left) && measure::allFinite(right));
    EXPECT_GT(measure::rms(left), 0.01);
    EXPECT_GT(measure::rms(right), 0.01);
    EXPECT_LT(measure::peak(left), 1.5);
    // The pitch in windows of 8192 frames: on a loaded machine the dummy server reports xruns
    // and a window may hold a gap, so most windows, not all, must show the note.
    int windows = 0, inTune = 0;
    for (size_t at = 0; at + 8192 <= left.size(); at += 8192, ++windows) {
        const std::vector<float> w(left.begin() + at, left.begin() + at + 8192);
        if (std::fabs(measure::dominantFrequency(w, kRate, 50, 5000) - 440.0) < 10.0) ++inTune;
    }
    // Most windows in tune when nothing was lost; with reported xruns (a loaded machine starves the
    // dummy server) at least one.
    if (device.xrunCount() == 0) {
        EXPECT_GE(inTune * 2, windows) << inTune << " of " << windows << " windows at 440 Hz";
    }
    EXPECT_GT(inTune, 0) << "xruns " << device.xrunCount();
    // A lost buffer shows as a run of silence; there is none unless the device counted an xrun.
    if (device.xrunCount() == 0) {
        EXPECT_LT(longestSilence(left, 0), 64u);
    }
    device.stop();
    EXPECT_FALSE(rig.vizer()->isPowerOn());
}

TEST(StandaloneJack, ServerThatGoesAwayLeavesTheDeviceSilentWithAMessage) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    JackRig rig;
    SoundDeviceStandalone& device = *rig.device;
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(device.isStarted()) << device.lastError();

    server.stop();
    bool stopped = false;
    for (int i = 0; i < 300 && !stopped; ++i) {
        stopped = !device.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(device.isStarted());
    EXPECT_FALSE(device.lastError().empty());
    EXPECT_FALSE(rig.vizer()->isPowerOn());
}

TEST(StandaloneJack, NoServerLeavesTheDeviceStoppedWithAMessage) {
    setenv("JACK_DEFAULT_SERVER", ("corvan-absent-" + std::to_string(getpid())).c_str(), 1);
    JackRig rig(nullptr, "corvan-absent");
    SoundDeviceStandalone& device = *rig.device;
    testing::internal::CaptureStderr();
    const bool started = rig.engine->start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started) << "the engine starts; only the device is silent";
    EXPECT_FALSE(device.isStarted());
    EXPECT_FALSE(device.lastError().empty());
    EXPECT_NE(err.find("running silent"), std::string::npos) << err;
    EXPECT_FALSE(rig.vizer()->isPowerOn());
    EXPECT_FALSE(device.poll());
}

#endif  // CORVAN_HAVE_JACK_CLIENT

}  // namespace
