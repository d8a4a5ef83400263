// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed filter bank, measured on rendered signals: band centres and shapes, gains, the
// threshold that switches bands off, eco mode, dither, phase and bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "BankNode.h"
#include "Signal.h"
#include "SignalNodes.h"
#include "TestGraph.h"
#include "foundation/RandomSource.h"

namespace {

using signaltest::constant;
using signaltest::dB;
using signaltest::kInternalRate;
using signaltest::lane;
using signaltest::sine;
using signaltest::Sink;
using signaltest::Source;

// Port offsets of the gains.
enum BankGain { kHp = 1, kLp = 2, kBp0 = 3 };

// A bank at port 0; its input and each of its ten gains driven by a source of their own.
struct BankRig {
    static constexpr int kInputSource = 20, kGainSource = 21, kSink = 31;
    BankNode* bank = nullptr;
    Source* input = nullptr;
    Source* gains[11] = {};  // by port offset 1 to 10
    TestEngine engine;

    explicit BankRig(Source::Fn in, bool connectOut = true)
        : engine([&](TestGraph& g) {
              input = g.add<Source>("input", kInputSource, in);
              for (int b = 1; b <= 10; ++b) gains[b] = g.add<Source>("gain", kGainSource + b - 1, constant(0.0f));
              bank = g.add<BankNode>("bank", 0);
              g.getPort(0)->wire(*g.getPort(kInputSource));
              for (int b = 1; b <= 10; ++b) g.getPort(b)->wire(*g.getPort(kGainSource + b - 1));
              g.add<Sink>("sink", kSink);
              if (connectOut) g.getPort(kSink)->wire(*g.getPort(11));
          }) {}

    void setGain(int band, float4 v) {
        gains[band]->signal = [v](long) { return v; };
    }
    void setAllGains(float v) {
        for (int b = 1; b <= 10; ++b) setGain(b, float4Splat(v));
    }
    Port& out() { return *engine.graph->getPort(11); }
    std::vector<float4> render(int blocks) {
        std::vector<float4> y;
        for (int b = 0; b < blocks; ++b) {
            engine.graph->render();
            y.insert(y.end(), out().signal, out().signal + engine.graph->globals.blockSize);
        }
        return y;
    }
    std::vector<float4> renderSeconds(double seconds) {
        return render(static_cast<int>(std::ceil(seconds * kInternalRate / engine.graph->globals.blockSize)));
    }
    std::vector<float> stateSnapshot() const {
        std::vector<float> s;
        for (const auto& st : bank->stages)
            for (int l = 0; l < 4; ++l) s.insert(s.end(), {st.s1[l], st.s2[l]});
        return s;
    }
};

// Steady-state gain in dB of one band (gain 1, every other band at 0) for a sine at `hz`.
double bandResponseDb(int band, double hz) {
    const double amplitude = 0.05;
    BankRig rig(sine(hz, amplitude));
    rig.setGain(band, float4Splat(1.0f));
    const double settle = 0.1;  // the slowest band (bp0) settles in about 0.06 s
    const double window = std::max(8.0 / hz, 0.05);
    const auto y = rig.renderSeconds(settle + window);
    const size_t from = static_cast<size_t>(settle * kInternalRate);
    return dB(measure::toneAmplitude(lane(y, 0), kInternalRate, hz, from) / amplitude);
}

struct BandPass {
    int band;
    double fc;
    double peakDb;      // Q^2 of the two cascaded stages: 20 dB, bp3 24 dB
    double lowerNeighbour;
    double upperNeighbour;
};
const BandPass kBandPasses[] = {
    {kBp0 + 0, 250, 20.0, 180, 350},  {kBp0 + 1, 350, 20.0, 250, 500},  {kBp0 + 2, 500, 20.0, 350, 700},
    {kBp0 + 3, 700, 24.0, 500, 1000}, {kBp0 + 4, 1000, 20.0, 700, 1400}, {kBp0 + 5, 1400, 20.0, 1000, 2000},
    {kBp0 + 6, 2000, 20.0, 1400, 2800}, {kBp0 + 7, 2800, 20.0, 2000, 4200},
};

TEST(FilterBank, BandPassCentresAndNeighbours) {
    for (const BandPass& b : kBandPasses) {
        SCOPED_TRACE(testing::Message() << "bp" << b.band - kBp0 << " at " << b.fc << " Hz");
        const double centre = bandResponseDb(b.band, b.fc);
        EXPECT_NEAR(centre, b.peakDb, 0.5);
        // The peak sits at the centre ...
        EXPECT_LT(bandResponseDb(b.band, b.fc * 1.1), centre - 1.5);
        EXPECT_LT(bandResponseDb(b.band, b.fc / 1.1), centre - 1.5);
        // ... and the neighbouring bands' centres are well down the skirts.
        EXPECT_LT(bandResponseDb(b.band, b.lowerNeighbour), centre - 14.0);
        EXPECT_LT(bandResponseDb(b.band, b.upperNeighbour), centre - 14.0);
    }
}

TEST(FilterBank, Bp3IsSharperThanItsNeighbours) {
    // Relative drop 10 % above the centre: the higher Q of bp3 gives the steepest skirt.
    auto drop = [](int band, double fc) { return bandResponseDb(band, fc) - bandResponseDb(band, fc * 1.1); };
    const double bp2 = drop(kBp0 + 2, 500), bp3 = drop(kBp0 + 3, 700), bp4 = drop(kBp0 + 4, 1000);
    EXPECT_GT(bp3, bp2 + 0.5);
    EXPECT_GT(bp3, bp4 + 0.5);
}

TEST(FilterBank, LowAndHighBands) {
    struct Case {
        int band;
        double hz;
        double db;
        double tolerance;
    };
    // The low band (180 Hz, Q 1, two stages) has a small bump below its corner; the high band
    // (4200 Hz, Q 0.5, one stage) is 6 dB down at its corner.
    const Case cases[] = {
        {kLp, 50, 0.64, 0.4},    {kLp, 180, 0.0, 0.4},    {kLp, 360, -22.2, 1.0},  {kLp, 1000, -59.2, 1.0},
        {kHp, 1000, -25.5, 0.5}, {kHp, 2100, -14.1, 0.5}, {kHp, 4200, -6.0, 0.4},  {kHp, 10000, -0.57, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.band == kLp ? "lp" : "hp") << " at " << c.hz << " Hz");
        EXPECT_NEAR(bandResponseDb(c.band, c.hz), c.db, c.tolerance);
    }
}

