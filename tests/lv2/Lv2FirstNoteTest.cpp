// SPDX-License-Identifier: GPL-3.0-or-later
// A new instance's first note sounds as the same key struck again later, as a host plays it
// through lilv: the default patch (an arpeggio with an echo), INIT (a full state corvan-render
// writes) and a preset of the bundle, and with a deactivate/activate before the first run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Lv2Rig.h"
#include "RepeatedNote.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr uint8_t kKey = 57;

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

// INIT as corvan-render saves it: the state a host restores from a project.
const std::vector<uint8_t>& initState() {
    static const std::vector<uint8_t> bytes = [] {
        const std::string dir = Lv2World::get().dataDir, path = dir + "/init.state";
        const std::string command = std::string(CORVAN_RENDER) + " --data-dir " + dir +
                                    " --preset INIT --seconds 0.01 --state-out " + path + " -o /dev/null >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? readFile(path) : std::vector<uint8_t>{};
    }();
    return bytes;
}

std::string presetUri(const std::string& label) {
    for (const auto& [uri, name] : Lv2World::get().presets(kInstrumentUri))
        if (name == label) return uri;
    return {};
}

// The phrase in blocks of kBlock frames, each note's on and off at its own frame.
std::vector<float> playPhrase(Lv2Plugin& p) {
    std::vector<int64_t> ons, offs;
    for (int n = 0; n < repeated_note::kNotes; ++n) {
        ons.push_back(repeated_note::onFrame(n, kRate));
        offs.push_back(repeated_note::offFrame(n, kRate));
    }
    std::vector<float> out;
    const int64_t total = repeated_note::totalFrames(kRate);
    for (int64_t at = 0; at < total; at += kBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kBlock, total - at));
        // Note-offs first: no two events of a block share a frame here.
        for (size_t k = 0; k < ons.size(); ++k) {
            if (offs[k] >= at && offs[k] < at + n) p.midi(offs[k] - at, {0x80, kKey, 0});
            if (ons[k] >= at && ons[k] < at + n) p.midi(ons[k] - at, {0x90, kKey, 100});
        }
        const std::vector<float> part = p.run(n);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

}  // namespace

TEST(Lv2FirstNote, SoundsAsTheSameKeyStruckLater) {
    enum class Patch { Default, Init, Preset };
    struct Case {
        const char* label;
        Patch patch;
        bool activateAgain;  // a deactivate/activate before the first run
    };
    const Case cases[] = {
        {"default patch", Patch::Default, false},
        {"default patch, activated again", Patch::Default, true},
        {"INIT", Patch::Init, false},
        {"ARPEGGIO: GLASS ARPEGGIO", Patch::Preset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Lv2Plugin synth(kInstrumentUri, kRate);
        ASSERT_TRUE(synth.ok());
        if (c.patch == Patch::Init) {
            ASSERT_FALSE(initState().empty()) << "corvan-render wrote no state";
            ASSERT_EQ(synth.restoreFullState(initState()), LV2_STATE_SUCCESS);
        } else if (c.patch == Patch::Preset) {
            ASSERT_TRUE(synth.loadPreset(presetUri(c.label)));
        }
        if (c.activateAgain) {
            lilv_instance_deactivate(synth.instance());
            lilv_instance_activate(synth.instance());
        }
        const std::vector<repeated_note::Level> levels = repeated_note::levels(playPhrase(synth), kRate);
        EXPECT_GT(levels[0].rmsDb, -40.0) << "the first note is silent";
        EXPECT_EQ(repeated_note::firstNoteOutOfLine(levels), "");
    }
}
