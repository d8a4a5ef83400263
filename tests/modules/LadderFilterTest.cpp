// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "Signal.h"
#include "TestGraph.h"
#include "VCFNode.h"
#include "foundation/RandomSource.h"

namespace {

constexpr int kFeedPort = 0;   // in, freq, range, regen, control
constexpr int kVcfPort = 10;   // the filter's six ports
constexpr int kSinkPort = 20;  // reads "out"
constexpr int kSecondVcfPort = 30;
constexpr int kSecondSinkPort = 40;

// Drives a filter: an audio signal per internal frame and per lane, constant controls per lane,
// and a phase ramp on the audio output.
class FeedNode : public Node {
public:
    enum { In, Freq, Range, Regen, Control };
    int first;
    std::function<float4(int64_t)> audio;  // null: silence
    float4 freq{}, range{}, regen{}, control{};
    float phaseStep = 0.0f;
    float4 phaseValue{};
    int64_t frame = 0;

    FeedNode(Graph* g, int firstPort) : Node(g, "feed", -1), first(firstPort) {
        const char* names[] = {"in", "freq", "range", "regen", "control"};
        for (int i = 0; i < 5; ++i) out(i).init(this, names[i], first + i, Port::Output, 0.0f);
    }
    Port& out(int i) const { return *graph->getPort(first + i); }
    void process() override {
        const int n = globals->blockSize;
        const float4 step = float4Splat(phaseStep);
        for (int i = 0; i < n; ++i) {
            out(In).signal[i] = audio ? audio(frame + i) : float4{};
            phaseValue += step;
            phaseValue -= phaseValue >= float4Splat(1.0f) ? float4Splat(1.0f) : float4{};
            out(In).phase[i] = phaseValue;
            out(Freq).signal[i] = freq;
            out(Range).signal[i] = range;
            out(Regen).signal[i] = regen;
            out(Control).signal[i] = control;
        }
        frame += n;
    }
    // Wires every feed output into the filter's matching input.
    void wireInto(VCFNode& vcf) const {
        vcf.port(VCFNode::In).wire(out(In));
        vcf.port(VCFNode::Freq).wire(out(Freq));
        vcf.port(VCFNode::Range).wire(out(Range));
        vcf.port(VCFNode::Regen).wire(out(Regen));
        vcf.port(VCFNode::Control).wire(out(Control));
    }
};

// Records every lane of what reaches its input.
class LaneSink : public Node {
public:
    int inPort;
    std::vector<float> lanes[4];
    LaneSink(Graph* g, int port) : Node(g, "sink", -1), inPort(port) {
        graph->getPort(inPort)->init(this, "in", inPort, Port::Input, 0.0f);
    }
    void process() override {
        const float4* x = graph->getPort(inPort)->collect();
        for (int i = 0; i < globals->blockSize; ++i)
            for (int l = 0; l < 4; ++l) lanes[l].push_back(x[i][l]);
    }
    void clearLanes() {
        for (auto& l : lanes) l.clear();
    }
};

// Feed -> ladder (range chosen by the "range" input unless bounds are given) -> sink.
struct LadderRig {
    FeedNode* feed = nullptr;
    VCFNode* vcf = nullptr;
    LaneSink* sink = nullptr;
    std::unique_ptr<TestEngine> engine;

    explicit LadderRig(int oversampling = 4, float lowBound = 0.0f, float highBound = 0.0f, bool withSink = true,
                       uint64_t seed = 1234) {
        platform::seedRandom(seed);
        engine = std::make_unique<TestEngine>(
            [&](TestGraph& g) {
                feed = g.add<FeedNode>("feed", kFeedPort);
                vcf = g.add<VCFNode>("vcf0", kVcfPort, lowBound, highBound);
                feed->wireInto(*vcf);
                if (withSink) {
                    sink = g.add<LaneSink>("sink", kSinkPort);
                    g.getPort(kSinkPort)->wire(vcf->port(VCFNode::Out));
                }
            },
            64, 64, oversampling);
        engine->setSlice(256 / oversampling);  // 256-frame internal blocks
    }
    TestGraph& graph() const { return *engine->graph; }
    double rate() const { return graph().globals.internalRate; }
    int blocksFor(double seconds) const { return static_cast<int>(std::ceil(seconds * rate() / 256.0)); }
    void render(double seconds) {
        for (int b = blocksFor(seconds); b > 0; --b) graph().render();
    }
    // Index of the sample `seconds` into the recording.
    size_t at(double seconds) const { return static_cast<size_t>(seconds * rate()); }
};

float4 lanes(float a, float b, float c, float d) { return float4{a, b, c, d}; }

float4 sineLanes(double hz[4], double amplitude, int64_t n, double rate) {
    float4 v;
    for (int l = 0; l < 4; ++l) v[l] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz[l] * n / rate));
    return v;
}

