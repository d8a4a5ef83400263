// SPDX-License-Identifier: GPL-3.0-or-later
// The DSP kernels alone, without a graph or nodes: the ladder filter, the echo, the envelopes and
// the one-pole smoother, each on one block of 256 internal frames (four lanes) at 48 kHz x 4. The
// counter ns_per_internal_frame is the cost of one four-lane internal frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "DspGlobals.h"
#include "EchoDelay.h"
#include "Envelope.h"
#include "LadderFilter.h"
#include "OnePoleSmoother.h"

namespace {

DspGlobals rates() {
    DspGlobals g(4, 4);
    g.hostRate = 48000.0f;
    g.framesPerSlice = 256;
    g.sync();
    return g;
}

void reportPerFrame(benchmark::State& state, int framesPerIteration) {
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.counters["ns_per_internal_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Four detuned sawtooth lanes, a block's worth repeated.
std::vector<float4> sawBlock(const DspGlobals& g) {
    std::vector<float4> x(kMaxBlockSize);
    const float4 step = float4{110.0f, 138.6f, 164.8f, 220.0f} * float4Splat(g.internalRateReciprocal);
    float4 phase{};
    for (float4& v : x) {
        phase += step;
        phase -= phase >= float4Splat(1.0f) ? float4Splat(1.0f) : float4{};
        v = float4Splat(0.8f) - float4Splat(1.6f) * phase;
    }
    return x;
}

// arg 0: cutoffs 350 Hz to 3.5 kHz, moderate resonance; arg 1: self-oscillating, the solver's
// hardest case.
void BM_LadderFilterKernel(benchmark::State& state) {
    const DspGlobals g = rates();
    dsp::DrandState random;
    auto filter = std::make_unique<dsp::LadderFilter>();
    filter->globals = &g;
    filter->random = &random;
    const bool hard = state.range(0) != 0;
    const std::vector<float4> in = sawBlock(g);
    const std::vector<float4> freq(kMaxBlockSize,
                                   hard ? float4{0.7f, 0.8f, 0.9f, 1.0f} : float4{0.5f, 0.6f, 0.7f, 0.8f});
    const std::vector<float4> regen(kMaxBlockSize, float4Splat(hard ? 1.0f : 0.5f));
    const std::vector<float4> control(kMaxBlockSize, float4Splat(0.4f));
    std::vector<float4> out(kMaxBlockSize);
    // The middle span (4 Hz to 20 kHz).
    const float low = -12.376317f, high = 135.07623f;
    for (int i = 0; i < 200; ++i)  // past the start-up transient
        filter->process(low, high, in.data(), freq.data(), regen.data(), control.data(), out.data(), nullptr, nullptr);
    for (auto _ : state) {
        filter->process(low, high, in.data(), freq.data(), regen.data(), control.data(), out.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, g.blockSize);
}
BENCHMARK(BM_LadderFilterKernel)->Arg(0)->Arg(1);

// arg 0: settings held (the settled loops); arg 1: the time moving every frame (the smoothers step).
void BM_EchoDelayKernel(benchmark::State& state) {
    const DspGlobals g = rates();
    auto echo = std::make_unique<dsp::EchoDelay>(&g);
    const bool gliding = state.range(0) != 0;
    const std::vector<float4> in = sawBlock(g);
    std::vector<float4> time(kMaxBlockSize, float4Splat(0.3f));
    const std::vector<float4> fed(kMaxBlockSize, float4Splat(0.6f));
    const std::vector<float4> mix(kMaxBlockSize, float4Splat(0.5f));
    std::vector<float4> out(kMaxBlockSize);
    int block = 0;
    auto run = [&] {
        if (gliding)
            for (int i = 0; i < kMaxBlockSize; ++i)
                time[i] = float4Splat(0.3f + 0.2f * static_cast<float>((block + i) % 512) / 512.0f);
        ++block;
        echo->process(
            {in.data(), time.data(), nullptr, fed.data(), mix.data(), out.data(), false, 0.0f, 120.0f, false});
    };
    for (int i = 0; i < 200; ++i) run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, g.blockSize);
}
BENCHMARK(BM_EchoDelayKernel)->Arg(0)->Arg(1);

// Four lanes cycling through attack, decay and release, retriggered every 64 blocks (about 85 ms).
void BM_EnvelopeKernel(benchmark::State& state) {
    const DspGlobals g = rates();
    dsp::Envelope env;
    env.globals = &g;
    env.variation = state.range(0) != 0 ? dsp::EnvelopeCurve::Exponential : dsp::EnvelopeCurve::Linear;
    std::vector<float4> out(kMaxBlockSize), gate(kMaxBlockSize);
    int block = 0;
    for (auto _ : state) {
        const int phase = block++ % 64;
        if (phase == 0) env.stage = int4{0, 0, 0, 0};
        if (phase == 40) env.stage = int4{2, 2, 2, 2};
        env.setADSR(float4{0.2f, 0.4f, 0.6f, 0.3f});
        env.process(out.data(), nullptr, gate.data(), 6.7951f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, g.blockSize);
}
BENCHMARK(BM_EnvelopeKernel)->Arg(0)->Arg(1);

// One smoother gliding towards a target that jumps every 256 steps, as a parameter's does.
void BM_OnePoleSmoother(benchmark::State& state) {
    const DspGlobals g = rates();
    dsp::OnePoleSmoother s;
    s.init(&g, 0.0f, 0.0005f);
    int block = 0;
    for (auto _ : state) {
        s.target = (block++ & 1) ? 1.0f : 0.0f;
        for (int i = 0; i < kMaxBlockSize; ++i) {
            s.step();
            benchmark::DoNotOptimize(s.value);
        }
    }
    reportPerFrame(state, kMaxBlockSize);
}
BENCHMARK(BM_OnePoleSmoother);

}  // namespace
