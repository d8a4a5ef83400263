// SPDX-License-Identifier: GPL-3.0-or-later
// The one-pole low-pass and high-pass, the feedback saturator and the output down-sampler,
// measured on rendered signals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "DownSampleNode.h"
#include "FeedSatNode.h"
#include "HighPassNode.h"
#include "LowPassNode.h"
#include "Signal.h"
#include "SignalNodes.h"
#include "TestGraph.h"

namespace {

using signaltest::constant;
using signaltest::dB;
using signaltest::kInternalRate;
using signaltest::lane;
using signaltest::noSubnormals;
using signaltest::sine;
using signaltest::Sink;
using signaltest::Source;

constexpr double kTwoPi = 2.0 * M_PI;

Source::Fn lanes(float4 v) {
    return [v](long) { return v; };
}

// A node under test at port 0 with its input (port 0), an optional control (port 1) and its
// output, fed by sources and read after every render.
struct FilterRig {
    static constexpr int kInputSource = 20, kControlSource = 21, kSink = 22;
    Node* node = nullptr;
    Source* input = nullptr;
    Source* control = nullptr;
    int outPort;
    TestEngine engine;

    FilterRig(std::function<Node*(TestGraph&)> make, bool hasControl, Source::Fn in, Source::Fn ctrl = {},
              bool connectOut = true, int oversampling = 4)
        : outPort(hasControl ? 2 : 1),
          engine(
              [&](TestGraph& g) {
                  input = g.add<Source>("input", kInputSource, in);
                  if (hasControl) control = g.add<Source>("control", kControlSource, ctrl);
                  node = make(g);
                  g.getPort(0)->wire(*g.getPort(kInputSource));
                  if (hasControl) g.getPort(1)->wire(*g.getPort(kControlSource));
                  g.add<Sink>("sink", kSink);
                  if (connectOut) g.getPort(kSink)->wire(*g.getPort(outPort));
              },
              64, 64, oversampling) {}

