// SPDX-License-Identifier: GPL-3.0-or-later
// The shared tempo session of the desktop program.
//
// Off the network: with the session off no session object exists and no socket is opened; a
// session never started (which opens none either) clamps what it hands on into the engine's range.
//
// On the network: only inside a private network namespace that the test makes. The outer test
// runs this program again under `unshare -n`, where the inner tests (DISABLED_ so that they never
// run on their own) set up a veth pair 10.77.0.1 <-> 10.77.0.2 and run two sessions on it. Where
// no namespace can be made the outer test is skipped and says why.

#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <dirent.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AuRig.h"
#include "LinkSession.h"
#include "SoundDeviceStandalone.h"
#include "StandaloneEngine.h"
#include "Vizer.h"
#include "foundation/StorageRoots.h"
#include "foundation/UserDefaults.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kInsideVariable = "CORVAN_LINK_PRIVATE_NETWORK";

int openSockets() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        char target[256];
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t k = readlink(path.c_str(), target, sizeof target - 1);
        if (k > 0 && std::string(target, static_cast<size_t>(k)).rfind("socket:", 0) == 0) ++n;
    }
    closedir(dir);
    return n;
}

// Polls `done` every 20 ms for up to `limit`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Tempos travel between programs as whole microseconds a beat: 133 BPM arrives as 132.99995.
bool sameTempo(double a, double b) { return std::fabs(a - b) < 1e-3; }

// Tempos a session handed to its C callback.
struct TempoLog {
    std::mutex mutex;
    std::vector<double> tempos;
    static void callback(double tempo, void* context) {
        auto* log = static_cast<TempoLog*>(context);
        std::lock_guard<std::mutex> hold(log->mutex);
        log->tempos.push_back(tempo);
    }
    std::vector<double> taken() {
        std::lock_guard<std::mutex> hold(mutex);
        return tempos;
    }
    bool saw(double tempo) {
        for (double t : taken())
            if (sameTempo(t, tempo)) return true;
        return false;
    }
};

// The standalone engine on the `none` sink over a fresh storage tree.
struct EngineRig {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    StorageTree tree;
    std::shared_ptr<platform::UserDefaults> settings;
    std::unique_ptr<StandaloneEngine> engine;
    SoundDeviceStandalone* device = nullptr;
    bool started = false;

    EngineRig() {
        settings = std::make_shared<platform::UserDefaults>(tree.caches() + "settings.plist");
        settings->setInteger(48000, "preferredSampleRate");
        settings->setInteger(256, "preferredBufferSize");
        std::filesystem::remove(tree.shared() + "presets");
        engine = std::make_unique<StandaloneEngine>(
            StandaloneEngine::Roots{platform::defaultStorageRoots().resources, tree.app(), tree.shared(), tree.caches()},
            std::make_unique<SoundDeviceStandalone>(SoundDeviceStandalone::Api::None, settings));
        device = engine->device();
        started = engine->start();
    }
    Vizer* vizer() const { return engine->vizer(); }
    void pull(uint32_t frames) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        EXPECT_TRUE(device->pullSink(out.data(), frames));
    }
    // What the unit is told for the buffer rendered last.
    bool context(double* tempo, double* beat) {
        return device->musicalContextBlock()(tempo, nullptr, nullptr, beat, nullptr, nullptr);
    }
    bool moving() {
        uint32_t flags = 0;
        return device->transportStateBlock()(&flags, nullptr, nullptr, nullptr) && (flags & platform::kTransportMoving);
    }
};

// ---------------------------------------------------------------------------------------------
// Off the network

TEST(LinkSession, OffByDefaultNoSessionAndNoSocket) {
    const int before = openSockets();
    ASSERT_GE(before, 0);
    EngineRig rig;
    ASSERT_TRUE(rig.started);
    rig.pull(4096);
    EXPECT_EQ(rig.device->linkSession(), nullptr);
    EXPECT_EQ(rig.device->getLinkRef(), nullptr);
    EXPECT_FALSE(rig.device->isLinkEnabled());
    EXPECT_EQ(rig.vizer()->getLinkRef(), nullptr);
    EXPECT_FALSE(rig.context(nullptr, nullptr)) << "no source: the unit is told no tempo";
    EXPECT_FALSE(rig.moving());
    // A tempo control registering anyway changes nothing.
    TempoLog log;
    rig.device->setLinkSessionTempoCallback(reinterpret_cast<void*>(&TempoLog::callback), &log);
    rig.vizer()->changeTempo(133.0f);
    rig.pull(1024);
    EXPECT_EQ(rig.device->linkSession(), nullptr);
    EXPECT_FLOAT_EQ(rig.vizer()->getEffectiveTempo(), 133.0f);
    EXPECT_EQ(openSockets(), before);
}

