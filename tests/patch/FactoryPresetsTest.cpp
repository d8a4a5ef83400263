// SPDX-License-Identifier: GPL-3.0-or-later
// The factory presets in Resources/presets: every file loads cleanly into the product patch,
// every bank lists its presets in its order file, and every preset makes sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "PatchRig.h"
#include "Signal.h"
#include "foundation/StorageRoots.h"

namespace fs = std::filesystem;

namespace {

constexpr float kRate = 44100.0f;

struct FactoryPreset {
    std::string bank;  // empty for the presets folder itself
    std::string name;
    std::string path;
};

// Test names and failure messages show the preset, not its bytes.
void PrintTo(const FactoryPreset& preset, std::ostream* os) { *os << preset.bank << "/" << preset.name; }

std::string presetsRoot() { return platform::defaultStorageRoots().resources + "presets/"; }

std::vector<FactoryPreset> factoryPresets() {
    std::vector<FactoryPreset> found;
    std::error_code ec;
    if (!fs::is_directory(presetsRoot(), ec)) return found;
    auto scan = [&](const fs::path& folder, const std::string& bank) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".crvp")
                found.push_back({bank, entry.path().stem().string(), entry.path().string()});
    };
    scan(presetsRoot(), "");
    for (const auto& entry : fs::directory_iterator(presetsRoot()))
        if (entry.is_directory()) scan(entry.path(), entry.path().filename().string());
    std::sort(found.begin(), found.end(),
              [](const FactoryPreset& a, const FactoryPreset& b) { return a.path < b.path; });
    return found;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Percent-decoding of a stored description; false on a malformed escape.
bool percentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

// A patch with a preset loaded; `log` holds what the load printed on the standard output.
struct LoadedPreset {
    PatchRig rig;
    bool loaded = false;
    std::string log, description, bank, name;

    explicit LoadedPreset(const std::string& path) {
        rig.start();
        rig.setRate(kRate);
        testing::internal::CaptureStderr();
        loaded = rig.vizer->readPreset(path, description, bank, name);
        log = testing::internal::GetCapturedStderr();
    }
};

// PatchRig renders whole slices of 256 frames.
int framesFor(double seconds) { return static_cast<int>(std::ceil(seconds * kRate / 256.0)) * 256; }

std::vector<float> channel(const std::vector<float>& stereo, int which) {
    std::vector<float> out;
    out.reserve(stereo.size() / 2);
    for (size_t i = which; i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

// Notes that sit in the range a preset is made for: basses an octave lower.
std::vector<float> chordFor(const FactoryPreset& preset) {
    if (preset.bank == "BASSES") return {36.0f, 43.0f, 48.0f};
    return {60.0f, 64.0f, 67.0f};
}

// Interleaved stereo host audio: the sum of sines of the given frequencies, the same on both sides.
std::vector<float> hostTone(int frames, std::initializer_list<double> hz, float amplitude) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        float x = 0.0f;
        for (double f : hz) x += amplitude * static_cast<float>(std::sin(2.0 * M_PI * f * i / kRate));
        out[2 * i] = out[2 * i + 1] = x;
    }
    return out;
}

struct BridgeRender {
    std::vector<float> main, bridge;  // interleaved stereo
};