    Graph& graph() { return *engine.graph; }
    Port& out() { return *engine.graph->getPort(outPort); }
    // Renders `blocks` blocks and returns the first `frames` frames of each (all when -1).
    std::vector<float4> render(int blocks, int frames = -1) {
        std::vector<float4> y;
        for (int b = 0; b < blocks; ++b) {
            engine.graph->render();
            const int n = frames < 0 ? engine.graph->globals.blockSize : frames;
            y.insert(y.end(), out().signal, out().signal + n);
        }
        return y;
    }
    std::vector<float4> renderSeconds(double seconds) {
        return render(static_cast<int>(std::ceil(seconds * kInternalRate / engine.graph->globals.blockSize)));
    }
    std::vector<float4> phases() { return std::vector<float4>(out().phase, out().phase + engine.graph->globals.blockSize); }
};

// Circular distance of two phases in [0, 1).
double phaseDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

// The cutoff law: 10.0 Hz at 0, 10548 Hz at 1.
double cutoffHz(double u) { return 8.175799 * std::pow(2.0, (3.48 + 120.52 * u) / 12.0); }

std::function<Node*(TestGraph&)> lowPass() {
    return [](TestGraph& g) { return g.add<LowPassNode>("lp", 0); };
}
std::function<Node*(TestGraph&)> highPass() {
    return [](TestGraph& g) { return g.add<HighPassNode>("hp", 0); };
}
std::function<Node*(TestGraph&)> feedSat() {
    return [](TestGraph& g) { return g.add<FeedSatNode>("feedsat", 0); };
}
std::function<Node*(TestGraph&)> downSample() {
    return [](TestGraph& g) { return g.add<DownSampleNode>("down sample", 0); };
}

// Steady-state gain of a filter for a sine at `hz` with the control at u (all lanes).
double onePoleGain(bool highPass_, double u, double hz) {
    const double amplitude = 0.5;
    FilterRig rig(highPass_ ? highPass() : lowPass(), true, sine(hz, amplitude), constant(static_cast<float>(u)));
    const double settle = 0.25;  // more than 15 time constants of the slowest (10 Hz) filter
    const double window = std::max(4.0 / hz, 0.05);
    const auto y = rig.renderSeconds(settle + window);
    const size_t from = static_cast<size_t>(settle * kInternalRate);
    return measure::toneAmplitude(lane(y, 0), kInternalRate, hz, from) / amplitude;
}

// ---------------------------------------------------------------- low-pass and high-pass

TEST(LowPassHighPass, CutoffLawAndResponse) {
    struct Case {
        double u;
        double hzOverCutoff;
        double lowPassDb;
        double highPassDb;
    };
    // One-pole responses: -3 dB at the cutoff; a quarter or four times the cutoff is 12.3 dB
    // down on the stop side and within 0.3 dB on the pass side.
    const Case cases[] = {
        {0.0, 1.0, -3.01, -3.01},   {0.25, 1.0, -3.01, -3.01}, {0.5, 1.0, -3.01, -3.01},
        {0.75, 1.0, -3.01, -3.01},  {1.0, 1.0, -3.01, -3.01},  {1.5, 1.0, -3.01, -3.01},
        {0.5, 0.25, -0.26, -12.30}, {0.5, 4.0, -12.30, -0.26},
    };
    for (const Case& c : cases) {
        const double fc = cutoffHz(std::clamp(c.u, 0.0, 1.0));
        const double hz = fc * c.hzOverCutoff;
        SCOPED_TRACE(testing::Message() << "u " << c.u << " at " << hz << " Hz");
        EXPECT_NEAR(dB(onePoleGain(false, c.u, hz)), c.lowPassDb, 0.3);
        EXPECT_NEAR(dB(onePoleGain(true, c.u, hz)), c.highPassDb, 0.3);
    }
}

TEST(LowPassHighPass, ControlIsClampedPerLane) {
    // Lanes 0 and 1: 1 and 1.5 (clamped to the top); lanes 2 and 3: 0 and -0.5 (clamped to the
    // bottom). A clamped lane renders exactly like its in-range twin.
    for (bool hp : {false, true}) {
        FilterRig rig(hp ? highPass() : lowPass(), true, sine(1000.0, 0.5), lanes(float4{1.0f, 1.5f, 0.0f, -0.5f}));
        const auto y = rig.render(8);
        EXPECT_EQ(lane(y, 0), lane(y, 1)) << (hp ? "hp" : "lp");
        EXPECT_EQ(lane(y, 2), lane(y, 3)) << (hp ? "hp" : "lp");
        EXPECT_NE(lane(y, 0), lane(y, 2));
    }
}

TEST(LowPassHighPass, HighPassRemovesDc) {
    // A constant input decays at the output down to what the float state can resolve: the
    // state stops moving once 2 x coefficient x (in - state) is below half a unit in the last
    // place, which at the lowest cutoff leaves about -75 dB.
    struct Case {
        float u;
        double residual;
    };
    for (const Case c : {Case{0.0f, 3e-4}, Case{0.5f, 1e-5}, Case{1.0f, 1e-6}}) {
        SCOPED_TRACE(testing::Message() << "u " << c.u);
        FilterRig rig(highPass(), true, constant(1.0f), constant(c.u));
        const auto y = rig.renderSeconds(0.5);
        EXPECT_GT(std::fabs(y.front()[0]), 0.8f);  // the step passes at first
        EXPECT_LT(measure::peak(lane(y, 0, y.size() - 256)), c.residual);
    }
}

TEST(LowPassHighPass, PhaseOffsetFollowsRawControl) {
    struct Case {
        bool highPass;
        float u;
        double offset;
    };
    const Case cases[] = {
        {false, 0.0f, 0.125},      {false, 0.5f, 0.015625},  {false, 1.0f, 0.0}, {false, 1.5f, -0.015625},
        {true, 0.0f, -0.125},      {true, 0.5f, -0.015625},  {true, 1.0f, 0.0},  {true, 1.5f, 0.015625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.highPass ? "hp" : "lp") << " u " << c.u);
        const auto inPhase = [](long n) { return float4Splat(std::fmod(static_cast<float>(n) * 0.0037f, 1.0f)); };
        FilterRig rig(c.highPass ? highPass() : lowPass(), true, constant(0.0f), constant(c.u));
        rig.input->phase = inPhase;
        rig.render(1);
        const auto p = rig.phases();
        for (size_t i = 0; i < p.size(); ++i) {
            ASSERT_GE(p[i][0], 0.0f);
            ASSERT_LT(p[i][0], 1.0f);
            double expected = std::fmod(inPhase(static_cast<long>(i))[0] + c.offset + 1.0, 1.0);
            ASSERT_LT(phaseDistance(p[i][0], expected), 1e-5) << "frame " << i;
        }
    }
}

