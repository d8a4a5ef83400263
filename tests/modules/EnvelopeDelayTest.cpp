// SPDX-License-Identifier: GPL-3.0-or-later
// The envelope generator and the delay, measured on rendered signals.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ADSRNode.h"
#include "DelayNode.h"
#include "Signal.h"
#include "SignalNodes.h"
#include "TestGraph.h"
#include "foundation/CpuFeatures.h"

namespace {

using signaltest::impulseAt;
using signaltest::lane;
using signaltest::level;
using signaltest::noSubnormals;
using signaltest::Sink;
using signaltest::Source;

// ================================================================ envelope generator

struct EnvelopeSettings {
    ADSRNodeVariation variation = ADSRNodeVariation::Linear;
    float att = 0.0f, dec = 0.0f, sus = 1.0f, rel = 0.0f;
    float hostRate = 44100.0f;
    int oversampling = 4;
    bool connectOut = true;
};

// An envelope with its four knobs, the keyboard's gate and trigger blocks (read directly), the
// "gate" and "trigger" jacks (fed by sources) and the routing switch.
struct EnvelopeRig {
    static constexpr int kKeyGate = 10, kKeyTrigger = 11, kJackGate = 12, kJackTrigger = 13;
    static constexpr int kAtt = 20, kDec = 21, kRel = 22, kSus = 23, kRouting = 24, kSink = 30, kGateSink = 31;

    float4 keyGate{}, keyTrigger{}, jackGate{}, jackTrigger{};
    Param* att = nullptr;
    Param* dec = nullptr;
    Param* rel = nullptr;
    Param* sus = nullptr;
    Param* routing = nullptr;
    ADSRNode* env = nullptr;
    double fs;
    std::vector<float4> out, gate, phase;
    TestEngine engine;

    explicit EnvelopeRig(const EnvelopeSettings& s)
        : fs(static_cast<double>(s.hostRate) * s.oversampling),
          engine(
              [&](TestGraph& g) {
                  g.add<Source>("keyboard gate", kKeyGate, level(keyGate));
                  g.add<Source>("keyboard trigger", kKeyTrigger, level(keyTrigger));
                  g.add<Source>("jack gate", kJackGate, level(jackGate));
                  g.add<Source>("jack trigger", kJackTrigger, level(jackTrigger));
                  att = g.addKParam("env_att_k", g.nextNodeIndex++, kAtt, -1, 2, s.att, 0, nullptr);
                  dec = g.addKParam("env_dec_k", g.nextNodeIndex++, kDec, -1, 2, s.dec, 0, nullptr);
                  rel = g.addKParam("env_rel_k", g.nextNodeIndex++, kRel, -1, 2, s.rel, 0, nullptr);
                  sus = g.addKParam("env_sus_k", g.nextNodeIndex++, kSus, -1, 2, s.sus, 0, nullptr);
                  const int routingIndex = g.nextNodeIndex++;
                  routing = g.addKParam("controlsto0_envelopes_t", routingIndex, kRouting, 0, 1, 0, 2, nullptr);
                  env = g.add<ADSRNode>("adsr0", std::string("adsr0"), s.variation, 0, kKeyGate, kKeyTrigger, routingIndex);
                  g.getPort(ADSRNode::Att)->wire(*g.getPort(kAtt));
                  g.getPort(ADSRNode::Dec)->wire(*g.getPort(kDec));
                  g.getPort(ADSRNode::Rel)->wire(*g.getPort(kRel));
                  g.getPort(ADSRNode::Sus)->wire(*g.getPort(kSus));
                  g.getPort(ADSRNode::Gate)->wire(*g.getPort(kJackGate));
                  g.getPort(ADSRNode::Trigger)->wire(*g.getPort(kJackTrigger));
                  g.add<Sink>("sink", kSink);
                  g.add<Sink>("gate sink", kGateSink);
                  if (s.connectOut) {
                      g.getPort(kSink)->wire(*g.getPort(ADSRNode::Out));
                      g.getPort(kGateSink)->wire(*g.getPort(ADSRNode::GateOut));
                  }
              },
              64, 64, s.oversampling) {
        engine.graph->globals.hostRate = s.hostRate;
        engine.setSlice(256);
    }

