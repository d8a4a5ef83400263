// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealTimePlayer.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "PacedAudioThread.h"

namespace rt {

namespace {

// Entry points looked up at run time rather than linked. All three must resolve before play()
// runs, because runBlock() and play() call them unchecked.
struct Shim {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
    long (*count)() = nullptr;
    bool present() const { return enter && leave && count; }
} gShim;

// What the two threads share; the buffers are the audio thread's alone.
struct Player {
    PlayedPlugin* plugin = nullptr;
    bool effect = false;
    float left[kBlock], right[kBlock], inLeft[kBlock], inRight[kBlock];
    // These point into this same object, so the plug-in gets the same channel addresses for every
    // block.
    float* ins[2] = {inLeft, inRight};
    float* outs[2] = {left, right};
    // Set once and never cleared, so a single bad sample in any round fails the run.
    std::atomic<bool> nonFinite{false};
    std::atomic<double> peak{0.0};
    PacedAudioThread audio;  // last: it stops before the rest goes
};

// Runs on the audio thread as the callback given to audio.start(). The input tone and prepare()
// come before the shim's enter(), and the output scan after leave(), so only process() is counted.
void runBlock(Player& h, long n) {
    // The phase comes from the absolute frame number, n * 256 + i, so the sine carries on unbroken
    // from one block to the next.
    if (h.effect)
        for (uint32_t i = 0; i < kBlock; ++i)
            h.inLeft[i] = h.inRight[i] =
                0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(n * kBlock + i) / kRate));
    h.plugin->prepare(n, h.ins, h.outs);

    gShim.enter();
    h.plugin->process(n);
    gShim.leave();

    // A plain load and store is enough: only this thread writes the peak.
    double peak = h.peak.load(std::memory_order_relaxed);
    for (const float* channel : {h.left, h.right})
        for (uint32_t i = 0; i < kBlock; ++i) {
            if (!std::isfinite(channel[i])) h.nonFinite.store(true);
            // A NaN leaves the peak as it was, since std::max keeps its first argument when the
            // comparison is false; the nonFinite flag is what records it.
            peak = std::max(peak, static_cast<double>(std::fabs(channel[i])));
        }
    h.peak.store(peak, std::memory_order_relaxed);
}

// Polls until the block counter has moved on by count. Call it only while the audio thread is
// running: with the counter at a standstill a positive count would wait forever.
void waitBlocks(Player& h, long count) {
    const long until = h.audio.blocks() + count;
    while (h.audio.blocks() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, const char* format, const char* pathName) {
    Options o;
    o.tag = std::string("rt-") + format + "-host";
    const std::string pathFlag = std::string("--") + format;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::string a = argv[i];
        // A flag given last, without its value, fails this test and those below, and ends in the
        // usage message.
        if (a == "--plugin" && i + 1 < argc)
            o.which = argv[++i];
        else if (a == pathFlag && i + 1 < argc)
            o.path = argv[++i];
        else if (a == "--blocks" && i + 1 < argc)
            o.blocksPerState = std::atol(argv[++i]);
        else if (!a.empty() && a[0] != '-')
            o.statePaths.push_back(a);
        else
            ok = false;
    }
    if (ok && (o.which == "instrument" || o.which == "effect") && !o.path.empty()) return o;
    std::fprintf(stderr, "usage: corvan_rt_%s_host %s %s --plugin instrument|effect [--blocks N] [STATE...]\n", format,
                 pathFlag.c_str(), pathName);
    return std::nullopt;
}

// A file that cannot be opened yields an empty entry, so the result keeps one entry per path.
std::vector<std::vector<uint8_t>> readStates(const std::vector<std::string>& paths) {
    std::vector<std::vector<uint8_t>> states;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        states.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return states;
}

// dlerror() also clears the pending error, so a second call in a row returns "no message".
std::string loaderError() {
    const char* error = dlerror();
    return error ? error : "no message";
}

bool findShim(const Options& options) {
    gShim.enter = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_enter"));
    gShim.leave = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_leave"));
    gShim.count = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "corvan_rt_count"));
    if (gShim.present()) return true;
    std::fprintf(stderr, "%s: the shim is not preloaded (LD_PRELOAD=.../libcorvan_rt_shim.so)\n", options.tag.c_str());
    return false;
}

// Call findShim() first, and pass at least one state, since the round index is taken modulo their
// number.
int play(PlayedPlugin& plugin, const Options& options, const std::vector<std::vector<uint8_t>>& states) {
    const char* tag = options.tag.c_str();
    const char* which = options.which.c_str();
    if (!plugin.start()) {
        std::fprintf(stderr, "%s: the %s did not activate\n", tag, which);
        return 2;
    }
    Player h;
    // The callback reads plugin and effect, so both are set before the audio thread starts.
    h.plugin = &plugin;
    h.effect = options.effect();
    const long blocksPerState = options.blocksPerState;
    h.audio.start([&h](long n) { runBlock(h, n); }, kBlock, kRate);
    long refused = 0;
    // With three states the eight rounds load 1, 2, 3, 1, 2, 3, 1, 2.
    const size_t rounds = std::max<size_t>(states.size(), 8);
    for (size_t i = 0; i < rounds; ++i) {
        // A state loaded while the audio thread plays, as a host's project or preset menu does.
        if (!plugin.loadState(states[i % states.size()])) ++refused;
        waitBlocks(h, blocksPerState / 2);
        // Rounds 3 and 7 of eight.
        if (i % 4 == 2) {
            const std::vector<uint8_t> saved = plugin.saveState();
            if (saved.empty() || !plugin.loadState(saved)) ++refused;
        }
        if (!plugin.midway(i)) ++refused;
        // The remainder, so an odd count is not cut short: 161 splits into 80 and 81.
        waitBlocks(h, blocksPerState - blocksPerState / 2);
        if (i % 5 == 4) {
            h.audio.pause();
            plugin.stop();
            plugin.start();
            h.audio.resume();
        }
        std::fprintf(stderr, "%s: %s round %zu/%zu (state %zu of %zu): %ld forbidden call(s) so far\n", tag, which,
                     i + 1, rounds, i % states.size() + 1, states.size(), gShim.count());
    }
    // The audio thread ends first, because its callback still calls into the plug-in.
    h.audio.stop();
    plugin.stop();
    const long forbidden = gShim.count();
    plugin.close();

    std::fprintf(stderr, "%s: %s, %ld blocks of %u frames, peak %.3f: %ld forbidden call(s) in process()\n", tag, which,
                 h.audio.blocks(), kBlock, h.peak.load(), forbidden);
    if (refused) {
        std::fprintf(stderr, "%s: %ld %s refused\n", tag, refused, plugin.refusable());
        return 1;
    }
    if (h.nonFinite.load()) {
        std::fprintf(stderr, "%s: the output held a value that is not finite\n", tag);
        return 1;
    }
    // Peaks are absolute values starting from 0, so zero here means every sample was silent.
    if (h.peak.load() <= 0.0) {
        std::fprintf(stderr, "%s: the plug-in made no sound\n", tag);
        return 1;
    }
    // Runs after close(), so an implementation must judge from what it has kept itself.
    if (!plugin.verdict(options)) return 1;
    return forbidden == 0 ? 0 : 1;
}

}  // namespace rt