TEST(LowPassHighPass, NoDenormalsAndRecoveryFromBadInput) {
    for (bool hp : {false, true}) {
        SCOPED_TRACE(hp ? "hp" : "lp");
        // An impulse then silence at the fastest and slowest cutoffs: the tail ends in exact
        // zeros without passing through the denormal range.
        FilterRig rig(
            hp ? highPass() : lowPass(), true, [](long n) { return float4Splat(n == 0 ? 1.0f : 0.0f); },
            lanes(float4{1.0f, 0.0f, 0.6f, 0.3f}));
        const auto tail = rig.renderSeconds(2.0);
        EXPECT_TRUE(noSubnormals(tail));
        EXPECT_EQ(tail.back()[0], 0.0f);

        // Huge, infinite and NaN input: output stays finite once the input is sane again.
        FilterRig bad(hp ? highPass() : lowPass(), true, constant(1e30f), constant(0.5f));
        auto y = bad.render(4);
        EXPECT_TRUE(measure::allFinite(lane(y, 0)));
        bad.input->signal = constant(std::numeric_limits<float>::quiet_NaN());
        bad.render(1);
        bad.input->signal = constant(std::numeric_limits<float>::infinity());
        bad.render(1);
        bad.input->signal = sine(440.0, 0.5);
        y = bad.render(4);
        EXPECT_TRUE(measure::allFinite(lane(y, 0, 1)));
        EXPECT_GT(measure::peak(lane(y, 0)), 0.1);
    }
}

TEST(LowPassHighPass, EcoModeSkipsUnconnectedOutput) {
    for (bool hp : {false, true}) {
        FilterRig rig(hp ? highPass() : lowPass(), true, constant(1.0f), constant(0.5f), /*connectOut=*/false);
        auto& filter = hp ? static_cast<HighPassNode*>(rig.node)->filter : static_cast<LowPassNode*>(rig.node)->filter;
        rig.render(2);  // dynamic processing not yet allowed: the filter runs
        const float4 state = filter.state;
        EXPECT_NE(state[0], 0.0f);
        rig.graph().requestAllowDynamicProcessing();
        const auto y = rig.render(3);
        EXPECT_EQ(measure::peak(lane(y, 0)), 0.0);
        EXPECT_EQ(filter.state[0], state[0]);
    }
}

// ---------------------------------------------------------------- saturator

TEST(FeedSat, CombTimingAtHostRates) {
    struct Case {
        float hostRate;
        int delay;
    };
    for (const Case c : {Case{44100.0f, 32}, Case{48000.0f, 34}, Case{22050.0f, 16}}) {
        SCOPED_TRACE(testing::Message() << "host rate " << c.hostRate);
        FilterRig rig(feedSat(), false, [](long n) { return float4Splat(n == 0 ? 0.01f : 0.0f); });
        rig.graph().globals.hostRate = c.hostRate;
        rig.engine.setSlice(256);
        const auto y = lane(rig.render(2), 0);
        EXPECT_EQ(static_cast<FeedSatNode*>(rig.node)->delayLength, c.delay);
        // No direct path: the first pass arrives D - 1 frames late, every further one D frames
        // after the previous at -0.4 times its level (the output shaping is near-linear here).
        double previous = 0.0;
        for (int i = 0; i < static_cast<int>(y.size()); ++i) {
            const bool pass = i >= c.delay - 1 && (i - (c.delay - 1)) % c.delay == 0;
            if (!pass) {
                ASSERT_EQ(y[i], 0.0f) << "frame " << i;
                continue;
            }
            if (previous != 0.0 && std::fabs(y[i]) > 1e-6) {
                EXPECT_NEAR(y[i] / previous, -0.4, 0.004) << "frame " << i;
            }
            previous = y[i];
        }
        EXPECT_NEAR(y[c.delay - 1], 0.015, 0.0005);  // 0.4 x 0.01 through the output curve (slope 3.75)
    }
}