TEST(LinkSession, TempoHandedOnIsWithinTheEngineRange) {
    struct Case {
        double in, out;
    } cases[] = {{120.0, 120.0}, {20.0, 20.0}, {360.0, 360.0}, {360.5, 360.0}, {999.0, 360.0},
                 {19.99, 20.0},  {-5.0, 20.0}, {1e300, 360.0}, {INFINITY, 360.0}, {-INFINITY, 20.0}};
    for (const Case& c : cases) EXPECT_EQ(LinkSession::clampToEngine(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(LinkSession::clampToEngine(NAN)));
}

// A session that was never started talks to no one: its tempo changes are its own, and what it
// hands to the callback and the audio thread stays in the engine's range and is never NaN.
TEST(LinkSession, UnstartedSessionClampsWhatItHandsOn) {
    const int before = openSockets();
    TempoLog log;
    {
        LinkSession session(120.0);
        session.setTempoCallback(&TempoLog::callback, &log);
        ASSERT_FALSE(session.isRunning());

        struct Case {
            double request;      // what the engine asks for
            double session;      // the session's tempo after it (Link's own range is 20..999)
            double engine;       // what the audio thread is told
            bool inRange;
        } cases[] = {{133.0, 133.0, 133.0, true}, {999.0, 999.0, 360.0, false}, {5000.0, 999.0, 360.0, false},
                     {10.0, 20.0, 20.0, true},    {NAN, 20.0, 20.0, true},     {-1.0, 20.0, 20.0, true},
                     {INFINITY, 20.0, 20.0, true}, {90.0, 90.0, 90.0, true}};
        for (const Case& c : cases) {
            const auto s = session.captureAudioSessionStateAt(session.clockNow(), c.request);
            ASSERT_TRUE(s.valid) << c.request;
            EXPECT_DOUBLE_EQ(s.sessionTempo, c.session) << c.request;
            EXPECT_DOUBLE_EQ(s.tempo, c.engine) << c.request;
            EXPECT_EQ(s.inRange, c.inRange) << c.request;
            EXPECT_GE(s.phase, 0.0);
            EXPECT_LT(s.phase, LinkSession::kQuantum);
        }
        // setTempo from another thread while the audio thread runs: taken at its next capture.
        session.setTempo(150.0);
        EXPECT_DOUBLE_EQ(session.captureAudioSessionStateAt(session.clockNow()).tempo, 150.0);
        session.setTempo(NAN);
        EXPECT_DOUBLE_EQ(session.captureAudioSessionStateAt(session.clockNow()).tempo, 150.0);
        // With no audio cycle since the reset (once the audio side's last change is through) it
        // takes the tempo at once.
        ASSERT_TRUE(waitFor([&] { return session.sessionTempo() == 150.0; }, 2000ms));
        session.resetTiming();
        session.setTempo(101.0);
        EXPECT_DOUBLE_EQ(session.sessionTempo(), 101.0);

        // The beat runs at the tempo: one beat later is one beat further, phase within the bar.
        const auto t0 = session.clockNow();
        const auto a = session.captureAudioSessionStateAt(t0);
        const auto b = session.captureAudioSessionStateAt(t0 + std::chrono::microseconds(static_cast<int64_t>(60e6 / a.tempo)));
        EXPECT_NEAR(b.beat - a.beat, 1.0, 1e-4);
        EXPECT_NEAR(std::fmod(a.beat, LinkSession::kQuantum), a.phase, 1e-9);
        // Link's thread tells the callback of the session's tempo changes (of the last of a quick
        // run of them), clamped into the engine's range.
        EXPECT_TRUE(waitFor([&] { return log.saw(101.0); }, 2000ms)) << ::testing::PrintToString(log.taken());
        session.captureAudioSessionStateAt(session.clockNow(), 900.0);
        EXPECT_TRUE(waitFor([&] { return log.saw(360.0); }, 2000ms)) << ::testing::PrintToString(log.taken());
    }
    for (double t : log.taken()) {
        EXPECT_FALSE(std::isnan(t));
        EXPECT_GE(t, LinkSession::kMinimumTempo);
        EXPECT_LE(t, LinkSession::kMaximumTempo);
    }
    EXPECT_EQ(openSockets(), before) << "a session never started opens nothing";
}

// ---------------------------------------------------------------------------------------------
// In a private network

// The inner tests run only in a namespace the outer test made: its variable is set and, before
// the pair is made, the namespace holds nothing but loopback.
bool privateNetwork(std::string* why) {
    if (!std::getenv(kInsideVariable)) {
        *why = "not in the test's own network namespace";
        return false;
    }
    // Another namespace than the first process's, and no address in it but loopback and ours.
    char mine[64] = {}, first[64] = {};
    if (readlink("/proc/self/ns/net", mine, sizeof mine - 1) <= 0 ||
        (readlink("/proc/1/ns/net", first, sizeof first - 1) > 0 && std::string(mine) == first)) {
        *why = "this is the machine's own network namespace";
        return false;
    }
    bool paired = false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        *why = "the namespace's addresses cannot be read";
        return false;
    }
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6)) continue;
        const std::string name = a->ifa_name;
        if (name == "v0" || name == "v1") {
            paired = true;
        } else if (name != "lo") {
            *why = "the namespace has an address on '" + name + "'";
            freeifaddrs(list);
            return false;
        }
    }
    freeifaddrs(list);
    if (paired) return true;
    for (const char* command :
         {"ip link set lo up", "ip link add v0 type veth peer name v1", "ip addr add 10.77.0.1/24 dev v0",
          "ip addr add 10.77.0.2/24 dev v1", "ip link set v0 multicast on up", "ip link set v1 multicast on up"}) {
        if (std::system((std::string(command) + " 2>&1").c_str()) != 0) {
            *why = std::string("'") + command + "' failed";
            return false;
        }
    }
    return true;
}

