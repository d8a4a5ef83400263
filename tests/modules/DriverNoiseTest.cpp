// SPDX-License-Identifier: GPL-3.0-or-later
// The oscillator driver and the noise source, measured on rendered blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "DriverNode.h"
#include "NoiseNode.h"
#include "Signal.h"
#include "TestGraph.h"
#include "foundation/RandomSource.h"

namespace {

// Writes fn(frame, lane) into its output, the frame counted from the first block.
class PatternSource : public Node {
public:
    using Fn = std::function<float(int frame, int lane)>;
    PatternSource(Graph* g, int port, float ohms, Fn f) : Node(g, "pattern", -1), port_(port), fn_(std::move(f)) {
        graph->getPort(port_)->init(this, "out", port_, Port::Output, ohms);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        for (int i = 0; i < globals->blockSize; ++i)
            for (int l = 0; l < 4; ++l) y[i][l] = fn_(frame_ + i, l);
        frame_ += globals->blockSize;
    }

private:
    int port_;
    Fn fn_;
    int frame_ = 0;
};

// ---------------------------------------------------------------- driver

float freqPattern(float level, int frame, int lane) { return level + 0.02f * lane + 0.001f * (frame % 7); }
float widthControlPattern(int frame, int lane) { return std::sin(0.01f * frame + lane); }
float keyPattern(int frame, int lane) { return 3.0f + 0.25f * lane + 0.0001f * (frame % 256); }

// Ports: driver 0-6; parameters semi 10, range 11, width 12, key switch 13; sources freq 14,
// width control 15, key pitch 16 (the key source is not wired to the driver: it is read by index).
struct DriverRig {
    static constexpr int kDriverPort = 0;
    static constexpr int kSwitchNode = 13;
    float freqLevel = 0.0f;
    DriverNode* driver = nullptr;
    Param* semi = nullptr;
    Param* range = nullptr;
    Param* width = nullptr;
    Param* keySwitch = nullptr;
    TestEngine engine;

    // switchNode: the node index the driver consults for the key switch.
    explicit DriverRig(float sourceOhms = 0.0f, int switchNode = kSwitchNode)
        : engine([this, sourceOhms, switchNode](TestGraph& g) {
              g.add<PatternSource>("freqsrc", 14, sourceOhms,
                                   [this](int f, int l) { return freqPattern(freqLevel, f, l); });
              g.add<PatternSource>("widthsrc", 15, sourceOhms, widthControlPattern);
              g.add<PatternSource>("keysrc", 16, 0.0f, keyPattern);
              driver = g.add<DriverNode>("driver", kDriverPort, switchNode, 16);
              semi = g.addTParam("drv_semi_t", 10, 10, -100.0f, 100.0f, 0.0f, 0, nullptr);
              range = g.addTParam("drv_range_t", 11, 11, -100.0f, 100.0f, 0.0f, 0, nullptr);
              width = g.addTParam("drv_width_t", 12, 12, -100.0f, 100.0f, 0.0f, 0, nullptr);
              keySwitch = g.addTParam("drv_key_t", kSwitchNode, 13, -100.0f, 100.0f, 1.0f, 0, nullptr);
              g.getPort(DriverNode::Semi)->wire(*g.getPort(10));
              g.getPort(DriverNode::Range)->wire(*g.getPort(11));
              g.getPort(DriverNode::Width)->wire(*g.getPort(12));
              g.getPort(DriverNode::Freq)->wire(*g.getPort(14));
              g.getPort(DriverNode::WidthControl)->wire(*g.getPort(15));
          },
                 32, 16) {
        engine.setSlice(64);
    }
    const float4* out() { return engine.graph->getPort(DriverNode::Out)->signal; }
    const float4* widthOut() { return engine.graph->getPort(DriverNode::WidthOut)->signal; }
    int blockSize() const { return engine.graph->globals.blockSize; }
};

TEST(DriverPitch, OutIsBasePlusScaledFreqPlusSwitchedKeyPitch) {
    struct Case {
        float semi, range, freq, keySwitch;
        float base;  // expected semitone part
        bool keyAdded;
    };
    const Case cases[] = {
        {5.0f, 0.0f, 0.0f, 1.0f, 5.0f, false},      // range 0: steps of 1
        {5.0f, 1.0f, 0.0f, 1.0f, 30.0f, false},     // any other range: steps of 6
        {5.0f, 0.5f, 0.0f, 1.0f, 30.0f, false},     //
        {-2.0f, -1.0f, 0.0f, 1.0f, -12.0f, false},  //
        {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, false},      // freq 1.0 adds 1.01 octave
        {3.0f, 0.0f, 0.5f, 0.0f, 3.0f, true},       // switch exactly 0: key pitch added
        {3.0f, 0.0f, 0.5f, 0.5f, 3.0f, false},      // 0.5 is not 0
        {3.0f, 0.0f, 0.5f, -1.0f, 3.0f, false},     //
        {2.0f, 1.0f, -1.0f, 0.0f, 12.0f, true},     //
    };
    DriverRig rig;
    int frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "semi " << c.semi << " range " << c.range << " freq " << c.freq
                                          << " switch " << c.keySwitch);
        rig.semi->setValue(c.semi);
        rig.range->setValue(c.range);
        rig.keySwitch->setValue(c.keySwitch);
        rig.freqLevel = c.freq;
        rig.engine.graph->render();
        const int n = rig.blockSize();
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < 4; ++l) {
                const float expected = c.base + 1.01f * freqPattern(c.freq, frame + i, l) +
                                       (c.keyAdded ? keyPattern(frame + i, l) : 0.0f);
                ASSERT_NEAR(rig.out()[i][l], expected, 1e-4f) << "frame " << i << " lane " << l;
            }
        frame += n;
    }
}

