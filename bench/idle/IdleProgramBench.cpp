// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program at rest, as a user leaves it: corvan in a window on an X server of its own
// (Xvfb, the window drawn by the CPU rasterizer, what it draws with when no hardware OpenGL driver
// is there), playing through a JACK server of its own (jackd, dummy driver, 48 kHz, 256-frame
// periods) with the default patch and no key held. After a settle time the CPU time of each of
// its threads is read from /proc over a window and given as a percentage of one core:
//   corvan_%         the whole program
//   audio_thread_%   JACK's process thread in it, told apart as the thread that wakes once a
//                    period: audio_wakeups/s says it was (187.5 at 48 kHz in 256-frame periods)
//   main_thread_%    events, the panel's frames and the window's composition
//   jackd_%, xvfb_%  the two servers, for scale (the X server shows what the program draws)
//   jalv_audio_thread_%, jalv_%, jalv_wakeups/s
//                    the same engine as the LV2 instrument (the build's bundle, its default patch,
//                    no key) in jalv on the same server over the same window: its JACK process
//                    thread, told apart the same way, and the whole host
//   audio/jalv       audio_thread_% over jalv_audio_thread_%: what the program's audio callback
//                    costs beyond the plug-in's (1 when nothing)
//   xruns            periods the server missed during the window (a client of the bench's own
//                    counts them as JACK tells them)
// BM_IdleProgram/hidden:0 has the window shown; hidden:1 has it unmapped, as a minimise does,
// where the program stops drawing and only its sound goes on. Both measure one program, in that
// order. Both hosts play at once on the one core: whatever else the machine does then weighs on
// both figures alike, so their ratio holds better than either figure does. The program is started
// first, so JACK runs it first in each period, which costs a client 5 to 20 % more than an
// identical client after it: the ratio leans against the program, not for it.
//
// The bench pins itself, and so all it starts, to one core (CORVAN_BENCH_CPU, else the core it
// started on). CORVAN_IDLE_SETTLE and CORVAN_IDLE_SECONDS set the settle time (5 s) and the
// window (20 s). It needs Xvfb, jackd and xdotool (scripts/setup-deps --test) and skips without;
// without jalv (or the bundle) it measures the program alone and says so in its label.

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../BenchCore.h"
#include "ChildProcess.h"
#include "ThreadCpu.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double envSeconds(const char* name, double otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : otherwise;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr const char* kJalvClient = "corvan-idle-jalv";

// Waits until `done` holds or `seconds` pass; false then.
template <typename Done>
bool waitUntil(double seconds, Done done) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