// Renders as an effect host does: its audio on the bridge's first input, the bridge's first
// output and the instrument's main output taken back.
BridgeRender renderBridge(PatchRig& rig, const std::vector<float>& host) {
    const int frames = static_cast<int>(host.size() / 2);
    BridgeRender r;
    r.main.assign(host.size(), 0.0f);
    r.bridge.assign(host.size(), 0.0f);
    std::vector<float> silence(host.size(), 0.0f), unused(host.size(), 0.0f);
    for (int done = 0; done < frames; done += 256) {
        rig.sampleTime += 256;
        rig.graph->bufferStart(256, 0, rig.sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        const int slice = rig.graph->globals.hostFramesPerBlock;
        for (int at = 0; at < 256; at += slice) {
            const size_t o = 2 * static_cast<size_t>(done + at);
            rig.graph->result(at == 0, host.data() + o, silence.data() + o, r.main.data() + o, r.bridge.data() + o,
                              unused.data() + o);
        }
    }
    return r;
}

std::string testName(const testing::TestParamInfo<FactoryPreset>& info) {
    std::string s = (info.param.bank.empty() ? std::string("ROOT") : info.param.bank) + "_" + info.param.name;
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

class FactoryPresetFile : public testing::TestWithParam<FactoryPreset> {};

}  // namespace

TEST(FactoryPresets, LibraryHoldsTheBanksTheProductNames) {
    const auto presets = factoryPresets();
    auto has = [&](const std::string& bank, const std::string& name) {
        return std::any_of(presets.begin(), presets.end(),
                           [&](const FactoryPreset& p) { return p.bank == bank && p.name == name; });
    };
    EXPECT_TRUE(has("", "INIT"));
    EXPECT_TRUE(has("ARPEGGIO", "ARPEGGIATEDPLUCK"));
    EXPECT_TRUE(has("TEMPLATES", "DEVUDARUVID LPF EFFECT"));
    for (const char* bank : {"ARPEGGIO", "BASSES", "LEADS", "PADS", "EFFECTS"})
        EXPECT_GE(std::count_if(presets.begin(), presets.end(), [&](const FactoryPreset& p) { return p.bank == bank; }),
                  bank == std::string("ARPEGGIO") ? 5 : 3)
            << bank;
    // The tutorial files the storage set-up refreshes on every start, in its order.
    const std::vector<std::string> tutorials = {
        "SIGNAL FLOW PART 1", "SIGNAL FLOW PART 2", "UTILITIES PART 1 - K85 ATTENUATORS",
        "UTILITIES PART 2 - MULTIPLES", "UTILITIES PART 3 - REVERSIBLE ATTENUATORS",
        "UTILITIES PART 4 - AMPLIFIERS", "K47A FIXED FILTER BANK", "DELAY EFFECT", "VELOCITY SENSITIVE ENVELOPES"};
    for (const auto& name : tutorials) EXPECT_TRUE(has("TUTORIAL", name)) << name;
    EXPECT_EQ(readLines(presetsRoot() + "TUTORIAL/.order.txt"), tutorials);
}

TEST(FactoryPresets, EveryBankOrderFileNamesExactlyItsPresets) {
    const auto presets = factoryPresets();
    ASSERT_FALSE(presets.empty()) << presetsRoot();
    std::set<std::string> banks;
    for (const auto& p : presets) banks.insert(p.bank);
    for (const auto& bank : banks) {
        SCOPED_TRACE(bank);
        const std::string folder = presetsRoot() + (bank.empty() ? "" : bank + "/");
        const auto lines = readLines(folder + ".order.txt");
        std::multiset<std::string> listed(lines.begin(), lines.end());
        std::multiset<std::string> files;
        for (const auto& p : presets)
            if (p.bank == bank) files.insert(p.name);
        EXPECT_EQ(listed, files);
    }
}

TEST(FactoryPresets, TutorialDescriptionsDecodeIntoIntroductionAndSteps) {
    for (const auto& preset : factoryPresets()) {
        SCOPED_TRACE(preset.path);
        LoadedPreset loaded(preset.path);
        std::string text;
        ASSERT_TRUE(percentDecode(loaded.description, text));
        const bool tutorial = text.rfind("TUTORIAL PRESET:", 0) == 0;
        EXPECT_EQ(tutorial, preset.bank == "TUTORIAL");
        if (!tutorial) continue;
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        lines.push_back(text.substr(start));
        EXPECT_GE(lines.size(), 4u);
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_FALSE(lines[i].empty()) << "step " << i;
            EXPECT_EQ(lines[i].find("::"), lines[i].rfind("::")) << lines[i];
        }
    }
}

TEST_P(FactoryPresetFile, LoadsCleanlyWithItsBankAndName) {
    const FactoryPreset& preset = GetParam();
    LoadedPreset loaded(preset.path);
    ASSERT_TRUE(loaded.loaded);
    EXPECT_EQ(loaded.log.find("failed to match"), std::string::npos) << loaded.log;
    EXPECT_EQ(loaded.log.find("not found"), std::string::npos) << loaded.log;
    EXPECT_EQ(loaded.log.find("node is null"), std::string::npos) << loaded.log;
    // Unknown jacks and parameters, as the reader counts them.
    EXPECT_EQ(loaded.log.find("name a jack the patch does not have"), std::string::npos) << loaded.log;
    EXPECT_EQ(loaded.log.find("the patch has none of that name"), std::string::npos) << loaded.log;
    EXPECT_EQ(loaded.bank, preset.bank);
    EXPECT_EQ(loaded.name, preset.name);
    EXPECT_FALSE(loaded.description.empty());

    // Every cable line of the file became a cable.
    const std::string text = readWholeFile(preset.path);
    size_t cables = 0;
    for (size_t at = text.find("{\"color\""); at != std::string::npos; at = text.find("{\"color\"", at + 1)) ++cables;
    EXPECT_GT(cables, 0u);
    EXPECT_EQ(loaded.rig.graph->wires.size(), cables);

    // The file is exactly what the product writes for the patch it describes.
    const std::string rewritten = loaded.rig.tree.root + "/rewritten.crvp";
    ASSERT_TRUE(loaded.rig.vizer->writePreset(rewritten, preset.bank, preset.name));
    EXPECT_EQ(readWholeFile(rewritten), text);
}