TEST(FeedSat, ShortenedLineStaysInBounds) {
    // The write index is 18 of a 34-frame line when the rate drops and the line becomes 16
    // frames long: the index must wrap into the shorter line and the comb keep its new timing.
    FilterRig rig(feedSat(), false, constant(0.0f));
    rig.graph().globals.hostRate = 48000.0f;
    rig.engine.setSlice(256);
    rig.render(1);  // 256 frames: index 256 mod 34 = 18
    auto* node = static_cast<FeedSatNode*>(rig.node);
    EXPECT_EQ(node->writeIndex, 256 % 34);
    rig.graph().globals.hostRate = 22050.0f;
    rig.engine.setSlice(256);
    const long start = rig.input->frame;
    rig.input->signal = [start](long n) { return float4Splat(n == start ? 0.01f : 0.0f); };
    const auto y = lane(rig.render(2), 0);
    EXPECT_LT(node->writeIndex, 16);
    EXPECT_NE(y[15], 0.0f);
    EXPECT_NE(y[31], 0.0f);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(y[i], 0.0f);
}

TEST(FeedSat, OutputBoundedForAnyInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    FilterRig rig(feedSat(), false, [](long n) { return float4Splat(n % 40 < 20 ? 1e6f : -1e6f); });
    auto y = rig.render(4);
    for (int l = 0; l < 4; ++l) {
        EXPECT_TRUE(measure::allFinite(lane(y, l)));
        EXPECT_LE(measure::peak(lane(y, l)), 1.0);
    }
    EXPECT_EQ(measure::peak(lane(y, 0)), 1.0);  // it does saturate

    rig.input->signal = lanes(float4{nan, inf, -inf, 1e38f});
    y = rig.render(2);
    for (int l = 0; l < 4; ++l) EXPECT_LE(measure::peak(lane(y, l)), 1.0) << "lane " << l;
    // A bad burst does not circulate for ever: after silence the line rings down to zero.
    rig.input->signal = constant(0.0f);
    y = rig.render(40);
    EXPECT_TRUE(noSubnormals(y));
    for (int l = 0; l < 4; ++l) EXPECT_EQ(y.back()[l], 0.0f) << "lane " << l;
}

TEST(FeedSat, PhasePassesThroughAndEcoSkip) {
    FilterRig rig(feedSat(), false, constant(0.3f));
    rig.input->phase = [](long n) { return float4Splat(std::fmod(static_cast<float>(n) * 0.01f, 1.0f)); };
    rig.render(1);
    const auto p = rig.phases();
    for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(p[i][0], std::fmod(static_cast<float>(i) * 0.01f, 1.0f));

    FilterRig unconnected(feedSat(), false, constant(0.3f), {}, /*connectOut=*/false);
    unconnected.graph().requestAllowDynamicProcessing();
    const auto y = unconnected.render(3);
    EXPECT_EQ(measure::peak(lane(y, 0)), 0.0);
    EXPECT_EQ(static_cast<FeedSatNode*>(unconnected.node)->writeIndex, 0);
}

// ---------------------------------------------------------------- down-sampler

constexpr int kHostFrames = 64;  // host frames of a 256-frame block at 4x

