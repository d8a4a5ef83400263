// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-render end to end: every factory preset and INIT, played with held notes and a few note,
// controller and pitch-wheel changes at frames no buffer size lines up with, renders to the same
// samples, bit for bit, whatever the host's buffer size. One test per preset, so they run side
// by side.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "media/AudioFile.h"
#include "WavSamples.h"

namespace {

// The factory list as corvan-render --list-presets prints it (CoversEveryFactoryPreset keeps it
// so). The effect template plays as the insert effect, fed from an input file (as an instrument
// it is silent).
struct FactoryPreset {
    const char* name;
    bool effect;
};
void PrintTo(const FactoryPreset& p, std::ostream* os) { *os << p.name; }
const FactoryPreset kFactoryPresets[] = {
    {"ARPEGGIO: ACID SEQUENCE", false},
    {"ARPEGGIO: ARPEGGIATEDPLUCK", false},
    {"ARPEGGIO: GLASS ARPEGGIO", false},
    {"ARPEGGIO: RANDOM SPARKLES", false},
    {"ARPEGGIO: TRIPLET PULSE", false},
    {"BASSES: ANALOG BASS", false},
    {"BASSES: RESONANT BASS", false},
    {"BASSES: SUB BASS", false},
    {"EFFECTS: NOISE SWEEP", false},
    {"EFFECTS: SIREN", false},
    {"EFFECTS: SPACE ECHO", false},
    {"LEADS: BREATHY LEAD", false},
    {"LEADS: SQUARE LEAD", false},
    {"LEADS: SYNC LEAD", false},
    {"PADS: CHOIR PAD", false},
    {"PADS: PWM STRINGS", false},
    {"PADS: WARM PAD", false},
    {"TEMPLATES: DEVUDARUVID LPF EFFECT", true},
    {"TUTORIAL: DELAY EFFECT", false},
    {"TUTORIAL: K47A FIXED FILTER BANK", false},
    {"TUTORIAL: SIGNAL FLOW PART 1", false},
    {"TUTORIAL: SIGNAL FLOW PART 2", false},
    {"TUTORIAL: UTILITIES PART 1 - K85 ATTENUATORS", false},
    {"TUTORIAL: UTILITIES PART 2 - MULTIPLES", false},
    {"TUTORIAL: UTILITIES PART 3 - REVERSIBLE ATTENUATORS", false},
    {"TUTORIAL: UTILITIES PART 4 - AMPLIFIERS", false},
    {"TUTORIAL: VELOCITY SENSITIVE ENVELOPES", false},
};
// Not in the factory list, but what a new patch starts from.
const FactoryPreset kInitPreset = {"INIT", false};

// The first is the reference the others are compared with.
constexpr int kBufferSizes[] = {256, 1, 17, 4096, 8192};
constexpr double kRate = 44100.0;
// Long enough for eight arpeggio steps, the held notes' release halfway and every event below;
// short enough that the one-frame render stays quick under the sanitizers.
constexpr const char* kSeconds = "1";

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A type-0 MIDI file, 960 ticks a beat at the default 120 beats a minute (a tick is 22.97
// frames at 44.1 kHz): a low note held for most of the render, short notes over it, the
// modulation wheel, a filter controller and the pitch wheel.
std::string midiFile() {
    struct Event {
        uint32_t tick;
        std::vector<uint8_t> bytes;
    };
    const Event events[] = {
        {0, {0x90, 48, 90}},       {25, {0x90, 55, 80}},     {271, {0xB0, 1, 64}},   {487, {0x80, 55, 0}},
        {601, {0x90, 62, 100}},    {877, {0xB0, 74, 20}},    {1183, {0x80, 62, 0}},  {1333, {0x90, 59, 70}},
        {1541, {0xE0, 0x10, 0x50}}, {1747, {0x80, 59, 0}},   {1789, {0xB0, 1, 0}},   {1867, {0x80, 48, 0}},
    };
    std::string track;
    uint32_t last = 0;
    auto quantity = [&track](uint32_t n) {
        std::string bytes(1, static_cast<char>(n & 0x7F));
        for (n >>= 7; n != 0; n >>= 7) bytes.insert(bytes.begin(), static_cast<char>((n & 0x7F) | 0x80));
        track += bytes;
    };
    for (const Event& e : events) {
        quantity(e.tick - last);
        last = e.tick;
        track.append(e.bytes.begin(), e.bytes.end());
    }
    quantity(0);
    track += "\xFF\x2F";
    track += '\0';
    auto be32 = [](uint32_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    };
    std::string file = "MThd" + be32(6);
    file += std::string("\0\0\0\1\x03\xC0", 6);  // format 0, one track, 960 ticks a beat
    return file + "MTrk" + be32(static_cast<uint32_t>(track.size())) + track;
}

class RenderRig {
public:
    StorageTree tree;

    std::string path(const std::string& name) const { return tree.root + "/" + name; }

    // Runs the program over the source tree's resources and this test's data folder; the exit
    // code, with standard error in *err.
    int run(const std::vector<std::string>& args, std::string* out, std::string* err) {
        std::string command = "CORVAN_RESOURCES_DIR=" + quoted(std::string(CORVAN_SOURCE_DIR) + "/Resources/") + " " +
                              quoted(CORVAN_RENDER_EXE) + " --data-dir " + quoted(path("data"));
        for (const std::string& a : args) command += " " + quoted(a);
        command += " >" + quoted(path("stdout.txt")) + " 2>" + quoted(path("stderr.txt"));
        const int status = std::system(command.c_str());
        if (out) *out = readWholeFile(path("stdout.txt"));
        if (err) *err = readWholeFile(path("stderr.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Two seconds of a sawtooth on the left and a sine on the right, for the effects.
    bool writeInput(const std::string& file) {
        auto wav = platform::AudioFile::createWav(file, kRate, 2, platform::SampleFormat::Float32);
        if (!wav) return false;
        std::vector<float> frames(2 * static_cast<size_t>(2 * kRate));
        for (size_t i = 0; i < frames.size() / 2; ++i) {
            const double t = static_cast<double>(i) / kRate;
            frames[2 * i] = static_cast<float>(0.6 * (220.0 * t - std::floor(220.0 * t)) - 0.3);
            frames[2 * i + 1] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265358979 * 330.0 * t));
        }
        const auto n = static_cast<int64_t>(frames.size() / 2);
        return wav->writeFrames(frames.data(), n) == n && wav->close();
    }

};

// "BANK: NAME" as corvan-render's --preset takes it: BANK/NAME (a preset of the root bank by its
// name alone).
std::string presetReference(const std::string& listed) {
    const size_t colon = listed.find(": ");
    if (colon == std::string::npos) return listed;
    return listed.substr(0, colon) + "/" + listed.substr(colon + 2);
}

class BufferSizes : public ::testing::TestWithParam<FactoryPreset> {};

TEST_P(BufferSizes, EveryBufferSizeRendersTheSameSamples) {
    const std::string preset = GetParam().name;
    RenderRig rig;
    {
        std::ofstream(rig.path("events.mid"), std::ios::binary) << midiFile();
    }
    std::vector<std::string> args = {"--preset", presetReference(preset), "--midi", rig.path("events.mid"),
                                     "--notes", "60,67", "--seconds", kSeconds, "--seed", "7"};
    if (GetParam().effect) {
        ASSERT_TRUE(rig.writeInput(rig.path("input.wav")));
        args.insert(args.end(), {"--effect", "--input", rig.path("input.wav")});
    }
    std::vector<float> reference;
    for (const int frames : kBufferSizes) {
        const std::string out = rig.path("buffer" + std::to_string(frames) + ".wav");
        std::vector<std::string> withBuffer = args;
        withBuffer.insert(withBuffer.end(), {"--buffer", std::to_string(frames), "-o", out});
        std::string err;
        const int code = rig.run(withBuffer, nullptr, &err);
        ASSERT_EQ(code, 0) << preset << ", buffer " << frames << ": " << err;
        const std::vector<float> rendered = wavSamples(out);
        if (reference.empty()) {
            reference = rendered;
            // Silence would match at any buffer size and prove nothing.
            float peak = 0.0f;
            for (float x : reference) peak = std::max(peak, std::abs(x));
            ASSERT_GT(peak, 1e-3f) << preset << " rendered silence";
            continue;
        }
        ASSERT_EQ(rendered.size(), reference.size()) << preset << ", buffer " << frames;
        for (size_t i = 0; i < rendered.size(); ++i) {
            if (std::bit_cast<uint32_t>(rendered[i]) == std::bit_cast<uint32_t>(reference[i])) continue;
            FAIL() << preset << ": with " << frames << "-frame buffers the output first differs from the "
                   << kBufferSizes[0] << "-frame render at frame " << i / 2 << " (" << (i % 2 ? "right" : "left")
                   << " " << rendered[i] << " instead of " << reference[i] << ")";
        }
    }
}

std::string testName(const ::testing::TestParamInfo<FactoryPreset>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, BufferSizes, ::testing::ValuesIn(kFactoryPresets), testName);
INSTANTIATE_TEST_SUITE_P(RootPresets, BufferSizes, ::testing::Values(kInitPreset), testName);

TEST(BufferSizesPresetList, CoversEveryFactoryPreset) {
    RenderRig rig;
    std::string out, err;
    ASSERT_EQ(rig.run({"--list-presets"}, &out, &err), 0) << err;
    std::set<std::string> listed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.compare(0, tab, "-1") == 0) continue;  // "-1" is the separator entry
        listed.insert(line.substr(tab + 1));
    }
    std::set<std::string> covered;
    for (const FactoryPreset& p : kFactoryPresets) covered.insert(p.name);
    EXPECT_EQ(listed, covered);
}

}  // namespace