TEST(DriverPitch, FreqOfOneAddsOnePointZeroOneOctave) {
    DriverRig rig;
    rig.freqLevel = 1.0f;
    rig.engine.graph->render();
    // lane 0, frame 0 of the pattern is exactly the level
    EXPECT_NEAR(rig.out()[0][0], 1.01f, 1e-6f);
}

TEST(DriverWidth, WidthOutIsSettingPlusEightHundredthsOfControl) {
    DriverRig rig;
    int frame = 0;
    for (float w : {0.3f, -0.2f, 0.0f}) {
        rig.width->setValue(w);
        rig.engine.graph->render();
        for (int i = 0; i < rig.blockSize(); ++i)
            for (int l = 0; l < 4; ++l)
                ASSERT_NEAR(rig.widthOut()[i][l], w + 0.08f * widthControlPattern(frame + i, l), 1e-6f)
                    << "width " << w << " frame " << i << " lane " << l;
        frame += rig.blockSize();
    }
}

// "freq" and the width control are 100 kilohm inputs: a 1 kilohm source reaches them divided.
TEST(DriverInputs, ControlInputsDivideAgainstSourceImpedance) {
    DriverRig rig(1000.0f);
    const float k = 100000.0f / 101000.0f;
    rig.freqLevel = 1.0f;
    rig.width->setValue(0.5f);
    rig.engine.graph->render();
    for (int i : {0, 100, rig.blockSize() - 1})
        for (int l = 0; l < 4; ++l) {
            EXPECT_NEAR(rig.out()[i][l], 1.01f * k * freqPattern(1.0f, i, l), 1e-5f);
            EXPECT_NEAR(rig.widthOut()[i][l], 0.5f + 0.08f * k * widthControlPattern(i, l), 1e-6f);
        }
}

// The driver has no eco skip: its outputs are written with nothing reading them.
TEST(DriverEco, RunsWithNothingListeningWhileDynamicProcessingIsAllowed) {
    DriverRig rig;
    rig.engine.graph->requestAllowDynamicProcessing();
    ASSERT_TRUE(rig.engine.graph->isDynamicProcessingAllowed());
    rig.semi->setValue(7.0f);
    rig.width->setValue(0.25f);
    rig.engine.graph->render();
    EXPECT_NEAR(rig.out()[10][2], 7.0f + 1.01f * freqPattern(0.0f, 10, 2), 1e-5f);
    EXPECT_NEAR(rig.widthOut()[10][2], 0.25f + 0.08f * widthControlPattern(10, 2), 1e-6f);
}

// A switch index that names no parameter leaves the key pitch out instead of crashing.
TEST(DriverKeySwitch, IndexThatNamesNoParameterAddsNoKeyPitch) {
    for (int switchNode : {15 /* empty slot */, 0 /* a module */, 99 /* outside the table */}) {
        SCOPED_TRACE(switchNode);
        DriverRig rig(0.0f, switchNode);
        rig.semi->setValue(4.0f);
        rig.engine.graph->render();
        EXPECT_NEAR(rig.out()[5][1], 4.0f + 1.01f * freqPattern(0.0f, 5, 1), 1e-5f);
    }
}

