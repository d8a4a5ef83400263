// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's audio callback: the standalone device's `none` sink started by the
// standalone engine on a fresh data folder (the default patch, the arpeggiated pluck), 48 kHz,
// 128-frame buffers, a C minor chord held so the arpeggio plays. Each iteration is one callback
// as the stream makes it (interleaved stereo in and out).
//
// cpu_share: the CPU time of one callback over the 2.667 ms of sound it makes; a callback that
// took the whole buffer's time would be 1. (An inverted rate: the library prints it with an "s",
// but it is a plain ratio.)

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SoundDeviceStandalone.h"
#include "StandaloneEngine.h"
#include "foundation/StorageRoots.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 128;

void BM_StandaloneCallback(benchmark::State& state) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/corvan-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = made;
    for (const char* sub : {"app", "shared", "caches"}) fs::create_directories(root + "/" + sub);
    {
        auto settings = std::make_shared<platform::UserDefaults>(root + "/caches/settings.plist");
        settings->setInteger(kRate, "preferredSampleRate");
        settings->setInteger(kFrames, "preferredBufferSize");
        StandaloneEngine engine({platform::defaultStorageRoots().resources, root + "/app/", root + "/shared/",
                                 root + "/caches/"},
                                std::make_unique<SoundDeviceStandalone>(SoundDeviceStandalone::Api::None, settings));
        SoundDeviceStandalone* device = engine.device();
        if (!engine.start() || !device->isStarted()) {
            state.SkipWithError("the engine did not start");
        } else {
            for (uint8_t key : {60, 63, 67}) {
                const uint8_t on[3] = {0x90, key, 100};
                device->queueMidi(on, 3);
            }
            std::vector<float> out(2 * kFrames), in(2 * kFrames, 0.0f);
            // A second of sound first, so the arpeggio and the echo are going.
            for (uint32_t i = 0; i < kRate / kFrames; ++i) device->onAudio(out.data(), in.data(), kFrames, 0.0, 0);
            double energy = 0.0;
            for (auto _ : state) {
                device->onAudio(out.data(), in.data(), kFrames, 0.0, 0);
                benchmark::DoNotOptimize(out.data());
                for (float x : out) energy += static_cast<double>(x) * x;
            }
            const double seconds = static_cast<double>(state.iterations()) * kFrames / kRate;
            state.counters["cpu_share"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
            // The level shows that the patch played all along.
            const double samples = static_cast<double>(state.iterations()) * 2 * kFrames;
            state.counters["rms"] = samples > 0.0 ? std::sqrt(energy / samples) : 0.0;
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_StandaloneCallback)->Unit(benchmark::kMicrosecond);

}  // namespace
