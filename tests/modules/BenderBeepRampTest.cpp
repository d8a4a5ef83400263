// SPDX-License-Identifier: GPL-3.0-or-later
// The bender, the looper's beep and the ramp generator, measured on rendered signals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "BeepNode.h"
#include "BenderNode.h"
#include "RampNode.h"
#include "Signal.h"
#include "SignalNodes.h"
#include "TestGraph.h"

namespace {

using signaltest::impulseAt;
using signaltest::lane;
using signaltest::level;
using signaltest::noSubnormals;
using signaltest::Sink;
using signaltest::Source;

// Position (in frames) of the largest echo in [from, to), read from the two samples the linear
// interpolation spreads it over; their summed amplitude in `sum`.
double echoPosition(const std::vector<float>& y, size_t from, size_t to, double* sum = nullptr) {
    size_t k = from;
    for (size_t i = from; i < to && i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[k])) k = i;
    const double a = y[k];
    const double before = k > from ? y[k - 1] : 0.0, after = k + 1 < y.size() ? y[k + 1] : 0.0;
    const bool late = std::fabs(after) >= std::fabs(before);
    const double b = late ? after : before;
    if (sum) *sum = a + b;
    const double w = (a + b) != 0.0 ? b / (a + b) : 0.0;
    return late ? k + w : k - w;
}

// ================================================================ bender

struct BenderSettings {
    float rate = 0.5f, depth = 0.0f, time = 0.25f, fed = 0.0f, mix = 1.0f;
};

struct BenderRig {
    static constexpr int kIn = 10, kRate = 20, kDepth = 21, kTime = 22, kFed = 23, kMix = 24, kSink = 30;
    static constexpr double fs = 4 * 44100.0;
    static constexpr int kLength = 246960;

    BenderNode* bender = nullptr;
    std::vector<float4> out;
    TestEngine engine;

    BenderRig(const BenderSettings& s, Source::Fn in)
        : engine([&](TestGraph& g) {
              g.add<Source>("input", kIn, in);
              const int ports[] = {kRate, kDepth, kTime, kFed, kMix};
              const float values[] = {s.rate, s.depth, s.time, s.fed, s.mix};
              const char* names[] = {"bender_rate_k", "bender_depth_k", "bender_time_k", "bender_fed_k", "bender_mix_k"};
              for (int i = 0; i < 5; ++i)
                  g.addKParam(names[i], g.nextNodeIndex++, ports[i], -1, 4, values[i], 0, nullptr);
              bender = g.add<BenderNode>("bender", 0);
              g.getPort(BenderNode::In)->wire(*g.getPort(kIn));
              for (int i = 0; i < 5; ++i) g.getPort(BenderNode::Rate + i)->wire(*g.getPort(ports[i]));
              g.add<Sink>("sink", kSink);
              g.getPort(kSink)->wire(*g.getPort(BenderNode::Out));
          }) {
        engine.setSlice(64);
    }

    void render(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            engine.graph->render();
            const float4* y = engine.graph->getPort(BenderNode::Out)->signal;
            out.insert(out.end(), y, y + engine.graph->globals.blockSize);
        }
    }
    void renderSeconds(double seconds) { render(static_cast<int>(std::ceil(seconds * fs / 256))); }
};

// Impulses are sent once the smoothers (time constant 10,000 frames) have settled.
constexpr long kSettled = 150000;
const double kLfoFactor[4] = {12.0, 9.123, 7.2, 10.25};

TEST(BenderDelay, WithoutDepthTheDelayIsTheTimeSetting) {
    for (float t : {0.25f, 1.0f, 1.7f}) {
        SCOPED_TRACE(t);
        BenderSettings s;
        s.time = t;
        BenderRig rig(s, impulseAt(kSettled, float4Splat(0.2f)));
        rig.renderSeconds(kSettled / BenderRig::fs + 0.1);
        // Up to 6 % of the 1.4 s line (84 ms); above 1 the setting clamps.
        const double expected = std::min(t, 1.0f) * 0.06 * (BenderRig::kLength - 1);
        for (int l = 0; l < 4; ++l) {
            const auto y = lane(rig.out, l);
            double sum = 0.0;
            EXPECT_NEAR(echoPosition(y, kSettled + 1, y.size(), &sum) - kSettled, expected, 0.05) << "lane " << l;
            EXPECT_NEAR(sum, 0.2, 0.002) << "lane " << l;  // unity gain for small signals
        }
    }
}

