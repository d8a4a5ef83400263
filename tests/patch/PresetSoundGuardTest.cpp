// SPDX-License-Identifier: GPL-3.0-or-later
// Guards the sound of every factory preset against changes to the signal processing: each preset
// plays a short fixed phrase (one key, a chord added, all keys released, the tail), or for the
// effect template a host tone through the audio bridge, and the render is compared with a
// reference made from an earlier build, stored as 24-bit FLAC in data/preset-sound/.
//
// The limit is on the peak of the sample-by-sample difference relative to full scale (1.0):
// -100 dBFS, i.e. 1e-5. The 24-bit storage quantises at about -144 dBFS, far below it.
//
// Studio, the reference quality, is what these references hold; Live (2x oversampling) has hashes
// of its own (hashes-live.txt) and is held to Studio's level and spectrum.
//
// To write the references again (only after a change that is meant to alter the sound):
//   CORVAN_WRITE_PRESET_SOUND=1 preset_sound_tests
//
// Beside the tolerance, the render's exact bytes are held to a hash (data/preset-sound/hashes.txt;
// GCC and clang builds render the same bytes): a change that is meant to keep the sound, such as
// reorganising the kernels, must keep every bit. To write them:
//   CORVAN_WRITE_PRESET_HASHES=1 preset_sound_tests --gtest_filter='*RendersTheStoredBytes*'

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "PatchRig.h"
#include "foundation/RandomSource.h"

namespace fs = std::filesystem;

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBuffer = 256;
constexpr double kLimitDb = -100.0;
// The engine's generators (noise, filter drift, filter bank) draw their seeds when the signal
// path is built; the same seed makes every render of one build repeat exactly.
constexpr uint64_t kEngineSeed = 2024;

struct Preset {
    std::string bank;  // empty for the presets folder itself
    std::string name;
    std::string path;
};

void PrintTo(const Preset& p, std::ostream* os) { *os << p.bank << "/" << p.name; }

std::string presetsRoot() { return std::string(CORVAN_SOURCE_DIR) + "/Resources/presets/"; }
std::string referencesRoot() { return std::string(CORVAN_SOURCE_DIR) + "/tests/patch/data/preset-sound/"; }

std::vector<Preset> factoryPresets() {
    std::vector<Preset> found;
    auto scan = [&](const fs::path& folder, const std::string& bank) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".crvp")
                found.push_back({bank, entry.path().stem().string(), entry.path().string()});
    };
    std::error_code ec;
    if (!fs::is_directory(presetsRoot(), ec)) return found;
    scan(presetsRoot(), "");
    for (const auto& entry : fs::directory_iterator(presetsRoot()))
        if (entry.is_directory()) scan(entry.path(), entry.path().filename().string());
    std::sort(found.begin(), found.end(), [](const Preset& a, const Preset& b) { return a.path < b.path; });
    return found;
}

