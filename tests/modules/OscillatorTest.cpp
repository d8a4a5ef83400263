// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LFONode.h"
#include "Signal.h"
#include "TestGraph.h"
#include "VCO.h"
#include "VCO2Node.h"
#include "VCO3Node.h"
#include "VCONode.h"

namespace {

using Lanes = std::array<double, 4>;

double lawHz(double octaves) { return 8.175799 * std::exp2(octaves); }
// Octaves of a frequency under the pitch law.
float octavesOf(double hz) { return static_cast<float>(std::log2(hz / 8.175799)); }

// Port layout of the test graphs.
constexpr int kCtl = 0;     // controls of the oscillator under test (output k feeds input offset k)
constexpr int kCtl2 = 20;   // controls of a second oscillator
constexpr int kOsc = 40;    // the oscillator under test
constexpr int kOsc2 = 60;   // a second oscillator (a sync master, or a reference)
constexpr int kSink = 100;  // readers that make outputs count as connected
constexpr int kPorts = 128;

// Writes per-lane constants, or a per-frame function of the frame count, to its outputs.
class ControlNode : public Node {
public:
    using Generator = std::function<float4(long frame)>;
    ControlNode(Graph* g, int firstPort, int count)
        : Node(g, "controls", -1), firstPort_(firstPort), values_(count), generators_(count) {
        for (int k = 0; k < count; ++k) out(k).init(this, "out", firstPort + k, Port::Output, 0.0f);
    }
    Port& out(int k) const { return *graph->getPort(firstPort_ + k); }
    void set(int k, float4 v) {
        values_[k] = v;
        generators_[k] = nullptr;
    }
    void set(int k, float v) { set(k, float4Splat(v)); }
    void generate(int k, Generator gen) { generators_[k] = std::move(gen); }
    void process() override {
        const int n = globals->blockSize;
        for (size_t k = 0; k < values_.size(); ++k) {
            float4* s = out(static_cast<int>(k)).signal;
            for (int i = 0; i < n; ++i) s[i] = generators_[k] ? generators_[k](frame_ + i) : values_[k];
        }
        frame_ += n;
    }

private:
    int firstPort_;
    std::vector<float4> values_;
    std::vector<Generator> generators_;
    long frame_ = 0;
};

// Only inputs: wiring an output into it gives that output a downstream connection.
class InputSinks : public Node {
public:
    InputSinks(Graph* g, int firstPort, int count) : Node(g, "sink", -1) {
        for (int k = 0; k < count; ++k) g->getPort(firstPort + k)->init(this, "in", firstPort + k, Port::Input, 0.0f);
    }
    void process() override {}
};

void connect(Graph& g, int from, int to) { g.getPort(to)->wire(*g.getPort(from)); }

void setHostRate(Graph& g, float rate) {
    g.globals.hostRate = rate;
    g.globals.dirty = 1;
    g.globals.sync();
}

// Renders blocks and keeps every frame of some ports, signal and phase, per lane.
class Recorder {
public:
    Recorder(Graph& g, std::vector<int> ports)
        : g_(g), ports_(std::move(ports)), tapes_(ports_.size()), rate_(g.globals.internalRate) {}

    void run(int blocks) {
        const int n = g_.globals.blockSize;
        for (int b = 0; b < blocks; ++b) {
            g_.render();
            for (size_t k = 0; k < ports_.size(); ++k) {
                const Port& p = *g_.getPort(ports_[k]);
                for (int i = 0; i < n; ++i) {
                    for (int lane = 0; lane < 4; ++lane) {
                        tapes_[k].signal[lane].push_back(p.signal[i][lane]);
                        tapes_[k].phase[lane].push_back(p.phase[i][lane]);
                    }
                }
            }
        }
    }
    void runSeconds(double seconds) {
        run(static_cast<int>(std::ceil(seconds * g_.globals.internalRate / g_.globals.blockSize)));
    }
    const std::vector<float>& signal(size_t k, int lane) const { return tapes_[k].signal[lane]; }
    const std::vector<float>& phase(size_t k, int lane) const { return tapes_[k].phase[lane]; }
    // Internal rate at construction; valid after the graph is gone.
    double rate() const { return rate_; }

private:
    struct Tape {
        std::vector<float> signal[4];
        std::vector<float> phase[4];
    };
    Graph& g_;
    std::vector<int> ports_;
    std::vector<Tape> tapes_;
    double rate_;
};

// Phase step from a to b, through the wrap.
double phaseStep(double a, double b) { return b >= a ? b - a : b + 1.0 - a; }

// Mean frequency from a phase side channel over frames [from, to).
double phaseHz(const std::vector<float>& ph, double rate, size_t from, size_t to) {
    double cycles = 0.0;
    for (size_t i = from + 1; i < to; ++i) cycles += phaseStep(ph[i - 1], ph[i]);
    return cycles * rate / static_cast<double>(to - from - 1);
}

// Frames where the phase falls back (a wrap or a restart).
std::vector<size_t> phaseDrops(const std::vector<float>& ph, size_t from) {
    std::vector<size_t> drops;
    for (size_t i = std::max<size_t>(from, 1); i < ph.size(); ++i)
        if (ph[i] < ph[i - 1]) drops.push_back(i);
    return drops;
}

double circularDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

double minOf(const std::vector<float>& x, size_t from) { return *std::min_element(x.begin() + from, x.end()); }
double maxOf(const std::vector<float>& x, size_t from) { return *std::max_element(x.begin() + from, x.end()); }

// Frames [first, last) between the first and the last wrap after `from`: whole cycles, so means
// and duty cycles carry no error from a partial cycle.
struct Span {
    size_t first, last;
};
Span wholeCycles(const std::vector<float>& phase, size_t from) {
    const auto wraps = phaseDrops(phase, from);
    if (wraps.size() < 2) return {from, phase.size()};
    return {wraps.front(), wraps.back()};
}
double meanOver(const std::vector<float>& x, Span s) {
    double sum = 0.0;
    for (size_t i = s.first; i < s.last; ++i) sum += x[i];
    return sum / static_cast<double>(s.last - s.first);
}
double fractionAbove(const std::vector<float>& x, double level, Span s) {
    size_t n = 0;
    for (size_t i = s.first; i < s.last; ++i) n += x[i] > level;
    return static_cast<double>(n) / static_cast<double>(s.last - s.first);
}

// Frames at which a strongly synced oscillator's output phase falls back: one frame after the
// delayed master crosses zero (in either direction; a sample of exactly 0 counts when it differs
// from the previous one). A crossing right after another restarts again, but from a phase that
// is already low, so it shows no fall.
std::set<size_t> expectedRestarts(const std::vector<float>& master, size_t delay, size_t from) {
    std::set<size_t> frames;
    bool previousCrossed = false;
    for (size_t j = 1; j + delay + 1 < master.size(); ++j) {
        const float prev = master[j - 1], cur = master[j];
        const bool crossed = !(std::fabs(prev - cur) <= 1.17549435e-38f || prev * cur > 0.0f);
        if (crossed && !previousCrossed && j + delay + 1 >= from) frames.insert(j + delay + 1);
        previousCrossed = crossed;
    }
    return frames;
}

// A test engine with a control node whose output k feeds input offset k of the oscillator under
// test. `before` runs ahead of the oscillator (for nodes that must render first), `after` once
// it exists.
template <class Osc>
struct OscillatorRig {
    ControlNode* ctl = nullptr;
    Osc* osc = nullptr;
    InputSinks* sink = nullptr;  // unwired until a test plugs an output into it
    std::unique_ptr<TestEngine> engine;