// ---------------------------------------------------------------- noise

constexpr float kSigma2 = 1.0f / 3.0f;  // variance of uniform noise in [-1, 1)
constexpr uint64_t kSeed = 20240611;

// Ports: noise 0-2 ("white", "pink", "brown"); a capture node 3 (in) and 4 (out) for tests that
// need a reader.
struct NoiseRig {
    NoiseNode* noise = nullptr;
    CaptureNode* capture = nullptr;
    TestEngine engine;
    NoiseRig(uint64_t seed, float whiteGain, float pinkGain, float brownGain)
        : engine([&](TestGraph& g) {
              // Seed right before construction: the node takes its start from the platform source.
              platform::seedRandom(seed);
              noise = g.add<NoiseNode>("noise", 0, whiteGain, pinkGain, brownGain);
              capture = g.add<CaptureNode>("capture", 3, 4);
          },
                 8, 4) {
        engine.setSlice(64);
    }
    Port& out(int k) { return *engine.graph->getPort(k); }
    int blockSize() const { return engine.graph->globals.blockSize; }
};

// Lane 0 of the three outputs (signal and phase) over `blocks` renders.
struct NoiseCapture {
    std::vector<float> signal[3];
    std::vector<float> phase[3];
    bool lanesEqual = true;
};
NoiseCapture renderNoise(NoiseRig& rig, int blocks) {
    NoiseCapture c;
    for (int b = 0; b < blocks; ++b) {
        rig.engine.graph->render();
        for (int k = 0; k < 3; ++k) {
            const Port& p = rig.out(k);
            for (int i = 0; i < rig.blockSize(); ++i) {
                c.signal[k].push_back(p.signal[i][0]);
                c.phase[k].push_back(p.phase[i][0]);
                for (int l = 1; l < 4; ++l)
                    if (p.signal[i][l] != p.signal[i][0] || p.phase[i][l] != p.phase[i][0]) c.lanesEqual = false;
            }
        }
    }
    return c;
}

float lcgValue(uint32_t x) { return static_cast<float>(static_cast<int32_t>(x)) * 4.656613e-10f; }

TEST(NoiseSeed, StartsFromThePlatformRandomSourceAndTakesTwoStepsPerFrame) {
    platform::seedRandom(kSeed);
    uint32_t x = platform::random32();
    NoiseRig rig(kSeed, 1.2f, 2.8f, 2.8f);
    const NoiseCapture c = renderNoise(rig, 1);
    for (int frame = 0; frame < 4; ++frame) {
        x = x * 1103515245u + 12345u;  // r1: the white sample
        EXPECT_FLOAT_EQ(c.signal[0][frame], lcgValue(x) * 1.2f) << "frame " << frame;
        x = x * 1103515245u + 12345u;  // r2: feeds the pink band only
    }
}

TEST(NoiseSeed, SameSeedRendersTheSameNoiseAndAnotherSeedDiffers) {
    NoiseRig a(kSeed, 1.2f, 2.8f, 2.8f), b(kSeed, 1.2f, 2.8f, 2.8f), other(kSeed + 1, 1.2f, 2.8f, 2.8f);
    const NoiseCapture ca = renderNoise(a, 4), cb = renderNoise(b, 4), co = renderNoise(other, 4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ca.signal[k], cb.signal[k]) << "output " << k;
        EXPECT_EQ(ca.phase[k], cb.phase[k]) << "output " << k;
        EXPECT_NE(ca.signal[k], co.signal[k]) << "output " << k;
    }
}

TEST(NoiseLanes, AllFourLanesCarryTheSameNoise) {
    NoiseRig rig(kSeed, 1.2f, 2.8f, 2.8f);
    EXPECT_TRUE(renderNoise(rig, 8).lanesEqual);
}

TEST(NoisePhase, EachPhaseAdvancesByItsScaledMagnitudeAndWrapsBelowOne) {
    struct Case {
        int output;
        float k, gain;
    };
    const Case cases[] = {{NoiseNode::White, 0.19f, 1.2f}, {NoiseNode::Pink, 0.176f, 2.8f},
                          {NoiseNode::Brown, 0.162f, 2.8f}};
    NoiseRig rig(kSeed, 1.2f, 2.8f, 2.8f);
    const NoiseCapture c = renderNoise(rig, 6);  // crosses block boundaries
    for (const Case& cs : cases) {
        const auto& s = c.signal[cs.output];
        const auto& p = c.phase[cs.output];
        int wraps = 0;
        float previous = 0.0f;
        for (size_t i = 0; i < p.size(); ++i) {
            ASSERT_GE(p[i], 0.0f);
            ASSERT_LT(p[i], 1.0f);
            float step = p[i] - previous;
            if (step < 0.0f) {
                step += 1.0f;
                ++wraps;
            }
            ASSERT_NEAR(step, std::fabs(cs.k * s[i] / cs.gain), 1e-5f) << "output " << cs.output << " frame " << i;
            previous = p[i];
        }
        EXPECT_GT(wraps, 3) << "output " << cs.output;
    }
}