// Nominal cutoff for the documented spans: 8.175799 Hz x 2^(s/12) with the span's semitones, the
// -6 semitone offset, 15 semitones per unit of "control", and the +1 Hz drift offset.
double nominalCutoff(double lowSemis, double highSemis, double freq, double control) {
    const double u = std::min(1.0, std::max(0.0, freq));
    const double s = lowSemis + (highSemis - lowSemis) * u - 6.0 + 15.0 * control;
    return std::min(80000.0, 8.175799 * std::pow(2.0, s / 12.0) + 1.0);
}
constexpr double kSpans[3][2] = {{-36.376316, 111.07623}, {-12.376317, 135.07623}, {11.623683, 159.07623}};

// Small-signal response of the whole path at f: input blocker, inverting input gain 1 + k,
// ladder of four trapezoidal one-poles with loop gain 2 x 4k around it (saturator slope 2 at the
// 0.5 drive), output shaper of slope 1, output blocker.
double expectedResponse(double fc, double regen, double f, double rate) {
    const std::complex<double> z1 = std::exp(std::complex<double>(0.0, -2.0 * M_PI * f / rate));
    auto onePole = [&](double g) { return g * (1.0 + z1) / ((1.0 - z1) + g * (1.0 + z1)); };
    double k = 0.9 * regen * regen;
    if (fc < 400.0) k *= fc / 400.0;
    const std::complex<double> stage = onePole(M_PI * fc / rate);
    const std::complex<double> p = stage * stage * stage * stage;
    const std::complex<double> blocker = 1.0 - onePole(25.685032 * std::exp(0.8317766) / rate);
    return std::abs(blocker * blocker * (1.0 + k) * p / (1.0 + 8.0 * k * p));
}

// The cutoff a trapezoidal stage really has: its gain coefficient is pi fc T without prewarping.
double digitalCutoff(double fc, double rate) { return std::atan(M_PI * fc / rate) * rate / M_PI; }

bool isSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }
bool anySubnormal(float4 v) { return isSubnormal(v[0]) || isSubnormal(v[1]) || isSubnormal(v[2]) || isSubnormal(v[3]); }
bool allZero(float4 v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f; }
template <class V>
bool sameBits(V a, V b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<float4> kernelStates(const dsp::LadderFilter& v) {
    return {v.stage1, v.stage2, v.stage3, v.stage4, v.inputBlocker.state, v.outputBlocker.state, v.resolved};
}

}  // namespace

// ---- ports ----