TEST(DownSample, StepResponse) {
    // A step from 0 to 0.5 at host frame n: the soft clip makes 0.6875 of it, and the
    // interpolated branches centre the step one host frame late.
    for (int n : {0, 5, 63, 64, 100}) {
        SCOPED_TRACE(testing::Message() << "step at host frame " << n);
        const long stepAt = 4L * n;
        FilterRig rig(downSample(), false, [stepAt](long i) { return float4Splat(i >= stepAt ? 0.5f : 0.0f); });
        const auto y = lane(rig.render(3, kHostFrames), 0);
        for (int i = 0; i < n; ++i) ASSERT_EQ(y[i], 0.0f) << "frame " << i;
        EXPECT_NEAR(y[n], -0.0269, 1e-4);
        EXPECT_NEAR(y[n + 1], 0.4297, 1e-4);
        EXPECT_NEAR(y[n + 2], 0.7144, 1e-4);
        for (size_t i = n + 3; i < y.size(); ++i) ASSERT_NEAR(y[i], 0.6875f, 1e-6) << "frame " << i;
    }
}

TEST(DownSample, SoftClipBoundsAndUpperFrames) {
    // A full-scale square: the interpolation overshoots at each edge and the final clamp holds
    // it to +-1; NaN input reads as the bottom of the clip.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FilterRig rig(downSample(), false, [](long i) {
        return float4{(i / 40) % 2 ? 1.0f : -1.0f, 50.0f * std::sin(0.01f * i), 1e30f, 0.2f};
    });
    const auto y = rig.render(4, kHostFrames);
    for (int l = 0; l < 4; ++l) {
        EXPECT_TRUE(measure::allFinite(lane(y, l)));
        EXPECT_LE(measure::peak(lane(y, l)), 1.0);
    }
    EXPECT_EQ(measure::peak(lane(y, 0)), 1.0);
    EXPECT_NEAR(y.back()[3], dsp::softClip(0.2f), 1e-6);

    // Frames beyond the host frames keep the soft-clipped oversampled block.
    rig.input->signal = [](long i) { return float4Splat(1.5f * std::sin(0.05f * i)); };
    rig.render(1);
    const long first = rig.input->frame - 256;
    for (int i = kHostFrames; i < 256; ++i)
        ASSERT_EQ(rig.out().signal[i][0], dsp::softClip(1.5f * std::sin(0.05f * (first + i)))) << "frame " << i;

    rig.input->signal = constant(nan);
    const auto z = rig.render(2, kHostFrames);
    EXPECT_TRUE(measure::allFinite(lane(z, 0)));
    EXPECT_EQ(z.back()[0], -1.0f);
}

TEST(DownSample, WithoutOversamplingOnlyClips) {
    FilterRig rig(
        downSample(), false, [](long i) { return float4Splat(2.0f * std::sin(0.03f * i)); }, {}, true, 1);
    ASSERT_EQ(rig.graph().globals.blockSize, 256);
    const auto y = rig.render(2);
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i][0], dsp::softClip(2.0f * std::sin(0.03f * i))) << i;
}

TEST(DownSample, AlwaysRunsEvenUnconnected) {
    FilterRig rig(downSample(), false, constant(0.5f), {}, /*connectOut=*/false);
    rig.graph().requestAllowDynamicProcessing();
    const auto y = rig.render(2, kHostFrames);
    EXPECT_NEAR(y.back()[0], 0.6875f, 1e-6);
}