TEST(NoiseEco, UnreadNoiseClearsItsOutputsAndFreezesOnlyWhileDynamicProcessingIsAllowed) {
    NoiseRig reference(kSeed, 1.2f, 2.8f, 2.8f);
    const NoiseCapture ref = renderNoise(reference, 6);
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "dynamic processing allowed" : "dynamic processing prevented");
        NoiseRig rig(kSeed, 1.2f, 2.8f, 2.8f);
        if (allowed) rig.engine.graph->requestAllowDynamicProcessing();
        const NoiseCapture idle = renderNoise(rig, 5);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(measure::peak(idle.signal[k]) == 0.0, allowed) << "output " << k;
            EXPECT_EQ(measure::peak(idle.phase[k]) == 0.0, allowed) << "output " << k;
        }
        // Reading one output brings all three back; an idle generator resumes where it stopped.
        rig.engine.graph->getPort(3)->wire(rig.out(NoiseNode::Pink));
        const NoiseCapture next = renderNoise(rig, 1);
        const size_t n = static_cast<size_t>(rig.blockSize());
        const size_t from = allowed ? 0 : 5 * n;
        for (int k = 0; k < 3; ++k) {
            const std::vector<float> expected(ref.signal[k].begin() + from, ref.signal[k].begin() + from + n);
            EXPECT_EQ(next.signal[k], expected) << "output " << k;
        }
    }
}

// ---- spectra

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Welch estimate (Hann, half overlap) scaled so that noise of variance s2 reads s2 in every bin.
std::vector<double> powerSpectrum(const std::vector<float>& x, size_t n) {
    std::vector<double> window(n), psd(n / 2 + 1, 0.0);
    double w2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        w2 += window[i] * window[i];
    }
    std::vector<std::complex<double>> a(n);
    int segments = 0;
    for (size_t start = 0; start + n <= x.size(); start += n / 2, ++segments) {
        for (size_t i = 0; i < n; ++i) a[i] = window[i] * x[start + i];
        fft(a);
        for (size_t k = 0; k <= n / 2; ++k) psd[k] += std::norm(a[k]) / w2;
    }
    for (double& p : psd) p /= segments;
    return psd;
}

// Power responses of the filters described for each colour, per unit input variance.
double onePoleLowPass2(double f, double cutoff, double fs) {
    const double r = std::tan(M_PI * f / fs) / (M_PI * cutoff / fs);
    return 1.0 / (1.0 + r * r);
}
double model(int output, double f, double fs) {
    switch (output) {
        case NoiseNode::White:
            return 1.0;
        case NoiseNode::Pink:
            // an independent band (high-passed at 60.48 Hz, low-passed at 3022.5 Hz) plus
            // 5.68 x the white noise low-passed at 95.32 Hz
            return onePoleLowPass2(f, 3022.5, fs) * (1.0 - onePoleLowPass2(f, 60.48, fs)) +
                   5.68 * 5.68 * onePoleLowPass2(f, 95.32, fs);
        default: {
            // leaky integrator with pole 0.96875, scaled by 0.060546875
            const double a = 0.96875, k = 0.060546875, w = 2.0 * M_PI * f / fs;
            return k * k / (1.0 - 2.0 * a * std::cos(w) + a * a);
        }
    }
}

struct Spectra {
    static constexpr size_t kFft = 16384;
    static constexpr float kGain[3] = {1.2f, 2.8f, 2.8f};
    double fs = 0.0;
    NoiseCapture capture;
    std::vector<double> psd[3];

    static const Spectra& get() {
        static const Spectra s;
        return s;
    }

private:
    Spectra() {
        NoiseRig rig(kSeed, kGain[0], kGain[1], kGain[2]);
        fs = rig.engine.graph->globals.internalRate;
        capture = renderNoise(rig, 2048);
        for (int k = 0; k < 3; ++k) psd[k] = powerSpectrum(capture.signal[k], kFft);
    }
};