std::string fileStem(const Preset& p) {
    std::string s = (p.bank.empty() ? std::string("ROOT") : p.bank) + "_" + p.name;
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

std::string testName(const testing::TestParamInfo<Preset>& info) { return fileStem(info.param); }

int frames(double seconds) { return static_cast<int>(std::lround(seconds * kRate / kBuffer)) * kBuffer; }

// One preset loaded over a freshly built engine, with every random source reset as after a load,
// rendering the phrase. Interleaved stereo: the main output, or the bridge's output for the
// effect template.
std::vector<float> renderPhrase(const Preset& preset, bool resting = true,
                                EngineQuality quality = EngineQuality::Studio) {
    platform::seedRandom(kEngineSeed);
    PatchRig rig;
    rig.start();
    rig.setRate(kRate);
    if (!rig.loadPresetForRender(preset.path, resting)) return {};
    CorvanGraph& g = *rig.graph;
    g.setQuality(quality);

    const int total = frames(0.6);
    std::vector<float> out(2 * static_cast<size_t>(total), 0.0f);
    if (preset.bank == "TEMPLATES") {
        // An effect template: a two-tone host signal in, the bridge's first output back.
        std::vector<float> host(out.size()), silence(out.size(), 0.0f), main(out.size()), unused(out.size());
        for (int i = 0; i < total; ++i)
            host[2 * i] = host[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / kRate)) +
                                            0.2f * static_cast<float>(std::sin(2.0 * M_PI * 3100.0 * i / kRate));
        for (int done = 0; done < total; done += kBuffer) {
            rig.sampleTime += kBuffer;
            g.bufferStart(kBuffer, 0, rig.sampleTime, 0, 0.0, 0.0, false, false, 0.0);
            const int slice = g.globals.hostFramesPerBlock;
            for (int at = 0; at < kBuffer; at += slice) {
                const size_t o = 2 * static_cast<size_t>(done + at);
                g.result(at == 0, host.data() + o, silence.data() + o, main.data() + o, out.data() + o,
                         unused.data() + o);
            }
        }
        return out;
    }
    // Keys in the range the bank is made for.
    const float root = preset.bank == "BASSES" ? 36.0f : 60.0f;
    struct Step {
        double at;
        int voice;
        float note;  // < 0: release
    };
    const Step phrase[] = {{0.0, 0, root},          {0.1, 1, root + 4.0f},   {0.1, 2, root + 7.0f},
                           {0.35, 0, -1.0f},        {0.35, 1, -1.0f},        {0.35, 2, -1.0f}};
    int done = 0;
    for (const Step& s : phrase) {
        const int at = frames(s.at);
        if (at > done) {
            const auto part = rig.render(at - done);
            std::copy(part.begin(), part.end(), out.begin() + 2 * done);
            done = at;
        }
        if (s.note < 0.0f)
            rig.vizer->voiceOff(s.voice);
        else
            rig.vizer->voiceOn(s.voice, s.note, 0.8f);
    }
    const auto tail = rig.render(total - done);
    std::copy(tail.begin(), tail.end(), out.begin() + 2 * done);
    return out;
}

bool writeFlac(const std::string& path, const std::vector<float>& stereo) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t n = static_cast<sf_count_t>(stereo.size() / 2);
    const bool ok = sf_writef_float(f, stereo.data(), n) == n;
    sf_close(f);
    return ok;
}

bool readFlac(const std::string& path, std::vector<float>& stereo) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    stereo.assign(static_cast<size_t>(info.frames) * 2, 0.0f);
    const bool ok = info.channels == 2 && sf_readf_float(f, stereo.data(), info.frames) == info.frames;
    sf_close(f);
    return ok;
}

// 64-bit FNV-1a over the samples' bytes.
uint64_t hashOf(const std::vector<float>& samples) {
    uint64_t h = 14695981039346656037ull;
    for (float x : samples) {
        uint32_t bits = std::bit_cast<uint32_t>(x);
        for (int b = 0; b < 4; ++b, bits >>= 8) h = (h ^ (bits & 0xffu)) * 1099511628211ull;
    }
    return h;
}

std::string hashesPath(EngineQuality q = EngineQuality::Studio) {
    return referencesRoot() + (q == EngineQuality::Live ? "hashes-live.txt" : "hashes.txt");
}

// "stem hash" lines.
std::map<std::string, std::string> readHashes(EngineQuality q = EngineQuality::Studio) {
    std::map<std::string, std::string> hashes;
    std::ifstream in(hashesPath(q));
    std::string stem, hash;
    while (in >> stem >> hash) hashes[stem] = hash;
    return hashes;
}

std::string hexOf(uint64_t h) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

double toDb(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -400.0; }

double rmsOf(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += double(v) * double(v);
    return x.empty() ? 0.0 : std::sqrt(e / double(x.size()));
}

// Third-octave band centres 50 Hz to 12.5 kHz (IEC nominal spacing, 10^(k/10)).
constexpr int kFirstBand = 17, kLastBand = 41;
double thirdOctaveCentre(size_t i) { return std::pow(10.0, (kFirstBand + static_cast<double>(i)) / 10.0); }

// In-place radix-2 FFT of a power-of-two length.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / double(len));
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