TEST(DownSample, PassBandAndFolding) {
    // Small sines (the soft clip's slope there is 1.5): the mean of the interpolated branches
    // droops towards the host Nyquist frequency, and an internal-rate tone folds to the host
    // band attenuated by the same response.
    struct Case {
        double hz;          // at the internal rate
        double measuredHz;  // where it lands at the host rate
        double db;
        double tolerance;
    };
    const Case cases[] = {
        {1000.0, 1000.0, 0.0, 0.05},    {10000.0, 10000.0, -0.38, 0.05}, {20000.0, 20000.0, -4.43, 0.1},
        {25000.0, 19100.0, -9.32, 0.2}, {40000.0, 4100.0, -53.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz");
        const double amplitude = 0.01;
        FilterRig rig(downSample(), false, sine(c.hz, amplitude));
        const auto y = lane(rig.render(100, kHostFrames), 0);
        const double gain = measure::toneAmplitude(y, 44100.0, c.measuredHz, 256) / (1.5 * amplitude);
        EXPECT_NEAR(dB(gain), c.db, c.tolerance);
    }
}

// The half-band decimator (the Live quality) at 2x and 4x: flat to 20 kHz, and whatever would
// fold below the host Nyquist frequency from above 24 kHz at least 90 dB down, measured on tones
// through the node.
TEST(DownSample, HalfBandPassAndStopBands) {
    struct Case {
        int factor;
        double hz;  // at the internal rate
    };
    const Case cases[] = {
        {2, 1000.0},  {2, 12000.0}, {2, 19900.0}, {2, 24100.0}, {2, 30000.0}, {2, 43000.0}, {4, 1000.0},
        {4, 19900.0}, {4, 24100.0}, {4, 35000.0}, {4, 50000.0}, {4, 64300.0}, {4, 70000.0}, {4, 87000.0},
    };
    double worstStop = 1e9;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.factor << "x");
        const double host = 44100.0, internal = c.factor * host, amplitude = 0.05;
        FilterRig rig(downSample(), false, sine(c.hz, amplitude, internal), {}, true, c.factor);
        rig.graph().globals.halfBandDecimator = true;
        const int hostFrames = rig.graph().globals.blockSize / c.factor;
        const auto y = lane(rig.render(12000 / hostFrames, hostFrames), 0);
        double landsAt = std::fmod(c.hz, host);
        if (landsAt > host / 2) landsAt = host - landsAt;
        const double gain = measure::toneAmplitude(y, host, landsAt, 2048) / (1.5 * amplitude);
        if (c.hz < 20000.0) {
            EXPECT_NEAR(dB(gain), 0.0, 0.02);
        } else {
            EXPECT_LT(dB(gain), -90.0);
            worstStop = std::min(worstStop, -dB(gain));
        }
    }
    std::printf("[ alias    ] half-band decimator: weakest rejection above 24 kHz %.1f dB\n", worstStop);
}

// The half-band taps' own response over the whole stop band, at both factors.
TEST(DownSample, HalfBandResponseFromTaps) {
    for (int factor : {2, 4}) {
        const dsp::HalfBandDecimator d(factor);
        double passRipple = 0.0, stop = 0.0;
        for (double hz = 0.0; hz <= 20000.0; hz += 25.0)
            passRipple = std::max(passRipple, std::fabs(dB(d.response(hz, 44100.0))));
        for (double hz = 24000.0; hz <= factor * 22050.0; hz += 25.0)
            stop = std::max(stop, std::fabs(d.response(hz, 44100.0)));
        std::printf("[ alias    ] half-band %dx: ripple to 20 kHz %.5f dB, above 24 kHz %.1f dB\n", factor, passRipple,
                    dB(stop));
        EXPECT_LT(passRipple, 0.001) << factor << "x";
        EXPECT_LT(dB(stop), -90.0) << factor << "x";
    }
}

// A steady input leaves the half-band history steady, so the node rests, and its output holds.
TEST(DownSample, HalfBandSettlesToItsInput) {
    for (int factor : {2, 4}) {
        FilterRig rig(downSample(), false, constant(0.5f), {}, true, factor);
        rig.graph().globals.halfBandDecimator = true;
        const int hostFrames = rig.graph().globals.blockSize / factor;
        const auto y = lane(rig.render(4, hostFrames), 0);
        EXPECT_NEAR(y.back(), 0.6875f, 1e-4) << factor << "x";
        EXPECT_TRUE(rig.node->atRest()) << factor << "x";
        // One different frame at the end of a block is still in the history.
        rig.input->signal = [](long i) { return float4Splat(i % 256 == 255 ? 0.25f : 0.5f); };
        rig.render(1);
        EXPECT_FALSE(rig.node->atRest()) << factor << "x";
    }
}