TEST(FilterBank, GainsWeightEachLane) {
    BankRig rig(sine(1000.0, 0.05));
    rig.setGain(kBp0 + 4, float4{1.0f, 0.5f, 0.25f, 2.0f});
    const auto y = rig.renderSeconds(0.15);
    const size_t from = static_cast<size_t>(0.1 * kInternalRate);
    const double reference = measure::toneAmplitude(lane(y, 0), kInternalRate, 1000.0, from);
    EXPECT_NEAR(measure::toneAmplitude(lane(y, 1), kInternalRate, 1000.0, from) / reference, 0.5, 1e-3);
    EXPECT_NEAR(measure::toneAmplitude(lane(y, 2), kInternalRate, 1000.0, from) / reference, 0.25, 1e-3);
    EXPECT_NEAR(measure::toneAmplitude(lane(y, 3), kInternalRate, 1000.0, from) / reference, 2.0, 1e-3);

    // Two bands add: bp4 and bp5 together at 1200 Hz give the sum of their separate outputs.
    auto at1200 = [](std::initializer_list<int> bands) {
        platform::seedRandom(7);  // the same dither in every render
        BankRig r(sine(1200.0, 0.05));
        for (int b : bands) r.setGain(b, float4Splat(1.0f));
        return lane(r.renderSeconds(0.02), 0);
    };
    const auto a = at1200({kBp0 + 4}), b = at1200({kBp0 + 5}), both = at1200({kBp0 + 4, kBp0 + 5});
    for (size_t i = 0; i < both.size(); i += 97) ASSERT_NEAR(both[i], a[i] + b[i], 1e-5) << "frame " << i;
}