// The power of each third-octave band of an interleaved stereo render (both channels' spectra
// added, Hann-windowed), in dB.
std::vector<double> thirdOctaveBandsDb(const std::vector<float>& stereo) {
    const size_t frames = stereo.size() / 2;
    size_t n = 1;
    while (n < frames) n <<= 1;
    std::vector<double> power(n / 2 + 1, 0.0);
    for (int c = 0; c < 2; ++c) {
        std::vector<std::complex<double>> x(n);
        // A Hann window: the strong low harmonics' leakage stays out of the quiet bands.
        for (size_t i = 0; i < frames; ++i)
            x[i] = stereo[2 * i + static_cast<size_t>(c)] *
                   (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(frames)));
        fft(x);
        for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(x[k]);
    }
    std::vector<double> bands;
    for (int b = kFirstBand; b <= kLastBand; ++b) {
        const double centre = std::pow(10.0, b / 10.0), lo = centre * std::pow(10.0, -0.05),
                     hi = centre * std::pow(10.0, 0.05);
        double e = 1e-30;
        for (size_t k = static_cast<size_t>(std::ceil(lo * double(n) / kRate));
             k <= n / 2 && double(k) * kRate / double(n) < hi; ++k)
            e += power[k];
        bands.push_back(10.0 * std::log10(e));
    }
    return bands;
}

class PresetSound : public testing::TestWithParam<Preset> {};

}  // namespace

TEST_P(PresetSound, MatchesTheReferenceRender) {
    const Preset& preset = GetParam();
    const std::vector<float> render = renderPhrase(preset);
    ASSERT_FALSE(render.empty()) << "the preset did not load";
    const double peak = std::accumulate(render.begin(), render.end(), 0.0,
                                        [](double m, float x) { return std::max(m, std::fabs(double(x))); });
    // Reference storage is full-scale PCM; a render past it could not be compared.
    ASSERT_LT(peak, 1.0);
    ASSERT_GT(peak, 1e-3) << "the phrase made no sound";

    const std::string path = referencesRoot() + fileStem(preset) + ".flac";
    if (const char* w = std::getenv("CORVAN_WRITE_PRESET_SOUND"); w && *w == '1') {
        fs::create_directories(referencesRoot());
        ASSERT_TRUE(writeFlac(path, render)) << path;
        GTEST_SKIP() << "reference written: " << path;
    }
    std::vector<float> reference;
    ASSERT_TRUE(readFlac(path, reference)) << "no reference " << path;
    ASSERT_EQ(reference.size(), render.size());
    double worst = 0.0, energy = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < render.size(); ++i) {
        const double d = std::fabs(double(render[i]) - double(reference[i]));
        energy += d * d;
        if (d > worst) worst = d, worstAt = i;
    }
    const double peakDb = toDb(worst), rmsDb = toDb(std::sqrt(energy / double(render.size())));
    std::printf("%-50s peak difference %8.1f dBFS, rms %8.1f dBFS\n", fileStem(preset).c_str(), peakDb, rmsDb);
    EXPECT_LT(peakDb, kLimitDb) << "peak difference " << peakDb << " dBFS at frame " << worstAt / 2 << " channel "
                                << worstAt % 2 << " (rms of difference " << rmsDb << " dBFS)";
}

// Bit for bit what the stored hash says, in both engine qualities (Live has hashes of its own).
void expectStoredBytes(const Preset& preset, EngineQuality quality) {
    const std::string stem = fileStem(preset);
    const std::vector<float> render = renderPhrase(preset, true, quality);
    ASSERT_FALSE(render.empty()) << "the preset did not load";
    const std::string hash = hexOf(hashOf(render));
    if (const char* w = std::getenv("CORVAN_WRITE_PRESET_HASHES"); w && *w == '1') {
        // Parameterised cases run one after the other in one process: read, replace, write back.
        auto hashes = readHashes(quality);
        hashes[stem] = hash;
        std::ofstream out(hashesPath(quality), std::ios::trunc);
        for (const auto& [key, value] : hashes) out << key << " " << value << "\n";
        GTEST_SKIP() << "hash written: " << stem;
    }
    const auto hashes = readHashes(quality);
    const auto found = hashes.find(stem);
    ASSERT_NE(found, hashes.end()) << "no stored hash for " << stem
                                   << " (a new preset: write the hashes as the top of this file says)";
    EXPECT_EQ(found->second, hash) << "the render of " << stem << " changed";
}