TEST(VCFNodePorts, NamesTypesAndImpedancesFromTheFirstPort) {
    VCFNode* vcf = nullptr;
    TestEngine e([&](TestGraph& g) { vcf = g.add<VCFNode>("vcf0", 7, 0.0f, 0.0f); });
    struct Row {
        int offset;
        const char* name;
        Port::PortType type;
        float ohms;
    };
    const Row rows[] = {{0, "in", Port::Input, 9200.0f},     {1, "freq", Port::Input, 0.0f},
                        {2, "range", Port::Input, 0.0f},     {3, "regen", Port::Input, 0.0f},
                        {4, "control", Port::Input, 100000.0f}, {5, "out", Port::Output, 680.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Port* p = e.graph->getPort(7 + r.offset);
        EXPECT_EQ(p->_owner, vcf);
        EXPECT_EQ(p->name, r.name);
        EXPECT_EQ(p->index, 7 + r.offset);
        EXPECT_EQ(p->type, r.type);
        EXPECT_EQ(p->impedance, r.ohms);
    }
    EXPECT_EQ(vcf->index, 0);
    EXPECT_EQ(vcf->name, "vcf0");
    EXPECT_EQ(vcf->vcf.master, nullptr);
}

// ---- cutoff law ----

// The kernel's per-frame cutoff: bounds from the span or the node, "freq" clamped to [0, 1]
// before "control" moves it, -6 semitones, +1 Hz and a drift of less than 2 Hz either way,
// clamped to 80 kHz.
TEST(LadderCutoff, LawFollowsSpanFreqAndControlWithinTheDrift) {
    struct Row {
        const char* what;
        float low, high;  // node bounds
        float range, freq, control;
        double hz;  // nominal, before the +1 Hz offset
    };
    const double r2 = std::sqrt(2.0);
    const Row rows[] = {
        {"range 0 bottom, no control", 0, 0, 0, 0.0f, 0.0f, 1.0 / r2},
        {"range 0 bottom", 0, 0, 0, 0.0f, 0.4f, 1.0},
        {"range 0 top", 0, 0, 0, 1.0f, 0.4f, 5000.0},
        {"range 0 top, no control", 0, 0, 0, 1.0f, 0.0f, 5000.0 / r2},
        {"range 1 bottom", 0, 0, 1, 0.0f, 0.4f, 4.0},
        {"range 1 middle", 0, 0, 1, 0.5f, 0.4f, std::sqrt(4.0 * 20000.0)},
        {"range 1 top", 0, 0, 1, 1.0f, 0.4f, 20000.0},
        {"range 2 bottom", 0, 0, 2, 0.0f, 0.4f, 16.0},
        {"range 2 top", 0, 0, 2, 1.0f, 0.4f, 80000.0},
        {"freq below 0 acts as 0", 0, 0, 1, -0.7f, 0.4f, 4.0},
        {"freq above 1 acts as 1", 0, 0, 0, 1.8f, 0.4f, 5000.0},
        {"control after the freq clamp", 0, 0, 0, 1.8f, 1.2f, 5000.0 * 2.0},
        {"control down", 0, 0, 1, 1.0f, -0.4f, 20000.0 / 2.0},
        {"own bounds ignore range", 36.0f, 96.0f, 9, 0.25f, 0.4f, 8.175799 * std::pow(2.0, 51.0 / 12.0)},
        {"one bound 0 uses the span", 0, 96.0f, 1, 1.0f, 0.4f, 20000.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        LadderRig rig(4, r.low, r.high);
        rig.feed->freq = float4Splat(r.freq);
        rig.feed->range = float4Splat(r.range);
        rig.feed->control = float4Splat(r.control);
        rig.render(0.02);
        const double expected = r.hz + 1.0;
        // The last frame exactly: the law plus the drift generators' present values.
        const dsp::LadderFilter& k = rig.vcf->vcf;
        for (int l = 0; l < 4; ++l) {
            const double drifted = std::min(80000.0, expected + k.slowValue[l] + k.fastValue[l]);
            EXPECT_NEAR(k.cutoffBuffer[255][l], drifted, 1e-5 * drifted + 1e-5) << "lane " << l;
        }
        for (int i = 0; i < 256; ++i) {
            const float4 fc = rig.vcf->vcf.cutoffBuffer[i];
            for (int l = 0; l < 4; ++l) {
                EXPECT_GE(fc[l], std::min(expected - 2.0, 80000.0) * (1 - 1e-5)) << "frame " << i;
                EXPECT_LE(fc[l], std::min(expected + 2.0, 80000.0) * (1 + 1e-5)) << "frame " << i;
            }
        }
    }
}

// What a host is shown for the knob (VCFNode::cutoffHz) is the kernel's cutoff with nothing at the
// control input, drift aside, over every span.
TEST(LadderCutoff, TheCutoffShownForTheKnobIsTheKernelsWithNothingAtControl) {
    for (const int range : {0, 1, 2}) {
        for (const float freq : {0.0f, 0.25f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "range " << range << " freq " << freq);
            LadderRig rig;
            rig.feed->freq = float4Splat(freq);
            rig.feed->range = float4Splat(static_cast<float>(range));
            rig.feed->control = float4Splat(0.0f);
            rig.render(0.02);
            const dsp::LadderFilter& k = rig.vcf->vcf;
            const double shown = VCFNode::cutoffHz(static_cast<float>(range), freq);
            for (int l = 0; l < 4; ++l) {
                const double drifted = std::min(80000.0, shown + k.slowValue[l] + k.fastValue[l]);
                EXPECT_NEAR(k.cutoffBuffer[255][l], drifted, 1e-5 * drifted + 1e-5) << "lane " << l;
            }
        }
    }
    EXPECT_TRUE(std::isnan(VCFNode::cutoffHz(3.0f, 0.5f)));  // no such span
    EXPECT_TRUE(std::isnan(VCFNode::cutoffHz(0.5f, 0.5f)));
}

// The drift moves the cutoff by up to 2 Hz around its +1 Hz offset: slowly (new targets every
// 2 s) and quickly (45 targets a second), independently per lane.
TEST(LadderCutoff, DriftWandersWithinTwoHertzPerLane) {
    LadderRig rig(1);
    rig.feed->freq = float4Splat(0.5f);
    rig.feed->range = float4Splat(1.0f);
    rig.feed->control = float4Splat(0.4f);
    const double nominal = std::sqrt(4.0 * 20000.0) + 1.0;
    double lo[4], hi[4];
    std::fill(lo, lo + 4, 1e9);
    std::fill(hi, hi + 4, -1e9);
    for (int b = rig.blocksFor(3.0); b > 0; --b) {
        rig.graph().render();
        const float4 fc = rig.vcf->vcf.cutoffBuffer[0];
        for (int l = 0; l < 4; ++l) lo[l] = std::min(lo[l], double(fc[l])), hi[l] = std::max(hi[l], double(fc[l]));
    }
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        EXPECT_GE(lo[l], nominal - 2.0);
        EXPECT_LE(hi[l], nominal + 2.0);
        EXPECT_GT(hi[l] - lo[l], 0.2);  // it does move
    }
    EXPECT_NE(rig.vcf->vcf.slowValue[0], rig.vcf->vcf.slowValue[1]);
}

// ---- response ----

// Small tones through the whole path against the linear model of the ladder: the -12 dB point
// at the (warped) cutoff, the -3 dB point of four poles at 0.435 of it, the stop band, and the
// resonance (k = 0.9 regen^2, fading below 400 Hz) with its rising input gain. The lanes carry
// four regen settings at once.
TEST(LadderResponse, TonesMatchTheLadderModelAcrossCutoffsAndResonance) {
    struct Row {
        const char* what;
        int range;
        float freq, control;
        double ratio;  // tone frequency / digital cutoff
    };
    const Row rows[] = {
        {"201 Hz at cutoff (resonance scaled down)", 1, 0.5f, 0.0f, 1.0},
        {"201 Hz below cutoff", 1, 0.5f, 0.0f, 0.3},
        {"range 1 middle at -3 dB point", 1, 0.5f, 0.4f, 0.435},
        {"range 0 top at cutoff", 0, 1.0f, 0.0f, 1.0},
        {"range 0 bound at cutoff", 0, 1.0f, 0.4f, 1.0},
        {"range 0 bound at -3 dB point", 0, 1.0f, 0.4f, 0.435},
        {"range 0 bound, stop band", 0, 1.0f, 0.4f, 2.0},
        {"range 1 bound at cutoff", 1, 1.0f, 0.4f, 1.0},
        {"range 1 bound, -3 dB point", 1, 1.0f, 0.4f, 0.435},
        {"range 2 top (80 kHz) at cutoff", 2, 1.0f, 0.4f, 1.0},
        {"range 2 top (80 kHz), pass band", 2, 1.0f, 0.4f, 0.1},
    };
    const float4 regen = lanes(0.0f, 0.4f, 0.6f, 0.7f);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        LadderRig rig(4);
        const double rate = rig.rate();
        const double fc = nominalCutoff(kSpans[r.range][0], kSpans[r.range][1], r.freq, r.control);
        const double f = digitalCutoff(fc, rate) * r.ratio;
        double hz[4] = {f, f, f, f};
        rig.feed->audio = [&](int64_t n) { return sineLanes(hz, 0.01, n, rate); };
        rig.feed->freq = float4Splat(r.freq);
        rig.feed->range = float4Splat(static_cast<float>(r.range));
        rig.feed->control = float4Splat(r.control);
        rig.feed->regen = regen;
        const double seconds = std::max(0.1, 30.0 / f);
        rig.render(seconds * 1.5);
        for (int l = 0; l < 4; ++l) {
            SCOPED_TRACE(regen[l]);
            const double measured = measure::toneAmplitude(rig.sink->lanes[l], rate, f, rig.at(seconds * 0.5)) / 0.01;
            const double expected = expectedResponse(fc, regen[l], f, rate);
            EXPECT_NEAR(measured / expected, 1.0, 0.04) << "measured " << measured << " expected " << expected;
        }
    }
}

