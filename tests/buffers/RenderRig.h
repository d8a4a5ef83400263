// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// corvan-render end to end, for the tests that compare whole renders: the factory presets as the
// program lists them, a scratch folder to run it in, and a type-0 MIDI file writer.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "media/AudioFile.h"

namespace render_rig {

// The factory list as corvan-render --list-presets prints it (CoversEveryFactoryPreset keeps it
// so). The effect template plays as the insert effect, fed from an input file (as an instrument
// it is silent).
struct FactoryPreset {
    const char* name;
    bool effect;
};
inline void PrintTo(const FactoryPreset& p, std::ostream* os) { *os << p.name; }
inline const FactoryPreset kFactoryPresets[] = {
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
inline const FactoryPreset kInitPreset = {"INIT", false};

// The rate of the input files the rig writes (corvan-render's default rate).
inline constexpr double kRate = 44100.0;

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class RenderRig {
public:
    StorageTree tree;

    std::string path(const std::string& name) const { return tree.root + "/" + name; }

    // The program under test: this build's, or the one CORVAN_TEST_RENDER_EXE names (CI runs these
    // sample-exact suites against the optimised package build, the build users run, where the
    // sanitizers would make their many one-frame renders take most of the test time).
    static std::string program() {
        const char* other = std::getenv("CORVAN_TEST_RENDER_EXE");
        return other && *other ? std::string(other) : std::string(CORVAN_RENDER_EXE);
    }

    // Runs the program over the source tree's resources and this test's data folder; the exit
    // code, with standard error in *err.
    int run(const std::vector<std::string>& args, std::string* out, std::string* err) {
        std::string command = "CORVAN_RESOURCES_DIR=" + quoted(std::string(CORVAN_SOURCE_DIR) + "/Resources/") + " " +
                              quoted(program()) + " --data-dir " + quoted(path("data"));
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
inline std::string presetReference(const std::string& listed) {
    const size_t colon = listed.find(": ");
    if (colon == std::string::npos) return listed;
    return listed.substr(0, colon) + "/" + listed.substr(colon + 2);
}

struct MidiEvent {
    uint32_t tick;
    std::vector<uint8_t> bytes;
};

// A type-0 MIDI file of EVENTS (in tick order), 960 ticks a beat: at the default 120 beats a
// minute a tick is 22.97 frames at 44.1 kHz.
inline std::string midiFileOf(const std::vector<MidiEvent>& events) {
    std::string track;
    uint32_t last = 0;
    auto quantity = [&track](uint32_t n) {
        std::string bytes(1, static_cast<char>(n & 0x7F));
        for (n >>= 7; n != 0; n >>= 7) bytes.insert(bytes.begin(), static_cast<char>((n & 0x7F) | 0x80));
        track += bytes;
    };
    for (const MidiEvent& e : events) {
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

inline std::string testName(const ::testing::TestParamInfo<FactoryPreset>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    return name;
}

}  // namespace render_rig