    OscillatorRig(std::function<Osc*(TestGraph&)> make, const std::vector<int>& inputs,
                  std::function<void(TestGraph&)> before = nullptr, std::function<void(TestGraph&)> after = nullptr,
                  int oversampling = 4) {
        engine = std::make_unique<TestEngine>(
            [&](TestGraph& g) {
                ctl = g.add<ControlNode>("controls", kCtl, 20);
                if (before) before(g);
                osc = make(g);
                for (int k : inputs) connect(g, kCtl + k, kOsc + k);
                if (after) after(g);
                sink = g.add<InputSinks>("sink", kSink, 4);
            },
            kPorts, 32, oversampling);
    }
    TestGraph& graph() { return *engine->graph; }
    Port& port(int offset) { return *engine->graph->getPort(kOsc + offset); }
};

const std::vector<int> kVcoInputs = {VCONode::In,       VCONode::Semi,  VCONode::Range, VCONode::Width,
                                     VCONode::SyncMode, VCONode::AcMod, VCONode::DcMod};
const std::vector<int> kVco2Inputs = {VCO2Node::Scale,    VCO2Node::Coarse,   VCO2Node::Semi,
                                      VCO2Node::Range,    VCO2Node::Width,    VCO2Node::WidthControl,
                                      VCO2Node::Freq,     VCO2Node::AuxWave,  VCO2Node::AuxLevel,
                                      VCO2Node::ClampingPoint, VCO2Node::ClampTrig};
const std::vector<int> kVco3Inputs = {VCO3Node::In, VCO3Node::Semi, VCO3Node::Range, VCO3Node::Wave};
const std::vector<int> kLfoInputs = {LFONode::Rate, LFONode::Wave};

OscillatorRig<VCONode> vcoRig(VCONodeVariation v = VCONodeVariation0, std::function<void(TestGraph&)> before = nullptr,
                              std::function<void(TestGraph&)> after = nullptr, std::vector<int> inputs = kVcoInputs) {
    OscillatorRig<VCONode> rig([v](TestGraph& g) { return g.add<VCONode>("vco", std::string("vco"), v, kOsc); }, inputs,
                               before, after);
    rig.ctl->set(VCONode::SyncMode, 1.0f);  // no sync unless a test asks
    return rig;
}

OscillatorRig<VCO2Node> vco2Rig(std::function<void(TestGraph&)> before = nullptr,
                                std::vector<int> inputs = kVco2Inputs) {
    OscillatorRig<VCO2Node> rig([](TestGraph& g) { return g.add<VCO2Node>("vco2", kOsc); }, inputs, before);
    rig.ctl->set(VCO2Node::Coarse, 1.0f);
    rig.ctl->set(VCO2Node::Width, 0.5f);
    rig.ctl->set(VCO2Node::AuxLevel, 1.0f);
    return rig;
}

OscillatorRig<VCO3Node> vco3Rig(VCONodeVariation v = VCONodeVariation0) {
    OscillatorRig<VCO3Node> rig([v](TestGraph& g) { return g.add<VCO3Node>("vco3", std::string("vco3"), v, kOsc); },
                                kVco3Inputs);
    rig.ctl->set(VCO3Node::Wave, 1.0f);
    return rig;
}

OscillatorRig<LFONode> lfoRig(int oversampling = 4) {
    OscillatorRig<LFONode> rig([](TestGraph& g) { return g.add<LFONode>("lfo", std::string("lfo"), kOsc); }, kLfoInputs,
                               nullptr, nullptr, oversampling);
    rig.ctl->set(LFONode::Wave, 1.0f);
    return rig;
}

template <class Osc>
Lanes zeroCrossingPitch(OscillatorRig<Osc>& rig, int outOffset, double seconds) {
    Recorder rec(rig.graph(), {kOsc + outOffset});
    rec.runSeconds(seconds);
    Lanes hz{};
    for (int lane = 0; lane < 4; ++lane) hz[lane] = measure::zeroCrossingFrequency(rec.signal(0, lane), rec.rate(), 256);
    return hz;
}

// ---------------------------------------------------------------------------------------------
// Pitch law

TEST(OscillatorPitch, MeasuredFundamentalFollowsTheLawInEveryLane) {
    // The drift moves an oscillator by at most 2 x 0.0006 (0.12 %) in VCONode and VCO2Node and
    // 0.2 % in VCO3Node: 0.2 % (0.25 % for VCO3Node) covers it with the measurement.
    struct Case {
        std::string label;
        std::function<Lanes()> measure;
        Lanes expected;
        double tolerance;
    };
    const float4 in0 = {0.25f, 3.5f, 7.0f, 10.5f};
    const std::vector<Case> cases = {
        {"vco variation 0, in",
         [&] {
             auto rig = vcoRig(VCONodeVariation0);
             rig.ctl->set(VCONode::In, in0);
             return zeroCrossingPitch(rig, VCONode::Sin, 0.5);
         },
         {lawHz(0.25), lawHz(3.5), lawHz(7.0), lawHz(10.5)},
         0.002},
        {"vco variation 1, semi and range",
         [] {
             auto rig = vcoRig(VCONodeVariation1);
             rig.ctl->set(VCONode::In, float4{1.0f, 4.0f, 8.5f, 11.0f});
             rig.ctl->set(VCONode::Semi, 0.25f);
             rig.ctl->set(VCONode::Range, -1.0f);
             return zeroCrossingPitch(rig, VCONode::Sin, 0.5);
         },
         {lawHz(0.25), lawHz(3.25), lawHz(7.75), lawHz(10.25)},
         0.002},
        {"vco variation 2, range 1.0 acts as -0.5",
         [] {
             auto rig = vcoRig(VCONodeVariation2);
             rig.ctl->set(VCONode::In, float4{2.0f, 5.0f, 6.0f, 9.0f});
             rig.ctl->set(VCONode::Range, 1.0f);
             return zeroCrossingPitch(rig, VCONode::Sin, 0.5);
         },
         {lawHz(1.5), lawHz(4.5), lawHz(5.5), lawHz(8.5)},
         0.002},
        {"vco range 0.999 as is, dcmod clamped to one octave",
         [] {
             auto rig = vcoRig();
             rig.ctl->set(VCONode::In, 3.0f);
             rig.ctl->set(VCONode::Range, 0.999f);
             rig.ctl->set(VCONode::DcMod, float4{3.0f, -3.0f, 0.5f, -0.25f});
             return zeroCrossingPitch(rig, VCONode::Sin, 0.5);
         },
         {lawHz(4.999), lawHz(2.999), lawHz(4.499), lawHz(3.749)},
         0.002},
        {"vco2 scale 0: range + semi + 1.01 freq",
         [] {
             auto rig = vco2Rig();
             rig.ctl->set(VCO2Node::Range, 2.0f);
             rig.ctl->set(VCO2Node::Semi, 0.5f);
             rig.ctl->set(VCO2Node::Freq, float4{0.0f, 2.0f, 4.0f, 6.5f});
             return zeroCrossingPitch(rig, VCO2Node::Sin, 0.5);
         },
         {lawHz(2.5), lawHz(2.5 + 2.02), lawHz(2.5 + 4.04), lawHz(2.5 + 6.565)},
         0.002},
        {"vco2 scale 1: semi x 6 (range 1.0 is not special)",
         [] {
             auto rig = vco2Rig();
             rig.ctl->set(VCO2Node::Scale, 1.0f);
             rig.ctl->set(VCO2Node::Range, 1.0f);
             rig.ctl->set(VCO2Node::Semi, 0.5f);
             rig.ctl->set(VCO2Node::Freq, float4{0.0f, 1.0f, 3.0f, 5.0f});
             return zeroCrossingPitch(rig, VCO2Node::Sin, 0.5);
         },
         {lawHz(4.0), lawHz(5.01), lawHz(7.03), lawHz(9.05)},
         0.002},
        {"vco2 coarse 0: a hundredth",
         [] {
             auto rig = vco2Rig();
             rig.ctl->set(VCO2Node::Coarse, 0.0f);
             rig.ctl->set(VCO2Node::Range, 9.0f);
             rig.ctl->set(VCO2Node::Freq, float4{0.0f, 1.0f, 2.0f, 3.5f});
             return zeroCrossingPitch(rig, VCO2Node::Sin, 0.5);
         },
         {0.01 * lawHz(9.0), 0.01 * lawHz(10.01), 0.01 * lawHz(11.02), 0.01 * lawHz(12.535)},
         0.002},
        {"vco3 wave 1",
         [] {
             auto rig = vco3Rig();
             rig.ctl->set(VCO3Node::In, float4{0.5f, 4.0f, 7.5f, 10.0f});
             return zeroCrossingPitch(rig, VCO3Node::Out, 0.5);
         },
         {lawHz(0.5), lawHz(4.0), lawHz(7.5), lawHz(10.0)},
         0.0025},
        {"vco3 range 1.0: two octaves down, semi x 4",
         [] {
             auto rig = vco3Rig(VCONodeVariation2);
             rig.ctl->set(VCO3Node::In, float4{3.0f, 5.0f, 8.0f, 11.0f});
             rig.ctl->set(VCO3Node::Range, 1.0f);
             rig.ctl->set(VCO3Node::Semi, 0.25f);
             return zeroCrossingPitch(rig, VCO3Node::Out, 0.5);
         },
         {lawHz(2.0), lawHz(4.0), lawHz(7.0), lawHz(10.0)},
         0.0025},
    };
    for (const Case& c : cases) {
        const Lanes hz = c.measure();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(hz[lane] / c.expected[lane], 1.0, c.tolerance)
                << c.label << ", lane " << lane << ": " << hz[lane] << " Hz, expected " << c.expected[lane];
    }
}

TEST(OscillatorPitch, AcModIsCoupledAndClampedToAnOctave) {
    // A step into "acmod" bends the pitch at once (clamped to +-1 octave) and fades with the 5 Hz
    // coupler; the pitch is back on the law a few time constants (32 ms) later.
    struct Case {
        float acmod;
        double earlyOctaves;
    };
    for (const Case c : {Case{0.5f, 0.5}, Case{5.0f, 1.0}, Case{-5.0f, -1.0}}) {
        auto rig = vcoRig();
        rig.ctl->set(VCONode::In, 5.0f);
        rig.ctl->set(VCONode::AcMod, c.acmod);
        Recorder rec(rig.graph(), {kOsc + VCONode::Sin});
        rec.runSeconds(0.6);
        const double fs = rec.rate();
        for (int lane = 0; lane < 4; ++lane) {
            const auto& ph = rec.phase(0, lane);
            EXPECT_NEAR(phaseHz(ph, fs, 0, 9) / lawHz(5.0 + c.earlyOctaves), 1.0, 0.003) << c.acmod;
            const double halfway = phaseHz(ph, fs, 0, static_cast<size_t>(0.03 * fs));
            EXPECT_GT(std::fabs(std::log2(halfway / lawHz(5.0))), 0.2 * std::fabs(c.earlyOctaves)) << c.acmod;
            EXPECT_NEAR(phaseHz(ph, fs, static_cast<size_t>(0.3 * fs), ph.size()) / lawHz(5.0), 1.0, 0.002)
                << c.acmod;
        }
    }
}

TEST(OscillatorPitch, BlockShortcutsGiveTheFramesOfTheFrameByFramePath) {
    // A pitch held through a block and an AC coupler at rest take shortcuts over the block. Lane 3
    // of the second oscillator keeps it off them (a pitch that moves every frame, an AC input that
    // is not silent), while lanes 0 to 2 get the same inputs as the first: the lanes are
    // independent, so those must match the first oscillator bit for bit, in every waveform.
    struct Case {
        std::string label;
        std::function<void(ControlNode&)> spoil;  // lane 3 only
    };
    const std::vector<Case> cases = {
        {"pitch moving in lane 3",
         [](ControlNode& c) {
             c.generate(VCONode::In, [](long f) { return float4{4.0f, 5.5f, 7.25f, 6.0f + 0.001f * float(f & 1)}; });
         }},
        {"AC input in lane 3",
         [](ControlNode& c) {
             c.generate(VCONode::AcMod, [](long f) { return float4{0.0f, 0.0f, 0.0f, 0.5f * float((f / 300) & 1)}; });
         }},
    };
    const std::vector<int> waves = {VCONode::Sin, VCONode::Tri, VCONode::Saw, VCONode::Sqr};
    for (const Case& c : cases) {
        auto held = vcoRig(VCONodeVariation1);
        auto spoilt = vcoRig(VCONodeVariation1);
        std::vector<int> ports;
        for (size_t k = 0; k < waves.size(); ++k) ports.push_back(kOsc + waves[k]);
        for (auto* rig : {&held, &spoilt}) {
            rig->ctl->set(VCONode::In, float4{4.0f, 5.5f, 7.25f, 6.0f});
            rig->ctl->set(VCONode::Width, float4{0.5f, 0.3f, 0.8f, 0.5f});
            for (size_t k = 0; k < waves.size(); ++k)
                rig->graph().getPort(kSink + static_cast<int>(k))->wire(rig->port(waves[k]));
        }
        c.spoil(*spoilt.ctl);
        Recorder a(held.graph(), ports), b(spoilt.graph(), ports);
        a.run(40);
        b.run(40);
        for (size_t k = 0; k < waves.size(); ++k) {
            for (int lane = 0; lane < 3; ++lane) {
                const auto& x = a.signal(k, lane);
                const auto& y = b.signal(k, lane);
                ASSERT_EQ(x.size(), y.size());
                size_t firstDiff = x.size();
                for (size_t i = 0; i < x.size() && firstDiff == x.size(); ++i)
                    if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0) firstDiff = i;
                EXPECT_EQ(firstDiff, x.size()) << c.label << ", wave " << waves[k] << ", lane " << lane;
            }
            // The spoilt lane did take its own path.
            EXPECT_NE(a.signal(k, 3), b.signal(k, 3)) << c.label << ", wave " << waves[k];
        }
    }
}