TEST(BenderDelay, ModulationIsAddedWhileItCouldExceedTheTime) {
    struct Case {
        float time, depth;
        bool added;
    };
    // Depth 1 is 200 frames x (12, 9.123, 7.2, 10.25) at most, times the wow's speed factor
    // (0.982 to 1.002). With time 0 it is added; with a base delay longer than 12 x depth it is
    // subtracted.
    const Case cases[] = {{0.0f, 1.0f, true}, {0.25f, 0.25f, false}, {0.05f, 0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " depth " << c.depth);
        BenderSettings s;
        s.time = c.time;
        s.depth = c.depth;
        s.rate = 1.0f;
        BenderRig rig(s, impulseAt(kSettled, float4Splat(0.2f)));
        rig.renderSeconds(kSettled / BenderRig::fs + 1.45);
        const double T = c.time * 0.06 * (BenderRig::kLength - 1);
        for (int l = 0; l < 4; ++l) {
            const double most = 1.002 * kLfoFactor[l] * 200.0 * c.depth;
            const auto y = lane(rig.out, l);
            const double at = echoPosition(y, kSettled, kSettled + 5000) - kSettled;
            if (c.added) {
                EXPECT_GE(at, T - 0.5) << "lane " << l;
                EXPECT_LE(at, T + most + 1.0) << "lane " << l;
            } else {
                EXPECT_GE(at, T - most - 1.0) << "lane " << l;
                EXPECT_LE(at, T + 0.5) << "lane " << l;
            }
            // Nothing read from the far end of the line.
            EXPECT_LT(measure::peak(y, kSettled + 5000), 2e-3) << "lane " << l;
        }
    }
}

TEST(BenderDelay, DepthMakesTheDelayWobble) {
    auto positions = [](float depth) {
        BenderSettings s;
        s.time = 0.25f;
        s.depth = depth;
        s.rate = 0.7f;
        const long spacing = 17640;  // 0.1 s
        BenderRig rig(s, [=](long n) {
            return n >= kSettled && (n - kSettled) % spacing == 0 ? float4Splat(0.2f) : float4{};
        });
        rig.renderSeconds(kSettled / BenderRig::fs + 0.8);
        const auto y = lane(rig.out, 0);
        std::vector<double> at;
        for (long k = 0; k < 7; ++k) {
            const size_t from = kSettled + k * spacing;
            at.push_back(echoPosition(y, from + 1, from + 5000) - from);
        }
        return at;
    };
    const auto still = positions(0.0f);
    const auto wobbling = positions(0.5f);
    const auto [lo0, hi0] = std::minmax_element(still.begin(), still.end());
    const auto [lo1, hi1] = std::minmax_element(wobbling.begin(), wobbling.end());
    EXPECT_LT(*hi0 - *lo0, 0.05);
    EXPECT_GT(*hi1 - *lo1, 50.0);
}

TEST(BenderFeedback, FeedbackAboveTheCapActsAsTheCap) {
    auto render = [](float fed) {
        BenderSettings s;
        s.time = 0.1f;
        s.depth = 0.3f;
        s.fed = fed;
        BenderRig rig(s, impulseAt(kSettled, float4Splat(0.5f)));
        rig.renderSeconds(kSettled / BenderRig::fs + 0.5);
        return rig.out;
    };
    const auto capped = render(0.95f);
    const auto over = render(3.0f);
    ASSERT_EQ(capped.size(), over.size());
    for (int l = 0; l < 4; ++l) EXPECT_EQ(lane(capped, l), lane(over, l)) << "lane " << l;
    EXPECT_GT(measure::peak(lane(capped, 0), kSettled + 20000), 0.02);  // still ringing
}