// A band-limited 5 kHz sawtooth at the internal rate (host rate 44.1 kHz, 4x): harmonics k = 1 to
// 17, all below the internal Nyquist frequency of 88.2 kHz, amplitudes (2/pi) / k. After
// decimation, harmonics 1 to 4 lie below the host Nyquist frequency; every higher harmonic folds
// to a frequency that is no harmonic of 5 kHz, so each alias can be measured on its own bin.
struct AliasFigures {
    double worstAliasDbc;       // the largest alias relative to the fundamental at the output
    double totalAliasDbc;       // the power of all aliases relative to the harmonics kept
    double worstRejectionDb;    // the smallest attenuation of a folded harmonic by the decimator
};

AliasFigures measureSawAliasing(double peak, int factor = 4, bool halfBand = false) {
    const double f0 = 5000.0, host = 44100.0, internal = factor * host;
    const int harmonics = static_cast<int>(internal / 2 / f0);
    FilterRig rig(
        downSample(), false,
        [=](long n) {
            double s = 0.0;
            for (int k = 1; k <= harmonics; ++k)
                s += (k % 2 ? 1.0 : -1.0) * std::sin(kTwoPi * k * f0 * n / internal) / k;
            return float4Splat(static_cast<float>(peak * 2.0 / M_PI * s));
        },
        {}, true, factor);
    rig.graph().globals.halfBandDecimator = halfBand;
    const int hostFrames = rig.graph().globals.blockSize / factor;
    const auto y = lane(rig.render(260 * kHostFrames / hostFrames, hostFrames), 0);  // about 0.38 s
    const size_t from = 1024;
    const double smallSignalGain = 1.5;  // slope of the soft clip at 0
    const double fundamental = measure::toneAmplitude(y, host, f0, from);
    AliasFigures r{-1e9, 0.0, 1e9};
    double kept = 0.0, aliased = 0.0;
    for (int k = 1; k <= harmonics; ++k) {
        double f = std::fmod(k * f0, host);
        if (f > host / 2) f = host - f;
        const double a = measure::toneAmplitude(y, host, f, from);
        if (k * f0 < host / 2) {
            kept += a * a;
            continue;
        }
        aliased += a * a;
        const double input = smallSignalGain * peak * 2.0 / M_PI / k;
        r.worstAliasDbc = std::max(r.worstAliasDbc, dB(a / fundamental));
        r.worstRejectionDb = std::min(r.worstRejectionDb, -dB(a / input));
    }
    r.totalAliasDbc = 10.0 * std::log10(aliased / kept);
    return r;
}

TEST(DownSample, AliasingOfBandLimitedSaw) {
    // At a low level the soft clip is nearly linear and the figures are the decimator's own; at
    // half scale its cubic term adds harmonics that fold as well.
    const AliasFigures quiet = measureSawAliasing(0.02);
    const AliasFigures loud = measureSawAliasing(0.5);
    std::printf("[ alias    ] 5 kHz saw, 44.1 kHz x4: peak 0.02: worst alias %.1f dBc, total %.1f dBc, "
                "weakest rejection %.1f dB; peak 0.5: worst %.1f dBc, total %.1f dBc\n",
                quiet.worstAliasDbc, quiet.totalAliasDbc, quiet.worstRejectionDb, loud.worstAliasDbc,
                loud.totalAliasDbc);
    // Regression bounds, a few dB above the measured figures.
    EXPECT_LT(quiet.worstAliasDbc, -20.0);
    EXPECT_LT(quiet.totalAliasDbc, -20.0);
    EXPECT_LT(loud.worstAliasDbc, -20.0);

    // The half-band decimator: at a low level what folds is the filter's stop band alone.
    for (int factor : {2, 4}) {
        const AliasFigures halfBand = measureSawAliasing(0.02, factor, true);
        std::printf(
            "[ alias    ] 5 kHz saw, 44.1 kHz x%d, half-band: peak 0.02: worst alias %.1f dBc, total %.1f "
            "dBc, weakest rejection %.1f dB\n",
            factor, halfBand.worstAliasDbc, halfBand.totalAliasDbc, halfBand.worstRejectionDb);
        EXPECT_GT(halfBand.worstRejectionDb, 90.0) << factor << "x";
        EXPECT_LT(halfBand.worstAliasDbc, quiet.worstAliasDbc - 40.0) << factor << "x";
    }
}

}  // namespace