TEST(OscillatorWaveform, TwoFramesAStepGiveTheFramesOfOneAtATime) {
    // The sawtooth and pulse loops take two frames a step where the processor has eight-lane
    // registers; either way every frame must come out the same, edges and width changes included.
    auto render = [](bool twoFrames) {
        const bool saved = VCO::twoFrameWaves;
        VCO::twoFrameWaves = twoFrames;
        auto rig = vcoRig(VCONodeVariation0);
        rig.ctl->set(VCONode::In, float4{4.0f, 6.5f, 9.0f, 11.5f});
        rig.ctl->generate(VCONode::Width, [](long f) {
            return float4{0.5f, 0.1f + 0.0001f * float(f % 8000), 0.9f, -0.2f + 0.0003f * float(f % 5000)};
        });
        rig.graph().getPort(kSink)->wire(rig.port(VCONode::Saw));
        rig.graph().getPort(kSink + 1)->wire(rig.port(VCONode::Sqr));
        Recorder rec(rig.graph(), {kOsc + VCONode::Saw, kOsc + VCONode::Sqr});
        rec.run(60);
        VCO::twoFrameWaves = saved;
        std::vector<float> all;
        for (size_t k = 0; k < 2; ++k)
            for (int lane = 0; lane < 4; ++lane) all.insert(all.end(), rec.signal(k, lane).begin(), rec.signal(k, lane).end());
        return all;
    };
    const auto one = render(false), two = render(true);
    ASSERT_EQ(one.size(), two.size());
    EXPECT_EQ(std::memcmp(one.data(), two.data(), one.size() * sizeof(float)), 0);
}

// ---------------------------------------------------------------------------------------------
// Drift

TEST(OscillatorDrift, BoundedMovingAndIndependentPerLane) {
    auto rig = vcoRig();
    rig.ctl->set(VCONode::In, 5.0f);
    Recorder rec(rig.graph(), {kOsc + VCONode::Sin});
    rec.runSeconds(1.0);
    const double nominal = lawHz(5.0), fs = rec.rate();
    constexpr size_t kWindow = 256;
    std::array<std::vector<double>, 4> ratio;
    for (int lane = 0; lane < 4; ++lane) {
        const auto& ph = rec.phase(0, lane);
        for (size_t w = kWindow; w + kWindow <= ph.size(); w += kWindow)
            ratio[lane].push_back(phaseHz(ph, fs, w - 1, w + kWindow) / nominal - 1.0);
        const auto [lo, hi] = std::minmax_element(ratio[lane].begin(), ratio[lane].end());
        // At most 2 x driftAmount either way, and it does move.
        EXPECT_LE(*hi, 0.0012 + 1e-4) << lane;
        EXPECT_GE(*lo, -0.0012 - 1e-4) << lane;
        EXPECT_GT(*hi - *lo, 2e-4) << lane;
    }
    // Every lane draws its own random values.
    for (int lane = 1; lane < 4; ++lane) {
        double largest = 0.0;
        for (size_t w = 0; w < ratio[0].size(); ++w)
            largest = std::max(largest, std::fabs(ratio[lane][w] - ratio[0][w]));
        EXPECT_GT(largest, 1e-4) << lane;
    }
}

TEST(OscillatorDrift, SmoothingFollowsAHostRateChange) {
    // The drift's one-pole coefficients are worked out once per host rate: a new rate must give
    // the new rate's coefficients at its first block, and going back the old ones again.
    auto rig = vcoRig();
    rig.ctl->set(VCONode::In, 5.0f);
    const VCO& k = rig.osc->vco;
    for (float rate : {44100.0f, 96000.0f, 44100.0f}) {
        setHostRate(rig.graph(), rate);
        rig.graph().render();
        EXPECT_EQ(k.slowCoefficient, std::exp(-1.00001f / rate)) << rate;
        EXPECT_EQ(k.fastCoefficient, std::exp(-12.700026f / rate)) << rate;
    }
}

TEST(OscillatorDrift, TargetsRefreshAtTheirRates) {
    // VCONode: the fast generator picks 90 new targets a second, the slow one every 4 seconds.
    // VCO2Node keeps both generators at their initial settings: both pick every 4 seconds.
    struct Picks {
        std::array<int, 4> fast{};       // fast target changes
        std::array<int, 4> slowGap{};    // blocks between the first two slow target changes
    };
    auto countPicks = [](TestGraph& g, const VCO& k, double seconds) {
        const int blocks = static_cast<int>(seconds * g.globals.internalRate / g.globals.blockSize);
        Picks picks;
        std::array<std::vector<int>, 4> slowBlocks;
        for (int b = 0; b < blocks; ++b) {
            const float4 slow = k.slowTarget, fast = k.fastTarget;
            g.render();
            for (int lane = 0; lane < 4; ++lane) {
                picks.fast[lane] += k.fastTarget[lane] != fast[lane];
                if (k.slowTarget[lane] != slow[lane]) slowBlocks[lane].push_back(b);
            }
        }
        for (int lane = 0; lane < 4; ++lane)
            picks.slowGap[lane] = slowBlocks[lane].size() >= 2 ? slowBlocks[lane][1] - slowBlocks[lane][0] : -1;
        return picks;
    };
    // The drift phase accumulates in float: a 4 s period comes out within 1 % of it.
    const double blocksIn4s = 4.0 * 176400.0 / 256.0;
    {
        auto rig = vcoRig();
        const Picks picks = countPicks(rig.graph(), rig.osc->vco, 8.5);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_NEAR(picks.fast[lane], 8.5 * 90.0, 8.5 * 90.0 * 0.01) << lane;
            EXPECT_NEAR(picks.slowGap[lane], blocksIn4s, blocksIn4s * 0.01) << lane;
        }
    }
    {
        auto rig = vco2Rig();
        const Picks picks = countPicks(rig.graph(), rig.osc->vco, 8.5);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_GE(picks.fast[lane], 2) << lane;
            EXPECT_LE(picks.fast[lane], 3) << lane;
            EXPECT_NEAR(picks.slowGap[lane], blocksIn4s, blocksIn4s * 0.01) << lane;
        }
        // Coefficients of 0.9999999 per frame: after 8.5 s the drift values have covered less
        // than a fifth of the way to their targets.
        EXPECT_LT(std::fabs(rig.osc->vco.slowValue[0]), 0.3f);
    }
}

TEST(OscillatorDrift, SharedSeedStepsTwicePerOscillatorAndFrame) {
    // Construction draws the two drift phases in build order; rendering then advances the shared
    // source by exactly two steps per frame and oscillator.
    dsp::DrandState reference;
    VCONode* first = nullptr;
    LFONode* second = nullptr;
    TestEngine e(
        [&](TestGraph& g) {
            first = g.add<VCONode>("a", std::string("a"), VCONodeVariation0, kOsc);
            second = g.add<LFONode>("b", std::string("b"), kOsc2);
        },
        kPorts, 32);
    const float4 values[4] = {dsp::drand(reference), dsp::drand(reference), dsp::drand(reference),
                              dsp::drand(reference)};
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(first->vco.slowPhase[lane], values[0][lane]);
        EXPECT_EQ(first->vco.fastPhase[lane], values[1][lane]);
        EXPECT_EQ(second->vco.slowPhase[lane], values[2][lane]);
        EXPECT_EQ(second->vco.fastPhase[lane], values[3][lane]);
    }
    e.graph->render();
    for (int i = 0; i < 2 * 2 * e.graph->globals.blockSize; ++i) dsp::drand(reference);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(e.graph->oscillatorRandom.seed[lane], reference.seed[lane]);
}

// ---------------------------------------------------------------------------------------------
// Waveforms