// At full regen the loop sustains an oscillation at the cutoff from the dither alone; below
// 400 Hz the resonance fades with the cutoff and the loop stays quiet.
TEST(LadderResonance, SelfOscillatesAtTheCutoffWithoutInput) {
    LadderRig rig(4);
    const double rate = rig.rate();
    // Range 1 with control 0.4: 4 Hz x 5000^freq (121, 663, 1545 and 5568 Hz).
    const float freqs[4] = {0.4f, 0.6f, 0.7f, 0.85f};
    double fc[4];
    for (int l = 0; l < 4; ++l) {
        fc[l] = nominalCutoff(kSpans[1][0], kSpans[1][1], freqs[l], 0.4);
        rig.feed->freq[l] = freqs[l];
    }
    rig.feed->range = float4Splat(1.0f);
    rig.feed->control = float4Splat(0.4f);
    rig.feed->regen = float4Splat(1.0f);
    rig.render(0.4);
    const size_t from = rig.at(0.25);
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(fc[l]);
        const std::vector<float>& y = rig.sink->lanes[l];
        if (fc[l] < 300.0) {
            EXPECT_LT(measure::rms(y, from), 1e-4);
            continue;
        }
        EXPECT_GT(measure::rms(y, from), 0.2);
        EXPECT_LE(measure::peak(y), 1.77);
        EXPECT_NEAR(measure::zeroCrossingFrequency(y, rate, from) / digitalCutoff(fc[l], rate), 1.0, 0.03);
    }
    EXPECT_LT(fc[0], 300.0);  // the quiet lane
    EXPECT_GT(fc[3], 3000.0);
}