TEST(BenderMix, MixZeroPassesTheInputUnchanged) {
    BenderSettings s;
    s.mix = 0.0f;
    s.fed = 0.8f;
    s.depth = 0.5f;
    auto in = [](long n) { return float4Splat(static_cast<float>(0.3 * std::sin(0.01 * n))); };
    BenderRig rig(s, in);
    rig.renderSeconds(0.2);
    for (size_t i = 0; i < rig.out.size(); ++i) ASSERT_EQ(rig.out[i][2], in(static_cast<long>(i))[2]) << i;
}

TEST(BenderRandom, EveryGraphDriftsOnItsOwnSource) {
    BenderSettings s;
    s.depth = 0.8f;
    s.rate = 0.3f;
    auto in = [](long n) { return float4Splat(static_cast<float>(0.5 * std::sin(0.003 * n))); };
    BenderRig a(s, in), b(s, in), c(s, in);
    // Construction takes one step of the graph's own source.
    dsp::DrandState expected;
    dsp::drand(expected);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(a.engine.graph->benderRandom.seed[l], expected.seed[l]);

    // Clocks about to wrap, so the drift draws its first targets within the first block.
    for (BenderRig* r : {&a, &b, &c}) r->bender->kernel.clock = float4Splat(0.999f);
    c.engine.graph->benderRandom.seed += uint4{7, 7, 7, 7};
    // Interleaved renders of several engines do not disturb each other.
    for (int i = 0; i < 100; ++i) {
        a.render();
        b.render();
        c.render();
    }
    for (int i = 0; i < 100 * 256; ++i) dsp::drand(expected);  // one step a frame
    for (int l = 0; l < 4; ++l) EXPECT_EQ(a.engine.graph->benderRandom.seed[l], expected.seed[l]);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(lane(a.out, l), lane(b.out, l));
        EXPECT_NE(lane(a.out, l), lane(c.out, l));
    }
}

TEST(BenderSafety, ExtremeInputStaysFiniteAndBounded) {
    for (float amplitude : {100.0f, 1e30f}) {
        SCOPED_TRACE(amplitude);
        BenderSettings s;
        s.time = 0.1f;
        s.depth = 0.5f;
        s.fed = 0.95f;
        BenderRig rig(s, [amplitude](long n) { return float4Splat((n / 300) % 2 ? amplitude : -amplitude); });
        rig.renderSeconds(kSettled / BenderRig::fs + 0.3);
        for (int l = 0; l < 4; ++l) {
            // Once the mix has glided to 1 (it starts at 0), the output is the wet signal alone:
            // the saturation peaks at 8.84, and the output high-pass can at most double a swing.
            const auto y = lane(rig.out, l, kSettled);
            ASSERT_TRUE(measure::allFinite(lane(rig.out, l)));
            EXPECT_LT(measure::peak(y), 17.7);
            EXPECT_GT(measure::peak(y), 5.0);
        }
    }
    // A tiny echo train dies out to exact zeros instead of crawling through denormals.
    BenderSettings s;
    s.time = 0.02f;
    s.fed = 0.95f;
    BenderRig rig(s, impulseAt(256, float4Splat(1e-28f)));
    rig.renderSeconds(1.0);
    EXPECT_TRUE(noSubnormals(rig.out));
    const bender& k = rig.bender->kernel;
    EXPECT_TRUE(noSubnormals({k.wet, k.blockIn, k.blockOut, k.lowState}));
}

TEST(BenderClear, ClearEmptiesTheLineAtTheNextBlock) {
    BenderSettings s;
    s.time = 1.0f;  // 84 ms: about 58 blocks
    BenderRig rig(s, impulseAt(kSettled, float4Splat(0.2f)));
    rig.render(static_cast<int>(kSettled / 256) + 5);
    EXPECT_FALSE(rig.bender->wasCleared());
    rig.bender->clear();
    EXPECT_FALSE(rig.bender->wasCleared());
    rig.render();
    EXPECT_TRUE(rig.bender->wasCleared());
    const size_t from = rig.out.size();
    rig.renderSeconds(0.2);
    EXPECT_LT(measure::peak(lane(rig.out, 0), from), 1e-4);  // only the high-pass's settling left

    // While the graph switches state the line is emptied every block and the input is ignored.
    BenderRig dry(BenderSettings{}, [](long) { return float4Splat(0.3f); });
    {
        AutoSwitchingState switching(dry.engine.graph.get());
        dry.render(20);
    }
    EXPECT_TRUE(dry.bender->wasCleared());
    EXPECT_EQ(measure::peak(lane(dry.out, 0)), 0.0);
}

