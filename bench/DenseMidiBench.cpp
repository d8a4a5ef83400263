// SPDX-License-Identifier: GPL-3.0-or-later
// A dense MIDI stream through the instrument: the default preset with four keys held, 44.1 kHz,
// 256-frame host buffers, and 1,000 MIDI events a second (note on and off of a fifth key,
// modulation wheel, pitch bend), against the same render without MIDI. Every MIDI event ends a
// slice of the render block, so the stream costs extra, shorter render passes.
//
// Arguments: events per second, and how many events come together in one burst (1: evenly
// spaced; 4: bursts of four events a frame apart, as a sequencer sends a chord with the notes
// one sample apart).
//
// The render block keeps every event at its own frame, even in a burst: merging events a few
// samples apart into one slice would save the burst's one-frame passes, but would make their
// timing depend on where the host's buffers begin.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "InstrumentRig.h"

namespace {

constexpr uint32_t kBufferFrames = 256;
constexpr double kRate = 44100.0;

// Event number k of the stream: a note of its own (on, off), the modulation wheel and the pitch
// wheel in turn, so the keys held for the arpeggio stay as they are.
platform::AURenderEvent streamEvent(int64_t at, int64_t k) {
    switch (k % 4) {
        case 0: return platform::AURenderEvent::midi(at, 0x90, 72, 90);
        case 1: return platform::AURenderEvent::midi(at, 0xB0, 1, static_cast<uint8_t>(k % 128));
        case 2: return platform::AURenderEvent::midi(at, 0x80, 72, 0);
        default: return platform::AURenderEvent::midi(at, 0xE0, 0, static_cast<uint8_t>(64 + (k / 4) % 8));
    }
}

void BM_MidiStream(benchmark::State& state) {
    const double eventsPerSecond = static_cast<double>(state.range(0));
    const int64_t burst = std::max<int64_t>(state.range(1), 1);
    InstrumentRig rig(kBufferFrames, static_cast<float>(kRate));
    if (!rig.started) {
        state.SkipWithError("the instrument did not start");
        return;
    }
    platform::ScriptedHost& host = *rig.host;
    // Event e belongs to burst e / burst; bursts begin every burst / rate seconds, the events of
    // one burst a frame apart.
    const double framesPerBurst = eventsPerSecond > 0.0 ? kRate * static_cast<double>(burst) / eventsPerSecond : 0.0;
    const int64_t origin = host.sampleTime;
    auto timeOf = [&](int64_t e) {
        return origin + static_cast<int64_t>(std::floor(static_cast<double>(e / burst) * framesPerBurst)) + e % burst;
    };
    int64_t e = 0;
    double energy = 0.0;
    for (auto _ : state) {
        const int64_t end = host.sampleTime + kBufferFrames;
        for (; framesPerBurst > 0.0 && timeOf(e) < end; ++e) host.nextBuffer(streamEvent(timeOf(e), e));
        rig.buffer();
        benchmark::DoNotOptimize(rig.left.data());
        for (float x : rig.left) energy += static_cast<double>(x) * x;
    }
    const double samples = static_cast<double>(state.iterations()) * kBufferFrames;
    // The level shows that the patch kept playing; the event rate that the stream was as asked.
    state.counters["rms"] = samples > 0.0 ? std::sqrt(energy / samples) : 0.0;
    state.counters["events_per_s"] = samples > 0.0 ? static_cast<double>(e) * kRate / samples : 0.0;
    state.counters["rt_factor"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiStream)
    ->ArgNames({"events_per_s", "burst"})
    ->Args({0, 1})
    ->Args({1000, 1})
    ->Args({1000, 4})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