struct Band {
    double centre;      // geometric, Hz
    double measuredDb;  // band mean of the estimate
    double modelDb;     // band mean of the model, with gain and input variance
};
// Octave bands [50 x 2^m, 100 x 2^m) up to 80 kHz.
std::vector<Band> octaveBands(int output) {
    const Spectra& s = Spectra::get();
    const double binHz = s.fs / static_cast<double>(Spectra::kFft);
    const double scale = kSigma2 * Spectra::kGain[output] * Spectra::kGain[output];
    std::vector<Band> bands;
    for (double lo = 50.0; lo < 80000.0; lo *= 2.0) {
        const double hi = std::min(2.0 * lo, 80000.0);
        double measured = 0.0, expected = 0.0;
        int bins = 0;
        for (size_t k = static_cast<size_t>(std::ceil(lo / binHz)); k * binHz < hi; ++k, ++bins) {
            measured += s.psd[output][k];
            expected += scale * model(output, static_cast<double>(k) * binHz, s.fs);
        }
        bands.push_back({std::sqrt(lo * hi), 10.0 * std::log10(measured / bins), 10.0 * std::log10(expected / bins)});
    }
    return bands;
}

// Least-squares slope in dB per octave of the measured bands whose centres lie in [lo, hi].
double slopePerOctave(const std::vector<Band>& bands, double lo, double hi) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (const Band& b : bands) {
        if (b.centre < lo || b.centre > hi) continue;
        const double x = std::log2(b.centre);
        sx += x;
        sy += b.measuredDb;
        sxx += x * x;
        sxy += x * b.measuredDb;
        ++n;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(NoiseSpectrum, EveryOctaveBandMatchesTheColourFilterWithinOneDecibel) {
    for (int k : {NoiseNode::White, NoiseNode::Pink, NoiseNode::Brown}) {
        for (const Band& b : octaveBands(k))
            EXPECT_NEAR(b.measuredDb, b.modelDb, 1.0) << "output " << k << " band at " << b.centre << " Hz";
    }
}

TEST(NoiseSpectrum, SlopesOfTheThreeColours) {
    struct Case {
        int output;
        double lo, hi;          // band centres, Hz
        double minDb, maxDb;    // slope, dB per octave
    };
    const Case cases[] = {
        {NoiseNode::White, 50.0, 80000.0, -0.25, 0.25},  // flat
        {NoiseNode::Pink, 100.0, 6400.0, -4.0, -2.5},    // about -3 dB per octave over the audio band
        {NoiseNode::Brown, 50.0, 400.0, -0.5, 0.5},      // flat below the integrator's corner (891 Hz)
        {NoiseNode::Brown, 3000.0, 25000.0, -6.5, -5.0}, // -6 dB per octave above it
    };
    for (const Case& c : cases) {
        const double slope = slopePerOctave(octaveBands(c.output), c.lo, c.hi);
        EXPECT_GE(slope, c.minDb) << "output " << c.output << " from " << c.lo << " Hz";
        EXPECT_LE(slope, c.maxDb) << "output " << c.output << " from " << c.lo << " Hz";
    }
}

TEST(NoiseLevels, RmsOfEachColourAndBrownBounds) {
    const Spectra& s = Spectra::get();
    for (int k : {NoiseNode::White, NoiseNode::Pink, NoiseNode::Brown}) {
        // Mean of the model over the whole band: the expected variance.
        double variance = 0.0;
        const int points = 100000;
        for (int i = 0; i < points; ++i) variance += model(k, (i + 0.5) * 0.5 * s.fs / points, s.fs);
        variance *= kSigma2 * Spectra::kGain[k] * Spectra::kGain[k] / points;
        EXPECT_NEAR(measure::rms(s.capture.signal[k]) / std::sqrt(variance), 1.0, 0.03) << "output " << k;
        EXPECT_TRUE(measure::allFinite(s.capture.signal[k]));
    }
    EXPECT_NEAR(measure::rms(s.capture.signal[NoiseNode::White]), 1.2 / std::sqrt(3.0), 0.01);
    // Brown is clamped to +-1 before its gain.
    EXPECT_LE(measure::peak(s.capture.signal[NoiseNode::Brown]), 2.8);
    NoiseRig unity(kSeed, 1.0f, 1.0f, 1.0f);
    EXPECT_LE(measure::peak(renderNoise(unity, 64).signal[NoiseNode::Brown]), 1.0);
}

}  // namespace