// ================================================================ beep

class ArpGraph : public TestGraph {
public:
    bool arp = false;
    bool isArpOn() override { return arp; }
};

// A beep between a constant input and a sink, rendering host-rate blocks of 64 frames.
struct BeepRig {
    static constexpr int kIn = 10, kBypass = 20, kSink = 30;
    static constexpr int kHalf = 11025, kBeat = 2 * kHalf + 1, kClick = 882;

    TestSoundDevice device;
    std::unique_ptr<ArpGraph> graph;
    std::unique_ptr<Vizer> vizer;
    BeepNode* beep = nullptr;
    Param* bypass = nullptr;
    std::vector<float4> out;
    double sampleTime = 0.0;

    explicit BeepRig(bool arp = false, float input = 0.25f) : graph(std::make_unique<ArpGraph>()) {
        graph->arp = arp;
        graph->build = [this, input](TestGraph& g) {
            g.add<Source>("input", kIn, [input](long) { return float4Splat(input); });
            bypass = g.addKParam("beep_bypass_k", g.nextNodeIndex++, kBypass, 0, 1, 0, 2, nullptr);
            beep = g.add<BeepNode>("beep", 0);
            g.getPort(BeepNode::In)->wire(*g.getPort(kIn));
            g.getPort(BeepNode::Bypass)->wire(*g.getPort(kBypass));
            g.add<Sink>("sink", kSink);
            g.getPort(kSink)->wire(*g.getPort(BeepNode::Out));
        };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, "/res/", "/app/",
                                        "/shared/", "/caches/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
        vizer->setPowered(true);
        graph->globals.framesPerSlice = 64;
        graph->globals.dirty = 1;
        graph->globals.sync();
        graph->setActiveTempo(120.0f);
    }
    ~BeepRig() {
        vizer->deactivate();
        graph.reset();
        vizer.reset();
    }

    int frames() const { return graph->globals.hostFramesPerBlock; }
    void render(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            graph->render();
            const float4* y = graph->getPort(BeepNode::Out)->signal;
            out.insert(out.end(), y, y + frames());
        }
    }
    // One host buffer of one slice, at the host beat position `beat` (120 beats a minute).
    void renderAtBeat(double beat) {
        const double span = frames() * 2.0 / 44100.0;
        sampleTime += frames();
        graph->bufferStart(frames(), 0, sampleTime, 0, beat, beat + span, false, false, 0.0);
        graph->setFirstRenderInBuffer(true);
        render();
        graph->setFirstRenderInBuffer(false);
    }
    // Lane 0 minus the input: the clicks alone.
    std::vector<float> clicks(float input = 0.25f) const {
        std::vector<float> c;
        for (const float4& v : out) c.push_back(v[0] - input);
        return c;
    }
};

TEST(BeepClicks, CountInClicksOnEveryBeatWithItsPitch) {
    BeepRig rig;
    rig.beep->play();
    rig.render(6 * BeepRig::kBeat / 64 + 2);
    const auto c = rig.clicks();
    // 20 ms clicks starting every 2 x half + 1 samples, silence between them.
    for (size_t i = 0; i < c.size(); ++i) {
        const bool inClick = static_cast<int>(i % BeepRig::kBeat) < BeepRig::kClick;
        ASSERT_EQ(c[i] != 0.0f, inClick) << "sample " << i;
    }
    // The pitch follows the bit mask: bar starts a 32-sample period, the start beat (4) 16,
    // the other beats 64.
    const double expectedHz[6] = {44100.0 / 32, 44100.0 / 64, 44100.0 / 64, 44100.0 / 64, 44100.0 / 16, 44100.0 / 64};
    for (int beat = 0; beat < 6; ++beat) {
        SCOPED_TRACE(beat);
        const size_t from = static_cast<size_t>(beat) * BeepRig::kBeat;
        std::vector<float> click(c.begin() + from, c.begin() + from + BeepRig::kClick);
        EXPECT_NEAR(measure::zeroCrossingFrequency(click, 44100.0), expectedHz[beat], 0.01 * expectedHz[beat]);
        EXPECT_LE(measure::peak(click), 0.1 + 1e-6);
        EXPECT_GT(measure::peak(click), 0.09);
    }
    // Lanes 2 and 3 carry the input alone; lane 1 the same click as lane 0.
    for (const float4& v : rig.out) {
        ASSERT_EQ(v[2], 0.25f);
        ASSERT_EQ(v[3], 0.25f);
        ASSERT_EQ(v[1], v[0]);
    }
}