// Run by hand outside the outer test: skipped. Inside it: a namespace that is not as it should
// be fails the test.
#define REQUIRE_PRIVATE_NETWORK()                                                \
    do {                                                                         \
        if (!std::getenv(kInsideVariable)) GTEST_SKIP() << "run by LinkSessionNetwork.InPrivateNamespace"; \
        std::string why;                                                         \
        if (!privateNetwork(&why)) FAIL() << why;                                \
    } while (0)

TEST(LinkSessionNetwork, InPrivateNamespace) {
    // The same program, its inner tests only, under a new network namespace.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    if (std::system("unshare -n true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no private network namespace can be made here ('unshare -n' refused: it needs root or "
                        "user namespaces)";
    if (std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no 'ip' command (iproute2)";
    const std::string command = std::string(kInsideVariable) + "=1 unshare -n '" + self +
                                "' --gtest_also_run_disabled_tests --gtest_filter='LinkSessionNetwork.DISABLED_*'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the inner tests failed (their output is above)";
}

// Two sessions on either end of the pair find each other, agree on the tempo either sets, and
// place the beat alike; an absurd tempo from a peer reaches the other side's engine clamped.
TEST(LinkSessionNetwork, DISABLED_TwoSessionsAgreeOnTempoAndBeat) {
    REQUIRE_PRIVATE_NETWORK();
    TempoLog logA, logB;
    LinkSession a(120.0), b(90.0);
    a.setTempoCallback(&TempoLog::callback, &logA);
    b.setTempoCallback(&TempoLog::callback, &logB);
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([&] { return a.numPeers() == 1 && b.numPeers() == 1; }, 20s)) << "the sessions never met";

    a.setTempo(133.0);
    ASSERT_TRUE(waitFor([&] { return sameTempo(b.sessionTempo(), 133.0); }, 5s)) << b.sessionTempo();
    EXPECT_TRUE(waitFor([&] { return logB.saw(133.0); }, 2s));

    // The same moment on the machine's clock: the same phase in the bar on both sides.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto t = a.clockNow() + 50ms;
            const double pa = a.captureAudioSessionStateAt(t).phase, pb = b.captureAudioSessionStateAt(t).phase;
            const double d = std::fabs(pa - pb);
            return std::min(d, LinkSession::kQuantum - d) < 0.01;
        },
        5s));
    // B's audio side changes the tempo now; A follows.
    b.captureAudioSessionStateAt(b.clockNow(), 97.5);
    ASSERT_TRUE(waitFor([&] { return sameTempo(a.sessionTempo(), 97.5); }, 5s)) << a.sessionTempo();
    EXPECT_TRUE(waitFor([&] { return logA.saw(97.5); }, 2s));

    // A tempo far beyond the engine's range from a peer: the session carries it, the engine
    // side is told the range's end and no beat.
    ableton::Link peer(120.0);
    peer.enable(true);
    ASSERT_TRUE(waitFor([&] { return a.numPeers() == 2; }, 20s));
    auto state = peer.captureAppSessionState();
    state.setTempo(999.0, peer.clock().micros());
    peer.commitAppSessionState(state);
    ASSERT_TRUE(waitFor([&] { return sameTempo(a.sessionTempo(), 999.0); }, 5s));
    const auto s = a.captureAudioSessionStateAt(a.clockNow());
    EXPECT_DOUBLE_EQ(s.tempo, LinkSession::kMaximumTempo);
    EXPECT_FALSE(s.inRange);
    EXPECT_TRUE(waitFor([&] { return logA.saw(LinkSession::kMaximumTempo); }, 2s));
    peer.enable(false);
}

