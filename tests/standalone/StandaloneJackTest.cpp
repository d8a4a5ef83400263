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
#include "JackTestServer.h"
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

using namespace jacktest;

constexpr double kRate = 48000.0;
const char* const kDeviceClient = "corvan-jacktest";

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

// The settings page tells the device its choice again whenever it shows the device list: the
// stream playing on that device goes on undisturbed. A device that is not there is refused with a
// message and the stream reopens on the default one.
TEST(StandaloneJack, ChoosingTheSameDeviceKeepsPlayingAnAbsentOneFallsBackWithAMessage) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    JackRig rig;
    SoundDeviceStandalone& device = *rig.device;
    device.enableAudioDevice("system");
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    const int64_t half = static_cast<int64_t>(kRate / 2);
    for (int i = 0; i < 300 && device.framesRendered() < half; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(device.framesRendered(), half);

    const int64_t before = device.framesRendered();
    device.enableAudioDevice("system");
    EXPECT_GE(device.framesRendered(), before) << "the stream was not reopened";
    EXPECT_TRUE(device.isStarted());

    testing::internal::CaptureStderr();
    device.enableAudioDevice("no such device");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("'no such device' not found"), std::string::npos) << err;
    EXPECT_EQ(device.getEnabledAudioDevice(), "no such device");
    EXPECT_TRUE(device.isStarted()) << device.lastError();
    EXPECT_LT(device.framesRendered(), before) << "reopened: counting from the new stream's start";
    device.stop();
}

// Polls the device until `done` holds or about 3 s passed.
template <class Done>
bool pollUntil(SoundDeviceStandalone& device, Done done) {
    for (int i = 0; i < 300; ++i) {
        device.poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The inter-app panel's view of the server: who corvan's outputs feed (told on the main thread as
// it changes; the system ports and corvan itself are no peers), and the transport it can start,
// move and stop.
TEST(StandaloneJack, ConnectedPeersAreToldAsTheyChangeAndTheTransportIsControlled) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    JackRig rig;
    SoundDeviceStandalone& device = *rig.device;
    std::vector<std::vector<std::string>> told;
    device.setPeersChangedHandler([&](const std::vector<std::string>& peers) { told.push_back(peers); });
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    Peer peer(server.name());
    Peer other(server.name(), "another-program");
    ASSERT_TRUE(peer.client && other.client);

    // Connected to the system's playback only (as started): no peers.
    pollUntil(device, [] { return false; });
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(device.connectedPeers().empty());

    const std::string from = std::string(kDeviceClient) + ":";
    ASSERT_EQ(jack_connect(peer.client, (from + "outport 0").c_str(), peer.port("in").c_str()), 0);
    ASSERT_TRUE(pollUntil(device, [&] { return !told.empty(); }));
    EXPECT_EQ(told.back(), std::vector<std::string>{"corvan-peer"});
    EXPECT_EQ(device.connectedPeers(), std::vector<std::string>{"corvan-peer"});

    // A MIDI connection to another program adds it; one into corvan (an input) is no peer.
    ASSERT_EQ(jack_connect(other.client, (from + "midi_out").c_str(), other.port("midi_in").c_str()), 0);
    ASSERT_EQ(jack_connect(other.client, other.port("midi_out").c_str(), (from + "midi_in").c_str()), 0);
    ASSERT_TRUE(pollUntil(device, [&] { return told.back().size() == 2; }));
    EXPECT_EQ(told.back(), (std::vector<std::string>{"another-program", "corvan-peer"}));

    ASSERT_EQ(jack_disconnect(peer.client, (from + "outport 0").c_str(), peer.port("in").c_str()), 0);
    ASSERT_TRUE(pollUntil(device, [&] { return told.back().size() == 1; }));
    EXPECT_EQ(told.back(), std::vector<std::string>{"another-program"});
    const size_t calls = told.size();
    pollUntil(device, [] { return false; });
    EXPECT_EQ(told.size(), calls) << "told only when the list changes";

    EXPECT_FALSE(device.transportRolling());
    device.transportLocate(96000);
    device.transportStart();
    EXPECT_TRUE(pollUntil(device, [&] { return device.transportRolling(); }));
    jack_position_t position;
    jack_transport_query(peer.client, &position);
    EXPECT_GE(position.frame, 96000u);
    device.transportStop();
    EXPECT_TRUE(pollUntil(device, [&] { return !device.transportRolling(); }));

    // Stopped: nothing is connected any more, and that is told too.
    device.stop();
    device.poll();
    EXPECT_TRUE(told.back().empty());
    EXPECT_TRUE(device.connectedPeers().empty());
    device.transportStart();  // no client: nothing happens
    EXPECT_FALSE(device.transportRolling());
}

#endif  // CORVAN_HAVE_JACK_CLIENT

// Without JACK the inter-app calls do nothing.
TEST(StandaloneJackApi, OffJackThereAreNoPeersAndNoTransport) {
    SoundDeviceStandalone device(SoundDeviceStandalone::Api::None);
    device.init();
    device.start();
    bool told = false;
    device.setPeersChangedHandler([&](const std::vector<std::string>&) { told = true; });
    device.transportStart();
    device.transportLocate(1000);
    EXPECT_TRUE(device.poll());
    EXPECT_TRUE(device.connectedPeers().empty());
    EXPECT_FALSE(device.transportRolling());
    EXPECT_FALSE(told);
}

}  // namespace