TEST(BeepClicks, OutputIsTheInputWhenNotSounding) {
    enum Way { Bypassed, BeepSettingOff, NotPlaying, Stopped };
    for (Way way : {Bypassed, BeepSettingOff, NotPlaying, Stopped}) {
        SCOPED_TRACE(way);
        BeepRig rig;
        if (way != NotPlaying) rig.beep->play();
        if (way == Bypassed) rig.bypass->setValue(1.0f);
        if (way == BeepSettingOff) rig.graph->recorderBeep = false;
        size_t from = 0;
        if (way == Stopped) {
            rig.render(3);  // clicking
            ASSERT_NE(rig.out.back()[0], 0.25f);
            rig.beep->stop();
            from = rig.out.size();
        }
        rig.render(2 * BeepRig::kBeat / 64);
        for (size_t i = from; i < rig.out.size(); ++i) ASSERT_EQ(rig.out[i][0], 0.25f) << i;
    }
}

TEST(BeepClicks, WithTheArpeggiatorOnTheCountInWaitsOneBeat) {
    // No host beat positions: one silent beat passes before the first click.
    BeepRig rig(true);
    rig.beep->play();
    rig.render(2 * BeepRig::kBeat / 64);
    const auto c = rig.clicks();
    for (int i = 0; i < BeepRig::kBeat; ++i) ASSERT_EQ(c[i], 0.0f) << i;
    EXPECT_NE(c[BeepRig::kBeat], 0.0f);
    std::vector<float> click(c.begin() + BeepRig::kBeat, c.begin() + BeepRig::kBeat + BeepRig::kClick);
    EXPECT_NEAR(measure::zeroCrossingFrequency(click, 44100.0), 44100.0 / 32, 14.0);  // beat 0, a bar start
}

TEST(BeepClicks, FollowsTheHostBeatGrid) {
    // With the arpeggiator on the count-in takes the host's beat: starting at host beat 4 it
    // plays the start-beat click straight away.
    BeepRig rig(true);
    rig.beep->play();
    const double span = 64 * 2.0 / 44100.0;
    for (int b = 0; b < BeepRig::kClick / 64 + 1; ++b) rig.renderAtBeat(4.0 + b * span);
    EXPECT_EQ(rig.beep->beat, 4);
    const auto c = rig.clicks();
    std::vector<float> click(c.begin(), c.begin() + BeepRig::kClick);
    EXPECT_NEAR(measure::zeroCrossingFrequency(click, 44100.0), 44100.0 / 16, 28.0);
}

// ================================================================ ramp

struct RampSettings {
    float begin = 1.0f, end = 0.0f, rel = 0.005f;
    float hostRate = 44100.0f;
    int lane = -1;
    bool connectOut = true;
};

struct RampRig {
    static constexpr int kWatch = 10, kEnable = 11, kBegin = 20, kEnd = 21, kRel = 22, kSink = 30;

    float4 watch{}, enable = float4Splat(1.0f);
    RampNode* ramp = nullptr;
    std::vector<float4> out;
    double fs;
    TestEngine engine;