    Graph& graph() { return *engine.graph; }
    int blockSize() { return engine.graph->globals.blockSize; }
    void render(int blocks = 1) {
        Graph& g = graph();
        for (int b = 0; b < blocks; ++b) {
            g.render();
            const int n = blockSize();
            out.insert(out.end(), g.getPort(ADSRNode::Out)->signal, g.getPort(ADSRNode::Out)->signal + n);
            gate.insert(gate.end(), g.getPort(ADSRNode::GateOut)->signal, g.getPort(ADSRNode::GateOut)->signal + n);
            phase.insert(phase.end(), g.getPort(ADSRNode::Out)->phase, g.getPort(ADSRNode::Out)->phase + n);
        }
    }
    void renderSeconds(double seconds) { render(static_cast<int>(std::ceil(seconds * fs / blockSize()))); }
    // One block with the keyboard's trigger up, as the synth node sends it.
    void pulseKeyTrigger(float4 lanes) {
        keyTrigger = lanes;
        render();
        keyTrigger = float4{};
    }
};

constexpr double kFullScale = ADSRNode::kOutputScale;

// The envelope level before output shaping, from the rendered output.
double levelOf(double output) { return 2.0 - std::sqrt(std::max(0.0, 4.0 - 3.0 * output / kFullScale)); }

double shaped(double v) { return kFullScale * v * (4.0 - v) / 3.0; }

size_t argMax(const std::vector<float>& x) { return std::max_element(x.begin(), x.end()) - x.begin(); }

// Time constant (seconds) of an exponential fall of the level towards 0, over [from, from + n).
double fallTimeConstant(const std::vector<float>& x, size_t from, size_t n, double fs) {
    const double a = levelOf(x[from]), b = levelOf(x[from + n]);
    return static_cast<double>(n) / fs / std::log(a / b);
}

TEST(EnvelopeTimes, AttackReachesThePeakInTheFittedTime) {
    struct Case {
        ADSRNodeVariation variation;
        float att;
        float hostRate;
        int oversampling;
        double seconds;    // time to the peak
        double tolerance;  // relative
    };
    // Linear: 2.55 ms, 1.15 s and 10.15 s from the fitted bell, in seconds at any rate; the
    // per-sample float increment of the slowest attack rounds to whole units in the last place,
    // which costs a few percent. Exponential: the approach towards 2.5873 passes 1 after
    // ln(1 - 1/2.5873) / ln(1 - e) samples of the reference rate (176,400 Hz here).
    const Case cases[] = {
        {ADSRNodeVariation::Linear, 0.0f, 44100, 4, 2.554e-3, 0.01},
        {ADSRNodeVariation::Linear, 0.5f, 44100, 4, 1.1460, 0.01},
        {ADSRNodeVariation::Linear, 0.5f, 48000, 4, 1.1460, 0.01},
        {ADSRNodeVariation::Linear, 0.5f, 44100, 1, 1.1460, 0.01},
        {ADSRNodeVariation::Linear, -0.5f, 44100, 4, 2.554e-3, 0.01},  // floored at 0
        {ADSRNodeVariation::Linear, 1.0f, 44100, 1, 10.148, 0.05},
        {ADSRNodeVariation::Exponential, 0.0f, 44100, 4, 0.5753e-3, 0.02},
        {ADSRNodeVariation::Exponential, 0.0f, 48000, 4, 0.5753e-3, 0.02},
        {ADSRNodeVariation::Exponential, 1.0f, 44100, 4, 10.02, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variation " << static_cast<int>(c.variation) << " att " << c.att << " at "
                                        << c.hostRate << " x " << c.oversampling);
        EnvelopeSettings s;
        s.variation = c.variation;
        s.att = c.att;
        s.hostRate = c.hostRate;
        s.oversampling = c.oversampling;
        EnvelopeRig rig(s);
        rig.keyGate = float4Splat(1.0f);
        rig.renderSeconds(c.seconds * 1.1 + 0.01);
        const auto y = lane(rig.out, 0);
        const size_t peak = argMax(y);
        EXPECT_NEAR((peak + 1) / rig.fs, c.seconds, c.seconds * c.tolerance);
        if (c.variation == ADSRNodeVariation::Linear) {  // the time a host is shown for the knob (the node floors it)
            EXPECT_NEAR(dsp::Envelope::linearAttackSeconds(std::max(c.att, 0.0f)), (peak + 1) / rig.fs,
                        c.seconds * c.tolerance);
        }
        EXPECT_NEAR(y[peak], kFullScale, 1e-2 * kFullScale);
        // Half-way up the level is half (linear) or well above half (the exponential approach).
        const double halfway = levelOf(y[peak / 2]);
        if (c.variation == ADSRNodeVariation::Linear) {
            EXPECT_NEAR(halfway, 0.5, 0.01);
        } else {
            EXPECT_GT(halfway, 0.55);
        }
    }
}

TEST(EnvelopeTimes, DecayAndReleaseFollowTheFittedTimeConstants) {
    struct Case {
        ADSRNodeVariation variation;
        bool release;  // else decay towards sustain 0
        float knob;
        float hostRate;
        double tau;        // seconds
        double tolerance = 0.03;
    };
    const Case cases[] = {
        {ADSRNodeVariation::Linear, true, 0.0f, 44100, 0.643e-3},
        {ADSRNodeVariation::Linear, true, 0.5f, 44100, 0.6588},
        {ADSRNodeVariation::Linear, true, 0.5f, 48000, 0.6588},
        // The slowest release takes off about 5 units in the last place a sample where 4.8 would
        // be exact, so it runs some 6 % fast.
        {ADSRNodeVariation::Linear, true, 1.0f, 44100, 19.6, 0.09},
        {ADSRNodeVariation::Linear, false, 0.0f, 44100, 0.643e-3},
        {ADSRNodeVariation::Linear, false, 0.5f, 48000, 0.6588},
        {ADSRNodeVariation::Exponential, true, 0.0f, 44100, 2.527e-3},
        {ADSRNodeVariation::Exponential, true, 0.003f, 44100, 2.527e-3},  // floored at 0.005
        {ADSRNodeVariation::Exponential, true, 1.0f, 48000, 4.326},
        {ADSRNodeVariation::Exponential, false, 0.0f, 44100, 2.527e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variation " << static_cast<int>(c.variation)
                                        << (c.release ? " release " : " decay ") << c.knob << " at " << c.hostRate);
        EnvelopeSettings s;
        s.variation = c.variation;
        s.hostRate = c.hostRate;
        s.sus = c.release ? 1.0f : 0.0f;
        s.dec = c.release ? 0.0f : c.knob;
        s.rel = c.release ? c.knob : 0.0f;
        EnvelopeRig rig(s);
        rig.keyGate = float4Splat(1.0f);
        rig.renderSeconds(0.03);  // fast attack (and decay to sustain, for the release cases)
        size_t from = rig.out.size();
        if (c.release) {
            rig.keyGate = float4{};
        } else {
            from = argMax(lane(rig.out, 0)) + 4;
        }
        const double window = std::min(c.tau, 1.0);
        rig.renderSeconds(window + 0.01);
        const auto y = lane(rig.out, 0);
        const double measured = fallTimeConstant(y, from + 2, static_cast<size_t>(window * rig.fs), rig.fs);
        EXPECT_NEAR(measured, c.tau, c.tolerance * c.tau);
        // The time a host is shown for the knob: 60 dB of this fall.
        if (c.variation == ADSRNodeVariation::Linear) {
            const double shown =
                dsp::Envelope::linearDecaySeconds(c.knob, 44100.0f * static_cast<float>(s.oversampling));
            EXPECT_NEAR(shown / std::log(1000.0), measured, c.tolerance * measured);
        }
    }
}

TEST(EnvelopeLevels, SustainSettlesAtTheShapedLevel) {
    for (float s : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(s);
        EnvelopeSettings settings;
        settings.sus = s;
        EnvelopeRig rig(settings);
        rig.keyGate = float4Splat(1.0f);
        rig.renderSeconds(0.05);
        const double expected = shaped(0.99 * s);
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(rig.out.back()[l], expected, 1e-4 * kFullScale);
        EXPECT_EQ(rig.gate.back()[0], s > 0.0f ? 1.0f : 0.0f);
    }
}

TEST(EnvelopeLevels, PhaseTracksTheStageProgress) {
    EnvelopeSettings s;
    s.sus = 0.5f;
    EnvelopeRig rig(s);
    rig.keyGate = float4Splat(1.0f);
    rig.renderSeconds(0.05);
    const size_t peak = argMax(lane(rig.out, 0));
    // Progress 1/3 at the end of the attack, towards 2/3 in sustain, towards 1 in release,
    // each shaped like the output.
    auto shapedProgress = [](double p) { return p * (4.0 - p) / 3.0; };
    EXPECT_NEAR(rig.phase[peak][0], shapedProgress(0.33), 0.01);
    EXPECT_NEAR(rig.phase[0][0], 0.0, 0.01);
    EXPECT_NEAR(rig.phase.back()[0], shapedProgress(0.66), 1e-4);
    rig.keyGate = float4{};
    rig.renderSeconds(0.05);
    EXPECT_NEAR(rig.phase.back()[0], 1.0, 1e-4);
}

TEST(EnvelopeGate, RisingGateStartsAttackAndFallingGateReleases) {
    EnvelopeSettings s;
    s.sus = 0.5f;
    s.rel = 0.5f;  // 0.66 s
    EnvelopeRig rig(s);

    // A gate of 2 (keyboard and jack together) from idle does not open the envelope.
    rig.keyGate = float4Splat(1.0f);
    rig.jackGate = float4Splat(1.0f);
    rig.renderSeconds(0.02);
    EXPECT_EQ(measure::peak(lane(rig.out, 0)), 0.0);

    // Down to exactly 1 from 2 counts as a new gate.
    rig.jackGate = float4{};
    rig.renderSeconds(0.02);
    EXPECT_NEAR(rig.out.back()[0], shaped(0.495), 1e-3);

    // Falling to 0 releases; halfway through the release a new rise attacks from where it is.
    rig.keyGate = float4{};
    rig.renderSeconds(0.3);
    const double released = rig.out.back()[0];
    EXPECT_LT(released, shaped(0.495) * 0.75);
    EXPECT_GT(released, 0.1);
    const size_t rise = rig.out.size();
    rig.keyGate = float4Splat(1.0f);
    rig.render();
    EXPECT_GT(rig.out[rise][0], released);  // no drop to 0 first
    rig.renderSeconds(0.02);
    EXPECT_NEAR(rig.out.back()[0], shaped(0.495), 1e-3);

    // Held at 2 from a running sustain: the stage is kept.
    rig.jackGate = float4Splat(1.0f);
    rig.renderSeconds(0.02);
    EXPECT_NEAR(rig.out.back()[0], shaped(0.495), 1e-3);
}

TEST(EnvelopeGate, LanesAreIndependent) {
    EnvelopeRig rig(EnvelopeSettings{});
    rig.jackGate = float4{0.0f, 0.0f, 1.0f, 0.0f};
    rig.renderSeconds(0.02);
    EXPECT_EQ(rig.out.back()[0], 0.0f);
    EXPECT_EQ(rig.out.back()[1], 0.0f);
    EXPECT_NEAR(rig.out.back()[2], shaped(0.99), 1e-3);
    EXPECT_EQ(rig.out.back()[3], 0.0f);
    EXPECT_EQ(rig.gate.back()[2], 1.0f);
    EXPECT_EQ(rig.gate.back()[0], 0.0f);
}

uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

TEST(EnvelopeGate, SettledBlocksGiveTheFramesOfTheStagePath) {
    // Blocks in which every lane decays or releases take short per-frame chains (one for all lanes
    // releasing, one for a mix). A trigger in lane 3 at every block keeps the second envelope on
    // the path that handles every stage; lanes 0 to 2 get the same gates in both and must match
    // bit for bit: through the decay while lane 2 releases, then with all of them releasing.
    for (auto variation : {ADSRNodeVariation::Linear, ADSRNodeVariation::Exponential}) {
        SCOPED_TRACE(static_cast<int>(variation));
        EnvelopeSettings s;
        s.variation = variation;
        s.dec = 0.3f;
        s.sus = 0.5f;
        s.rel = 0.35f;
        EnvelopeRig settled(s), staged(s);
        auto both = [&](float4 gate, double seconds) {
            settled.keyGate = staged.keyGate = gate;
            const int blocks = static_cast<int>(std::ceil(seconds * settled.fs / settled.blockSize()));
            for (int b = 0; b < blocks; ++b) {
                settled.render();
                staged.keyTrigger = float4{0.0f, 0.0f, 0.0f, 1.0f};
                staged.render();
            }
        };
        both(float4{1.0f, 1.0f, 1.0f, 0.0f}, 0.01);  // attacks
        both(float4{1.0f, 1.0f, 0.0f, 0.0f}, 0.2);   // lanes 0 and 1 decay, lane 2 releases
        both(float4{}, 0.2);                         // every lane releases
        ASSERT_EQ(settled.out.size(), staged.out.size());
        for (int l = 0; l < 3; ++l) {
            size_t firstDiff = settled.out.size();
            for (size_t i = 0; i < settled.out.size() && firstDiff == settled.out.size(); ++i)
                if (bitsOf(settled.out[i][l]) != bitsOf(staged.out[i][l]) || settled.gate[i][l] != staged.gate[i][l])
                    firstDiff = i;
            EXPECT_EQ(firstDiff, settled.out.size()) << "lane " << l;
        }
        // Both passes did run: the levels moved, and lane 3 took the retrigger ramps.
        EXPECT_GT(settled.out[settled.out.size() / 2][0], settled.out.back()[0]);
        EXPECT_GT(measure::peak(lane(staged.out, 3)), 0.0);
    }
}

TEST(EnvelopeGate, TriggerRetriggersUnlessLegato) {
    for (bool legato : {false, true}) {
        SCOPED_TRACE(legato ? "legato" : "not legato");
        EnvelopeSettings s;
        s.att = 0.3f;  // about 0.16 s, so the restart is visible
        s.sus = 0.8f;
        EnvelopeRig rig(s);
        rig.engine.graph->legato = legato;
        rig.keyGate = float4Splat(1.0f);
        rig.renderSeconds(0.5);
        const double sustain = shaped(0.99 * 0.8);
        EXPECT_NEAR(rig.out.back()[1], sustain, 1e-3);

        const size_t from = rig.out.size();
        rig.pulseKeyTrigger(float4{0.0f, 1.0f, 0.0f, 0.0f});
        rig.renderSeconds(0.05);
        const auto y = lane(rig.out, 1, from);
        const double dip = *std::min_element(y.begin(), y.end());
        if (legato) {
            EXPECT_NEAR(dip, sustain, 1e-3);
        } else {
            // Ramped down to (nearly) 0 within about 0.65 ms, then a new attack from there (the
            // sample that ends the ramp already takes an attack step, so the floor is a step up).
            EXPECT_LT(dip, 0.1);
            const size_t bottom = std::min_element(y.begin(), y.end()) - y.begin();
            EXPECT_LT(bottom / rig.fs, 1e-3);
            EXPECT_GT(y.back(), 0.1);
            EXPECT_LT(y.back(), sustain);
        }
        // The other lanes never moved.
        EXPECT_NEAR(rig.out.back()[0], sustain, 1e-3);
    }
}

TEST(EnvelopeGate, RoutingSwitchCutsOffTheKeyboardOnly) {
    struct Case {
        float routing;
        bool keyboard;  // else the jack
        bool opens;
    };
    const Case cases[] = {{0, true, true}, {1, true, false}, {0, false, true}, {1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "routing " << c.routing << (c.keyboard ? " keyboard" : " jack"));
        EnvelopeRig rig(EnvelopeSettings{});
        rig.routing->setValue(c.routing);
        (c.keyboard ? rig.keyGate : rig.jackGate) = float4Splat(1.0f);
        rig.renderSeconds(0.02);
        EXPECT_EQ(rig.out.back()[0] > 1.0f, c.opens);
        // The keyboard's trigger goes with its gate: it retriggers only while connected.
        if (c.keyboard) {
            const size_t from = rig.out.size();
            rig.pulseKeyTrigger(float4Splat(1.0f));
            rig.renderSeconds(0.002);
            const auto y = lane(rig.out, 0, from);
            if (c.opens) {
                EXPECT_LT(*std::min_element(y.begin(), y.end()), 0.1);
            } else {
                EXPECT_EQ(measure::peak(y), 0.0);
            }
        }
    }
}

TEST(EnvelopeControl, NotesOffClosesTheGateAtTheNextBlocks) {
    EnvelopeRig rig(EnvelopeSettings{});
    rig.keyGate = float4Splat(1.0f);
    rig.renderSeconds(0.02);
    EXPECT_FALSE(rig.env->isGateClosed());

    rig.env->notesOff();
    EXPECT_FALSE(rig.env->isGateClosed());  // nothing happens before the render thread runs
    int blocks = 0;
    while (!rig.env->isGateClosed() && blocks < 99) {
        rig.render();
        ++blocks;
    }
    EXPECT_TRUE(rig.env->isGateClosed());
    EXPECT_LT(blocks, 20);
    // Below 1e-6 in every lane, and with the keyboard gate still held nothing restarts.
    for (int l = 0; l < 4; ++l) EXPECT_LT(rig.out.back()[l], 1e-6 * kFullScale);
    rig.renderSeconds(0.05);
    EXPECT_TRUE(rig.env->isGateClosed());
    // An idle envelope settles at an exact zero: no denormals left to grind on.
    EXPECT_EQ(rig.env->kernel.value[0], 0.0f);
    EXPECT_TRUE(noSubnormals(rig.out));
}

TEST(EnvelopeControl, NotesOffAndGatePollingFromAnotherThread) {
    // The preset switch's pattern: the render thread runs on; another thread asks for the
    // quick stop and polls every millisecond, at most 99 times.
    EnvelopeRig rig(EnvelopeSettings{});
    rig.keyGate = float4Splat(1.0f);
    rig.renderSeconds(0.02);
    std::atomic<bool> running{true};
    std::thread renderer([&] {
        while (running.load()) {
            rig.graph().render();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_FALSE(rig.env->isGateClosed());
    rig.env->notesOff();
    bool closed = false;
    for (int i = 0; i < 99 && !closed; ++i) {
        closed = rig.env->isGateClosed();
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = false;
    renderer.join();
    EXPECT_TRUE(closed);
}

TEST(EnvelopeControl, EcoModeClearsOutputsAndFreezesTheEnvelopes) {
    EnvelopeSettings s;
    s.connectOut = false;
    s.att = 0.5f;
    EnvelopeRig rig(s);
    rig.keyGate = float4Splat(1.0f);
    rig.render(4);
    ASSERT_GT(rig.out.back()[0], 0.0f);  // eco mode not yet allowed: the envelope runs
    const float4 frozen = rig.env->kernel.value;

    rig.graph().requestAllowDynamicProcessing();
    rig.render(8);
    EXPECT_EQ(measure::peak(lane(rig.out, 0, rig.out.size() - 8 * 256)), 0.0);
    EXPECT_EQ(measure::peak(lane(rig.gate, 0, rig.gate.size() - 8 * 256)), 0.0);
    EXPECT_EQ(rig.env->kernel.value[0], frozen[0]);
    EXPECT_TRUE(rig.env->isGateClosed());

    // Connected again, it carries on from where it stood.
    rig.graph().getPort(EnvelopeRig::kSink)->wire(*rig.graph().getPort(ADSRNode::Out));
    rig.render();
    EXPECT_NEAR(levelOf(rig.out.back()[0]), frozen[0] + 256 * rig.env->kernel.attack[0], 1e-3);
}

TEST(EnvelopeControl, UnknownVariationWritesNothing) {
    EnvelopeSettings s;
    s.variation = static_cast<ADSRNodeVariation>(7);
    EnvelopeRig rig(s);
    rig.keyGate = float4Splat(1.0f);
    rig.renderSeconds(0.02);
    EXPECT_EQ(measure::peak(lane(rig.out, 0)), 0.0);
    EXPECT_EQ(measure::peak(lane(rig.gate, 0)), 0.0);
    EXPECT_EQ(rig.env->kernel.attack[0], 0.1f);  // coefficients keep their initial values
}

TEST(ADSRNotes, NoteOperationsSetTheStageOfOneLane) {
    EnvelopeRig rig(EnvelopeSettings{});
    rig.jackGate = float4{0.5f, 0.5f, 0.5f, 0.5f};  // neither rising to 1 nor 0: stages are kept
    rig.env->noteOn(6);                             // lane 2
    rig.renderSeconds(0.02);
    EXPECT_EQ(rig.out.back()[0], 0.0f);
    EXPECT_NEAR(rig.out.back()[2], shaped(0.99), 1e-3);
    rig.env->retrig(2);
    rig.render();
    EXPECT_EQ(rig.env->kernel.stage[2], 0);  // ramped down within the block and attacking
    rig.env->noteOff(2);
    rig.renderSeconds(0.05);
    EXPECT_EQ(rig.out.back()[2], 0.0f);
}

// ================================================================ delay

struct DelaySettings {
    float time = 0.2f, fed = 0.0f, mix = 1.0f, sync = 0.0f;
    float tempo = 120.0f;
    bool poly = false;
    bool cook = true;  // start the smoothed values at their targets
    Source::Fn len;    // connected when set
    Source::Fn mixLanes;  // feeds "mix" instead of the knob when set
};

struct DelayRig {
    static constexpr int kIn = 10, kLen = 11, kMixLanes = 12, kSync = 20, kTime = 21, kFed = 22, kMix = 23, kSink = 30;
    static constexpr double fs = 4 * 44100.0;
    static constexpr int kLength = 246960;  // 1.4 s

    DelayNode* delay = nullptr;
    Param* time = nullptr;
    Param* fed = nullptr;
    Param* mix = nullptr;
    std::vector<float4> out;
    TestEngine engine;

    DelayRig(const DelaySettings& s, Source::Fn in)
        : engine([&](TestGraph& g) {
              g.add<Source>("input", kIn, in);
              if (s.len) g.add<Source>("len", kLen, s.len);
              if (s.mixLanes) g.add<Source>("mix lanes", kMixLanes, s.mixLanes);
              g.addKParam("delay0_clocksync_t", g.nextNodeIndex++, kSync, 0, 1, s.sync, 2, nullptr);
              time = g.addKParam("delay0_time_k", g.nextNodeIndex++, kTime, -1, 2, s.time, 0, nullptr);
              fed = g.addKParam("delay0_fed_k", g.nextNodeIndex++, kFed, -1, 4, s.fed, 0, nullptr);
              mix = g.addKParam("delay0_mix_k", g.nextNodeIndex++, kMix, -1, 2, s.mix, 0, nullptr);
              delay = g.add<DelayNode>("delay0", 0);
              g.getPort(DelayNode::In)->wire(*g.getPort(kIn));
              g.getPort(DelayNode::ClockSync)->wire(*g.getPort(kSync));
              g.getPort(DelayNode::Time)->wire(*g.getPort(kTime));
              g.getPort(DelayNode::Fed)->wire(*g.getPort(kFed));
              g.getPort(DelayNode::Mix)->wire(*g.getPort(s.mixLanes ? kMixLanes : kMix));
              if (s.len) g.getPort(DelayNode::Len)->wire(*g.getPort(kLen));
              g.add<Sink>("sink", kSink);
              g.getPort(kSink)->wire(*g.getPort(DelayNode::Out));
          }) {
        engine.graph->poly = s.poly;
        engine.graph->setActiveTempo(s.tempo);
        engine.setSlice(64);
        if (s.cook) delay->kernel.cook(s.time, s.fed, s.mix);
    }

    Graph& graph() { return *engine.graph; }
    void render(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            engine.graph->render();
            const float4* y = engine.graph->getPort(DelayNode::Out)->signal;
            out.insert(out.end(), y, y + engine.graph->globals.blockSize);
        }
    }
    void renderSeconds(double seconds) { render(static_cast<int>(std::ceil(seconds * fs / 256))); }
};

// Position (in frames) of the largest echo in [from, to): the centroid of the few samples the
// linear interpolation spreads it over (two per pass through the line); their sum in `sum`.
double echoCentroid(const std::vector<float>& y, size_t from, size_t to, double* sum = nullptr) {
    size_t k = from;
    for (size_t i = from; i < to && i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[k])) k = i;
    double total = 0.0, moment = 0.0;
    for (size_t i = k > from + 3 ? k - 3 : from; i <= k + 3 && i < y.size(); ++i) {
        total += y[i];
        moment += y[i] * static_cast<double>(i);
    }
    if (sum) *sum = total;
    return total != 0.0 ? moment / total : static_cast<double>(k);
}

TEST(DelayTime, LanesDelayByTheTimeAndHalfOfIt) {
    // Lanes 1 and 3 delay by time x 1.4 s, lanes 0 and 2 by half of that; the modulation takes
    // off at most 44 frames (lane 0), 34 (lane 1), 27 (lane 2) or 38 (lane 3).
    const double cap[4] = {44.3, 33.7, 26.6, 37.9};
    for (float t : {0.05f, 0.5f, 1.0f}) {
        SCOPED_TRACE(t);
        DelaySettings s;
        s.time = t;
        DelayRig rig(s, impulseAt(256, float4Splat(0.2f)));
        rig.renderSeconds(1.45);
        EXPECT_EQ(rig.delay->kernel.length, DelayRig::kLength);
        for (int l = 0; l < 4; ++l) {
            const double longest = (l % 2 ? DelayRig::kLength - 1 : DelayRig::kLength / 2 - 1);
            const double expected = longest * t;
            const auto y = lane(rig.out, l);
            double sum = 0.0;
            const double at = echoCentroid(y, 300, y.size(), &sum) - 256;
            EXPECT_LE(at, expected + 1.0) << "lane " << l;
            EXPECT_GE(at, expected - cap[l] - 1.0) << "lane " << l;
            EXPECT_NEAR(sum, 0.2, 0.002) << "lane " << l;  // unity gain for small signals
        }
    }
}

TEST(DelayTime, ClockSyncUsesSixteenthsOfTheGraphTempo) {
    struct Case {
        float tempo;
        float time;
        double seconds;  // lane 1
    };
    const Case cases[] = {
        {120, 0.5f, 0.5},   // k = 3: four sixteenths
        {120, 0.0f, 0.125}, // k = 0: one sixteenth
        {90, 0.8f, 1.0},    // k = 5: six sixteenths
        {60, 1.0f, 1.4},    // k = 6: eight sixteenths = 2 s, beyond the line: clamped to 1.4 s
        {60, 5.0f, 1.4},    // k clamped to 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, time " << c.time);
        DelaySettings s;
        s.sync = 1.0f;
        s.tempo = c.tempo;
        s.time = c.time;
        s.cook = false;
        DelayRig rig(s, impulseAt(150000, float4Splat(0.2f)));
        rig.renderSeconds(150000 / DelayRig::fs + 1.45);  // the time smoother settles first
        const auto right = lane(rig.out, 1), left = lane(rig.out, 0);
        const double r = echoCentroid(right, 150010, right.size()) - 150000;
        const double l = echoCentroid(left, 150010, left.size()) - 150000;
        const double expected = std::min(c.seconds, 1.4) / 1.4 * (DelayRig::kLength - 1);
        EXPECT_NEAR(r, expected - 17.0, 18.0);
        EXPECT_NEAR(l, expected * (DelayRig::kLength / 2 - 1) / (DelayRig::kLength - 1) - 22.0, 23.0);
    }
}

TEST(DelayTime, FollowsASampleRateChange) {
    // At 48 kHz the line is 268,800 frames; render until the write position lies beyond the
    // 44.1 kHz length, then drop the rate: the line shrinks and the times hold in seconds.
    DelaySettings s;
    s.time = 0.1f;
    long impulse = -1;
    DelayRig rig(s, [&impulse](long n) { return n == impulse ? float4Splat(0.2f) : float4{}; });
    rig.graph().globals.hostRate = 48000.0f;
    rig.engine.setSlice(64);
    rig.render(1020);
    EXPECT_GT(rig.delay->kernel.writeIndex, DelayRig::kLength);
    rig.graph().globals.hostRate = 44100.0f;
    rig.engine.setSlice(64);
    impulse = static_cast<long>(rig.out.size()) + 256;
    rig.render(120);
    EXPECT_EQ(rig.delay->kernel.length, DelayRig::kLength);
    EXPECT_LT(rig.delay->kernel.writeIndex, DelayRig::kLength);
    const auto y = lane(rig.out, 1);
    ASSERT_TRUE(measure::allFinite(y));
    const double at = echoCentroid(y, impulse + 1, y.size()) - impulse;
    EXPECT_NEAR(at, 0.1 * (DelayRig::kLength - 1) - 17.0, 18.0);
}

TEST(DelayTime, WholeFrameDelayHoldsAcrossTheWrapOfAnOddLengthLine) {
    // Near 8000.18 Hz the line is 44,801 frames, an odd number, so the write position meets the
    // line's end at either parity of a block's frames in turn. Without modulation, time 0.25
    // delays lanes 1 and 3 by exactly 11,200 frames: every impulse of a train must come out that
    // much later, through three passes over the line.
    DelaySettings s;
    s.time = 0.25f;
    constexpr long kSpacing = 997;
    DelayRig rig(s, [](long n) { return n % kSpacing == 5 ? float4Splat(0.2f) : float4{}; });
    rig.delay->kernel.modDepth = 0.0f;
    rig.graph().globals.hostRate = 8000.18f;
    rig.engine.setSlice(64);
    rig.render(3 * 44801 / 256 + 1);
    ASSERT_EQ(rig.delay->kernel.length, 44801);
    constexpr long kDelay = 11200;
    for (int l : {1, 3}) {
        const auto y = lane(rig.out, l);
        for (long t = kDelay; t < static_cast<long>(y.size()); ++t)
            ASSERT_EQ(y[t] != 0.0f, (t - kDelay) % kSpacing == 5) << "lane " << l << " frame " << t;
    }
}

TEST(DelayTime, TwoOrFourFramesAStepGiveTheFramesOfOneAtATime) {
    // Settled blocks with every delay in [2, length - 1) take two frames a step where the
    // processor has eight-lane registers, four (delays of 4 or more) where it has sixteen-lane
    // ones, and one at a time elsewhere; every way every frame must come out the same: modulated
    // reads (whole runs of slots, and reads gathered where a delay crosses a frame), feedback, the
    // wrap of an odd-length line inside a step, and a block's tail of one to three frames.
    struct Case {
        float hostRate;
        float time, fed;
        bool poly;
        int oversampling, slice, blocks;
    };
    const Case cases[] = {
        {8000.18f, 0.25f, 0.6f, false, 4, 64, 3 * 44801 / 256 + 1},  // 44,801 frames: wraps inside a pair
        {44100.0f, 0.02f, 0.9f, true, 4, 64, 300},
        {8000.18f, 0.2f, 0.3f, false, 1, 37, 3 * 11200 / 37 + 1},  // blocks of 37: each ends with one frame
        {8000.18f, 0.3f, 0.8f, true, 1, 39, 3 * 11200 / 39 + 1},   // blocks of 39: three frames
        {44100.0f, 0.0005f, 0.5f, false, 4, 64, 200},              // delays of a few frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hostRate << " Hz, time " << c.time);
        auto render = [&c](int framesAStep) {
            const bool savedTwo = dsp::EchoDelay::twoFrameLoop, savedFour = dsp::EchoDelay::fourFrameLoop;
            dsp::EchoDelay::twoFrameLoop = framesAStep == 2;
            dsp::EchoDelay::fourFrameLoop = framesAStep == 4;
            DelaySettings s;
            s.time = c.time;
            s.fed = c.fed;
            s.mix = 0.5f;
            s.poly = c.poly;
            DelayRig rig(s, [](long n) {
                uint32_t h = static_cast<uint32_t>(n) * 2654435761u;
                h ^= h >> 15;
                const float x = static_cast<float>(h & 0xffff) / 65536.0f - 0.5f;
                return n % 3000 < 400 ? float4{x, -x, 0.5f * x, x * x} : float4{};
            });
            rig.graph().globals.hostRate = c.hostRate;
            rig.graph().globals.oversampling = c.oversampling;
            rig.engine.setSlice(c.slice);
            rig.render(c.blocks);
            dsp::EchoDelay::twoFrameLoop = savedTwo;
            dsp::EchoDelay::fourFrameLoop = savedFour;
            return rig.out;
        };
        const auto one = render(1);
        for (const int framesAStep : {2, 4}) {
            if (framesAStep == 4 && !platform::cpuHasAVX512F()) continue;  // the processor lacks the registers
            const auto other = render(framesAStep);
            ASSERT_EQ(one.size(), other.size());
            EXPECT_EQ(std::memcmp(one.data(), other.data(), one.size() * sizeof(float4)), 0)
                << framesAStep << " frames a step";
        }
    }
}

TEST(DelayTime, DryBlocksGiveTheFramesOfTheWholeLoop) {
    // With the mix and the feedback at zero a settled block only records its input and passes it
    // on; what the line holds must be what the whole loop leaves, for when the mix or the
    // feedback rises again, and so must the output's sign of zero where the input is -0, which
    // the wet value decides. The feedback's high-pass tail must run out first, and a block's last
    // frames leave the wet value the feedback starts from when it rises.
    struct Case {
        const char* what;
        float time;
        int slice;
        long mixRisesAt;  // frame; the mix is 0 before
        float feedbackFrom, feedbackTo;
        long feedbackMovesAt;  // frame
    };
    const Case cases[] = {
        {"the mix rises after two passes over the line", 0.05f, 64, 2 * 12348 + 5000, 0.0f, 0.0f, 0},
        {"blocks of 37 frames, odd ones of 1 frame", 0.02f, 37, 15000, 0.0f, 0.0f, 0},
        {"the feedback falls to 0 and its tail dies out", 0.03f, 64, 250000, 0.6f, 0.0f, 8000},
        {"the feedback rises from the last dry block", 0.03f, 64, 60000, 0.0f, 0.5f, 20300},
        {"delays of a few frames", 0.0001f, 64, 9000, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto render = [&c](bool dry) {
            const bool saved = dsp::EchoDelay::dryLoop;
            dsp::EchoDelay::dryLoop = dry;
            DelaySettings s;
            s.time = c.time;
            s.fed = c.feedbackFrom;
            const long rises = c.mixRisesAt;
            s.mix = 0.0f;
            s.mixLanes = [rises](long n) { return float4Splat(n < rises ? 0.0f : 0.7f); };
            DelayRig rig(s, [](long n) {
                uint32_t h = static_cast<uint32_t>(n) * 2654435761u;
                h ^= h >> 15;
                const float x = static_cast<float>(h & 0xffff) / 65536.0f - 0.5f;
                // Stretches of -0 and +0 between bursts: the output's zeros take the wet sign.
                if (n % 2000 >= 600)
                    return n % 7 == 0 ? float4Splat(-0.0f) : (n % 5 == 0 ? float4{-0.0f, 0.0f, -0.0f, 0.0f} : float4{});
                return float4{x, -x, 0.5f * x, x * x};
            });
            rig.engine.setSlice(c.slice);
            const long total = rises + 20000;
            while (static_cast<long>(rig.out.size()) < total) {
                // The knob moved and its glide skipped, so the dry blocks come within the render.
                if (static_cast<long>(rig.out.size()) >= c.feedbackMovesAt &&
                    rig.delay->kernel.feedbackSmoother.value != c.feedbackTo) {
                    rig.fed->setValue(c.feedbackTo);
                    rig.delay->kernel.cook(c.time, c.feedbackTo, 0.0f);
                }
                rig.render();
            }
            dsp::EchoDelay::dryLoop = saved;
            return rig.out;
        };
        const auto whole = render(false), dry = render(true);
        ASSERT_EQ(whole.size(), dry.size());
        EXPECT_EQ(std::memcmp(whole.data(), dry.data(), whole.size() * sizeof(float4)), 0);
    }
}

TEST(DelayTime, LenInputShortensTheTime) {
    DelaySettings s;
    s.time = 0.5f;
    s.cook = false;
    s.len = [](long) { return float4Splat(1.0f); };  // time - 0.08
    DelayRig rig(s, impulseAt(150000, float4Splat(0.2f)));
    rig.renderSeconds(150000 / DelayRig::fs + 0.8);
    const auto y = lane(rig.out, 1);
    EXPECT_NEAR(echoCentroid(y, 150010, y.size()) - 150000, 0.42 * (DelayRig::kLength - 1) - 17.0, 18.0);
}

TEST(DelayFeedback, EchoesPingPongBetweenTheSides) {
    // An impulse on the right only: right echo at D, then lane 1's feedback returns into both
    // sides: left at 1.5 D, right at 2 D (inverted and scaled by the feedback), and so on.
    DelaySettings s;
    s.time = 0.1f;
    s.fed = 0.5f;
    DelayRig rig(s, impulseAt(256, float4{0.0f, 0.2f, 0.0f, 0.0f}));
    rig.renderSeconds(0.55);
    const auto left = lane(rig.out, 0), right = lane(rig.out, 1);
    const double D = 0.1 * (DelayRig::kLength - 1);
    const size_t w = 200;  // search half-window in frames
    // Each pass through a lane comes up to its modulation depth early (34 frames right, 44 left).
    auto expectEcho = [&](const std::vector<float>& y, double at, double early, double* sum) {
        const size_t c = static_cast<size_t>(256 + at);
        const double found = echoCentroid(y, c - w, c + w, sum) - 256;
        EXPECT_LE(found, at + 1.0);
        EXPECT_GE(found, at - early - 1.0);
    };
    double s1, s2, s3, s4;
    expectEcho(right, D, 34, &s1);
    expectEcho(left, 1.5 * D, 34 + 44, &s2);
    expectEcho(right, 2 * D, 2 * 34, &s3);
    expectEcho(left, 2.5 * D, 2 * 34 + 44, &s4);
    EXPECT_NEAR(s1, 0.2, 0.004);
    EXPECT_NEAR(s2, -0.1, 0.004);
    EXPECT_NEAR(s3, -0.1, 0.004);
    EXPECT_NEAR(s4, 0.05, 0.004);
    // Nothing on the left before the first return, and nothing in lanes 2 and 3.
    EXPECT_LT(measure::peak(lane(rig.out, 0, 0, static_cast<size_t>(256 + 1.5 * D - w))), 1e-6);
    EXPECT_EQ(measure::peak(lane(rig.out, 2)), 0.0);
    EXPECT_EQ(measure::peak(lane(rig.out, 3)), 0.0);
}

TEST(DelayFeedback, FeedbackAboveTheCapActsAsTheCap) {
    auto render = [](float fed) {
        DelaySettings s;
        s.time = 0.02f;
        s.fed = fed;
        s.cook = false;
        DelayRig rig(s, impulseAt(256, float4Splat(0.5f)));
        rig.delay->kernel.cook(0.02f, 0.95f, 1.0f);
        rig.renderSeconds(0.5);
        return rig.out;
    };
    const auto capped = render(0.95f);
    const auto over = render(3.0f);
    ASSERT_EQ(capped.size(), over.size());
    for (int l = 0; l < 4; ++l) EXPECT_EQ(lane(capped, l), lane(over, l));
    EXPECT_GT(measure::peak(lane(capped, 1), 60000), 0.05);  // still ringing
}

TEST(DelayFeedback, ConstantInputLeavesNoDcInTheLoop) {
    // Without the high-pass a constant c would settle at c / (1 + feedback) in the echoes.
    DelaySettings s;
    s.time = 0.01f;
    s.fed = 0.9f;
    DelayRig rig(s, [](long) { return float4Splat(0.1f); });
    rig.renderSeconds(4.0);
    const auto y = lane(rig.out, 1);
    EXPECT_NEAR(measure::mean(y, y.size() - 20000), 0.1, 0.002);
    EXPECT_NEAR(rig.delay->kernel.blockOut[1], 0.0, 1e-3);
}

TEST(DelayMix, DryAndWetGainsFollowTheMixLaw) {
    struct Case {
        float mix;
        double dry, wet;
    };
    const Case cases[] = {{0.0f, 1.0, 0.0}, {0.5f, 0.75, 0.375}, {1.0f, 0.0, 1.0}, {1.5f, 0.0, 1.0}, {-1.0f, 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mix);
        DelaySettings s;
        s.time = 0.05f;
        s.mix = c.mix;
        s.cook = false;
        DelayRig rig(s, impulseAt(150000, float4Splat(0.2f)));
        rig.delay->kernel.cook(0.05f, 0.0f, std::clamp(c.mix, 0.0f, 1.0f));
        rig.renderSeconds(150000 / DelayRig::fs + 0.1);
        const auto y = lane(rig.out, 1);
        EXPECT_NEAR(y[150000], 0.2 * c.dry, 1e-6);
        double sum = 0.0;
        echoCentroid(y, 150010, y.size(), &sum);
        EXPECT_NEAR(sum, 0.2 * c.wet, 0.002);
    }
    // Mix 0 passes the input through unchanged, sample for sample.
    DelaySettings s;
    s.mix = 0.0f;
    s.fed = 0.7f;
    auto in = [](long n) { return float4Splat(static_cast<float>(0.3 * std::sin(0.01 * n))); };
    DelayRig rig(s, in);
    rig.renderSeconds(0.3);
    for (size_t i = 0; i < rig.out.size(); ++i) ASSERT_EQ(rig.out[i][0], in(static_cast<long>(i))[0]) << i;
}

TEST(DelayMix, PolyOperationAveragesTheControlLanes) {
    // Mix lanes 1, 1, 0, 0: their mean 0.5 when the graph plays polyphonically, else lane 0.
    for (bool poly : {false, true}) {
        SCOPED_TRACE(poly ? "poly" : "mono");
        DelaySettings s;
        s.poly = poly;
        s.time = 0.05f;
        s.mix = poly ? 0.5f : 1.0f;  // cooked to where it settles
        s.mixLanes = [](long) { return float4{1.0f, 1.0f, 0.0f, 0.0f}; };
        DelayRig rig(s, impulseAt(256, float4Splat(0.2f)));
        rig.renderSeconds(0.1);
        for (int l = 0; l < 4; ++l) {
            const auto y = lane(rig.out, l);
            EXPECT_NEAR(y[256], poly ? 0.15 : 0.0, 1e-6) << "lane " << l;
            double sum = 0.0;
            echoCentroid(y, 300, y.size(), &sum);
            EXPECT_NEAR(sum, poly ? 0.075 : 0.2, 0.002) << "lane " << l;
        }
    }
}

// A new delay, and one reset before it runs (a host's activate), takes its settings from the first
// frame instead of gliding to them from 0 over a tenth of a second: the first note plays the dry
// level and the echo time every later note meets.
TEST(DelayMix, SettingsHoldFromTheFirstFrame) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset first" : "fresh");
        DelaySettings s;
        s.time = 0.3f;
        s.fed = 0.4f;
        s.mix = 0.5f;
        s.cook = false;
        DelayRig rig(s, [](long) { return float4Splat(0.2f); });
        if (reset) rig.delay->reset();
        rig.render(1);
        // The echo is 0.3 x 1.4 s away: the first block is the dry part alone, 1 - 0.5^2 of it.
        for (size_t i : {size_t{0}, rig.out.size() - 1}) EXPECT_NEAR(rig.out[i][1], 0.75 * 0.2, 1e-6) << i;
        EXPECT_EQ(rig.delay->kernel.timeSmoother.value, 0.3f);
        EXPECT_EQ(rig.delay->kernel.feedbackSmoother.value, 0.4f);
    }
}

TEST(DelaySafety, SaturatedOutputStaysBounded) {
    struct Case {
        float amplitude;
        float fed;
    };
    const Case cases[] = {{100.0f, 0.95f}, {1e30f, 0.95f}, {100.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amplitude << " fed " << c.fed);
        DelaySettings s;
        s.time = 0.01f;
        s.fed = c.fed;
        const float a = c.amplitude;
        DelayRig rig(s, [a](long n) { return float4Splat((n / 400) % 2 ? a : -a); });
        rig.renderSeconds(0.5);
        for (int l = 0; l < 4; ++l) {
            const auto y = lane(rig.out, l);
            ASSERT_TRUE(measure::allFinite(y));
            EXPECT_LE(measure::peak(y), 2.2098);
            EXPECT_GT(measure::peak(y), 2.2);
        }
    }
}

TEST(DelaySafety, DecayingEchoesNeverTurnSubnormal) {
    DelaySettings s;
    s.time = 0.005f;
    s.fed = 0.95f;
    DelayRig rig(s, impulseAt(256, float4Splat(1e-20f)));
    rig.renderSeconds(2.0);
    EXPECT_TRUE(noSubnormals(rig.out));
    const dsp::EchoDelay& k = rig.delay->kernel;
    EXPECT_TRUE(noSubnormals({k.wet, k.blockIn, k.blockOut}));
}

TEST(DelayClear, ClearEmptiesTheLineAtTheNextBlock) {
    DelaySettings s;
    s.time = 0.1f;
    s.fed = 0.5f;
    DelayRig rig(s, impulseAt(256, float4Splat(0.2f)));
    rig.render(10);
    EXPECT_FALSE(rig.delay->wasCleared());
    rig.delay->clear();
    EXPECT_FALSE(rig.delay->wasCleared());  // only the render thread clears
    rig.render();
    EXPECT_TRUE(rig.delay->wasCleared());
    EXPECT_EQ(rig.delay->clearRequested.load(), 0);
    rig.renderSeconds(0.5);
    // The pending echo is gone.
    EXPECT_EQ(measure::peak(lane(rig.out, 1), 11 * 256), 0.0);
    // A new request makes it false again until the next block.
    rig.delay->clear();
    EXPECT_FALSE(rig.delay->wasCleared());
    rig.render();
    EXPECT_TRUE(rig.delay->wasCleared());
}

TEST(DelayLineRead, MatchesAPlainRingAcrossTheWrapAndLengthChanges) {
    // The line against a plain ring of `length` frames read with the same rule: the value d
    // frames back is interpolated between frame w - n and the frame before it, both taken modulo
    // the length. Short lines make every read cross the wrap often; the length changes in the
    // middle (the rate moves) and the line must keep answering from what the ring holds.
    dsp::DelayLine line;
    std::vector<float4> ring(dsp::DelayLine::kFrames, float4{});
    auto expected = [&](float4 d) {
        const int length = line.length, w = line.writeIndex;
        float4 r;
        for (int l = 0; l < 4; ++l) {
            const float x = std::clamp(d[l], 0.0f, static_cast<float>(length - 1));
            const int n = static_cast<int>(x);
            const float a = ring[(w - n + length) % length][l], b = ring[(w - n - 1 + 2 * length) % length][l];
            r[l] = a + (b - a) * (x - static_cast<float>(n));
        }
        return r;
    };
    int written = 0;
    for (float rate : {5.0f, 8.0f, 3.0f, 10.0f}) {  // lengths 7, 11, 4, 14
        SCOPED_TRACE(rate);
        line.updateLength(rate);
        for (int k = 0; k < 40; ++k, ++written) {
            const float4 frame = float4{1.0f, 10.0f, 100.0f, 1000.0f} * static_cast<float>(written + 1);
            line.write(frame);
            ring[line.writeIndex] = frame;
            const float longest = static_cast<float>(line.length - 1);
            for (float4 d : {float4{0.0f, 0.5f, 1.0f, 1.25f}, float4{longest, longest - 0.5f, longest - 1.0f, 2.75f},
                             float4{-1.0f, longest + 3.0f, 0.999f, longest - 0.001f}}) {
                const float4 got = line.read(d), want = expected(d);
                for (int l = 0; l < 4; ++l)
                    ASSERT_EQ(got[l], want[l]) << "frame " << written << " lane " << l << " d " << d[l];
            }
            line.advance();
        }
    }
}

TEST(DelayClear, StateSwitchClearsEveryBlockAndSilencesTheInput) {
    DelaySettings s;
    s.time = 0.01f;
    s.mix = 0.5f;
    DelayRig rig(s, [](long) { return float4Splat(0.3f); });
    rig.render(4);
    EXPECT_NE(rig.out.back()[0], 0.0f);
    {
        AutoSwitchingState switching(&rig.graph());
        rig.render(40);
        EXPECT_TRUE(rig.delay->wasCleared());
    }
    EXPECT_EQ(measure::peak(lane(rig.out, 0), 4 * 256), 0.0);
    // Afterwards the input passes again and the line refills from empty.
    rig.render(1);
    EXPECT_NEAR(rig.out.back()[0], 0.3f * 0.75f, 1e-6);
}

}  // namespace