TEST(OscillatorWaveform, LevelsAndShapes) {
    struct Case {
        std::string label;
        std::function<std::unique_ptr<Recorder>()> render;  // sin, tri, saw, sqr at ~99 Hz, width 0.25
        double triMax, triMin, sqrHigh;
    };
    auto vco = [](VCONodeVariation v) {
        return [v] {
            auto rig = std::make_unique<OscillatorRig<VCONode>>(vcoRig(v));
            rig->ctl->set(VCONode::In, 3.6f);
            rig->ctl->set(VCONode::Width, 0.25f);
            auto rec = std::make_unique<Recorder>(
                rig->graph(), std::vector<int>{kOsc + VCONode::Sin, kOsc + VCONode::Tri, kOsc + VCONode::Saw,
                                               kOsc + VCONode::Sqr});
            rec->runSeconds(0.25);
            return rec;
        };
    };
    const std::vector<Case> cases = {
        {"vco variation 0", vco(VCONodeVariation0), 0.65, -0.65, 2.0},
        {"vco variation 1", vco(VCONodeVariation1), 0.665, -0.665 * 1.02, 2.0},
        {"vco variation 2", vco(VCONodeVariation2), 0.66, -0.66, 2.0},
        {"vco2",
         [] {
             auto rig = std::make_unique<OscillatorRig<VCO2Node>>(vco2Rig());
             rig->ctl->set(VCO2Node::Freq, 3.6f / 1.01f);
             rig->ctl->set(VCO2Node::Width, 0.25f);
             auto rec = std::make_unique<Recorder>(
                 rig->graph(), std::vector<int>{kOsc + VCO2Node::Sin, kOsc + VCO2Node::Tri, kOsc + VCO2Node::Saw,
                                                kOsc + VCO2Node::Sqr});
             rec->runSeconds(0.25);
             return rec;
         },
         0.657, -0.657, 1.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto rec = c.render();
        const size_t from = 256;
        const auto &sin = rec->signal(0, 0), &tri = rec->signal(1, 0), &saw = rec->signal(2, 0),
                   &sqr = rec->signal(3, 0);
        const Span cycles = wholeCycles(rec->phase(0, 0), from);
        const double f = measure::zeroCrossingFrequency(sin, rec->rate(), from);
        EXPECT_NEAR(f / lawHz(3.6), 1.0, 0.002);

        EXPECT_NEAR(maxOf(tri, from), c.triMax, 0.004);
        EXPECT_NEAR(minOf(tri, from), c.triMin, 0.004);

        EXPECT_NEAR(maxOf(sin, from), 0.65, 0.004);
        EXPECT_NEAR(minOf(sin, from), -0.65, 0.004);
        EXPECT_NEAR(measure::toneAmplitude(sin, rec->rate(), f, from), 0.65, 0.65 * 0.02);
        // Made from the triangle, it is still nearly pure.
        EXPECT_LT(measure::toneAmplitude(sin, rec->rate(), 3.0 * f, from), 0.65 * 0.02);

        // A falling ramp from +0.65 to -0.65.
        EXPECT_NEAR(maxOf(saw, from), 0.65, 0.01);
        EXPECT_NEAR(minOf(saw, from), -0.65, 0.01);
        EXPECT_NEAR(meanOver(saw, cycles), 0.0, 0.002);
        size_t falling = 0;
        for (size_t i = from + 1; i < saw.size(); ++i) falling += saw[i] < saw[i - 1];
        EXPECT_GT(static_cast<double>(falling) / static_cast<double>(saw.size() - from), 0.99);
        EXPECT_NEAR(measure::toneAmplitude(saw, rec->rate(), f, from), 1.3 / M_PI, 1.3 / M_PI * 0.02);

        // Pulse from 0 to its high level, high for the width.
        EXPECT_NEAR(maxOf(sqr, from), c.sqrHigh, 1e-3);
        EXPECT_NEAR(minOf(sqr, from), 0.0, 1e-3);
        EXPECT_NEAR(fractionAbove(sqr, c.sqrHigh / 2.0, cycles), 0.25, 0.002);
    }
}

TEST(OscillatorWaveform, EdgesAreBandLimited) {
    // Measured against naive waveforms computed from the oscillator's own phase: the component that
    // the 25th harmonic of 7 kHz folds to (176.4 kHz - 175 kHz = 1.4 kHz) nearly vanishes.
    // Drift is off so the folded component sits on one frequency.
    auto rig = vcoRig();
    rig.osc->vco.driftAmount = 0.0f;
    rig.ctl->set(VCONode::In, octavesOf(7000.0));
    rig.ctl->set(VCONode::Width, 0.3f);
    Recorder rec(rig.graph(), {kOsc + VCONode::Saw, kOsc + VCONode::Sqr});
    rec.runSeconds(0.2);
    const auto& phase = rec.phase(0, 0);
    std::vector<float> naiveSaw(phase.size()), naiveSqr(phase.size());
    for (size_t i = 0; i < phase.size(); ++i) {
        naiveSaw[i] = 0.65f - 1.3f * phase[i];
        naiveSqr[i] = phase[i] < 0.3f ? 2.0f : 0.0f;
    }
    const double fs = rec.rate(), alias = fs - 25.0 * 7000.0;
    struct Case {
        const char* label;
        const std::vector<float>& rendered;
        const std::vector<float>& naive;
    };
    for (const Case& c : {Case{"saw", rec.signal(0, 0), naiveSaw}, Case{"sqr", rec.signal(1, 0), naiveSqr}}) {
        const double naiveAlias = measure::toneAmplitude(c.naive, fs, alias, 256);
        const double renderedAlias = measure::toneAmplitude(c.rendered, fs, alias, 256);
        EXPECT_GT(naiveAlias, 0.01) << c.label;
        EXPECT_LT(renderedAlias, 0.02 * naiveAlias) << c.label;  // more than 34 dB down
        // The fundamental stays.
        EXPECT_NEAR(measure::toneAmplitude(c.rendered, fs, 7000.0, 256) / measure::toneAmplitude(c.naive, fs, 7000.0, 256),
                    1.0, 0.05)
            << c.label;
    }
    // No sample-to-sample step as large as the naive jump of 1.3.
    const auto& saw = rec.signal(0, 0);
    double largest = 0.0;
    for (size_t i = 257; i < saw.size(); ++i) largest = std::max(largest, std::fabs(double(saw[i]) - saw[i - 1]));
    EXPECT_LT(largest, 1.0);
}

TEST(OscillatorWaveform, BoundedUpToAndBeyondTheSampleRate) {
    // Increments from 0.45 to 1.0 (clamped): every frame is inside a correction window. Lanes carry
    // pulse widths 0, 0.5, 1 and out-of-range values.
    for (double dt : {0.45, 0.9, 1.0, 3.0}) {
        auto rig = vcoRig(VCONodeVariation1);
        rig.ctl->set(VCONode::In, octavesOf(dt * 176400.0));
        rig.ctl->set(VCONode::Width, float4{0.0f, 0.5f, 1.0f, -0.5f});
        Recorder rec(rig.graph(), {kOsc + VCONode::Sin, kOsc + VCONode::Tri, kOsc + VCONode::Saw, kOsc + VCONode::Sqr});
        rec.run(4);
        for (int lane = 0; lane < 4; ++lane) {
            for (size_t k = 0; k < 4; ++k) ASSERT_TRUE(measure::allFinite(rec.signal(k, lane))) << dt;
            EXPECT_LE(measure::peak(rec.signal(0, lane)), 0.66) << dt;
            EXPECT_LE(measure::peak(rec.signal(1, lane)), 0.665 * 1.02 + 1e-3) << dt;
            EXPECT_LE(measure::peak(rec.signal(2, lane)), 0.651) << dt;
            EXPECT_GE(minOf(rec.signal(3, lane), 0), 0.0) << dt << " lane " << lane;
            EXPECT_LE(maxOf(rec.signal(3, lane), 0), 2.0) << dt << " lane " << lane;
        }
    }
}

TEST(OscillatorWaveform, PulseWidthAcrossNodes) {
    // Duty cycle = width clamped to [0, 1]; VCO2Node adds 0.08 x its width control input.
    struct Case {
        std::string label;
        bool vco2;
        float width;
        float widthControl;
        double duty;
    };
    const Case cases[] = {
        {"vco 0.25", false, 0.25f, 0.0f, 0.25},  {"vco 0.7", false, 0.7f, 0.0f, 0.7},
        {"vco 0", false, 0.0f, 0.0f, 0.0},       {"vco -0.5 acts as 0", false, -0.5f, 0.0f, 0.0},
        {"vco 1", false, 1.0f, 0.0f, 1.0},       {"vco 1.5 acts as 1", false, 1.5f, 0.0f, 1.0},
        {"vco2 0.3 + 0.08 x 2.5", true, 0.3f, 2.5f, 0.5}, {"vco2 0.6 - 0.08 x 5", true, 0.6f, -5.0f, 0.2},
    };
    for (const Case& c : cases) {
        std::vector<float> sqr, phase;
        double high = 2.0;
        if (c.vco2) {
            auto rig = vco2Rig();
            rig.ctl->set(VCO2Node::Freq, 4.0f);
            rig.ctl->set(VCO2Node::Width, c.width);
            rig.ctl->set(VCO2Node::WidthControl, c.widthControl);
            Recorder rec(rig.graph(), {kOsc + VCO2Node::Sqr});
            rec.runSeconds(0.1);
            sqr = rec.signal(0, 2);
            phase = rec.phase(0, 2);
            high = 1.3;
        } else {
            auto rig = vcoRig();
            rig.ctl->set(VCONode::In, 4.0f);
            rig.ctl->set(VCONode::Width, c.width);
            Recorder rec(rig.graph(), {kOsc + VCONode::Sqr});
            rec.runSeconds(0.1);
            sqr = rec.signal(0, 2);
            phase = rec.phase(0, 2);
        }
        // Mean = duty x high, up to the corrections of a few frames per cycle.
        EXPECT_NEAR(meanOver(sqr, wholeCycles(phase, 256)) / high, c.duty, 0.002) << c.label;
        EXPECT_GE(minOf(sqr, 256), 0.0) << c.label;
        EXPECT_LE(maxOf(sqr, 256), high + 1e-6) << c.label;
    }
}

TEST(VCOPulse, StaysBetweenZeroAndTwoAtEveryPhase) {
    // A grid of phases, increments and widths, including the phase landing exactly on the falling
    // edge, where the sample after the edge must sit at the midpoint, not below zero.
    for (float dt : {1e-4f, 0.01f, 0.3f, 0.75f, 1.0f}) {
        const float4 d = dsp::splat(dt), inv = dsp::splat(1.0f / dt);
        for (float w : {0.0f, 0.19f, 0.5f, 0.99f, 1.0f}) {
            for (int i = 0; i < 1000; ++i) {
                const float p = static_cast<float>(i) / 1000.0f;
                const float v = VCO::_sqr(dsp::splat(p), d, inv, dsp::splat(w))[0];
                ASSERT_GE(v, 0.0f) << "p " << p << " dt " << dt << " w " << w;
                ASSERT_LE(v, 2.0f) << "p " << p << " dt " << dt << " w " << w;
            }
        }
    }
    const float4 dt = dsp::splat(0.01f), inv = dsp::splat(100.0f);
    struct Case {
        float p, w, expected;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f},      // exactly on the falling edge: midpoint
        {0.0f, 0.0f, 1.0f},      // width 0, on the wrap
        {0.3f, 0.5f, 2.0f},      // high, away from edges
        {0.7f, 0.5f, 0.0f},      // low, away from edges
        {0.005f, 0.5f, 1.75f},   // half an increment after the rise: 2 + 2 x (0.5 - 0.5 - 0.125)
        {0.995f, 0.5f, 0.25f},   // half an increment before the rise
        {0.495f, 0.5f, 1.75f},   // half an increment before the fall
        {0.505f, 0.5f, 0.25f},   // half an increment after the fall
        {0.2f, -3.0f, 0.0f},     // width below 0 acts as 0
        {0.2f, 7.0f, 2.0f},      // above 1 as 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VCO::_sqr(dsp::splat(c.p), dt, inv, dsp::splat(c.w))[0], c.expected, 1e-4)
            << "p " << c.p << " w " << c.w;
}

// ---------------------------------------------------------------------------------------------
// Sync

// A master VCONode at kOsc2 (with its controls at kCtl2) rendering ahead of the oscillator under
// test, its "sin" wired into the test oscillator's "sync".
struct MasterSetup {
    ControlNode* ctl = nullptr;
    VCONode* master = nullptr;
    int syncPort;
    std::function<void(TestGraph&)> before() {
        return [this](TestGraph& g) {
            ctl = g.add<ControlNode>("master controls", kCtl2, 12);
            master = g.add<VCONode>("master", std::string("master"), VCONodeVariation0, kOsc2);
            for (int k : kVcoInputs) connect(g, kCtl2 + k, kOsc2 + k);
            ctl->set(VCONode::SyncMode, 1.0f);
        };
    }
    std::function<void(TestGraph&)> after() {
        return [this](TestGraph& g) { connect(g, kOsc2 + VCONode::Sin, kOsc + syncPort); };
    }
};

TEST(VCOSync, ModesByRestartCount) {
    // Slave at 500 Hz, master at 300 Hz. Strong sync restarts the slave at every zero crossing of
    // the master's sine (600 a second, before the slave would wrap by itself); every other mode,
    // and any mode with nothing in "sync", leaves it running free at 500 Hz.
    struct Case {
        float mode;
        bool connected;
        double dropsPerSecond;
    };
    const Case cases[] = {{2.0f, true, 600.0},  {1.0f, true, 500.0},  {0.5f, true, 500.0},
                          {3.0f, true, 500.0},  {2.0f, false, 500.0}, {0.0f, false, 500.0}};
    for (const Case& c : cases) {
        MasterSetup m{};
        m.syncPort = VCONode::Sync;
        auto rig = vcoRig(VCONodeVariation0, m.before(), c.connected ? m.after() : nullptr);
        m.ctl->set(VCONode::In, octavesOf(300.0));
        rig.ctl->set(VCONode::In, octavesOf(500.0));
        rig.ctl->set(VCONode::SyncMode, c.mode);
        Recorder rec(rig.graph(), {kOsc + VCONode::Saw});
        rec.runSeconds(0.5);
        const size_t from = 4 * 256;
        const double seconds = static_cast<double>(rec.phase(0, 0).size() - from) / rec.rate();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(static_cast<double>(phaseDrops(rec.phase(0, lane), from).size()), c.dropsPerSecond * seconds,
                        2.0)
                << "mode " << c.mode << (c.connected ? " connected" : " unconnected") << ", lane " << lane;
    }
}

TEST(VCOSync, StrongSyncFollowsTheMasterCrossingsAfterTheReferenceDelay) {
    // The delay is hostFramesPer256Reference internal frames: 256 at 44.1 kHz, 278 at 48 kHz. A
    // crossing at master frame j restarts the stored phase at frame j + D; the output shows it
    // from frame j + D + 1.
    for (float rate : {44100.0f, 48000.0f}) {
        MasterSetup m{};
        m.syncPort = VCONode::Sync;
        auto rig = vcoRig(VCONodeVariation0, m.before(), m.after());
        setHostRate(rig.graph(), rate);
        const int delay = rig.graph().globals.hostFramesPer256Reference;
        EXPECT_EQ(delay, rate == 44100.0f ? 256 : 278);
        m.ctl->set(VCONode::In, float4{octavesOf(300.0f), octavesOf(450.0f), octavesOf(700.0f), octavesOf(1000.0f)});
        rig.ctl->set(VCONode::In, float4{octavesOf(500.0f), octavesOf(800.0f), octavesOf(1300.0f), octavesOf(1800.0f)});
        rig.ctl->set(VCONode::SyncMode, 2.0f);
        Recorder rec(rig.graph(), {kOsc2 + VCONode::Sin, kOsc + VCONode::Sin});
        rec.runSeconds(0.2);
        const size_t from = 4 * 256;
        for (int lane = 0; lane < 4; ++lane) {
            const std::set<size_t> expected = expectedRestarts(rec.signal(0, lane), delay, from);
            const auto drops = phaseDrops(rec.phase(1, lane), from);
            const std::set<size_t> got(drops.begin(), drops.end());
            EXPECT_GT(expected.size(), 100u);
            EXPECT_EQ(got, expected) << "rate " << rate << ", lane " << lane;
        }
    }
}

TEST(VCOSync, StrongSyncRestartsAtTheCrossingFraction) {
    // A sync input stepping from `before` to `after` at frame F: a crossing restarts the phase at
    // after / (after - before) of an increment; touching zero counts when the value changes.
    struct Case {
        float before, after;
        double fraction;  // < 0: no restart
    };
    const Case cases[] = {
        {0.3f, -0.1f, 0.25},  {-0.2f, 0.6f, 0.75},     {0.5f, 0.0f, 0.0},   {0.0f, 0.5f, 1.0},
        {0.0f, 0.0f, -1.0},   {0.4f, 0.2f, -1.0},      {-0.4f, -0.2f, -1.0}, {1e-39f, 0.0f, -1.0},
    };
    constexpr long kStep = 5 * 256 + 17;
    for (const Case& c : cases) {
        std::vector<int> inputs = kVcoInputs;
        inputs.push_back(VCONode::Sync);
        auto rig = vcoRig(VCONodeVariation0, nullptr, nullptr, inputs);
        rig.osc->vco.driftAmount = 0.0f;
        rig.ctl->set(VCONode::In, octavesOf(1000.0));
        rig.ctl->set(VCONode::SyncMode, 2.0f);
        rig.ctl->generate(VCONode::Sync,
                          [c](long frame) { return float4Splat(frame < kStep ? c.before : c.after); });
        Recorder rec(rig.graph(), {kOsc + VCONode::Saw});
        rec.run(10);
        const size_t at = kStep + 256 + 1;  // first frame showing the restart
        const auto& ph = rec.phase(0, 0);
        const double dt = phaseStep(ph[at - 2], ph[at - 1]);
        if (c.fraction >= 0.0) {
            EXPECT_NEAR(ph[at], (c.fraction + 1.0) * dt, 1e-6) << c.before << " -> " << c.after;
        } else {
            EXPECT_NEAR(phaseStep(ph[at - 1], ph[at]), dt, 1e-6) << c.before << " -> " << c.after;
        }
        // Nothing else restarts the phase once the first value has settled.
        const auto drops = phaseDrops(ph, 4 * 256);
        for (size_t k : drops) EXPECT_TRUE(k == at || ph[k - 1] > 1.0 - 2.0 * dt) << k;
    }
}

TEST(VCOSync, WeakSyncPullsTheOutputPhaseOnly) {
    // Two slaves at 410 Hz without drift run the same stored phase; A is weakly synced to a 300 Hz
    // master, B is free. A's output phase is B's moved towards the master by 8 d^4.
    VCONode *master = nullptr, *a = nullptr, *b = nullptr;
    ControlNode *ctl = nullptr, *masterCtl = nullptr, *modeB = nullptr;
    TestEngine e(
        [&](TestGraph& g) {
            masterCtl = g.add<ControlNode>("master controls", kCtl2, 12);
            ctl = g.add<ControlNode>("controls", kCtl, 12);
            modeB = g.add<ControlNode>("mode b", kSink, 1);
            master = g.add<VCONode>("master", std::string("master"), VCONodeVariation0, kOsc2);
            a = g.add<VCONode>("a", std::string("a"), VCONodeVariation0, kOsc);
            b = g.add<VCONode>("b", std::string("b"), VCONodeVariation0, kOsc + 12);
            for (int k : kVcoInputs) {
                connect(g, kCtl2 + k, kOsc2 + k);
                connect(g, kCtl + k, kOsc + k);
                if (k != VCONode::SyncMode) connect(g, kCtl + k, kOsc + 12 + k);
            }
            connect(g, kSink, kOsc + 12 + VCONode::SyncMode);
            connect(g, kOsc2 + VCONode::Saw, kOsc + VCONode::Sync);
            connect(g, kOsc2 + VCONode::Saw, kOsc + 12 + VCONode::Sync);
        },
        kPorts, 32);
    for (VCONode* n : {master, a, b}) n->vco.driftAmount = 0.0f;
    masterCtl->set(VCONode::In, octavesOf(300.0));
    masterCtl->set(VCONode::SyncMode, 1.0f);
    ctl->set(VCONode::In, octavesOf(410.0));
    ctl->set(VCONode::SyncMode, 0.0f);
    modeB->set(0, 1.0f);

    Recorder rec(*e.graph, {kOsc2 + VCONode::Saw, kOsc + VCONode::Saw, kOsc + 12 + VCONode::Saw});
    rec.runSeconds(0.1);
    double largestPull = 0.0;
    for (int lane = 0; lane < 4; ++lane) {
        const auto &m = rec.phase(0, lane), &pa = rec.phase(1, lane), &pb = rec.phase(2, lane);
        for (size_t i = 256; i < m.size(); ++i) {
            const double d = circularDistance(m[i], pb[i]);
            const double pull = 8.0 * d * d * d * d;
            ASSERT_NEAR(circularDistance(pa[i], pb[i]), pull, 2e-6) << i;
            ASSERT_LE(circularDistance(pa[i], m[i]), d + 2e-6) << i;
            largestPull = std::max(largestPull, pull);
        }
    }
    EXPECT_GT(largestPull, 0.1);

    // The stored phase was never touched: with sync off, A and B run identically.
    ctl->set(VCONode::SyncMode, 1.0f);
    Recorder after(*e.graph, {kOsc + VCONode::Saw, kOsc + 12 + VCONode::Saw});
    after.run(2);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(after.phase(0, lane), after.phase(1, lane));
        EXPECT_EQ(after.signal(0, lane), after.signal(1, lane));
    }
}