// The engine over the device with the session on, and a plain Link peer: the engine takes the
// peer's tempo and beat per buffer, the session takes a tempo the user sets, and an absurd peer
// tempo plays at the range's end with the notes still ending.
TEST(LinkSessionNetwork, DISABLED_EngineFollowsThePeerAndLeadsIt) {
    REQUIRE_PRIVATE_NETWORK();
    EngineRig rig;
    ASSERT_TRUE(rig.started);
    TempoLog log;
    rig.device->setLinkSessionTempoCallback(reinterpret_cast<void*>(&TempoLog::callback), &log);
    rig.device->setLinkSessionEnabled(true);
    ASSERT_NE(rig.device->getLinkRef(), nullptr);
    EXPECT_EQ(rig.vizer()->getLinkRef(), rig.device->linkSession());
    EXPECT_TRUE(rig.vizer()->isLinkEnabled());

    ableton::Link peer(120.0);
    peer.enable(true);
    auto* session = rig.device->linkSession();
    ASSERT_TRUE(waitFor(
        [&] {
            rig.pull(256);
            return session->numPeers() == 1 && peer.numPeers() == 1;
        },
        20s));
    auto setPeerTempo = [&](double bpm) {
        auto state = peer.captureAppSessionState();
        state.setTempo(bpm, peer.clock().micros());
        peer.commitAppSessionState(state);
    };

    setPeerTempo(97.0);
    ASSERT_TRUE(waitFor(
        [&] {
            rig.pull(256);
            return sameTempo(rig.vizer()->getEffectiveTempo(), 97.0);
        },
        5s))
        << rig.vizer()->getEffectiveTempo();
    double tempo = 0, beat = 0;
    ASSERT_TRUE(rig.context(&tempo, &beat));
    EXPECT_NEAR(tempo, 97.0, 1e-3);
    EXPECT_TRUE(rig.moving());
    EXPECT_TRUE(waitFor([&] { return log.saw(97.0); }, 2s));
    // The sink is pulled in bursts: its buffers' beats run evenly with their samples.
    double beat2 = 0;
    rig.pull(256);
    ASSERT_TRUE(rig.context(&tempo, &beat2));
    // (within Link's clock-drift compensation and whole-microsecond times)
    EXPECT_NEAR(beat2 - beat, 256 * tempo / 60.0 / 48000.0, 1e-4);

    // The user sets a tempo: the session, and with it the peer, follows.
    rig.vizer()->changeTempo(111.0f);
    ASSERT_TRUE(waitFor(
        [&] {
            rig.pull(256);
            return sameTempo(peer.captureAppSessionState().tempo(), 111.0);
        },
        5s));
    EXPECT_NEAR(rig.vizer()->getEffectiveTempo(), 111.0, 1e-3);

    // An absurd tempo from the peer while a note sounds: the engine plays at its top tempo on its
    // own beat grid; the note still ends.
    const uint8_t on[3] = {0x90, 69, 100}, off[3] = {0x80, 69, 0};
    auto peakOf = [&](uint32_t frames) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        EXPECT_TRUE(rig.device->pullSink(out.data(), frames));
        float peak = 0;
        for (float x : out) peak = std::max(peak, std::fabs(x));
        return peak;
    };
    {
        ASSERT_TRUE(rig.device->queueMidi(on, 3));
        const float movingPeak = peakOf(24000);
        ASSERT_TRUE(rig.device->queueMidi(off, 3));
        rig.pull(48000 * 2);
        EXPECT_GT(movingPeak, 0.01f) << "a key held while the engine follows the session's beat sounds";
    }
    setPeerTempo(999.0);
    ASSERT_TRUE(waitFor(
        [&] {
            rig.pull(256);
            return rig.vizer()->getEffectiveTempo() == 360.0f;
        },
        5s));
    EXPECT_FALSE(rig.moving());
    ASSERT_TRUE(rig.device->queueMidi(on, 3));
    const float held = peakOf(24000);
    ASSERT_GT(held, 0.01f) << "the default patch should sound while the key is held";
    ASSERT_TRUE(rig.device->queueMidi(off, 3));
    rig.pull(48000 * 4);
    EXPECT_LT(peakOf(4800), held * 0.02f) << "a note still sounds after its note-off";
    EXPECT_TRUE(waitFor([&] { return log.saw(360.0); }, 2s));

    // Turned off: no reference, the engine keeps its own tempo, the callback hears no more.
    rig.device->setLinkSessionEnabled(false);
    EXPECT_EQ(rig.device->getLinkRef(), nullptr);
    EXPECT_FALSE(session->isRunning());
    rig.pull(256);
    EXPECT_FALSE(rig.context(nullptr, nullptr));
    rig.vizer()->changeTempo(80.0f);
    rig.pull(256);
    EXPECT_FLOAT_EQ(rig.vizer()->getEffectiveTempo(), 80.0f);
    peer.enable(false);
}

}  // namespace