    explicit RampRig(const RampSettings& s)
        : fs(4.0 * s.hostRate), engine([&](TestGraph& g) {
              g.add<Source>("watch", kWatch, level(watch));
              g.add<Source>("enable", kEnable, level(enable));
              g.addKParam("ramp_begin_k", g.nextNodeIndex++, kBegin, -2, 2, s.begin, 0, nullptr);
              g.addKParam("ramp_end_k", g.nextNodeIndex++, kEnd, -2, 2, s.end, 0, nullptr);
              g.addKParam("ramp_rel_k", g.nextNodeIndex++, kRel, -1, 2, s.rel, 0, nullptr);
              ramp = g.add<RampNode>("ramp", std::string("ramp"), 0, kWatch, kEnable, s.lane);
              g.getPort(RampNode::Begin)->wire(*g.getPort(kBegin));
              g.getPort(RampNode::End)->wire(*g.getPort(kEnd));
              g.getPort(RampNode::Rel)->wire(*g.getPort(kRel));
              g.add<Sink>("sink", kSink);
              if (s.connectOut) g.getPort(kSink)->wire(*g.getPort(RampNode::Out));
          }) {
        engine.graph->globals.hostRate = s.hostRate;
        engine.setSlice(64);
    }

    void render(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            engine.graph->render();
            const float4* y = engine.graph->getPort(RampNode::Out)->signal;
            out.insert(out.end(), y, y + engine.graph->globals.blockSize);
        }
    }
    void renderSeconds(double seconds) { render(static_cast<int>(std::ceil(seconds * fs / 256))); }
    // Changes the watched value in the given lanes (restarting the ramp where enabled).
    void touch(float4 lanes) { watch += lanes; }
};

double rampShaped(double v) { return v * (4.0 - v) / 3.0; }
double rampUnshaped(double o) { return 2.0 - std::sqrt(std::max(0.0, 4.0 - 3.0 * o)); }

// The release-time curve, evaluated independently in double precision: per-frame step at the
// reference rate, carried to the internal rate.
double rampStep(double rel, double fs) {
    const double r = std::max(rel, 0.005);
    double d;
    if (r < 0.6098695) {
        d = std::pow(10466.143 * r + 56.73422, -1.1728312);
    } else {
        const double p = std::pow(r, 14.495179);
        d = -5.88953e-5 * p / (p + 0.0009033087) + 6.12247e-5;
    }
    d *= 0.55;
    const double k = 176400.0 * d / (1.0 - d);
    return k / (k + fs);
}

TEST(RampShape, MovesLinearlyFromBeginToEndThenHolds) {
    struct Case {
        float begin, end, rel, hostRate;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.005f, 44100},  {1.0f, 0.0f, 0.001f, 44100},  // below the floor: as 0.005
        {0.0f, 1.0f, 0.3f, 44100},    {1.0f, 0.5f, 0.8f, 44100},   {1.0f, 0.0f, 0.5f, 48000},
        {0.25f, 0.75f, 0.62f, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << " -> " << c.end << " rel " << c.rel << " at " << c.hostRate);
        RampSettings s;
        s.begin = c.begin;
        s.end = c.end;
        s.rel = c.rel;
        s.hostRate = c.hostRate;
        RampRig rig(s);
        rig.render();
        rig.touch(float4{1, 0, 0, 0});
        const size_t start = rig.out.size();
        const double step = rampStep(c.rel, 4.0 * c.hostRate);
        const double frames = std::fabs(c.end - c.begin) / step;
        rig.render(static_cast<int>(frames / 256) + 4);
        const auto y = lane(rig.out, 3, start);

        EXPECT_NEAR(rampUnshaped(y[0]), c.begin, 1e-5);
        // Linear: a quarter and three quarters of the way at a quarter and three quarters of the time.
        for (double q : {0.25, 0.5, 0.75}) {
            const size_t at = static_cast<size_t>(q * frames);
            EXPECT_NEAR(rampUnshaped(y[at]), c.begin + (c.end - c.begin) * q, 2e-3 * std::fabs(c.end - c.begin) + 1e-5);
        }
        // It reaches the end in |end - begin| / step frames and holds it.
        EXPECT_FLOAT_EQ(y.back(), static_cast<float>(rampShaped(c.end)));
        const size_t done = std::find(y.begin(), y.end(), y.back()) - y.begin();
        EXPECT_NEAR(static_cast<double>(done), frames, 0.002 * frames + 2);
        for (size_t i = done; i < y.size(); ++i) ASSERT_EQ(y[i], y.back()) << i;
        EXPECT_FALSE(rig.ramp->kernel.running);
        // The same at any sample rate: a case in seconds.
        EXPECT_NEAR(done / rig.fs, frames / rig.fs, 0.002 * frames / rig.fs + 1e-4);
    }
}