// ---- robustness ----

// Whatever reaches "in" or "regen", the output stays finite and within the output shaper's
// reach, and once the input is sane again the filter answers a tone as usual.
TEST(LadderBounded, ExtremeInputsStayFiniteAndTheFilterRecovers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    struct Row {
        const char* what;
        std::function<float(int64_t)> x;
    };
    const Row rows[] = {
        {"huge sine", [](int64_t n) { return 1e30f * std::sin(0.05f * n); }},
        {"largest floats, alternating", [big](int64_t n) { return (n / 300) % 2 ? big : -big; }},
        {"DC 1000", [](int64_t) { return 1000.0f; }},
        {"loud noise",
         [](int64_t n) { return 100.0f * (static_cast<float>((n * 2654435761u) % 65536) / 32768.0f - 1.0f); }},
        {"impulses 1e6", [](int64_t n) { return n % 1000 == 0 ? 1e6f : 0.0f; }},
        {"infinities", [inf](int64_t n) { return n % 7 == 0 ? -inf : inf; }},
        {"NaN", [nan](int64_t) { return nan; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        LadderRig rig(1);  // fewer frames; the 80 kHz lanes are even harsher at this rate
        const double rate = rig.rate();
        rig.feed->audio = [&](int64_t n) { return float4Splat(r.x(n)); };
        rig.feed->range = float4Splat(2.0f);
        rig.feed->control = float4Splat(0.4f);
        rig.feed->freq = lanes(0.0f, 0.3f, 0.7f, 1.0f);
        rig.feed->regen = lanes(1.0f, 1.0f, 4.0f, 1e6f);
        rig.render(0.1);
        for (int l = 0; l < 4; ++l) {
            EXPECT_TRUE(measure::allFinite(rig.sink->lanes[l])) << "lane " << l;
            EXPECT_LE(measure::peak(rig.sink->lanes[l]), 1.7678) << "lane " << l;
        }

        // Sane again: a small 1 kHz tone at a 1 kHz cutoff without resonance.
        const double fc = nominalCutoff(kSpans[1][0], kSpans[1][1], 0.6, 0.4);
        const double f = digitalCutoff(fc, rate);
        double hz[4] = {f, f, f, f};
        rig.feed->audio = [&](int64_t n) { return sineLanes(hz, 0.01, n, rate); };
        rig.feed->range = float4Splat(1.0f);
        rig.feed->freq = float4Splat(0.6f);
        rig.feed->regen = float4Splat(0.0f);
        rig.sink->clearLanes();
        rig.render(0.8);
        for (int l = 0; l < 4; ++l) {
            const double measured = measure::toneAmplitude(rig.sink->lanes[l], rate, f, rig.at(0.7)) / 0.01;
            EXPECT_NEAR(measured / expectedResponse(fc, 0.0, f, rate), 1.0, 0.05) << "lane " << l;
        }
    }
}

// A square wave far beyond the clamp drives the first stage to the saturator's peak of 1.767767
// every half period; at a 20 kHz cutoff the ladder passes it, the output shaper halves it, and
// the output blocker turns the 50 Hz square of +-0.884 into edges of 2 x 0.884 / (1 + r), r the
// blocker's decay over a half period.
TEST(LadderBounded, OverdrivenSquareReachesTheShapersPeak) {
    LadderRig rig(4);
    const double rate = rig.rate();
    const int64_t half = static_cast<int64_t>(rate / 100.0);
    rig.feed->audio = [half](int64_t n) { return float4Splat((n / half) % 2 ? -1000.0f : 1000.0f); };
    rig.feed->range = float4Splat(1.0f);
    rig.feed->freq = float4Splat(1.0f);
    rig.feed->control = float4Splat(0.4f);
    rig.render(0.3);
    const double r = std::exp(-2.0 * M_PI * 18.7826 * 0.01);
    const double expected = 2.0 * (1.767767 / 2.0) / (1.0 + r);
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(measure::peak(rig.sink->lanes[l], rig.at(0.2)) / expected, 1.0, 0.02);
}

// 18.78 Hz blockers before and after the ladder remove a DC offset from the output.
TEST(LadderBounded, DcOffsetDisappearsFromTheOutput) {
    LadderRig rig(4);
    rig.feed->audio = [](int64_t) { return float4Splat(0.5f); };
    rig.feed->range = float4Splat(1.0f);
    rig.feed->freq = float4Splat(0.6f);
    rig.feed->control = float4Splat(0.4f);
    rig.feed->regen = lanes(0.0f, 0.3f, 0.6f, 0.7f);
    rig.render(0.5);
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        EXPECT_GT(measure::peak(rig.sink->lanes[l]), 0.1);  // the step went through
        EXPECT_LT(std::fabs(measure::mean(rig.sink->lanes[l], rig.at(0.4))), 1e-3);
        EXPECT_LT(measure::rms(rig.sink->lanes[l], rig.at(0.4)), 2e-3);
    }
}

// ---- denormals ----

// After a loud burst, silence: the ladder settles to its dither noise (of the order of 1e-5),
// the input blocker, which sees exact zeros, decays to an exact 0, and neither the output nor
// any state is ever subnormal on the way.
TEST(LadderDenormals, SilenceSettlesToDitherAndTheBlockerReachesExactZero) {
    LadderRig rig(1);  // host rate internally: the same seconds in fewer frames
    rig.feed->audio = [](int64_t n) { return float4Splat(n < 2000 ? std::sin(0.3f * n) : 0.0f); };
    rig.feed->range = float4Splat(1.0f);
    rig.feed->freq = lanes(0.3f, 0.5f, 0.7f, 0.9f);
    rig.feed->control = float4Splat(0.4f);
    rig.feed->regen = float4Splat(0.5f);
    bool subnormal = false;
    for (int b = rig.blocksFor(1.2); b > 0; --b) {
        rig.graph().render();
        for (const float4& s : kernelStates(rig.vcf->vcf)) subnormal = subnormal || anySubnormal(s);
    }
    EXPECT_FALSE(subnormal);
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        const auto& y = rig.sink->lanes[l];
        EXPECT_EQ(std::count_if(y.begin(), y.end(), isSubnormal), 0);
        const double tail = measure::rms(y, rig.at(1.0));
        EXPECT_GT(tail, 1e-9);  // the dither response is still there
        EXPECT_LT(tail, 1e-4);
        EXPECT_EQ(rig.vcf->vcf.inputBlocker.state[l], 0.0f);
    }
}

