// SPDX-License-Identifier: GPL-3.0-or-later
// What an instance of a synthesizer plug-in costs a host: the time to make it and the memory it
// keeps, for Corvan's instrument from the build's bundle and the LV2 peers (zynaddsubfx, synthv1),
// through the peer bench's lilv host.
//
// Each run is a child process of its own, since the first instance of a process pays for what
// later ones share: it loads the lilv world (not timed), then makes kInstances instances one after
// another at 48 kHz (instantiate, ports connected, activate: timed each), reading its resident
// memory (/proc/self/statm) before the first, after the first and after the last, and once more
// after every instance has played a four-note chord for kPlaySeconds (pages an instance touches
// only while it sounds count there). Counters:
//   first_ms, later_ms        the first instance, and the median of the later ones (later_max_ms:
//                             the slowest)
//   rss_first_MB              resident memory the first instance added (with what later ones share)
//   rss_each_MB               the growth over all instances, per instance
//   rss_each_played_MB        the same after they played
// Corvan runs with a fresh home (an empty folder as $HOME: the first instance sets the user's
// folders up) and with a home set up by an earlier process. A peer that is not installed is
// skipped. CORVAN_INSTANCES_BUNDLE names another build's corvan.lv2 folder to measure instead of
// this build's (to compare two builds with the same host).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Lv2Peer.h"
#include "PeerSynth.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr int kInstances = 16;
constexpr double kPlaySeconds = 2.0;

constexpr const char* kCorvanUri = "urn:corvan:lv2:instrument";

std::string corvanBundle() {
    const char* other = std::getenv("CORVAN_INSTANCES_BUNDLE");
    return other && *other ? other : CORVAN_LV2_BUNDLE_DIR;
}

double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Figures {
    int made = 0;
    double seconds[kInstances] = {};
    double rssBefore = 0, rssFirst = 0, rssAll = 0, rssPlayed = 0;
};

// In the child: the whole measurement; what it found goes up the pipe.
Figures measure(const std::string& uri, const std::string& bundle) {
    Figures f;
    loadLv2World(bundle);
    const PeerFactory make = lv2Peer(uri, bundle);
    std::vector<std::unique_ptr<PeerSynth>> synths;
    f.rssBefore = residentMB();
    for (int i = 0; i < kInstances; ++i) {
        std::string why;
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<PeerSynth> synth = make(kRate, kBlock, &why);
        f.seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!synth) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return f;
        }
        synths.push_back(std::move(synth));
        f.made = i + 1;
        if (i == 0) f.rssFirst = residentMB();
    }
    f.rssAll = residentMB();
    std::vector<ScoreEvent> chord;
    for (uint8_t note : {48, 55, 60, 63}) chord.push_back(ScoreEvent{0, {0x90, note, 100}});
    std::vector<float> left(kBlock), right(kBlock);
    const int64_t blocks = static_cast<int64_t>(kPlaySeconds * kRate) / kBlock;
    for (auto& synth : synths) {
        for (int64_t b = 0; b < blocks; ++b) {
            synth->block(b * kBlock, kBlock, chord.data(), b == 0 ? chord.size() : 0, left.data(), right.data());
            if (b % 64 == 63) synth->idle();
        }
    }
    f.rssPlayed = residentMB();
    return f;
}

// A child process of its own with $HOME at `home`: its figures, or none (made == 0).
Figures inChild(const std::string& uri, const std::string& bundle, const std::string& home) {
    int fds[2];
    Figures f;
    if (pipe(fds) != 0) return f;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("HOME", home.c_str(), 1);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "CORVAN_DATA_DIR",
                              "CORVAN_SHARED_DIR", "CORVAN_CACHE_DIR"})
            unsetenv(v);
        const Figures mine = measure(uri, bundle);
        const ssize_t written = write(fds[1], &mine, sizeof mine);
        std::fflush(nullptr);
        // Straight out: the instances' teardown is no part of the figures.
        _exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = Figures{};
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    return f;
}

std::string newHome() {
    char pattern[] = "/tmp/corvan-bench-instances-XXXXXX";
    return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

enum class Home { Fresh, SetUp };

void runInstances(benchmark::State& state, const std::string& uri, bool corvan, Home kind) {
    const std::string bundle = corvan ? corvanBundle() : std::string();
    // A home set up by an earlier process, kept across the iterations.
    std::string setUpHome;
    if (kind == Home::SetUp) {
        setUpHome = newHome();
        if (inChild(uri, bundle, setUpHome).made == 0) {
            state.SkipWithError("the plug-in could not be made");
            return;
        }
    }
    Figures f;
    for (auto _ : state) {
        const std::string home = kind == Home::SetUp ? setUpHome : newHome();
        f = inChild(uri, bundle, home);
        if (kind == Home::Fresh) {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
        if (f.made < kInstances) {
            state.SkipWithError(corvan ? "Corvan's instrument could not be made (see above)"
                                       : ("not installed or not made: " + uri).c_str());
            break;
        }
        double total = 0.0;
        for (double s : f.seconds) total += s;
        state.SetIterationTime(total);
    }
    if (!setUpHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(setUpHome, ignored);
    }
    if (f.made < kInstances) return;
    const std::vector<double> later(f.seconds + 1, f.seconds + kInstances);
    state.counters["first_ms"] = 1000.0 * f.seconds[0];
    state.counters["later_ms"] = 1000.0 * median(later);
    state.counters["later_max_ms"] = 1000.0 * *std::max_element(later.begin(), later.end());
    state.counters["rss_first_MB"] = f.rssFirst - f.rssBefore;
    state.counters["rss_each_MB"] = (f.rssAll - f.rssBefore) / kInstances;
    state.counters["rss_each_played_MB"] = (f.rssPlayed - f.rssBefore) / kInstances;
}

void BM_Instances_Corvan_FreshHome(benchmark::State& state) { runInstances(state, kCorvanUri, true, Home::Fresh); }
void BM_Instances_Corvan_SetUpHome(benchmark::State& state) { runInstances(state, kCorvanUri, true, Home::SetUp); }
void BM_Instances_Zynaddsubfx(benchmark::State& state) {
    runInstances(state, "http://zynaddsubfx.sourceforge.net", false, Home::Fresh);
}
void BM_Instances_Synthv1(benchmark::State& state) {
    runInstances(state, "http://synthv1.sourceforge.net/lv2", false, Home::Fresh);
}

}  // namespace

BENCHMARK(BM_Instances_Corvan_FreshHome)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instances_Corvan_SetUpHome)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instances_Zynaddsubfx)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instances_Synthv1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