TEST(RampShape, OutputShapingAndIdleLevels) {
    // Shaping 4/3 x - 1/3 x^2: 0 -> 0, 0.5 -> 0.5833, 1 -> 1.
    RampSettings s;
    s.end = 0.5f;
    RampRig rig(s);
    rig.render();
    EXPECT_EQ(rig.out.back()[0], 1.0f);  // idle from construction: the level 1 is held
    rig.touch(float4{1, 1, 1, 1});
    rig.render(4);
    EXPECT_NEAR(rig.out.back()[0], 0.58333, 1e-5);

    RampSettings z;
    z.end = 0.0f;
    RampRig idle(z);
    idle.render();
    EXPECT_EQ(idle.out.back()[0], 0.0f);  // idle with end 0: silence
}

TEST(RampRestart, WatchedChangesRestartTheRampInEveryLane) {
    struct Case {
        int lane;
        float4 change, enable;
        bool restarts;
    };
    const Case cases[] = {
        {-1, {0, 0, 0, 1}, {1, 1, 1, 1}, true},   // a change in one lane restarts all four
        {-1, {0, 1, 0, 0}, {0, 1, 0, 0}, true},   // enabled in that lane
        {-1, {0, 1, 0, 0}, {1, 0, 1, 1}, false},  // not enabled in that lane
        {-1, {0, 0, 0, 0}, {1, 1, 1, 1}, false},  // no change
        {2, {1, 1, 0, 1}, {1, 1, 1, 1}, false},   // only lane 2 may restart
        {2, {0, 0, 1, 0}, {1, 1, 1, 1}, true},
        {2, {0, 0, 1, 0}, {1, 1, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lane " << c.lane << " change " << c.change[0] << c.change[1] << c.change[2]
                                        << c.change[3]);
        RampSettings s;
        s.end = 0.5f;
        s.lane = c.lane;
        RampRig rig(s);
        rig.render();
        rig.ramp->noteOn(0);  // one run to the end level first
        rig.render(4);
        ASSERT_NEAR(rig.out.back()[0], 0.58333, 1e-5);
        rig.enable = c.enable;
        rig.touch(c.change);
        rig.render();
        for (int l = 0; l < 4; ++l) EXPECT_EQ(rig.out[rig.out.size() - 256][l] == 1.0f, c.restarts) << "lane " << l;
    }
}

TEST(RampRestart, NoteOnRestartsAndNoteOffDoesNothing) {
    RampSettings s;
    s.rel = 0.2f;
    RampRig rig(s);
    rig.render();
    rig.ramp->noteOn(3);
    rig.render(2);
    const float midway = rig.out.back()[0];
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 1.0f);
    rig.ramp->noteOff(3);
    rig.render();
    EXPECT_LT(rig.out.back()[0], midway);  // still running
    EXPECT_TRUE(rig.ramp->kernel.running);
}

TEST(RampRestart, EcoSkipForgetsTheWatchedValues) {
    RampSettings s;
    s.end = 0.5f;
    s.connectOut = false;
    RampRig rig(s);
    rig.watch = float4{0, 0, 3, 0};
    rig.render();  // eco mode not allowed yet: runs, restarts (lane 2 changed from 0)
    rig.render(4);
    ASSERT_NEAR(rig.out.back()[0], 0.58333, 1e-5);

    rig.engine.graph->requestAllowDynamicProcessing();
    rig.render(2);
    EXPECT_EQ(rig.out.back()[0], 0.0f);
    EXPECT_EQ(rig.ramp->lastWatch[2], 0.0f);

    // Connected again with the same watched value: it counts as a change.
    rig.engine.graph->getPort(RampRig::kSink)->wire(*rig.engine.graph->getPort(RampNode::Out));
    rig.render();
    EXPECT_EQ(rig.out[rig.out.size() - 256][1], 1.0f);
}

}  // namespace
