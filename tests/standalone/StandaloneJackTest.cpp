// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <limits>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AuRig.h"
#include "JackClient.h"
#include "CorvanGraph.h"
#include "KeyBoard.h"
#include "Signal.h"
#include "JackTestServer.h"
#include "ThreadSanitizer.h"
#include "SoundDeviceStandalone.h"
#include "StandaloneEngine.h"
#include "foundation/StorageRoots.h"
#include "Vizer.h"
#include "foundation/UserDefaults.h"

#ifdef CORVAN_HAVE_JACK_CLIENT
#include <jack/jack.h>
#include <jack/transport.h>

#include "foundation/HostClock.h"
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
    // and a window may hold a gap, so most windows, not all, must show the note. The default
    // patch's filter moves, so the loudest partial may be a harmonic; the note is A4 when that
    // partial is a multiple of 440 Hz and the fundamental stands well above the octave below.
    int windows = 0, inTune = 0;
    for (size_t at = 0; at + 8192 <= left.size(); at += 8192, ++windows) {
        const std::vector<float> w(left.begin() + at, left.begin() + at + 8192);
        const double peakHz = measure::dominantFrequency(w, kRate, 50, 5000);
        const double harmonic = std::round(peakHz / 440.0);
        const bool onAHarmonic = harmonic >= 1 && std::fabs(peakHz - harmonic * 440.0) < 10.0 * harmonic;
        const double fundamental = measure::toneAmplitude(w, kRate, 440.0);
        if (onAHarmonic && fundamental > 0.01 && fundamental > 4 * measure::toneAmplitude(w, kRate, 220.0)) ++inTune;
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
    testing::internal::CaptureStderr();
    bool stopped = false;
    for (int i = 0; i < 300 && !stopped; ++i) {
        stopped = !device.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(device.isStarted());
    EXPECT_FALSE(device.lastError().empty());
    EXPECT_NE(err.find("the JACK server went away"), std::string::npos) << err;
    EXPECT_NE(err.find("running silent"), std::string::npos) << err;
    EXPECT_FALSE(rig.vizer()->isPowerOn());
    // The program goes on: polling, stopping and the inter-app calls are harmless now.
    EXPECT_FALSE(device.poll());
    EXPECT_TRUE(device.connectedPeers().empty());
    device.transportStart();
    EXPECT_FALSE(device.transportRolling());
    device.stop();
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

// Polls the device until `done` holds or `tries` polls 10 ms apart passed (about 10 s: a loaded
// machine can take seconds to pass a server's notification on; a wait that expects nothing passes
// fewer).
template <class Done>
bool pollUntil(SoundDeviceStandalone& device, Done done, int tries = 1000) {
    for (int i = 0; i < tries; ++i) {
        device.poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The settings page switches the sound system while a note is held: JACK, the sink, JACK again.
// The engine (facade, patch, held note) plays on through each; as the settings ask for 44.1 kHz and
// the server runs at 48 kHz, each switch also makes the unit again for the other rate.
TEST(StandaloneJack, SwitchingToTheSinkAndBackKeepsTheEnginePlaying) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    StorageTree prefs;
    auto settings = settingsAt(prefs.caches());
    settings->setInteger(44100, "preferredSampleRate");
    JackRig rig(settings);
    SoundDeviceStandalone& device = *rig.device;
    Recorder recorder(server.name(), static_cast<size_t>(kRate) * 3);
    ASSERT_NE(recorder.client, nullptr);
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    Vizer* vizer = rig.vizer();

    // Half a second recorded from the device's ports as they are now; its loudness.
    auto recordHalfASecond = [&]() -> double {
        const std::string from = std::string(kDeviceClient) + ":outport ";
        EXPECT_EQ(jack_connect(recorder.client, (from + "0").c_str(), "corvan-recorder:in_1"), 0);
        const size_t start = recorder.frames.load();
        recorder.recording = true;
        const bool done = pollUntil(device, [&] { return recorder.frames.load() >= start + size_t(kRate / 2); });
        recorder.recording = false;
        EXPECT_TRUE(done) << "half a second within 3 s";
        const size_t end = recorder.frames.load();
        return measure::rms(std::vector<float>(recorder.left.begin() + start, recorder.left.begin() + end));
    };

    const uint8_t on[3] = {0x90, 69, 100};
    ASSERT_TRUE(device.queueMidi(on, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(recordHalfASecond(), 0.01) << "on JACK";

    ASSERT_TRUE(vizer->chooseSoundSystem("None"));
    EXPECT_EQ(device.api(), SoundDeviceStandalone::Api::None);
    ASSERT_TRUE(device.isStarted());
    EXPECT_EQ(device.sampleRate(), 44100u);
    std::vector<float> sink(2 * 44100);
    ASSERT_TRUE(device.pullSink(sink.data(), 44100));
    EXPECT_GT(measure::rms(channel(sink, 0), 4410), 0.01) << "in the sink, the note still held";

    ASSERT_TRUE(vizer->chooseSoundSystem("JACK"));
    EXPECT_EQ(device.api(), SoundDeviceStandalone::Api::Jack);
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    EXPECT_EQ(device.sampleRate(), 48000u);
    EXPECT_GT(recordHalfASecond(), 0.01) << "on JACK again";

    EXPECT_EQ(rig.vizer(), vizer);
    EXPECT_TRUE(vizer->isPowerOn());
    EXPECT_EQ(settings->stringForKey(SoundDeviceStandalone::kApiKey), "jack");
    device.stop();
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
    pollUntil(
        device, [] { return false; }, 300);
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
    pollUntil(
        device, [] { return false; }, 300);
    EXPECT_EQ(told.size(), calls) << "told only when the list changes";
    // Connected again: told again.
    ASSERT_EQ(jack_connect(peer.client, (from + "outport 1").c_str(), peer.port("in").c_str()), 0);
    ASSERT_TRUE(pollUntil(device, [&] { return told.back().size() == 2; }));
    EXPECT_EQ(told.back(), (std::vector<std::string>{"another-program", "corvan-peer"}));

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

// The server's rate, not the settings', is the engine's: a note plays in tune on a 44.1 kHz server
// although the settings ask for 48 kHz.
TEST(StandaloneJack, TheEngineRunsAtTheServersRate) {
    JackServer server(44100);
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    JackRig rig;
    SoundDeviceStandalone& device = *rig.device;
    Recorder recorder(server.name(), 44100 * 2);
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    EXPECT_EQ(device.sampleRate(), 44100u);
    const std::string from = std::string(kDeviceClient) + ":outport ";
    ASSERT_EQ(jack_connect(recorder.client, (from + "0").c_str(), "corvan-recorder:in_1"), 0);
    ASSERT_EQ(jack_connect(recorder.client, (from + "1").c_str(), "corvan-recorder:in_2"), 0);
    const uint8_t on[3] = {0x90, 69, 100};
    ASSERT_TRUE(device.queueMidi(on, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.recording = true;
    ASSERT_TRUE(pollUntil(device, [&] { return recorder.frames.load() >= 44100u; }));
    recorder.recording = false;
    const std::vector<float> left(recorder.left.begin(), recorder.left.begin() + recorder.frames.load());
    int windows = 0, inTune = 0;
    for (size_t at = 0; at + 8192 <= left.size(); at += 8192, ++windows) {
        const std::vector<float> w(left.begin() + at, left.begin() + at + 8192);
        // The default patch's arpeggio plays the held A4 in several octaves: an A in any octave is
        // in tune (to about a quarter of a semitone); the settings' rate would put it at 479 Hz.
        const double hz = measure::dominantFrequency(w, 44100.0, 50, 5000);
        if (hz > 0 && std::fabs(std::log2(hz / 440.0) - std::round(std::log2(hz / 440.0))) < 0.02) ++inTune;
    }
    // Buffers lost on a loaded machine break windows up; a wrong rate leaves none in tune.
    if (device.xrunCount() == 0)
        EXPECT_GE(inTune * 2, windows) << inTune << " of " << windows << " windows on an A";
    else
        EXPECT_GE(inTune, 1) << "no window on an A (" << device.xrunCount() << " buffers lost)";
    device.stop();
}

// A device on JACK without the engine: its render block keeps what reaches the unit (the MIDI
// events at their offset in the buffer, what the transport and musical-context blocks answer) and
// sends one MIDI message out at an offset when asked.
struct BareDevice {
    struct Seen {
        int64_t offset = 0;
        uint8_t bytes[3] = {0, 0, 0};
    };
    SoundDeviceStandalone device{SoundDeviceStandalone::Api::Jack, nullptr, kDeviceClient};
    platform::AUHostTransportStateBlock transport = device.transportStateBlock();
    platform::AUHostMusicalContextBlock context = device.musicalContextBlock();
    std::vector<Seen> seen = std::vector<Seen>(4096);
    std::atomic<size_t> seenCount{0};
    std::atomic<bool> hasTransport{false}, moving{false}, hasContext{false};
    std::atomic<double> tempo{0.0}, beat{0.0}, numerator{0.0};
    std::atomic<int64_t> denominator{0};
    std::atomic<uint64_t> cycles{0};
    std::atomic<bool> sendPending{false};
    uint32_t sendOffset = 0;
    std::vector<uint8_t> sendBytes = std::vector<uint8_t>(3);

    BareDevice() {
        device.setRenderBlock([this](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp* ts,
                                     uint32_t, int64_t, platform::AudioBufferList*,
                                     const platform::AURenderEvent* events, const platform::AURenderPullInputBlock*) {
            const auto start = static_cast<int64_t>(ts->mSampleTime);
            size_t n = seenCount.load(std::memory_order_relaxed);
            for (const platform::AURenderEvent* e = events; e && n < seen.size(); e = e->next) {
                seen[n].offset = e->eventSampleTime - start;
                std::copy(e->data, e->data + 3, seen[n].bytes);
                ++n;
            }
            seenCount.store(n, std::memory_order_release);
            uint32_t flags = 0;
            hasTransport.store(transport(&flags, nullptr, nullptr, nullptr));
            moving.store((flags & platform::kTransportMoving) != 0);
            double t = 0.0, num = 0.0, b = 0.0;
            int64_t den = 0;
            const bool known = context(&t, &num, &den, &b, nullptr, nullptr);
            tempo.store(t);
            numerator.store(num);
            denominator.store(den);
            beat.store(b);
            hasContext.store(known);
            if (sendPending.load(std::memory_order_acquire)) {
                device.sendPluginMIDI(static_cast<uint64_t>(start + sendOffset), sendBytes);
                sendPending.store(false, std::memory_order_release);
            }
            cycles.fetch_add(1);
            return 0;
        });
    }
    std::vector<Seen> events() const {
        return std::vector<Seen>(seen.begin(), seen.begin() + seenCount.load(std::memory_order_acquire));
    }
    // Waits for `n` more cycles (false when they do not come within about 3 s).
    bool waitCycles(uint64_t n) {
        const uint64_t until = cycles.load() + n;
        return pollUntil(device, [&] { return cycles.load() >= until; });
    }
};

TEST(StandaloneJack, MidiFromTheJackPortReachesTheUnitAtItsFrame) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    BareDevice bare;
    bare.device.init();
    bare.device.start();
    ASSERT_TRUE(bare.device.isStarted()) << bare.device.lastError();
    Peer peer(server.name());
    ASSERT_NE(peer.client, nullptr);
    ASSERT_EQ(jack_connect(peer.client, peer.port("midi_out").c_str(), (std::string(kDeviceClient) + ":midi_in").c_str()),
              0);

    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t frame;
    };
    const Case cases[] = {{{0x90, 60, 100}, 0}, {{0x80, 60, 0}, 100}, {{0xC0, 5}, 37}, {{0xB0, 7, 90}, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const size_t before = bare.seenCount.load();
        peer.send(c.bytes, c.frame);
        ASSERT_TRUE(pollUntil(bare.device, [&] { return bare.seenCount.load() > before; }));
        const auto events = bare.events();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back().offset, static_cast<int64_t>(c.frame));
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), events.back().bytes));
    }
    // System exclusive is not for the unit.
    const size_t before = bare.seenCount.load();
    peer.send({0xF0, 0x7E, 0xF7}, 3);
    ASSERT_TRUE(bare.waitCycles(8));
    EXPECT_EQ(bare.seenCount.load(), before);
}

TEST(StandaloneJack, MidiTheEngineSendsLeavesOnTheJackPortAtItsFrame) {
    CORVAN_SKIP_UNDER_THREAD_SANITIZER("the server drops the cycles a slowed engine misses, and their MIDI with them");
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    {
        // At the offset the unit sends it at.
        BareDevice bare;
        bare.device.init();
        bare.device.start();
        ASSERT_TRUE(bare.device.isStarted()) << bare.device.lastError();
        Peer peer(server.name());
        ASSERT_EQ(jack_connect(peer.client, (std::string(kDeviceClient) + ":midi_out").c_str(),
                               peer.port("midi_in").c_str()),
                  0);
        for (uint32_t offset : {0u, 37u, 255u}) {
            SCOPED_TRACE(offset);
            const size_t before = peer.receivedCount.load();
            bare.sendBytes = {0x90, 64, static_cast<uint8_t>(offset % 127 + 1)};
            bare.sendOffset = offset;
            bare.sendPending.store(true);
            ASSERT_TRUE(pollUntil(bare.device, [&] { return peer.receivedCount.load() > before; }));
            const auto got = peer.messages().back();
            EXPECT_EQ(got.frame, offset);
            EXPECT_EQ(got.size, 3);
            EXPECT_TRUE(std::equal(bare.sendBytes.begin(), bare.sendBytes.end(), got.bytes));
        }
        bare.device.stop();
    }
    // The engine's own MIDI out: a key played on the screen's keyboard is sent on.
    JackRig rig;
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(rig.device->isStarted()) << rig.device->lastError();
    Peer peer(server.name());
    ASSERT_EQ(
        jack_connect(peer.client, (std::string(kDeviceClient) + ":midi_out").c_str(), peer.port("midi_in").c_str()), 0);
    rig.vizer()->sendMidiMessage(platform::absoluteTime(), 0x90, 0, 62, 99);
    ASSERT_TRUE(pollUntil(*rig.device, [&] {
        for (const auto& m : peer.messages())
            if (m.bytes[0] == 0x90 && m.bytes[1] == 62 && m.bytes[2] == 99) return true;
        return false;
    })) << peer.messages().size() << " other messages";
    rig.device->stop();
}

// As the desktop program runs the engine (no plug-in, its MIDI output port on): what the engine
// sends goes to that port and to corvan:midi_out both.
TEST(StandaloneJack, TheProgramsMidiOutAlsoLeavesOnTheJackPort) {
    CORVAN_SKIP_UNDER_THREAD_SANITIZER("the server drops the cycles a slowed engine misses, and their MIDI with them");
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    JackRig rig;
    ASSERT_TRUE(rig.engine->prepare());
    StorageTree& tree = rig.tree;
    auto vizer = std::make_unique<Vizer>(rig.device, rig.engine->graph(), ".crvs", ".crvp", "Corvan", false,
                                         platform::defaultStorageRoots().resources, tree.app(), tree.shared(),
                                         tree.caches());
    rig.device->setVizer(vizer.get());
    ASSERT_TRUE(vizer->init("", ""));
    ASSERT_FALSE(vizer->operatesAsPlugin());
    ASSERT_TRUE(rig.engine->startWith(vizer.get()));
    ASSERT_TRUE(rig.device->isStarted()) << rig.device->lastError();
    Peer peer(server.name());
    ASSERT_EQ(
        jack_connect(peer.client, (std::string(kDeviceClient) + ":midi_out").c_str(), peer.port("midi_in").c_str()), 0);
    const MidiRef source = rig.midiSystem->findSource("Corvan");
    ASSERT_NE(source, 0u) << "the engine's own MIDI output port";

    vizer->sendMidiMessage(platform::absoluteTime(), 0x90, 0, 64, 77);
    EXPECT_TRUE(pollUntil(*rig.device, [&] {
        for (const auto& m : peer.messages())
            if (m.bytes[0] == 0x90 && m.bytes[1] == 64 && m.bytes[2] == 77) return true;
        return false;
    })) << peer.messages().size() << " other messages";
    // The sequencer's port is sent to by the outbox's thread, off the render thread: soon after.
    EXPECT_TRUE(pollUntil(*rig.device, [&] {
        for (const auto& m : rig.midiSystem->captured(source))
            if (m.bytes == std::vector<uint8_t>{0x90, 64, 77}) return true;
        return false;
    }));

    rig.engine->stopAudio();
    vizer->deactivate();
    rig.engine.reset();
    vizer.reset();
}

// A timebase master's tempo, signature and beat reach the unit's blocks while the transport rolls;
// absurd tempos come out within the engine's range, and a tempo that is no number gives no musical
// context rather than a made-up one.
TEST(StandaloneJack, TheTransportReachesTheUnitWithTempoClampedToTheEnginesRange) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    BareDevice bare;
    bare.device.init();
    bare.device.start();
    ASSERT_TRUE(bare.device.isStarted()) << bare.device.lastError();
    Peer peer(server.name());

    // No timebase master: a transport that stands, and no bars and beats.
    ASSERT_TRUE(bare.waitCycles(4));
    EXPECT_TRUE(bare.hasTransport.load());
    EXPECT_FALSE(bare.moving.load());
    EXPECT_FALSE(bare.hasContext.load());

    peer.bpm.store(140.0);
    ASSERT_TRUE(peer.takeTimebase());
    bare.device.transportStart();
    ASSERT_TRUE(pollUntil(bare.device, [&] { return bare.moving.load() && bare.hasContext.load(); }));
    EXPECT_DOUBLE_EQ(bare.tempo.load(), 140.0);
    EXPECT_EQ(bare.numerator.load(), 4.0);
    EXPECT_EQ(bare.denominator.load(), 4);
    const double beat = bare.beat.load();
    ASSERT_TRUE(bare.waitCycles(40));
    EXPECT_GT(bare.beat.load(), beat) << "the beat moves on while rolling";

    struct Case {
        double bpm;
        bool known;
        double expected;
    };
    const Case cases[] = {{0.0, true, 20.0},
                          {-5.0, true, 20.0},
                          {std::numeric_limits<double>::infinity(), true, 360.0},
                          {100000.0, true, 360.0},
                          {std::numeric_limits<double>::quiet_NaN(), false, 0.0},
                          {90.0, true, 90.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        peer.bpm.store(c.bpm);
        ASSERT_TRUE(pollUntil(bare.device, [&] {
            return bare.hasContext.load() == c.known && (!c.known || bare.tempo.load() == c.expected);
        })) << "tempo " << bare.tempo.load() << " known " << bare.hasContext.load();
        EXPECT_TRUE(bare.moving.load()) << "still rolling";
    }

    bare.device.transportStop();
    ASSERT_TRUE(pollUntil(bare.device, [&] { return !bare.moving.load(); }));
    EXPECT_TRUE(bare.hasContext.load()) << "a standing transport still tells the tempo";
}

// The engine takes the timebase master's tempo (within its range) and keeps playing notes cleanly
// at absurd ones: the note ends when released.
TEST(StandaloneJack, TheEngineFollowsTheJackTempoAndSurvivesAbsurdOnes) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    JackRig rig;
    SoundDeviceStandalone& device = *rig.device;
    ASSERT_TRUE(rig.engine->start());
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    Peer peer(server.name());
    Recorder recorder(server.name(), static_cast<size_t>(kRate) * 8);
    const std::string from = std::string(kDeviceClient) + ":outport ";
    ASSERT_EQ(jack_connect(recorder.client, (from + "0").c_str(), "corvan-recorder:in_1"), 0);
    ASSERT_EQ(jack_connect(recorder.client, (from + "1").c_str(), "corvan-recorder:in_2"), 0);

    peer.bpm.store(140.0);
    ASSERT_TRUE(peer.takeTimebase());
    device.transportStart();
    ASSERT_TRUE(pollUntil(device, [&] { return std::fabs(rig.vizer()->getEffectiveTempo() - 140.0f) < 1e-3f; }))
        << rig.vizer()->getEffectiveTempo();

    recorder.recording = true;
    // Each held for a while at the tempo it was clamped to.
    const std::pair<double, float> tempos[] = {
        {100000.0, 360.0f}, {0.0, 20.0f}, {std::numeric_limits<double>::infinity(), 360.0f}};
    for (const auto& tempo : tempos) {
        const float clamped = tempo.second;
        SCOPED_TRACE(tempo.first);
        peer.bpm.store(tempo.first);
        const uint8_t on[3] = {0x90, 69, 100}, off[3] = {0x80, 69, 0};
        ASSERT_TRUE(pollUntil(device, [&] { return rig.vizer()->getEffectiveTempo() == clamped; }))
            << rig.vizer()->getEffectiveTempo();
        ASSERT_TRUE(device.queueMidi(on, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(device.queueMidi(off, 3));
    }
    // The release, then what is left must be silence.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const size_t mark = recorder.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.recording = false;
    const size_t n = recorder.frames.load();
    ASSERT_GT(n, mark + 4096);
    std::vector<float> left(recorder.left.begin(), recorder.left.begin() + n);
    EXPECT_TRUE(measure::allFinite(left));
    EXPECT_GT(measure::peak(left), 0.01) << "the notes played";
    EXPECT_LT(measure::peak(left, mark), 1e-3) << "no note is left sounding";
    device.stop();
}

// Frames where the envelope starts to rise after at least 500 frames of no rise (a recording that
// begins with a rise has no onset there).
std::vector<size_t> onsets(const std::vector<float>& x) {
    std::vector<size_t> out;
    size_t still = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i] - x[i - 1] > 0.005f) {
            if (still >= 500) out.push_back(i);
            still = 0;
        } else {
            ++still;
        }
    }
    return out;
}

// A held chord arpeggiated in sixteenths steps on the JACK transport's beats at the timebase
// master's tempo (150 BPM: a sixteenth every 4800 frames), not on the engine's own 120 BPM grid.
TEST(StandaloneJack, TheArpeggiatorStepsOnTheJackTransportsBeats) {
    JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    JackRig rig;
    SoundDeviceStandalone& device = *rig.device;
    ASSERT_TRUE(rig.engine->start());
    // The envelope (shortest attack, full sustain) alone on the output: each step starts a steep
    // rise. The default patch's own sound would be under it, and its wobbles read as steps.
    device.stop();
    CorvanGraph& g = *rig.engine->graph();
    for (const char* output : {"trunk_left", "trunk_right"})
        while (Wire* w = g.getWire(g.getJack(output))) ASSERT_TRUE(g.unwire(w));
    ASSERT_NE(g.wire(g.getJack("adsr0_p_out"), g.getJack("trunk_left"), "red"), nullptr);
    g.getParam("arp_on_off_t")->setValue(1.0f);
    g.keyBoard()->stepSize = 7;
    g.keyBoard()->patternLength = 7;
    Peer peer(server.name());
    peer.bpm.store(150.0);
    ASSERT_TRUE(peer.takeTimebase());
    Recorder recorder(server.name(), static_cast<size_t>(kRate) * 4);
    device.start();
    ASSERT_TRUE(device.isStarted()) << device.lastError();
    const std::string from = std::string(kDeviceClient) + ":outport ";
    ASSERT_EQ(jack_connect(recorder.client, (from + "0").c_str(), "corvan-recorder:in_1"), 0);
    ASSERT_EQ(jack_connect(recorder.client, (from + "1").c_str(), "corvan-recorder:in_2"), 0);
    device.transportStart();
    ASSERT_TRUE(pollUntil(device, [&] { return device.transportRolling(); }));
    for (uint8_t note : {48, 55, 60}) {
        const uint8_t on[3] = {0x90, note, 100};
        ASSERT_TRUE(device.queueMidi(on, 3));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    // Two seconds recorded: each onset's place on the transport's timeline, in frames, and the
    // periods the server missed meanwhile.
    struct Take {
        std::vector<double> at;
        uint64_t xruns = 0;
        bool complete = false;
    };
    const auto record = [&] {
        Take take;
        recorder.frames = 0;
        recorder.cycleCount = 0;
        const uint64_t before = device.xrunCount();
        const uint64_t recorderBefore = recorder.xruns.load();
        recorder.recording = true;
        take.complete = pollUntil(device, [&] { return recorder.frames.load() >= static_cast<size_t>(kRate) * 2; });
        recorder.recording = false;
        // The recorder's callback has seen the flag before the next take resets its counts, and
        // the xrun notifications of the take, which come on another thread, have mostly arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const size_t n = recorder.frames.load();
        const std::vector<float> left(recorder.left.begin(), recorder.left.begin() + n);
        const std::vector<Recorder::Cycle> cycles(recorder.cycles.begin(),
                                                  recorder.cycles.begin() + recorder.cycleCount.load());
        // Both clients hear of the same missed periods; a period the server's clock skipped counts
        // even when no notification came in time.
        take.xruns = std::max(device.xrunCount() - before, recorder.xruns.load() - recorderBefore);
        for (size_t c = 1; c < cycles.size(); ++c)
            if (cycles[c].serverFrame - cycles[c - 1].serverFrame != cycles[c].at - cycles[c - 1].at) ++take.xruns;
        // A cycle the dummy server dropped under load moves the transport on but leaves no frames
        // in the recording: the splice is no onset.
        for (size_t i : onsets(left)) {
            auto c = std::upper_bound(cycles.begin(), cycles.end(), i,
                                      [](size_t v, const Recorder::Cycle& cy) { return v < cy.at; });
            if (c == cycles.begin()) continue;
            --c;
            EXPECT_TRUE(c->rolling);
            const bool splice = c != cycles.begin() && c->transport != (c - 1)->transport + (c->at - (c - 1)->at);
            if (splice && i - c->at < 32) continue;
            take.at.push_back(static_cast<double>(c->transport + (i - c->at)));
        }
        return take;
    };
    const double framesPerSixteenth = 60.0 / 150.0 / 4.0 * kRate;
    // Every onset on the master's sixteenths (the engine's own 120 BPM would put them 6000 frames
    // apart): the envelope shows a step a frame or two after its first frame, and the beat the
    // engine runs on may be up to a tick (10 frames) either side, as the master tells whole ticks.
    const auto onTheGrid = [&](double frame) {
        const double sixteenths = frame / framesPerSixteenth;
        const double off = (sixteenths - std::round(sixteenths)) * framesPerSixteenth;
        return off >= -12.0 && off <= 14.0;
    };
    // A machine loaded enough for the server to miss periods splices the recording and delays
    // steps: up to three takes, for one the server ran through.
    Take take = record();
    for (int retry = 0; retry < 2 && take.xruns > 0; ++retry) take = record();
    ASSERT_TRUE(take.complete);
#ifdef CORVAN_THREAD_SANITIZER
    // The sanitizer slows the engine several times over and the server drops the cycles it misses:
    // there the run looks for races, and the steps' places are checked in the other builds.
    device.stop();
    return;
#endif
    // Past a few missed periods the recording says more about the machine than the engine.
    if (take.xruns > 20) GTEST_SKIP() << "the server missed " << take.xruns << " periods in each of three takes";
    const std::vector<double>& at = take.at;
    // Two seconds hold 20 sixteenths at 150 BPM; a splice or two may hide one.
    ASSERT_GE(at.size(), 16u) << "two seconds of sixteenths at 150 BPM";

    int onGrid = 0;
    std::string places;
    for (double frame : at) {
        const double sixteenths = frame / framesPerSixteenth;
        const double off = (sixteenths - std::round(sixteenths)) * framesPerSixteenth;
        if (onTheGrid(frame)) ++onGrid;
        places += " " + std::to_string(static_cast<int>(off));
    }
    if (take.xruns == 0) {
        EXPECT_EQ(onGrid, static_cast<int>(at.size())) << "frames off the grid:" << places;
    } else {
        EXPECT_GE(onGrid * 4, static_cast<int>(at.size()) * 3) << "frames off the grid:" << places;
    }
    device.stop();
}

// A JACK position as a timebase master tells it: bar, beat, tick at `bpm`.
jack_position_t bbt(double bpm, int32_t bar, int32_t beat, int32_t tick, float perBar = 4, float beatType = 4) {
    jack_position_t p{};
    p.frame = 96000;
    p.frame_rate = 48000;
    p.valid = JackPositionBBT;
    p.bar = bar;
    p.beat = beat;
    p.tick = tick;
    p.ticks_per_beat = 1920;
    p.beats_per_bar = perBar;
    p.beat_type = beatType;
    p.beats_per_minute = bpm;
    return p;
}

// JACK's position turned into the unit's musical time, without a server.
TEST(StandaloneJackApi, PositionsBecomeMusicalTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        jack_position_t position;
        bool hasTempo;
        double tempo, beat, barStart, numerator;
        int64_t denominator;
    };
    jack_position_t noBbt{};
    noBbt.frame = 1000;
    jack_position_t offset = bbt(120, 1, 1, 0);
    offset.valid = static_cast<jack_position_bits_t>(JackPositionBBT | JackBBTFrameOffset);
    offset.bbt_offset = 12000;  // the BBT is half a beat before the cycle at 120 BPM
    const Case cases[] = {
        {"no bars and beats", noBbt, false, 0, 0, 0, 0, 0},
        {"bar 3, beat 2, half a beat", bbt(140, 3, 2, 960), true, 140, 9.5, 8, 4, 4},
        {"3/8 at bar 2", bbt(90, 2, 3, 0, 3, 8), true, 90, 5, 3, 3, 8},
        {"a tempo of 0", bbt(0, 1, 1, 0), true, 20, 0, 0, 4, 4},
        {"a negative tempo", bbt(-30, 1, 1, 0), true, 20, 0, 0, 4, 4},
        {"an infinite tempo", bbt(inf, 1, 1, 0), true, 360, 0, 0, 4, 4},
        {"100000 BPM", bbt(100000, 1, 1, 0), true, 360, 0, 0, 4, 4},
        {"a tempo that is no number", bbt(nan, 1, 1, 0), false, 0, 0, 0, 0, 0},
        {"an offset BBT", offset, true, 120, 0.5, 0, 4, 4},
        {"bars and beats of zero", bbt(120, 0, 0, 0, 0, 0), true, 120, 0, 0, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MusicalTime t = JackClient::musicalTime(JackTransportRolling, c.position, 48000, true, c.position.frame);
        EXPECT_TRUE(t.hasTransport);
        EXPECT_TRUE(t.rolling);
        EXPECT_FALSE(t.changed);
        EXPECT_EQ(t.samplePosition, static_cast<double>(c.position.frame));
        ASSERT_EQ(t.hasTempo, c.hasTempo);
        if (!c.hasTempo) continue;
        EXPECT_EQ(t.tempo, c.tempo);
        EXPECT_NEAR(t.beat, c.beat, 1e-9);
        EXPECT_EQ(t.barStartBeat, c.barStart);
        EXPECT_EQ(t.numerator, c.numerator);
        EXPECT_EQ(t.denominator, c.denominator);
    }
    // Started, stopped and moved are changes; rolling on where the last cycle ended is none.
    const jack_position_t p = bbt(120, 1, 1, 0);
    EXPECT_TRUE(JackClient::musicalTime(JackTransportRolling, p, 48000, false, p.frame).changed);
    EXPECT_TRUE(JackClient::musicalTime(JackTransportStopped, p, 48000, true, p.frame).changed);
    EXPECT_TRUE(JackClient::musicalTime(JackTransportRolling, p, 48000, true, p.frame + 256).changed);
    EXPECT_FALSE(JackClient::musicalTime(JackTransportStopped, p, 48000, false, 0).changed);
    EXPECT_FALSE(JackClient::musicalTime(JackTransportStopped, p, 48000, false, 0).rolling);
}

// The whole ticks a master tells make its beat jitter by up to a tick; rolling on at one tempo the
// beat runs on smoothly, but a jump, a new tempo or a stop takes the master's word.
TEST(StandaloneJackApi, TheToldBeatIsSmoothedWithinATick) {
    const jack_position_t p = bbt(150, 2, 1, 5);  // beat 4 and 5 ticks
    const double told = 4.0 + 5.0 / 1920.0, tick = 1.0 / 1920.0;
    struct Case {
        const char* what;
        jack_transport_state_t state;
        bool changed;
        double runTo, previousTempo, expected;
    };
    const Case cases[] = {
        {"rolling on, half a tick ahead", JackTransportRolling, false, told + tick / 2, 150, told + tick / 2},
        {"rolling on, a tick behind", JackTransportRolling, false, told - tick, 150, told - tick},
        {"two ticks away", JackTransportRolling, false, told + 2 * tick, 150, told},
        {"a new tempo", JackTransportRolling, false, told + tick / 2, 140, told},
        {"relocated", JackTransportRolling, true, told + tick / 2, 150, told},
        {"stopped", JackTransportStopped, false, told + tick / 2, 150, told},
        {"no previous cycle", JackTransportRolling, false, -1.0, 150, told},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MusicalTime t = JackClient::musicalTime(c.state, p, 48000, c.state == JackTransportRolling, p.frame);
        t.changed = c.changed;
        JackClient::smoothBeat(t, p, 48000, c.runTo, c.previousTempo);
        EXPECT_DOUBLE_EQ(t.beat, c.expected);
        EXPECT_LE(t.barStartBeat, t.beat);
    }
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
