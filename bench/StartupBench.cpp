// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the two programs, each run as the user runs it, one process per iteration:
//   - corvan --headless --frames 1: from exec to the first frame drawn and the program gone again
//     (the quit saves the patch and the preferences);
//   - corvan-render on a 10 ms render: from exec to the WAV written.
// "First" runs start on an empty data folder (the first start sets the storage up: presets copied,
// folders made); "again" runs on the folder an earlier run left, the usual case.
//
// The time is the wall time of the child; the cpu_s counter is the CPU time it took (user and
// system, all its threads), which a busy machine changes less. Pin the bench to one core
// (taskset -c N) to count one core's time: the children inherit the affinity.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
    bool ok = false;
    double wall = 0;  // seconds
    double cpu = 0;   // seconds, user + system
};

// Runs `args` with stdout and stderr into /dev/null and waits for it.
Run runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// A data folder whose preferences keep the quick-start guide away, as the window tests make it.
void quietDataDir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "defaults.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n\t<key>preventQuickstart</key>\n\t<true/>\n</dict>\n</plist>\n";
}

fs::path scratch(const char* name) { return fs::temp_directory_path() / (std::string("corvan-startup-bench-") + name); }

void runTimed(benchmark::State& state, const std::vector<std::string>& args, const fs::path& data, bool fresh) {
    double cpu = 0;
    if (!fresh) {
        quietDataDir(data);
        if (!runProgram(args).ok) return state.SkipWithError(("cannot run " + args[0]).c_str());
    }
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            quietDataDir(data);
            state.ResumeTiming();
        }
        const Run run = runProgram(args);
        if (!run.ok) return state.SkipWithError(("the run of " + args[0] + " failed").c_str());
        state.SetIterationTime(run.wall);
        cpu += run.cpu;
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    fs::remove_all(data);
}

void corvanArgs(const fs::path& data, std::vector<std::string>* args) {
    *args = {CORVAN_APP, "--headless", "--frames", "1", "--audio-api", "none", "--data-dir", data.string()};
}

void BM_CorvanFirstFrame(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    const fs::path data = scratch("app");
    std::vector<std::string> args;
    corvanArgs(data, &args);
    runTimed(state, args, data, fresh);
}
BENCHMARK(BM_CorvanFirstFrame)->ArgName("first")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_CorvanRenderStart(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    const fs::path data = scratch("render");
    const fs::path wav = scratch("render.wav");
    const std::vector<std::string> args = {CORVAN_RENDER, "--seconds", "0.01", "--data-dir", data.string(), "-o", wav.string()};
    runTimed(state, args, data, fresh);
    fs::remove(wav);
}
BENCHMARK(BM_CorvanRenderStart)->ArgName("first")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The bare cost of starting a process that links what the program links: corvan --help loads
// every shared library and returns before any of the program's own work.
void BM_CorvanLoadOnly(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        const Run run = runProgram({CORVAN_APP, "--help"});
        if (!run.ok) return state.SkipWithError("corvan --help failed");
        state.SetIterationTime(run.wall);
        cpu += run.cpu;
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CorvanLoadOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