TEST(VCOSync, WeakSyncInPhaseKeepsThePhaseButNarrowsTheEdgeWindow) {
    // Master and slave in phase: no pull, but the edge corrections run with p - dt as increment,
    // so right after the wrap (p < dt) the sawtooth is the naive ramp.
    VCONode *master = nullptr, *slave = nullptr;
    ControlNode* ctl = nullptr;
    TestEngine e(
        [&](TestGraph& g) {
            ctl = g.add<ControlNode>("controls", kCtl, 12);
            master = g.add<VCONode>("master", std::string("master"), VCONodeVariation0, kOsc2);
            slave = g.add<VCONode>("slave", std::string("slave"), VCONodeVariation0, kOsc);
            for (int k : kVcoInputs) connect(g, kCtl + k, kOsc2 + k);
            for (int k : kVcoInputs)
                if (k != VCONode::SyncMode) connect(g, kCtl + k, kOsc + k);
            connect(g, kOsc2 + VCONode::Saw, kOsc + VCONode::Sync);
        },
        kPorts, 32);
    master->vco.driftAmount = slave->vco.driftAmount = 0.0f;
    ctl->set(VCONode::In, octavesOf(2000.0));
    ctl->set(VCONode::SyncMode, 1.0f);  // the master's; the slave's "sync_mode" is 0 (unconnected)
    Recorder rec(*e.graph, {kOsc2 + VCONode::Saw, kOsc + VCONode::Saw});
    rec.run(10);
    const auto &pm = rec.phase(0, 0), &ps = rec.phase(1, 0);
    const auto &sawMaster = rec.signal(0, 0), &sawSlave = rec.signal(1, 0);
    EXPECT_EQ(pm, ps);
    const double dt = 2000.0 / 176400.0;
    int afterWrap = 0;
    for (size_t i = 1; i < ps.size(); ++i) {
        if (ps[i] > 0.0f && ps[i] < dt) {
            ++afterWrap;
            EXPECT_FLOAT_EQ(sawSlave[i], 0.65f - 1.3f * ps[i]) << i;
            // The master's is corrected: half-way between the levels around the jump.
            if (ps[i] < 0.5 * dt) {
                EXPECT_LT(sawMaster[i], 0.65f - 1.3f * ps[i] - 0.1f) << i;
            }
        }
    }
    EXPECT_GT(afterWrap, 20);
}