// A stacked ladder whose master record carries no dither: an impulse decays all the way, and
// the block flush turns the tail into exact zeros instead of denormals.
TEST(LadderDenormals, UnditheredTailReachesExactZero) {
    LadderRig rig(1);
    dsp::LadderFilter silentMaster;
    // 200 Hz: slow enough a decay that nothing can sink from 1e-30 to a denormal within one block.
    for (float4& f : silentMaster.cutoffBuffer) f = float4Splat(200.0f);
    rig.vcf->vcf.master = &silentMaster;
    rig.feed->audio = [](int64_t n) { return float4Splat(n == 10 ? 1.0f : 0.0f); };
    rig.feed->range = float4Splat(1.0f);
    rig.feed->regen = lanes(0.0f, 0.3f, 0.6f, 0.7f);
    rig.render(1.5);
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        const auto& y = rig.sink->lanes[l];
        EXPECT_GT(measure::peak(y), 1e-3);
        EXPECT_EQ(std::count_if(y.begin(), y.end(), isSubnormal), 0);
        EXPECT_EQ(measure::peak(y, rig.at(1.4)), 0.0);
    }
    for (const float4& s : kernelStates(rig.vcf->vcf)) EXPECT_TRUE(allZero(s));
}

// ---- stacking ----

// A node given a master takes the master's cutoff and dither: with the same input and regen it
// renders bit for bit what the master renders, whatever its own "freq" says. Without the master
// the same pair differs (own drift and dither).
TEST(LadderMaster, StackedNodeTracksTheMasterExactly) {
    for (bool stacked : {true, false}) {
        SCOPED_TRACE(stacked ? "stacked" : "independent");
        platform::seedRandom(99);
        FeedNode *feedA = nullptr, *feedB = nullptr;
        VCFNode *master = nullptr, *slave = nullptr;
        LaneSink *sinkA = nullptr, *sinkB = nullptr;
        TestEngine e([&](TestGraph& g) {
            feedA = g.add<FeedNode>("feedA", kFeedPort);
            feedB = g.add<FeedNode>("feedB", 50);
            master = g.add<VCFNode>("vcf0", kVcfPort, 0.0f, 0.0f);
            slave = g.add<VCFNode>("vcf1", kSecondVcfPort, 0.0f, 0.0f);
            feedA->wireInto(*master);
            feedB->wireInto(*slave);
            sinkA = g.add<LaneSink>("sinkA", kSinkPort);
            sinkB = g.add<LaneSink>("sinkB", kSecondSinkPort);
            g.getPort(kSinkPort)->wire(master->port(VCFNode::Out));
            g.getPort(kSecondSinkPort)->wire(slave->port(VCFNode::Out));
            if (stacked) slave->setMasterVCFNode(master);
        });
        e.setSlice(64);
        for (FeedNode* f : {feedA, feedB}) {
            f->audio = [](int64_t n) { return float4Splat(0.3f * std::sin(0.01f * n) + 0.2f * std::sin(0.13f * n)); };
            f->range = float4Splat(1.0f);
            f->control = float4Splat(0.4f);
            f->regen = lanes(0.0f, 0.5f, 0.9f, 1.0f);
        }
        feedA->freq = float4Splat(0.6f);
        feedB->freq = float4Splat(stacked ? 0.1f : 0.6f);  // ignored when stacked
        // The master's cutoff sweeps while the blocks render.
        for (int b = 0; b < 120; ++b) {
            feedA->freq = float4Splat(0.4f + 0.004f * b);
            if (!stacked) feedB->freq = feedA->freq;
            e.graph->render();
        }
        bool identical = true;
        for (int l = 0; l < 4; ++l) identical = identical && sinkA->lanes[l] == sinkB->lanes[l];
        EXPECT_EQ(identical, stacked);
        EXPECT_GT(measure::rms(sinkB->lanes[0]), 0.05);
    }
}