// Whether each band runs, by the eco state and the gains.
TEST(FilterBank, BandsRunByLaneZeroGainAndEcoMode) {
    struct Case {
        const char* what;
        bool dynamic;
        bool connected;
        float4 gain;
        bool statesAdvance;
        bool lanesSilent[4];
    };
    const float tiny = 1e-10f, above = 2e-10f;
    const Case cases[] = {
        {"all off, eco", true, true, float4Splat(0.0f), false, {true, true, true, true}},
        {"all off, no eco", false, true, float4Splat(0.0f), true, {true, true, true, true}},
        {"at threshold, eco", true, true, float4Splat(tiny), false, {true, true, true, true}},
        {"above threshold, eco", true, true, float4Splat(above), true, {false, false, false, false}},
        {"lane 0 off, eco", true, true, float4{0.0f, 1.0f, 1.0f, 1.0f}, false, {true, true, true, true}},
        {"lane 0 off, no eco", false, true, float4{0.0f, 1.0f, 1.0f, 1.0f}, true, {true, false, false, false}},
        {"lane 0 only, eco", true, true, float4{1.0f, 0.0f, 0.0f, 0.0f}, true, {false, true, true, true}},
        {"unconnected, eco", true, false, float4Splat(1.0f), false, {true, true, true, true}},
        {"unconnected, no eco", false, false, float4Splat(1.0f), true, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BankRig rig(sine(700.0, 0.5), c.connected);
        rig.setAllGains(1.0f);
        rig.render(2);  // eco off: every band runs and leaves state behind
        for (int b = 1; b <= 10; ++b) rig.setGain(b, c.gain);
        if (c.dynamic) rig.engine.graph->requestAllowDynamicProcessing();
        const auto before = rig.stateSnapshot();
        const auto y = rig.render(2);
        EXPECT_EQ(rig.stateSnapshot() != before, c.statesAdvance);
        for (int l = 0; l < 4; ++l) {
            // A silent lane is exactly zero: a band that does not run adds nothing at all.
            if (c.lanesSilent[l]) {
                EXPECT_EQ(measure::peak(lane(y, l)), 0.0) << "lane " << l;
            } else {
                EXPECT_GT(measure::peak(lane(y, l)), 0.0) << "lane " << l;
            }
        }
    }
}

TEST(FilterBank, FrozenBandResumesFromItsState) {
    BankRig rig(sine(500.0, 0.5));
    rig.engine.graph->requestAllowDynamicProcessing();
    rig.setGain(kBp0 + 2, float4Splat(1.0f));
    rig.render(3);
    const float4 s1 = rig.bank->stages[7].s1, s2 = rig.bank->stages[8].s2;
    rig.setGain(kBp0 + 2, float4Splat(0.0f));
    rig.render(5);
    EXPECT_EQ(rig.bank->stages[7].s1[0], s1[0]);
    EXPECT_EQ(rig.bank->stages[8].s2[0], s2[0]);
    rig.setGain(kBp0 + 2, float4Splat(1.0f));
    const auto y = lane(rig.render(1), 0);
    // It picks up mid-ring rather than from rest: the first frames already carry the tone.
    EXPECT_GT(measure::peak(std::vector<float>(y.begin(), y.begin() + 20)), 0.5);
}

TEST(FilterBank, SilenceCarriesOnlyDither) {
    // The dither itself stays within 1e-5; every band at full gain lifts its response (the
    // band-pass peaks are +20 dB) to a few times that, still below -80 dB.
    BankRig rig(constant(0.0f));
    rig.setAllGains(1.0f);
    const auto y = rig.renderSeconds(0.5);
    for (int l = 0; l < 4; ++l) {
        const double p = measure::peak(lane(y, l));
        EXPECT_LT(p, 1e-4) << "lane " << l;
        EXPECT_GT(p, 0.0) << "lane " << l;
    }
    // Only the low band (unity gain in its pass band): within the dither's own size.
    BankRig low(constant(0.0f));
    low.setGain(kLp, float4Splat(1.0f));
    const auto z = low.renderSeconds(0.5);
    EXPECT_LT(measure::peak(lane(z, 0)), 1e-5);
}

TEST(FilterBank, PhaseIsShiftedByThreeEighths) {
    BankRig rig(constant(0.0f));
    rig.input->phase = [](long n) { return float4Splat(std::fmod(static_cast<float>(n) * 0.0041f, 1.0f)); };
    rig.render(1);
    for (int i = 0; i < 256; ++i) {
        float expected = std::fmod(static_cast<float>(i) * 0.0041f, 1.0f) + 0.375f;
        if (expected >= 1.0f) expected -= 1.0f;
        ASSERT_EQ(rig.out().phase[i][0], expected) << "frame " << i;
    }
}

TEST(FilterBank, ExtremeAndBadInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BankRig rig([](long n) { return float4Splat((n / 100) % 2 ? 1e6f : -1e6f); });
    rig.setAllGains(1.0f);
    auto y = rig.render(20);
    for (int l = 0; l < 4; ++l) {
        EXPECT_TRUE(measure::allFinite(lane(y, l)));
        EXPECT_LT(measure::peak(lane(y, l)), 1e8);
    }
    // One block of NaN poisons that block only: the states recover for the next.
    rig.input->signal = constant(nan);
    rig.render(1);
    rig.input->signal = sine(1000.0, 0.5);
    y = rig.render(4);
    EXPECT_TRUE(measure::allFinite(lane(y, 0)));
    EXPECT_GT(measure::peak(lane(y, 0)), 0.5);
    // Back to silence: the states ring down onto the dither, never into denormals.
    rig.input->signal = constant(0.0f);
    rig.renderSeconds(1.0);
    for (float s : rig.stateSnapshot()) ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL);
}

}  // namespace