jack_client_t* openJackClient(const std::string& server, const char* name) {
    // The probes before the server is up would each print why they could not connect.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status;
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

bool jackAnswers(const std::string& server) {
    jack_client_t* probe = openJackClient(server, "corvan-idle-probe");
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

// The thread of a host's JACK process callback and its main thread: of the threads besides the
// main one, the audio thread is the one woken most often.
struct HostThreads {
    ThreadCpu audio, main;
};
HostThreads hostThreads(const std::map<pid_t, ThreadCpu>& threads, pid_t pid) {
    HostThreads h;
    for (const auto& [tid, t] : threads) {
        if (tid == pid) h.main = t;
        else if (t.slices > h.audio.slices) h.audio = t;
    }
    return h;
}

// The servers and the program, started once for both benchmarks and ended after them.
struct Session {
    std::string why;  // empty while it runs
    int cpu = -1;
    fs::path work;
    ChildProcess xvfb, jackd, corvan, jalv;
    std::string jalvWhy;  // why jalv does not play beside the program; empty while it does
    std::string window;
    bool hidden = false;
    // A client of the server with no process callback (never woken a period), told each xrun.
    jack_client_t* xrunCounter = nullptr;
    std::atomic<long> xruns{0};

    fs::path log() const { return work / "corvan.log"; }

    void start() {
        cpu = pinToBenchCore();
        char pattern[] = "/tmp/corvan-bench-idle-XXXXXX";
        if (!mkdtemp(pattern)) return fail("no temporary folder");
        work = pattern;

        // An X server of its own, on a display number it picks and writes on descriptor 3.
        int display[2];
        if (pipe(display) != 0) return fail("no pipe");
        const bool xStarted = xvfb.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                                          "-noreset"},
                                         (work / "xvfb.log").string(), display[1]);
        close(display[1]);
        std::string number;
        pollfd p{display[0], POLLIN, 0};
        char c = 0;
        while (xStarted && poll(&p, 1, 10000) > 0 && read(display[0], &c, 1) == 1 && c != '\n') number += c;
        close(display[0]);
        if (number.empty()) return fail("Xvfb did not start (is it installed? scripts/setup-deps --test)");
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);

        // A JACK server of its own, as a user's would run (no real-time scheduling here).
        const std::string server = "corvan-idle-bench-" + std::to_string(getpid());
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        if (!jackd.start({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                         (work / "jackd.log").string()))
            return fail("jackd did not start (is jackd2 installed?)");
        if (!waitUntil(10, [&] { return !jackd.running() || jackAnswers(server); }) || !jackd.running())
            return fail("jackd did not answer: " + readFile(work / "jackd.log"));
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        xrunCounter = openJackClient(server, "corvan-idle-xruns");
        if (!xrunCounter) return fail("no JACK client for the xrun count");
        jack_set_xrun_callback(
            xrunCounter,
            [](void* self) {
                static_cast<Session*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
                return 0;
            },
            this);
        if (jack_activate(xrunCounter) != 0) return fail("the JACK client for the xrun count did not activate");

        // The program over a data folder of its own whose preferences keep the quick start away.
        fs::create_directories(work / "data" / "config");
        std::ofstream(work / "data" / "config" / "defaults.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n\t<key>preventQuickstart</key>\n\t<true/>\n</dict>\n</plist>\n";
        if (!corvan.start({CORVAN_APP, "--data-dir", (work / "data").string(), "--audio-api", "jack", "--renderer", "cpu",
                           "--verbose"},
                          log().string()))
            return fail("corvan did not start");
        if (!waitUntil(120, [&] {
                return !corvan.running() || readFile(log()).find("corvan: running") != std::string::npos;
            }) ||
            !corvan.running())
            return fail("corvan did not come up: " + readFile(log()));
        if (readFile(log()).find("audio through JACK") == std::string::npos)
            return fail("corvan did not play through JACK: " + readFile(log()));
        const std::string found =
            outputOf({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(corvan.pid())}, 60);
        window = found.substr(0, found.find('\n'));
        if (window.empty()) return fail("no window of corvan found (is xdotool installed?)");
        startJalv();
    }

    // The LV2 instrument from the build's bundle in jalv, without its panel, over the storage the
    // program just set up (the plug-in finds its presets there as the program does).
    void startJalv() {
        if (!fs::exists(fs::path(CORVAN_LV2_DIR) / "corvan.lv2" / "manifest.ttl")) {
            jalvWhy = "no LV2 bundle in " CORVAN_LV2_DIR;
            return;
        }
        setenv("LV2_PATH", CORVAN_LV2_DIR, 1);
        setenv("CORVAN_DATA_DIR", (work / "data" / "app").c_str(), 1);
        setenv("CORVAN_SHARED_DIR", (work / "data" / "shared").c_str(), 1);
        setenv("CORVAN_CACHE_DIR", (work / "data" / "caches").c_str(), 1);
        if (!jalv.start({"jalv", "-i", "-x", "-n", kJalvClient, "urn:corvan:lv2:instrument"}, (work / "jalv.log").string())) {
            jalvWhy = "jalv is not installed";
            return;
        }
        const std::string port = std::string(kJalvClient) + ":out_right";
        if (!waitUntil(60, [&] { return !jalv.running() || jack_port_by_name(xrunCounter, port.c_str()); }) ||
            !jalv.running()) {
            jalvWhy = "jalv did not come up";
            std::fprintf(stderr, "idle bench: jalv did not come up:\n%s\n", readFile(work / "jalv.log").c_str());
            jalv.stop();
        }
    }

    void hide() {
        if (hidden || !why.empty()) return;
        hidden = true;
        outputOf({"xdotool", "windowunmap", "--sync", window}, 20);
        if (!waitUntil(20, [&] { return readFile(log()).find("corvan: in the background") != std::string::npos; }))
            fail("corvan did not go to the background with its window unmapped");
    }

    void stop() {
        corvan.stop();
        jalv.stop();
        if (xrunCounter) jack_client_close(xrunCounter);
        xrunCounter = nullptr;
        jackd.stop();
        xvfb.stop();
        std::error_code ignored;
        if (!work.empty()) fs::remove_all(work, ignored);
    }

    void fail(const std::string& reason) {
        why = reason;
        stop();
    }
};

Session* gSession = nullptr;

Session& session() {
    if (!gSession) {
        gSession = new Session();
        gSession->start();
    }
    return *gSession;
}

double percentOf(uint64_t ns, double seconds) { return seconds > 0 ? 100.0 * 1e-9 * static_cast<double>(ns) / seconds : 0; }

void BM_IdleProgram(benchmark::State& state) {
    Session& s = session();
    if (state.range(0) != 0) s.hide();
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    const double settle = envSeconds("CORVAN_IDLE_SETTLE", 5), window = envSeconds("CORVAN_IDLE_SECONDS", 20);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        const bool withJalv = s.jalv.running();
        const long xrunsBefore = s.xruns.load();
        const auto corvanBefore = threadCpu(s.corvan.pid()), jackdBefore = threadCpu(s.jackd.pid()),
                   xvfbBefore = threadCpu(s.xvfb.pid()), jalvBefore = threadCpu(s.jalv.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const auto corvan = threadCpuBetween(corvanBefore, threadCpu(s.corvan.pid()));
        const auto jackd = threadCpuBetween(jackdBefore, threadCpu(s.jackd.pid()));
        const auto xvfb = threadCpuBetween(xvfbBefore, threadCpu(s.xvfb.pid()));
        const auto jalv = threadCpuBetween(jalvBefore, threadCpu(s.jalv.pid()));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!s.corvan.running()) return state.SkipWithError("corvan ended during the measurement");
        if (withJalv && !s.jalv.running()) return state.SkipWithError("jalv ended during the measurement");
        state.SetIterationTime(seconds);

        const HostThreads program = hostThreads(corvan, s.corvan.pid());
        state.counters["corvan_%"] = percentOf(sumOf(corvan).ns, seconds);
        state.counters["audio_thread_%"] = percentOf(program.audio.ns, seconds);
        state.counters["audio_wakeups/s"] = static_cast<double>(program.audio.slices) / seconds;
        state.counters["main_thread_%"] = percentOf(program.main.ns, seconds);
        state.counters["jackd_%"] = percentOf(sumOf(jackd).ns, seconds);
        state.counters["xvfb_%"] = percentOf(sumOf(xvfb).ns, seconds);
        state.counters["xruns"] = static_cast<double>(s.xruns.load() - xrunsBefore);
        if (withJalv) {
            const HostThreads plugin = hostThreads(jalv, s.jalv.pid());
            state.counters["jalv_%"] = percentOf(sumOf(jalv).ns, seconds);
            state.counters["jalv_audio_thread_%"] = percentOf(plugin.audio.ns, seconds);
            state.counters["jalv_wakeups/s"] = static_cast<double>(plugin.audio.slices) / seconds;
            if (plugin.audio.ns > 0)
                state.counters["audio/jalv"] = static_cast<double>(program.audio.ns) / static_cast<double>(plugin.audio.ns);
        }
    }
    state.SetLabel("core " + std::to_string(s.cpu) + (s.jalvWhy.empty() ? "" : ", without jalv: " + s.jalvWhy));
}
BENCHMARK(BM_IdleProgram)->ArgName("hidden")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

// A main of its own: the program and its servers end after the benchmarks, in order.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSession) gSession->stop();
    delete gSession;
    return 0;
}