TEST(VCOSync, DelayLineOnlyAdvancesWhileSyncHasSources) {
    // Unplugging "sync" freezes the delay line; after replugging, the first block reads what it
    // held when it was last advanced.
    MasterSetup m{};
    m.syncPort = VCONode::Sync;
    auto rig = vcoRig(VCONodeVariation0, m.before(), m.after());
    m.ctl->set(VCONode::In, octavesOf(300.0));
    rig.ctl->set(VCONode::In, octavesOf(500.0));
    rig.ctl->set(VCONode::SyncMode, 2.0f);
    Recorder rec(rig.graph(), {});
    rec.run(3);
    std::vector<float4> held(rig.osc->syncDelayLine, rig.osc->syncDelayLine + VCO::kSyncDelayFrames);
    Port& sync = rig.port(VCONode::Sync);
    Port& source = *rig.graph().getPort(kOsc2 + VCONode::Sin);
    sync.unwire(source);
    rec.run(3);
    for (int i = 0; i < VCO::kSyncDelayFrames; ++i)
        for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(rig.osc->syncDelayLine[i][lane], held[i][lane]) << i;
    sync.wire(source);
    rec.run(1);
    // Advanced by one block: the new block went in at D = 256 and everything moved down by 256,
    // so frames 256 to 767 hold what 512 to 1023 held; the top block keeps its old contents.
    for (int i = 256; i < VCO::kSyncDelayFrames; ++i) {
        const int from = i < VCO::kSyncDelayFrames - 256 ? i + 256 : i;
        for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(rig.osc->syncDelayLine[i][lane], held[from][lane]) << i;
    }
}

TEST(VCOSync, DelayLineKeepsTheDelayAtHighHostRates) {
    // At 192 kHz the delay (1114 frames) and a block no longer fit the classic 1024 frames.
    MasterSetup m{};
    m.syncPort = VCONode::Sync;
    auto rig = vcoRig(VCONodeVariation0, m.before(), m.after());
    setHostRate(rig.graph(), 192000.0f);
    const int delay = rig.graph().globals.hostFramesPer256Reference;
    EXPECT_EQ(delay, 1114);
    m.ctl->set(VCONode::In, octavesOf(3100.0));
    rig.ctl->set(VCONode::In, octavesOf(5000.0));
    rig.ctl->set(VCONode::SyncMode, 2.0f);
    Recorder rec(rig.graph(), {kOsc2 + VCONode::Sin, kOsc + VCONode::Sin});
    rec.run(20);
    const std::set<size_t> expected = expectedRestarts(rec.signal(0, 0), delay, 8 * 256);
    const auto drops = phaseDrops(rec.phase(1, 0), 8 * 256);
    EXPECT_GT(expected.size(), 20u);
    EXPECT_EQ(std::set<size_t>(drops.begin(), drops.end()), expected);
}

// ---------------------------------------------------------------------------------------------
// VCO2Node specifics

TEST(VCO2Phase, ClampTrigResetsOnlyLanesThatChangeToExactlyOne) {
    auto rig = vco2Rig();
    rig.ctl->set(VCO2Node::Freq, 6.0f);
    rig.ctl->set(VCO2Node::ClampingPoint, 0.25f);
    Recorder rec(rig.graph(), {kOsc + VCO2Node::Saw});
    struct Step {
        float4 trig;
        std::array<bool, 4> reset;
    };
    const Step steps[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, {false, false, false, false}},
        {{1.0f, 1.0f, 0.99f, 0.0f}, {true, true, false, false}},
        {{1.0f, 0.0f, 0.99f, 1.0f}, {false, false, false, true}},  // held at 1: no new reset
        {{1.0f, 1.0f, 1.0f, 1.0f}, {false, true, true, false}},
    };
    const double dt = lawHz(6.0 * 1.01) / 176400.0;
    int block = 0;
    for (const Step& s : steps) {
        rig.ctl->set(VCO2Node::ClampTrig, s.trig);
        rec.run(1);
        const size_t first = static_cast<size_t>(block) * 256;
        for (int lane = 0; lane < 4; ++lane) {
            const auto& ph = rec.phase(0, lane);
            if (s.reset[lane]) {
                EXPECT_NEAR(ph[first], 0.25 + dt, 1e-5) << "block " << block << " lane " << lane;
            } else if (block > 0) {
                EXPECT_NEAR(phaseStep(ph[first - 1], ph[first]), dt, 1e-5) << "block " << block << " lane " << lane;
            }
        }
        ++block;
    }
}

TEST(VCO2Phase, StrongSyncRestartsAtTheClampingPoint) {
    MasterSetup m{};
    m.syncPort = VCO2Node::Sync;
    auto rig = vco2Rig(m.before());
    connect(rig.graph(), kOsc2 + VCONode::Sin, kOsc + VCO2Node::Sync);
    m.ctl->set(VCONode::In, octavesOf(200.0));
    rig.ctl->set(VCO2Node::Freq, octavesOf(300.0) / 1.01f);
    rig.ctl->set(VCO2Node::ClampingPoint, 0.5f);
    Recorder rec(rig.graph(), {kOsc + VCO2Node::Saw});
    rec.runSeconds(0.2);
    // Restarts at 400 a second, each to 0.5 plus a fraction of an increment; the free-running part
    // wraps once between them (300 Hz from 0.5 reaches 1 after 1/600 s < 1/400 s).
    const auto& ph = rec.phase(0, 0);
    const double dt = 300.0 / 176400.0;
    int restarts = 0, wraps = 0;
    for (size_t i = 4 * 256; i < ph.size(); ++i) {
        const double step = ph[i] - ph[i - 1];
        if (std::fabs(step - dt) < 1e-5) continue;
        if (ph[i] >= 0.5f + dt - 1e-5f && ph[i] <= 0.5f + 2.0f * dt + 1e-5f) {
            ++restarts;
        } else if (step < 0.0) {
            ++wraps;
        } else {
            ADD_FAILURE() << "unexpected phase step " << step << " at " << i;
        }
    }
    const double seconds = static_cast<double>(ph.size() - 4 * 256) / 176400.0;
    EXPECT_NEAR(restarts, 400.0 * seconds, 2.0);
    EXPECT_NEAR(wraps, 400.0 * seconds, 2.0);
}