TEST_P(PresetSound, RendersTheStoredBytes) { expectStoredBytes(GetParam(), EngineQuality::Studio); }
TEST_P(PresetSound, LiveRendersItsStoredBytes) { expectStoredBytes(GetParam(), EngineQuality::Live); }

// Live against Studio on the same phrase: the level within 0.5 dB, and the third-octave bands
// that matter (within 50 dB of the loudest, centres 50 Hz to 12.5 kHz, where Studio's
// interpolating decimator is still within about a dB of flat) within 1.5 dB in the median. Single
// bands stray further: partials of two voices on one frequency (C4's second harmonic on C5) sum
// with phases the random drift sets, which differ between the qualities' renders. Three presets
// depart by more: they are held to their measured figures here, so they do not drift further,
// until the cause is mended.
TEST_P(PresetSound, LiveHoldsToStudio) {
    struct Departure {
        const char* stem;
        double levelDb, medianDb;
    };
    static const Departure departures[] = {
        // The noise bands come out louder through the resonant sweep than the level correction
        // of the noise source accounts for.
        {"EFFECTS_NOISE_SWEEP", 6.0, 2.5},
        {"ARPEGGIO_GLASS_ARPEGGIO", 0.5, 2.5},
        // The host's signal comes in held over each internal frame; its images lie elsewhere at 2x.
        {"TEMPLATES_DEVUDARUVID_LPF_EFFECT", 1.5, 2.5},
    };
    const std::string stem = fileStem(GetParam());
    double levelBound = 0.5, medianBound = 1.5;
    for (const Departure& d : departures)
        if (stem == d.stem) levelBound = d.levelDb, medianBound = d.medianDb;

    const std::vector<float> studio = renderPhrase(GetParam(), true, EngineQuality::Studio);
    const std::vector<float> live = renderPhrase(GetParam(), true, EngineQuality::Live);
    ASSERT_FALSE(studio.empty()) << "the preset did not load";
    ASSERT_EQ(studio.size(), live.size());
    const double levelDb = toDb(rmsOf(live)) - toDb(rmsOf(studio));
    const auto a = thirdOctaveBandsDb(studio), b = thirdOctaveBandsDb(live);
    const double loudest = *std::max_element(a.begin(), a.end());
    std::vector<double> differences;
    double worst = 0.0;
    size_t worstBand = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] < loudest - 50.0) continue;
        differences.push_back(std::fabs(b[i] - a[i]));
        if (std::fabs(b[i] - a[i]) > std::fabs(worst)) worst = b[i] - a[i], worstBand = i;
    }
    std::sort(differences.begin(), differences.end());
    const double median = differences.empty() ? 0.0 : differences[differences.size() / 2];
    std::printf("%-50s live - studio: level %+6.2f dB, bands: median %5.2f dB, worst %+6.2f dB at %.0f Hz\n",
                stem.c_str(), levelDb, median, worst, thirdOctaveCentre(worstBand));
    EXPECT_LT(std::fabs(levelDb), levelBound);
    EXPECT_LT(median, medianBound);
}

// The phrase's tail rests in most presets: computing those blocks in full changes no sample, in
// either quality.
TEST_P(PresetSound, RestingChangesNoSample) {
    for (EngineQuality q : {EngineQuality::Studio, EngineQuality::Live}) {
        SCOPED_TRACE(q == EngineQuality::Live ? "Live" : "Studio");
        const std::vector<float> resting = renderPhrase(GetParam(), true, q);
        const std::vector<float> computed = renderPhrase(GetParam(), false, q);
        ASSERT_FALSE(resting.empty()) << "the preset did not load";
        ASSERT_EQ(resting.size(), computed.size());
        for (size_t i = 0; i < resting.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(resting[i]), std::bit_cast<uint32_t>(computed[i]))
                << "first difference at frame " << i / 2 << " channel " << i % 2 << ": " << resting[i] << " resting, "
                << computed[i] << " computed";
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, PresetSound, testing::ValuesIn(factoryPresets()), testName);