// A held chord (or, for the audio-bridge template, host audio) gives finite sound that is
// neither silent nor driven into the output's clipping.
TEST_P(FactoryPresetFile, SoundsWithoutClipping) {
    const FactoryPreset& preset = GetParam();
    LoadedPreset loaded(preset.path);
    ASSERT_TRUE(loaded.loaded);
    PatchRig& rig = loaded.rig;
    std::vector<float> out;
    if (preset.bank == "TEMPLATES") {
        // An effect template: host audio in, the bridge's output back to the host.
        const auto host = hostTone(framesFor(1.0), {220.0}, 0.5f);
        out = renderBridge(rig, host).bridge;
    } else {
        const auto chord = chordFor(preset);
        for (size_t v = 0; v < chord.size(); ++v) rig.vizer->voiceOn(static_cast<int>(v), chord[v], 0.8f);
        out = rig.render(framesFor(1.0));
    }
    ASSERT_TRUE(measure::allFinite(out));
    const size_t settle = static_cast<size_t>(kRate / 10);
    for (int side : {0, 1}) {
        const auto x = channel(out, side);
        EXPECT_GT(measure::rms(x, settle), 0.01) << "channel " << side;
        EXPECT_LT(measure::peak(x), 0.97) << "channel " << side;
    }
}

TEST(FactoryPresets, AudioBridgeTemplateLowPassesTheHostAudio) {
    LoadedPreset loaded(presetsRoot() + "TEMPLATES/DEVUDARUVID LPF EFFECT.crvp");
    ASSERT_TRUE(loaded.loaded);
    const int frames = framesFor(0.5);
    const auto rendered = renderBridge(loaded.rig, hostTone(frames, {220.0, 8000.0}, 0.25f));
    const size_t settle = static_cast<size_t>(kRate / 10);
    for (int side : {0, 1}) {
        const auto x = channel(rendered.bridge, side);
        const double low = measure::toneAmplitude(x, kRate, 220.0, settle);
        const double high = measure::toneAmplitude(x, kRate, 8000.0, settle);
        EXPECT_GT(low, 0.1) << "channel " << side;
        EXPECT_LT(high, low / 30.0) << "channel " << side;
    }
    // The template leaves the instrument output alone.
    EXPECT_LT(measure::peak(channel(rendered.main, 0)), 1e-3);
}

// The product's first patch plays the held keys one after another: gate after gate, with the
// pitch moving through the chord and its octave.
TEST(FactoryPresets, DefaultPatchArpeggiatesAHeldChord) {
    LoadedPreset loaded(presetsRoot() + "ARPEGGIO/ARPEGGIATEDPLUCK.crvp");
    ASSERT_TRUE(loaded.loaded);
    PatchRig& rig = loaded.rig;
    ASSERT_TRUE(rig.graph->isArpOn());
    const float chord[] = {60.0f, 64.0f, 67.0f};
    for (int v = 0; v < 3; ++v) rig.vizer->voiceOn(v, chord[v], 0.8f);

    Port* gate = rig.graph->getPort(148);
    Port* pitch = rig.graph->getPort(147);
    float4 lastGate{};
    bool opened[4] = {};
    int onsets = 0;
    std::set<int> notes;
    std::vector<float> out;
    for (int buffer = 0; buffer < framesFor(2.0) / 256; ++buffer) {
        const auto part = rig.render(256);
        out.insert(out.end(), part.begin(), part.end());
        for (int lane = 0; lane < 4; ++lane) {
            // A step may begin in the buffer's last block, so a new note's pitch is read a
            // buffer later, past its short slide.
            if (opened[lane]) notes.insert(static_cast<int>(std::lround(48.0f + 12.0f * pitch->signal[0][lane])));
            opened[lane] = gate->signal[0][lane] != 0.0f && lastGate[lane] == 0.0f;
            if (opened[lane]) ++onsets;
        }
        lastGate = gate->signal[0];
    }
    // Sixteenths at 120 beats a minute: 16 steps in two seconds.
    EXPECT_GE(onsets, 14);
    EXPECT_LE(onsets, 17);
    // The three keys and their upper octave.
    EXPECT_EQ(notes, (std::set<int>{60, 64, 67, 72, 76, 79}));
    EXPECT_GT(measure::rms(channel(out, 0), static_cast<size_t>(kRate / 10)), 0.01);
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, FactoryPresetFile, testing::ValuesIn(factoryPresets()), testName);