// ---- dither ----

// One platform random word seeds all four lanes; each frame steps the generator and scales its
// signed value to below 1e-5.
TEST(LadderDither, SeededFromThePlatformRandomSourceAndTiny) {
    platform::seedRandom(777);
    const uint32_t expected = platform::random32();
    VCFNode* vcf = nullptr;
    TestEngine e([&](TestGraph& g) {
        platform::seedRandom(777);
        vcf = g.add<VCFNode>("vcf0", kVcfPort, 0.0f, 0.0f);
        g.add<LaneSink>("sink", kSinkPort);
        g.getPort(kSinkPort)->wire(vcf->port(VCFNode::Out));
    });
    e.setSlice(64);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(vcf->vcf.ditherState[l], expected);
    e.graph->render();
    uint32_t x = expected;
    float largest = 0.0f;
    for (int i = 0; i < 256; ++i) {
        x = x * 1103515245u + 12345u;
        const float d = static_cast<float>(static_cast<int32_t>(x)) * 4.6566128e-15f;
        ASSERT_TRUE(sameBits(vcf->vcf.ditherBuffer[i], float4Splat(d))) << "frame " << i;
        largest = std::max(largest, std::fabs(d));
    }
    EXPECT_LT(largest, 1e-5f);
    EXPECT_GT(largest, 5e-6f);
}