TEST(VCO2Aux, WaveTableLevelsAndPhases) {
    // aux_level per lane: 1, 0.5, below 1e-5, 0.8. Wave 4 swings both ways; wave 5 stays on one
    // side (sqr + 0.65).
    struct Case {
        int wave;
        int source;
        std::function<float(float, float)> pos;  // (source sample, level)
        std::function<float(float, float)> neg;
    };
    const Case cases[] = {
        {0, VCO2Node::Sin, [](float s, float l) { return s * l; }, [](float s, float l) { return -s * l; }},
        {1, VCO2Node::Tri, [](float s, float l) { return s * l; }, [](float s, float l) { return -s * l; }},
        {2, VCO2Node::Saw, [](float s, float l) { return -s * l; }, [](float s, float l) { return s * l; }},
        {3, VCO2Node::Saw, [](float s, float l) { return s * l; }, [](float s, float l) { return -s * l; }},
        {4, VCO2Node::Sqr, [](float s, float l) { return (0.65f - s) * l * 0.6043956f; },
         [](float s, float l) { return (0.65f - s) * l * -0.43956047f; }},
        {5, VCO2Node::Sqr, [](float s, float l) { return (s + 0.65f) * l * 0.43956047f; },
         [](float s, float l) { return (s + 0.65f) * l * -0.43956047f; }},
    };
    const float4 level = {1.0f, 0.5f, 5e-6f, 0.8f};
    for (const Case& c : cases) {
        auto rig = vco2Rig();
        rig.ctl->set(VCO2Node::Freq, 6.0f);
        rig.ctl->set(VCO2Node::Width, 0.4f);
        rig.ctl->set(VCO2Node::AuxWave, static_cast<float>(c.wave) + 0.7f);  // truncated
        rig.ctl->set(VCO2Node::AuxLevel, level);
        Recorder rec(rig.graph(), {kOsc + c.source, kOsc + VCO2Node::AuxPos, kOsc + VCO2Node::AuxNeg});
        rec.run(3);
        for (int lane = 0; lane < 4; ++lane) {
            const auto &s = rec.signal(0, lane), &pos = rec.signal(1, lane), &neg = rec.signal(2, lane);
            const auto &ps = rec.phase(0, lane), &ppos = rec.phase(1, lane), &pneg = rec.phase(2, lane);
            for (size_t i = 256; i < s.size(); ++i) {
                ASSERT_NEAR(pos[i], c.pos(s[i], level[lane]), 1e-6) << "wave " << c.wave << " lane " << lane;
                ASSERT_NEAR(neg[i], c.neg(s[i], level[lane]), 1e-6) << "wave " << c.wave << " lane " << lane;
                const float expectedPhase = lane == 2 ? 0.0f : ps[i];
                ASSERT_EQ(ppos[i], expectedPhase) << "wave " << c.wave << " lane " << lane;
                ASSERT_NEAR(pneg[i], std::fmod(expectedPhase + 0.5f, 1.0f), 1e-6) << "wave " << c.wave;
            }
        }
        if (c.wave == 5) {
            EXPECT_NEAR(minOf(rec.signal(1, 0), 256), 0.65 * 0.43956047, 1e-3);
            EXPECT_NEAR(maxOf(rec.signal(1, 0), 256), 1.95 * 0.43956047, 1e-3);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// VCO3Node

TEST(VCO3Wave, WaveTableLevelsAndShapes) {
    struct Case {
        VCONodeVariation variation;
        int wave;
        double outMin, outMax;
        double ctlScale, ctlOffset;  // outctl = ctlScale x out + ctlOffset
        double duty;                 // pulses: fraction above the middle; < 0: not a pulse
        int slope;                   // sawtooths: +1 rising, -1 falling; 0: not a sawtooth
    };
    const Case cases[] = {
        {VCONodeVariation0, 1, -0.611, 0.611, -0.52 / 0.611, 0.0, -1.0, 0},
        {VCONodeVariation1, 2, -0.4615, 0.4615, -0.51 / 0.46149996, 0.0, -1.0, 0},
        {VCONodeVariation2, 2, -0.572, 0.572, -0.51 / 0.572, 0.0, -1.0, +1},
        {VCONodeVariation0, 3, -0.598, 0.598, -0.52 / 0.598, 0.0, -1.0, -1},
        {VCONodeVariation2, 4, 0.0, 1.3, -0.5 / 0.65, 1.0, 0.49, 0},
        {VCONodeVariation1, 5, 0.0, 1.3, -0.5 / 0.65, 1.0, 0.3, 0},
        {VCONodeVariation0, 6, 0.0, 1.3, -0.5 / 0.65, 1.0, 0.19, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("variation " + std::to_string(c.variation) + " wave " + std::to_string(c.wave));
        auto rig = vco3Rig(c.variation);
        rig.ctl->set(VCO3Node::In, 3.6f);
        rig.ctl->set(VCO3Node::Wave, static_cast<float>(c.wave));
        Recorder rec(rig.graph(), {kOsc + VCO3Node::Out, kOsc + VCO3Node::OutCtl});
        rec.runSeconds(0.1);
        const auto &out = rec.signal(0, 1), &ctl = rec.signal(1, 1);
        EXPECT_NEAR(minOf(out, 256), c.outMin, 0.004);
        EXPECT_NEAR(maxOf(out, 256), c.outMax, 0.004);
        for (size_t i = 256; i < out.size(); ++i) ASSERT_NEAR(ctl[i], c.ctlScale * out[i] + c.ctlOffset, 1e-5) << i;
        if (c.duty >= 0.0) {
            EXPECT_NEAR(fractionAbove(out, 0.65, wholeCycles(rec.phase(0, 1), 256)), c.duty, 0.002);
        }
        if (c.slope != 0) {
            size_t along = 0;
            for (size_t i = 257; i < out.size(); ++i) along += (out[i] - out[i - 1]) * c.slope > 0.0f;
            EXPECT_GT(static_cast<double>(along) / static_cast<double>(out.size() - 257), 0.99);
        }
        EXPECT_NEAR(measure::zeroCrossingFrequency(c.duty >= 0.0 ? ctl : out, rec.rate(), 256) / lawHz(3.6), 1.0,
                    0.0025);
    }
}

// ---------------------------------------------------------------------------------------------
// LFONode

TEST(LFORange, RateMapsExponentiallyFromTenMillihertzTo200Hz) {
    // The slowest rates are measured at a low internal rate, where one frame's phase step is well
    // above the float phase's resolution (at 176.4 kHz a 0.01 Hz step is below one unit in the last
    // place near 1, and the phase runs measurably fast). The drift can move the rate by 0.2 %.
    struct Case {
        float rate;
        float hostRate;
        int oversampling;
        double hz;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 1, 0.01},         {-0.5f, 100.0f, 1, 0.01},        {0.25f, 100.0f, 1, 0.01 * std::pow(2e4, 0.25)},
        {0.5f, 1000.0f, 1, std::sqrt(2.0)}, {0.75f, 44100.0f, 4, 0.01 * std::pow(2e4, 0.75)},
        {1.0f, 44100.0f, 4, 200.0},      {1.7f, 44100.0f, 4, 200.0},
    };
    for (const Case& c : cases) {
        auto rig = lfoRig(c.oversampling);
        setHostRate(rig.graph(), c.hostRate);
        rig.ctl->set(LFONode::Rate, c.rate);
        Recorder rec(rig.graph(), {kOsc + LFONode::Out});
        rec.run(24);
        for (int lane = 0; lane < 4; ++lane) {
            const auto& ph = rec.phase(0, lane);
            EXPECT_NEAR(phaseHz(ph, rec.rate(), 256, ph.size()) / c.hz, 1.0, 0.0025)
                << "rate " << c.rate << ", lane " << lane;
        }
    }
}

TEST(LFOWave, TriangleAndPulse) {
    struct Case {
        float wave;
        double min, max, duty;
    };
    // Rate for 50 Hz: 0.01 Hz x 20000^rate.
    const float rate = static_cast<float>(std::log(5000.0) / std::log(20000.0));
    for (const Case c : {Case{1.0f, -1.0, 1.0, -1.0}, Case{1.9f, -1.0, 1.0, -1.0}, Case{2.0f, 0.0, 2.0, 0.5}}) {
        auto rig = lfoRig();
        rig.ctl->set(LFONode::Rate, rate);
        rig.ctl->set(LFONode::Wave, c.wave);
        Recorder rec(rig.graph(), {kOsc + LFONode::Out});
        rec.runSeconds(0.2);
        for (int lane = 0; lane < 4; ++lane) {
            const auto& out = rec.signal(0, lane);
            EXPECT_NEAR(minOf(out, 256), c.min, 0.003) << c.wave;
            EXPECT_NEAR(maxOf(out, 256), c.max, 0.003) << c.wave;
            if (c.duty >= 0.0) {
                EXPECT_NEAR(fractionAbove(out, 1.0, wholeCycles(rec.phase(0, lane), 256)), c.duty, 0.002) << c.wave;
            }
            EXPECT_NEAR(measure::zeroCrossingFrequency(out, rec.rate(), 256) / 50.0, 1.0, 0.0025) << c.wave;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Eco mode and settings outside the tables

// Renders one block normally, then with dynamic processing allowed and every output unread:
// outputs cleared, phase, drift and the shared random source frozen. Plugging one output into a
// reader resumes from the frozen phase.
template <class Osc>
void expectEcoSkip(OscillatorRig<Osc>& rig, const std::vector<int>& outputs, const std::string& label) {
    SCOPED_TRACE(label);
    TestGraph& g = rig.graph();
    g.render();
    bool sounding = false;
    for (int k : outputs)
        for (int i = 0; i < 256; ++i) sounding = sounding || dsp::anyLane(rig.port(k).signal[i] != dsp::splat(0.0f));
    EXPECT_TRUE(sounding);

    const VCO& kernel = rig.osc->vco;
    const float4 phase = kernel.runningPhase, slow = kernel.slowPhase, fast = kernel.fastValue;
    const dsp::DrandState seed = g.oscillatorRandom;
    g.requestAllowDynamicProcessing();
    g.render();
    g.render();
    for (int k : outputs) {
        for (int i = 0; i < 256; ++i) {
            for (int lane = 0; lane < 4; ++lane) {
                ASSERT_EQ(rig.port(k).signal[i][lane], 0.0f) << k;
                ASSERT_EQ(rig.port(k).phase[i][lane], 0.0f) << k;
            }
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(kernel.runningPhase[lane], phase[lane]);
        EXPECT_EQ(kernel.slowPhase[lane], slow[lane]);
        EXPECT_EQ(kernel.fastValue[lane], fast[lane]);
        EXPECT_EQ(g.oscillatorRandom.seed[lane], seed.seed[lane]);
    }

    Port& heard = rig.port(outputs.back());
    g.getPort(kSink)->wire(heard);
    g.render();
    dsp::DrandState reference = seed;
    for (int i = 0; i < 2 * 256; ++i) dsp::drand(reference);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(g.oscillatorRandom.seed[lane], reference.seed[lane]);
        const double step = phaseStep(heard.phase[0][lane], heard.phase[1][lane]);
        EXPECT_NEAR(phaseStep(phase[lane], heard.phase[0][lane]), step, 1e-6) << lane;
    }
}

TEST(OscillatorEco, NothingAdvancesWhileNobodyListens) {
    {
        auto rig = vcoRig();
        rig.ctl->set(VCONode::In, 6.0f);
        rig.ctl->set(VCONode::Width, 0.5f);
        expectEcoSkip(rig, {VCONode::Sin, VCONode::Tri, VCONode::Saw, VCONode::Sqr}, "vco");
    }
    {
        auto rig = vco2Rig();
        rig.ctl->set(VCO2Node::Freq, 6.0f);
        expectEcoSkip(rig,
                      {VCO2Node::Sin, VCO2Node::Tri, VCO2Node::Saw, VCO2Node::Sqr, VCO2Node::AuxNeg, VCO2Node::AuxPos},
                      "vco2");
    }
    {
        auto rig = vco3Rig();
        rig.ctl->set(VCO3Node::In, 6.0f);
        expectEcoSkip(rig, {VCO3Node::Out, VCO3Node::OutCtl}, "vco3");
    }
    {
        auto rig = lfoRig();
        rig.ctl->set(LFONode::Rate, 0.9f);
        expectEcoSkip(rig, {LFONode::Out}, "lfo");
    }
}

TEST(OscillatorEco, ConnectedOutputsKeepProcessing) {
    auto rig = vco3Rig();
    rig.ctl->set(VCO3Node::In, 6.0f);
    rig.graph().getPort(kSink)->wire(rig.port(VCO3Node::OutCtl));
    rig.graph().requestAllowDynamicProcessing();
    const dsp::DrandState seed = rig.graph().oscillatorRandom;
    rig.graph().render();
    EXPECT_NE(rig.graph().oscillatorRandom.seed[0], seed.seed[0]);
    EXPECT_NE(rig.port(VCO3Node::Out).signal[100][0], 0.0f);  // every output is written
}

TEST(OscillatorOutsideTables, LeaveTheOutputsAsThePreviousBlockLeftThem) {
    // Renders a block with a valid selection, then one with `invalid`, and compares `port`.
    auto check = [](TestGraph& g, ControlNode& ctl, Port& port, int selector, float valid, float invalid) {
        ctl.set(selector, valid);
        g.render();
        const std::vector<float4> before(port.signal, port.signal + 256);
        bool sounding = false;
        for (const float4& v : before) sounding = sounding || dsp::anyLane(v != dsp::splat(0.0f));
        EXPECT_TRUE(sounding);
        ctl.set(selector, invalid);
        g.render();
        for (int i = 0; i < 256; ++i)
            for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(port.signal[i][lane], before[i][lane]) << invalid;
    };
    for (float invalid : {6.0f, -1.0f}) {
        auto rig = vco2Rig();
        rig.ctl->set(VCO2Node::Freq, 6.0f);
        check(rig.graph(), *rig.ctl, rig.port(VCO2Node::AuxPos), VCO2Node::AuxWave, 0.0f, invalid);
    }
    for (float invalid : {0.0f, 7.0f}) {
        auto rig = vco3Rig();
        rig.ctl->set(VCO3Node::In, 6.0f);
        check(rig.graph(), *rig.ctl, rig.port(VCO3Node::OutCtl), VCO3Node::Wave, 3.0f, invalid);
    }
    for (float invalid : {0.0f, 3.0f}) {
        auto rig = lfoRig();
        rig.ctl->set(LFONode::Rate, 0.9f);
        check(rig.graph(), *rig.ctl, rig.port(LFONode::Out), LFONode::Wave, 2.0f, invalid);
    }
    // A VCO3Node variation outside 0 to 2 writes nothing at all.
    auto rig = vco3Rig(static_cast<VCONodeVariation>(3));
    rig.ctl->set(VCO3Node::In, 6.0f);
    rig.graph().render();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(rig.port(VCO3Node::Out).signal[i][0], 0.0f);
        EXPECT_EQ(rig.port(VCO3Node::OutCtl).signal[i][0], 0.0f);
    }
}

// ---- work skipped while nobody needs it, and resumed as soon as somebody does ----

bool silent(const Port& p) {
    for (int i = 0; i < 256; ++i)
        if (dsp::anyLane(p.signal[i] != dsp::splat(0.0f)) || dsp::anyLane(p.phase[i] != dsp::splat(0.0f)))
            return false;
    return true;
}
bool sounding(const Port& p) {
    for (int i = 0; i < 256; ++i)
        if (dsp::anyLane(p.signal[i] != dsp::splat(0.0f))) return true;
    return false;
}

TEST(OscillatorEco, OnlyTheWaveformsACableReadsAreWorkedOutAndAWakingOneResumes) {
    auto rig = vcoRig();
    rig.ctl->set(VCONode::In, 6.0f);
    rig.ctl->set(VCONode::Width, 0.3f);
    TestGraph& g = rig.graph();
    g.render();  // eco off: every waveform is written, read or not
    for (int k : {VCONode::Sin, VCONode::Tri, VCONode::Saw, VCONode::Sqr}) EXPECT_TRUE(sounding(rig.port(k))) << k;

    g.getPort(kSink)->wire(rig.port(VCONode::Saw));
    g.requestAllowDynamicProcessing();
    g.render();
    EXPECT_TRUE(sounding(rig.port(VCONode::Saw)));
    for (int k : {VCONode::Sin, VCONode::Tri, VCONode::Sqr}) EXPECT_TRUE(silent(rig.port(k))) << k;

    // The waveform a cable starts reading is written from the next pass on, the same as its
    // sibling would give it; unplugged again, it goes back to silence.
    g.getPort(kSink + 1)->wire(rig.port(VCONode::Sin));
    g.render();
    EXPECT_TRUE(sounding(rig.port(VCONode::Sin)));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(rig.port(VCONode::Sin).phase[i][0], rig.port(VCONode::Saw).phase[i][0]);
    g.getPort(kSink + 1)->unwire(rig.port(VCONode::Sin));
    g.render();
    EXPECT_TRUE(silent(rig.port(VCONode::Sin)));

    // The whole oscillator idles, wakes and idles again: its outputs follow each time.
    for (int round = 0; round < 2; ++round) {
        g.getPort(kSink)->unwire(rig.port(VCONode::Saw));
        g.render();
        g.render();
        EXPECT_TRUE(silent(rig.port(VCONode::Saw))) << round;
        g.getPort(kSink)->wire(rig.port(VCONode::Saw));
        g.render();
        EXPECT_TRUE(sounding(rig.port(VCONode::Saw))) << round;
    }
}

TEST(OscillatorEco, AnIdleNodeWakesAndIdlesAgain) {
    auto rig = vco2Rig();
    rig.ctl->set(VCO2Node::Freq, 6.0f);
    TestGraph& g = rig.graph();
    g.requestAllowDynamicProcessing();
    Port& saw = rig.port(VCO2Node::Saw);
    for (int round = 0; round < 2; ++round) {
        g.render();
        g.render();  // the second idle pass leaves the cleared outputs alone
        for (int k : {VCO2Node::Sin, VCO2Node::Tri, VCO2Node::Saw, VCO2Node::Sqr, VCO2Node::AuxNeg, VCO2Node::AuxPos})
            EXPECT_TRUE(silent(rig.port(k))) << k << " round " << round;
        g.getPort(kSink)->wire(saw);
        g.render();
        EXPECT_TRUE(sounding(saw)) << round;
        g.getPort(kSink)->unwire(saw);
    }
}

// Phases are worked out only while some node reads them for itself (a weak-sync input here),
// and the answer follows the cables and the tracking switch from one pass to the next.
TEST(OscillatorPhaseDemand, FollowsTheSyncCableAndTheTrackingSwitch) {
    MasterSetup m;
    m.syncPort = VCONode::Sync;
    auto rig = vcoRig(VCONodeVariation0, m.before());
    TestGraph& g = rig.graph();
    g.inspectsPhases = false;
    rig.ctl->set(VCONode::In, 5.0f);
    m.ctl->set(VCONode::In, 6.0f);
    rig.ctl->set(VCONode::SyncMode, 0.0f);  // weak
    Port& masterSin = *g.getPort(kOsc2 + VCONode::Sin);
    auto phaseMoves = [](const Port& p) { return p.phase[10][0] != p.phase[11][0]; };

    g.render();
    EXPECT_FALSE(g.phasesInUse);
    EXPECT_FALSE(phaseMoves(masterSin));

    connect(g, kOsc2 + VCONode::Sin, kOsc + VCONode::Sync);
    g.render();
    EXPECT_TRUE(g.phasesInUse);
    EXPECT_TRUE(phaseMoves(masterSin));

    // The switch turned off, then on again, long after the oscillators were built.
    g.phaseTracking = false;
    g.render();
    EXPECT_FALSE(g.phasesInUse);
    const float frozen = masterSin.phase[10][0];
    g.render();
    EXPECT_EQ(masterSin.phase[10][0], frozen);
    g.phaseTracking = true;
    g.render();
    EXPECT_TRUE(phaseMoves(masterSin));

    g.getPort(kOsc + VCONode::Sync)->unwire(masterSin);
    g.render();
    EXPECT_FALSE(g.phasesInUse);
}

TEST(OscillatorPhaseDemand, TrackingTurnedOnAfterTheOscillatorsWereBuilt) {
    auto rig = vcoRig(VCONodeVariation0, [](TestGraph& g) { g.phaseTracking = false; });
    rig.ctl->set(VCONode::In, 6.0f);
    TestGraph& g = rig.graph();
    g.render();
    EXPECT_FALSE(rig.port(VCONode::Saw).phase[10][0] != rig.port(VCONode::Saw).phase[11][0]);
    g.phaseTracking = true;
    g.render();
    for (int k : {VCONode::Sin, VCONode::Tri, VCONode::Saw, VCONode::Sqr})
        EXPECT_NE(rig.port(k).phase[10][0], rig.port(k).phase[11][0]) << k;
}

}  // namespace