// Two engines seeded alike render the same silence bit for bit; another seed gives other noise.
TEST(LadderDither, SameSeedSameNoiseOtherSeedOtherNoise) {
    auto silence = [](uint64_t seed) {
        LadderRig rig(4, 0.0f, 0.0f, true, seed);
        rig.feed->range = float4Splat(1.0f);
        rig.feed->freq = float4Splat(0.7f);
        rig.feed->regen = float4Splat(0.5f);
        rig.render(0.05);
        return rig.sink->lanes[0];
    };
    const std::vector<float> a = silence(5), b = silence(5), c = silence(6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_GT(measure::rms(a), 1e-9);
    EXPECT_LT(measure::rms(a), 1e-4);
}

// ---- eco mode and the span switch ----

// Nobody reads "out" while dynamic processing is allowed: the output is cleared and nothing in
// the kernel or the drift source moves. Without eco mode it runs.
TEST(VCFNodeEco, UnreadOutputIsClearedAndStateFrozen) {
    LadderRig rig(4, 0.0f, 0.0f, /*withSink=*/false);
    rig.feed->audio = [](int64_t n) { return float4Splat(std::sin(0.05f * n)); };
    rig.feed->range = float4Splat(1.0f);
    rig.feed->freq = float4Splat(0.6f);
    rig.graph().ecoMode = false;
    rig.render(0.01);  // some state to freeze
    const dsp::LadderFilter& k = rig.vcf->vcf;
    const std::vector<float4> before = kernelStates(k);
    const uint4 dither = k.ditherState, random = rig.graph().filterRandom.seed;
    const float4 slowPhase = k.slowPhase;

    rig.graph().ecoMode = true;
    rig.graph().requestAllowDynamicProcessing();
    Port& out = rig.vcf->port(VCFNode::Out);
    out.signal[17] = float4Splat(3.0f);
    rig.render(0.01);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(allZero(out.signal[i])) << i;
    const std::vector<float4> after = kernelStates(k);
    for (size_t s = 0; s < before.size(); ++s) EXPECT_TRUE(sameBits(before[s], after[s])) << "state " << s;
    EXPECT_TRUE(sameBits(k.ditherState, dither));
    EXPECT_TRUE(sameBits(rig.graph().filterRandom.seed, random));
    EXPECT_TRUE(sameBits(k.slowPhase, slowPhase));

    rig.graph().ecoMode = false;
    rig.render(0.01);
    EXPECT_FALSE(sameBits(k.stage1, before[0]));
    EXPECT_GT(std::fabs(out.signal[100][0]), 0.0f);
}

// With a bound at 0 and a "range" other than exactly 0, 1 or 2 the block is skipped: the
// output keeps its previous block and the kernel stays put.
TEST(VCFNodeRange, UnknownRangeSkipsTheBlock) {
    for (float range : {3.0f, 0.5f, -1.0f, 1.0001f}) {
        SCOPED_TRACE(range);
        LadderRig rig(4);
        rig.feed->audio = [](int64_t n) { return float4Splat(std::sin(0.05f * n)); };
        rig.feed->range = float4Splat(1.0f);
        rig.feed->freq = float4Splat(0.6f);
        rig.render(0.01);
        const std::vector<float4> before = kernelStates(rig.vcf->vcf);
        Port& out = rig.vcf->port(VCFNode::Out);
        std::vector<float4> previous(out.signal, out.signal + 256);

        rig.feed->range = float4Splat(range);
        rig.render(0.005);
        for (int i = 0; i < 256; ++i) ASSERT_TRUE(sameBits(out.signal[i], previous[i])) << i;
        const std::vector<float4> after = kernelStates(rig.vcf->vcf);
        for (size_t s = 0; s < before.size(); ++s) EXPECT_TRUE(sameBits(before[s], after[s])) << "state " << s;
    }
}

// ---- phase ----

// The output phase is the input's, shifted by 0.5 - 0.1125 regen^2 + 0.25 h^3, with h falling
// from 1 at 8.18 Hz to 0 near 20 kHz, wrapped into [0, 1).
TEST(LadderPhase, ShiftedByResonanceAndCutoff) {
    LadderRig rig(4);
    rig.feed->phaseStep = 0.0137f;
    rig.feed->range = float4Splat(1.0f);
    rig.feed->control = float4Splat(0.4f);
    rig.feed->freq = lanes(0.0f, 0.3f, 0.6f, 1.0f);
    rig.feed->regen = lanes(0.0f, 0.5f, 1.0f, 0.8f);
    rig.render(0.01);
    const Port& in = *rig.graph().getPort(kFeedPort);
    const Port& out = rig.vcf->port(VCFNode::Out);
    for (int i = 0; i < 256; i += 5) {
        for (int l = 0; l < 4; ++l) {
            const double fc = rig.vcf->vcf.cutoffBuffer[i][l];
            const double r = rig.feed->regen[l];
            const double h = 1.0 - std::min(1.0, std::max(0.0, 0.12823956 * std::log(fc / 8.175799)));
            double p = in.phase[i][l] + 0.5 - 0.1125 * r * r + 0.25 * h * h * h;
            if (p >= 1.0) p -= 1.0;
            ASSERT_NEAR(out.phase[i][l], p, 2e-6) << "frame " << i << " lane " << l;
            ASSERT_GE(out.phase[i][l], 0.0f);
            ASSERT_LT(out.phase[i][l], 1.0f);
        }
    }
}
