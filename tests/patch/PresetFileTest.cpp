// SPDX-License-Identifier: GPL-3.0-or-later
// The preset file: the exact text the writer produces, what a load restores, older and hand-made
// files, the locks, names the format cannot carry, the atomic write and loads while rendering.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DelayNode.h"
#include "HostileTexts.h"
#include "KeyBoard.h"
#include "PatchRig.h"
#include "TrunkNode.h"
#include "foundation/LogSink.h"

namespace {

// The writer's output for the state PresetFileTest::setDistinctState makes.
const char* const kGolden = R"GOLDEN(
{
	"globals": {
		"ver": 2,
		"description": "Warm 'pad' {soft)",
		"bank": "USER",
		"name": "Pad 1",
		"controllerTop": 32,
		"controllerBottom": 5,
		"controllerHiddenTop": 0,
		"controllerHiddenBottom": 1,
		"octave": 36,
		"tempo": 98.500000,
		"pbrange": 7,
	},
	"arpeggiator": {
		"sortOrder": 1,
		"velocityMode": 2,
		"direction": 3,
		"stepSize": 8,
		"octaveRange": 2,
		"patternLength": 5,
	},
	"params": {
		"vcf0_freq_k": 0.250000,
		"vcf0_range_k": 1.000000,
		"vcf0_regen_k": 0.000000,
		"vco0_semi_k": 0.000000,
		"vco0_range_k": 5.000000,
		"vco0_sync_t": 1.000000,
		"vco1_semi_k": 0.000000,
		"vco1_range_k": 3.000000,
		"vco1_sync_t": 1.000000,
		"vco2_scale_t": 0.000000,
		"vco2_coarse_t": 1.000000,
		"vco2_semi_k": 0.000000,
		"vco2_range_k": 3.000000,
		"vco2_width_k": 0.500000,
		"vco2_aux_level_k": 0.500000,
		"vco2_aux_wave_k": 0.000000,
		"vco2_clamping_point_k": 0.000000,
		"lp0_freq_k": 0.000000,
		"hp0_freq_k": 0.000000,
		"attenuator_level0_k": 0.000000,
		"attenuator_level1_k": 0.000000,
		"attenuator_level2_k": 0.000000,
		"reversible_attenuator_level_k": 0.000000,
		"reversible_attenuator2_level_k": 0.000000,
		"reversible_attenuator3_level_k": 0.000000,
		"adsr0_att_k": 0.000000,
		"adsr0_dec_k": 0.000000,
		"adsr0_rel_k": 0.000000,
		"adsr0_sus_k": 1.000000,
		"adsr1_att_k": 0.000000,
		"adsr1_dec_k": 0.000000,
		"adsr1_rel_k": 0.000000,
		"adsr1_sus_k": 1.000000,
		"mixer0_gain_k": 0.585000,
		"mixer0_gain0_k": 0.585000,
		"mixer0_gain1_k": 0.585000,
		"mixer0_gain2_k": 0.585000,
		"mixer0_gain3_k": 0.585000,
		"vca0_curve_t": 0.000000,
		"vca0_fixedcv_k": 0.000000,
		"vca1_curve_t": 0.000000,
		"vca1_fixedcv_k": 0.000000,
		"bank0_hp_k": 0.000000,
		"bank0_lp_k": 0.000000,
		"bank0_bp0_k": 0.000000,
		"bank0_bp1_k": 0.000000,
		"bank0_bp2_k": 0.000000,
		"bank0_bp3_k": 0.000000,
		"bank0_bp4_k": 0.000000,
		"bank0_bp5_k": 0.000000,
		"bank0_bp6_k": 0.000000,
		"bank0_bp7_k": 0.000000,
		"driver0_semi_k": 0.000000,
		"driver0_range_t": 0.000000,
		"driver0_width_k": 0.500000,
		"delay0_mix_k": 0.000000,
		"delay0_time_k": 0.000000,
		"delay0_fed_k": 0.000000,
		"delay0_clocksync_t": 1.000000,
		"ctrlout_mono_poly_t": 0.000000,
		"controlsto0_oscillators_t": 0.000000,
		"controlsto0_envelopes_t": 0.000000,
		"syn_modWheel_k": 0.000000,
		"syn_glide_k": 0.000000,
		"syn_volume_k": 0.350000,
		"standard_keyboard_scroller_s": 35.000000,
		"plexa_keyboard_scale_s": 4095.000000,
		"plexa_keyboard_scroller_s": 60.000000,
		"plexa_keyboard_scroller_width_s": 116.000000,
		"syn_corr_k": 1.000000,
		"syn_arp_on_off_t": 0.000000,
		"arp_on_off_t": 0.000000,
		"arp_velocity_pitch_t": 0.000000,
		"arp_latch_t": 1.000000,
		"arp_retrigger_t": 0.000000,
		"arp_gatelength_k": 0.500000,
		"arp_gate1_k": 0.000000,
		"arp_velocity1_k": 0.000000,
		"arp_pitch1_k": 0.000000,
		"arp_step1_t": 1.000000,
		"arp_gate2_k": 0.000000,
		"arp_velocity2_k": 0.000000,
		"arp_pitch2_k": 0.000000,
		"arp_step2_t": 1.000000,
		"arp_gate3_k": 0.000000,
		"arp_velocity3_k": 0.000000,
		"arp_pitch3_k": 7.000000,
		"arp_step3_t": 1.000000,
		"arp_gate4_k": 0.000000,
		"arp_velocity4_k": 0.000000,
		"arp_pitch4_k": 0.000000,
		"arp_step4_t": 1.000000,
		"arp_gate5_k": 0.000000,
		"arp_velocity5_k": 0.000000,
		"arp_pitch5_k": 0.000000,
		"arp_step5_t": 1.000000,
		"arp_gate6_k": 0.000000,
		"arp_velocity6_k": 0.000000,
		"arp_pitch6_k": 0.000000,
		"arp_step6_t": 1.000000,
		"arp_gate7_k": 0.000000,
		"arp_velocity7_k": 0.000000,
		"arp_pitch7_k": 0.000000,
		"arp_step7_t": 1.000000,
		"arp_gate8_k": 0.000000,
		"arp_velocity8_k": 0.000000,
		"arp_pitch8_k": 0.000000,
		"arp_step8_t": 1.000000,
		"audiobridge_bus1_mono_stereo_t": 1.000000,
		"audiobridge_bus2_mono_stereo_t": 1.000000,
		"midibridge_14bit_t": 0.000000,
		"amplifier_level0_k": 0.166667,
		"amplifier_level1_k": 0.166667,
	},
	"wires": {
		{"color": "red", ["vco0", "saw", "vco0_saw"]: ["trunk", "left", "trunk_left"]},
		{"color": "blue", ["vco1", "sqr", "vco1_sqr"]: ["driver0", "width", "driver0_width1"]},
	}
}
)GOLDEN";

struct Options {
    int sortOrder, velocityMode, direction, stepSize, octaveRange, patternLength;
    bool operator==(const Options&) const = default;
};

Options optionsOf(const KeyBoard* kb) {
    return {kb->sortOrder, kb->velocityMode, kb->direction, kb->stepSize, kb->octaveRange, kb->patternLength};
}

void setOptions(KeyBoard* kb, const Options& o) {
    kb->sortOrder = o.sortOrder;
    kb->velocityMode = o.velocityMode;
    kb->direction = o.direction;
    kb->stepSize = o.stepSize;
    kb->octaveRange = o.octaveRange;
    kb->patternLength = o.patternLength;
}

const Options kDefaultOptions{2, 0, 0, 4, 0, 0};

// A preset in the file's layout, from its four parts (each a run of complete lines).
std::string presetText(const std::string& globals, const std::string& params, const std::string& wires,
                       const std::string& arpeggiator = "") {
    return "{\n\t\"globals\": {\n" + globals + "\t},\n" + arpeggiator + "\t\"params\": {\n" + params +
           "\t},\n\t\"wires\": {\n" + wires + "\t}\n}\n";
}

using WireList = std::vector<std::tuple<std::string, std::string, std::string>>;  // colour, first jack, second jack

}  // namespace

class PresetFileTest : public ::testing::Test {
protected:
    PatchRig rig;
    CorvanGraph* g = nullptr;
    std::string description, bank, name;

    void SetUp() override {
        rig.start();
        g = rig.graph.get();
    }

    std::string path(const std::string& file = "test.crvp") const { return rig.tree.shared() + "presets/" + file; }
    Param* param(const char* n) { return g->getParam(n); }
    float value(const char* n) { return param(n)->value; }
    void set(const char* n, float v) { g->messageNode(param(n), -1, 1, v); }
    void cable(const char* from, const char* to, const char* colour) {
        ASSERT_NE(g->wire(g->getJack(from), g->getJack(to), colour), nullptr);
    }
    WireList wires() {
        WireList out;
        for (const Wire* w : g->wires) out.emplace_back(w->colour, w->first->name, w->second->name);
        return out;
    }
    bool load(const std::string& file, bool loadControllers = true) {
        return g->readPreset(file, description, bank, name, loadControllers, false);
    }
    // Loads a hand-made file and returns what the load printed on the standard output.
    std::string loadText(const std::string& text, bool loadControllers = true) {
        writeWholeFile(path("hand.crvp"), text);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(load(path("hand.crvp"), loadControllers));
        return ::testing::internal::GetCapturedStderr();
    }

    void setDistinctState() {
        set("vcf0_freq_k", 0.25f);
        set("vco0_range_k", 5.0f);
        set("delay0_clocksync_t", 1.0f);
        set("syn_volume_k", 0.35f);
        set("arp_latch_t", 1.0f);
        set("arp_pitch3_k", 7.0f);
        g->controllerTypeTop = 32;
        g->controllerTypeBottom = 5;
        g->controllerHiddenTop = false;
        g->controllerHiddenBottom = true;
        g->octave = 36;
        g->tempo = 98.5f;
        g->pitchBendRange = 7;
        setOptions(g->keyBoard(), {1, 2, 3, 8, 2, 5});
        cable("vco0_saw", "trunk_left", "red");
        cable("vco1_sqr", "driver0_width1", "blue");
    }
};

TEST_F(PresetFileTest, WriterProducesTheExactText) {
    setDistinctState();
    // The description is prose: its quote and closing brace are carried as look-alikes.
    ASSERT_TRUE(g->writePreset(path(), "Warm \"pad\" {soft}", "USER", "Pad 1"));
    EXPECT_EQ(readWholeFile(path()), std::string(kGolden + 1));  // the literal starts after a line feed
    // Parameters that are not saved in presets stay out of the file.
    EXPECT_EQ(readWholeFile(path()).find("syn_pitchWheel_k"), std::string::npos);
}

TEST_F(PresetFileTest, RoundTripRestoresTheWholePatch) {
    // Every saved parameter at a value of its own, inside its range.
    std::map<std::string, float> saved;
    int i = 0;
    for (Param* p : g->params) {
        if (!p->savedInPreset) continue;
        const float fraction = 0.1f + 0.8f * static_cast<float>((i++ * 37) % 100) / 100.0f;
        g->messageNode(p, -1, 1, p->range.minimum + fraction * (p->range.maximum - p->range.minimum));
    }
    for (Param* p : g->params)
        if (p->savedInPreset) saved[p->name] = p->value;
    setDistinctState();
    for (const char* n : {"vcf0_freq_k", "vco0_range_k", "delay0_clocksync_t", "syn_volume_k", "arp_latch_t",
                          "arp_pitch3_k"})
        saved[n] = value(n);
    const WireList cables = wires();
    rig.vizer->setLoadPitchBendFromPreset(true);
    ASSERT_TRUE(g->writePreset(path(), "A description", "USER", "Everything"));

    g->blankPreset();
    g->pitchBendRange = 2;
    ASSERT_TRUE(wires().empty());
    ASSERT_EQ(optionsOf(g->keyBoard()), kDefaultOptions);

    ASSERT_TRUE(load(path()));
    EXPECT_EQ(description, "A description");
    EXPECT_EQ(bank, "USER");
    EXPECT_EQ(name, "Everything");
    for (const auto& [n, v] : saved)
        EXPECT_NEAR(g->getParam(n)->value, v, 1e-6f * std::max(1.0f, std::fabs(v))) << n;
    EXPECT_EQ(wires(), cables);
    EXPECT_EQ(g->controllerTypeTop, 32);
    EXPECT_EQ(g->controllerTypeBottom, 5);
    EXPECT_FALSE(g->controllerHiddenTop);
    EXPECT_TRUE(g->controllerHiddenBottom);
    EXPECT_EQ(g->octave, 36);
    EXPECT_FLOAT_EQ(g->tempo, 98.5f);
    EXPECT_FLOAT_EQ(g->activeTempo, 98.5f);
    EXPECT_EQ(g->pitchBendRange, 7);
    EXPECT_EQ(optionsOf(g->keyBoard()), (Options{1, 2, 3, 8, 2, 5}));

    // Loaded twice, the file's cables replace the patch's instead of adding to them.
    ASSERT_TRUE(load(path()));
    EXPECT_EQ(wires(), cables);
}

TEST_F(PresetFileTest, ControllersAndPitchBendOnlyWhenAsked) {
    setDistinctState();
    ASSERT_TRUE(g->writePreset(path(), "", "B", "N"));
    struct Case {
        bool loadControllers;
        bool loadPitchBend;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "controllers " << c.loadControllers << " pitch bend " << c.loadPitchBend);
        rig.vizer->setLoadPitchBendFromPreset(c.loadPitchBend);
        g->controllerTypeTop = 16;
        g->controllerTypeBottom = 4;
        g->controllerHiddenTop = true;
        g->controllerHiddenBottom = false;
        g->pitchBendRange = 12;
        g->octave = 60;
        ASSERT_TRUE(load(path(), c.loadControllers));
        EXPECT_EQ(g->controllerTypeTop, c.loadControllers ? 32 : 16);
        EXPECT_EQ(g->controllerTypeBottom, c.loadControllers ? 5 : 4);
        EXPECT_EQ(g->controllerHiddenTop, !c.loadControllers);
        EXPECT_EQ(g->controllerHiddenBottom, c.loadControllers);
        EXPECT_EQ(g->pitchBendRange, c.loadPitchBend ? 7 : 12);
        EXPECT_EQ(g->octave, 36);  // always loaded
    }
}

TEST_F(PresetFileTest, UnreadableFileChangesNothing) {
    setDistinctState();
    description = "d", bank = "b", name = "n";
    EXPECT_FALSE(load(path("missing.crvp")));
    EXPECT_EQ(description + bank + name, "");
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.25f);
    EXPECT_EQ(wires().size(), 2u);
    EXPECT_EQ(g->controllerTypeTop, 32);
}

TEST_F(PresetFileTest, FileThatIsNotAPresetChangesNothing) {
    std::string binary(2048, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::pair<const char*, std::string> cases[] = {
        {"empty.crvp", ""},
        {"binary.crvp", binary},
        {"line.crvp", std::string(1 << 20, 'x')},
        {"prose.crvp", "{ a brace, then words, and no block of a preset }\n"},
    };
    for (const auto& [name, content] : cases) {
        setDistinctState();
        const size_t wiresBefore = wires().size();
        writeWholeFile(path(name), content);
        std::string why;
        EXPECT_FALSE(CorvanGraph::isPresetFile(path(name), &why)) << name;
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(load(path(name))) << name;
        EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.25f) << name;
        EXPECT_EQ(wires().size(), wiresBefore) << name;
        EXPECT_EQ(g->controllerTypeTop, 32) << name;
    }
    // The least a real preset holds is enough.
    writeWholeFile(path("bare.crvp"), "{\n\t\"params\": {\n\t},\n}\n");
    EXPECT_TRUE(CorvanGraph::isPresetFile(path("bare.crvp"), nullptr));
}

TEST_F(PresetFileTest, LegacyVersionOneFile) {
    setOptions(g->keyBoard(), {1, 2, 3, 8, 2, 5});
    set("vco0_range_k", 5.0f);  // absent from the file: back to its default
    cable("vco2_saw", "trunk_right", "pink");  // replaced by the file's cables
    const std::string out = loadText(presetText(
        "\t\t\"ver\": 1,\n\t\t\"bank\": \"OLD\",\n\t\t\"name\": \"Legacy\",\n\t\t\"controller\": 32,\n"
        "\t\t\"someFutureKey\": \"octave\",\n\t\t\"octave\": 60,\n\t\t\"tempo\": 90.000000,\n",
        "\t\t\"vcf0_freq_k\": 0.750000,\n\t\t\"delay0_clocksync_t\": 0.000000,\n"
        "\t\t\"ctrlout_mono_poly_t\": 1.000000,\n\t\t\"no_such_param_k\": 0.500000,\n"
        "\t\t\"syn_volume_k\": 0.250000,\n",
        "\t\t{\"color\": \"green\", [\"vco0\", \"saw\"]: [\"trunk\", \"left\"]},\n"
        "\t\t{\"color\": \"yellow\", [\"vco1\", \"sqr\"]: [\"driver0\", \"width_control\"]},\n"));

    EXPECT_EQ(description, "");
    EXPECT_EQ(bank, "OLD");
    EXPECT_EQ(name, "Legacy");
    // The older single controller key goes to the strip its type belongs to.
    EXPECT_EQ(g->controllerTypeTop, 32);
    EXPECT_EQ(g->controllerTypeBottom, Vizer::getDefaultControllerTypeBottom());
    EXPECT_EQ(g->octave, 60);
    EXPECT_FLOAT_EQ(g->tempo, 90.0f);
    // No arpeggiator block: the options stay where the switch put them, at their defaults.
    EXPECT_EQ(optionsOf(g->keyBoard()), kDefaultOptions);
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.75f);
    EXPECT_FLOAT_EQ(value("delay0_clocksync_t"), 1.0f);
    EXPECT_FLOAT_EQ(value("ctrlout_mono_poly_t"), 0.0f);
    EXPECT_FLOAT_EQ(value("vco0_range_k"), 3.0f);
    // An unknown name is reported and the lines after it still load.
    EXPECT_EQ(out, "readPreset \"" + path("hand.crvp") +
                       "\": 1 parameter refused: the patch has none of that name (e.g. \"no_such_param_k\")\n");
    EXPECT_FLOAT_EQ(value("syn_volume_k"), 0.25f);
    // Two names per side; the driver's former port name reaches its pulse-width input.
    EXPECT_EQ(wires(), (WireList{{"green", "vco0_saw", "trunk_left"}, {"yellow", "vco1_sqr", "driver0_width0"}}));
}

TEST_F(PresetFileTest, OnlyVersionOneInvertsTheTwoSwitches) {
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        const std::string ver = version ? "\t\t\"ver\": " + std::to_string(version) + ",\n" : "";
        loadText(presetText(ver + "\t\t\"name\": \"V\",\n",
                            "\t\t\"delay0_clocksync_t\": 0.000000,\n\t\t\"ctrlout_mono_poly_t\": 1.000000,\n"
                            "\t\t\"vco0_sync_t\": 2.000000,\n",
                            ""));
        EXPECT_EQ(name, "V");
        EXPECT_FLOAT_EQ(value("delay0_clocksync_t"), version == 1 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(value("ctrlout_mono_poly_t"), version == 1 ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(value("vco0_sync_t"), 2.0f);
    }
}

// The preset's own block reader takes the option keys in any order, passes over keys it does not
// know and keeps the pattern length within the eight steps.
TEST_F(PresetFileTest, ArpeggiatorBlockInAnyOrderWithLengthLimited) {
    struct Case {
        int patternLength, expected;
    };
    for (const Case c : {Case{12, 7}, Case{-3, 0}, Case{6, 6}}) {
        SCOPED_TRACE(c.patternLength);
        setOptions(g->keyBoard(), {1, 1, 1, 1, 1, 1});
        loadText(presetText("\t\t\"ver\": 2,\n\t\t\"controller\": 5,\n", "", "",
                            "\t\"arpeggiator\": {\n\t\t\"patternLength\": " + std::to_string(c.patternLength) +
                                ",\n\t\t\"octaveRange\": 3,\n\t\t\"swing\": 9,\n\t\t\"stepSize\": 16,\n"
                                "\t\t\"direction\": 2,\n\t\t\"velocityMode\": 1,\n\t\t\"sortOrder\": 0,\n\t},\n"));
        EXPECT_EQ(optionsOf(g->keyBoard()), (Options{0, 1, 2, 16, 3, c.expected}));
        // The older single controller key with a type of the lower strip.
        EXPECT_EQ(g->controllerTypeBottom, 5);
        EXPECT_EQ(g->controllerTypeTop, Vizer::getDefaultControllerTypeTop());
    }
}

TEST_F(PresetFileTest, MissingJacksAreReportedAndSkipped) {
    const std::string file = path("hand.crvp");
    const std::string out = loadText(presetText(
        "", "",
        "\t\t{\"color\": \"red\", [\"vco9\", \"saw\", \"vco9_saw\"]: [\"trunk\", \"left\", \"trunk_left\"]},\n"
        "\t\t{\"color\": \"red\", [\"vco0\", \"saw\"]: [\"trunk\", \"middle\"]},\n"
        "\t\t{\"color\": \"red\", [\"nowhere\", \"a\"]: [\"nothing\", \"b\"]},\n"
        "\t\t{\"color\": \"blue\", [\"vco0\", \"sqr\", \"vco0_sqr\"]: [\"trunk\", \"right\", \"trunk_right\"]},\n"));
    EXPECT_EQ(out, "readPreset \"" + file +
                       "\": 3 cables refused: 0 repeat an earlier cable, 0 would put a second cable on a jack, 0 join "
                       "jacks that cannot be joined, 3 name a jack the patch does not have (e.g. \"vco9, saw\", "
                       "\"trunk, middle\", \"nowhere, a\")\n");
    EXPECT_EQ(wires(), (WireList{{"blue", "vco0_sqr", "trunk_right"}}));
}

// A generated or damaged file repeats a refusal thousands of times: each kind is counted in one
// line naming the first three, and what the file holds beside them still loads.
TEST_F(PresetFileTest, FloodsOfRefusalsAreSummedInALine) {
    struct Case {
        const char* name;
        std::string (*param)(int), (*cable)(int);
        std::string line;
    };
    const std::string file = path("hand.crvp");
    const Case cases[] = {
        {"unknown jacks", nullptr,
         [](int i) {
             return "\t\t{\"color\": \"red\", [\"vco" + std::to_string(100 + i) + "\", \"saw\"]: [\"trunk\", \"left\"]},\n";
         },
         "\": 20000 cables refused: 0 repeat an earlier cable, 0 would put a second cable on a jack, 0 join jacks that "
         "cannot be joined, 20000 name a jack the patch does not have (e.g. \"vco100, saw\", \"vco101, saw\", "
         "\"vco102, saw\", ...)\n"},
        {"unknown parameters",
         [](int i) { return "\t\t\"gone" + std::to_string(i) + "_k\": 0.5,\n"; }, nullptr,
         "\": 20000 parameters refused: the patch has none of that name (e.g. \"gone0_k\", \"gone1_k\", \"gone2_k\", "
         "...)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string params = "\t\t\"vcf0_freq_k\": 0.75,\n", cables;
        for (int i = 0; i < 20000; ++i) {
            if (c.param) params += c.param(i);
            if (c.cable) cables += c.cable(i);
        }
        cables += "\t\t{\"color\": \"blue\", [\"vco0\", \"sqr\", \"vco0_sqr\"]: [\"trunk\", \"right\", \"trunk_right\"]},\n";
        EXPECT_EQ(loadText(presetText("", params, cables)), "readPreset \"" + file + c.line);
        EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.75f);
        EXPECT_EQ(wires(), (WireList{{"blue", "vco0_sqr", "trunk_right"}}));
    }
}

namespace {

// One cable line; three names per side, or two (the older form) when the socket is left empty.
std::string cableLine(const std::string& colour, const std::string& node1, const std::string& port1,
                      const std::string& jack1, const std::string& node2, const std::string& port2,
                      const std::string& jack2) {
    auto side = [](const std::string& node, const std::string& port, const std::string& jack) {
        return "[\"" + node + "\", \"" + port + (jack.empty() ? "" : "\", \"" + jack) + "\"]";
    };
    return "\t\t{\"color\": \"" + colour + "\", " + side(node1, port1, jack1) + ": " + side(node2, port2, jack2) +
           "},\n";
}

}  // namespace

// Every socket of the panel holds one cable, so a file's repeated cables and cables past that are
// refused (the first one of a jack wins), as are cables between jacks the panel cannot join; the
// load names how many and why in one line.
TEST_F(PresetFileTest, RepeatedAndSurplusCablesAreRefusedWithOneLine) {
    const std::string first = cableLine("yellow", "vco0", "saw", "vco0_saw", "mixer0", "in0", "mixer0_in0");
    std::string cables = first;
    for (int i = 0; i < 40; ++i) cables += first;
    cables += cableLine("blue", "mixer0", "in0", "mixer0_in0", "vco0", "saw", "vco0_saw");  // the same, reversed
    // A second cable on a socket that holds one: an input, then an output.
    cables += cableLine("blue", "vco1", "sqr", "vco1_sqr", "mixer0", "in0", "mixer0_in0");
    cables += cableLine("green", "vco0", "saw", "vco0_saw", "vcf0", "in", "vcf0_in");
    // An output feeds several inputs through its sockets; the older form takes the free ones.
    cables += cableLine("red", "syn", "pitch", "ctrlout_pitch_port0", "vco2", "freq", "vco2_freq0");
    cables += cableLine("red", "syn", "pitch", "ctrlout_pitch_port1", "vcf0", "control", "vcf0_control0");
    cables += cableLine("orange", "syn", "pitch", "", "driver0", "freq", "");
    cables += cableLine("orange", "syn", "pitch", "", "vcf0", "in", "");  // no socket left
    // Jacks the panel does not join: two outputs, a trigger and a signal jack, two sockets of one
    // multiple, a jack and itself. A refused cable leaves its jacks free.
    cables += cableLine("green", "vco1", "saw", "vco1_saw", "vco1", "tri", "vco1_tri");
    cables += cableLine("gray", "syn", "gate", "ctrlout_gate_trig0", "vcf0", "control", "vcf0_control1");
    cables += cableLine("purple", "multiples", "port0_0", "multiple0_port0", "multiples", "port0_1", "multiple0_port1");
    cables += cableLine("green", "vco1", "sin", "vco1_sin", "vco1", "sin", "vco1_sin");
    cables += cableLine("purple", "multiples", "port0_0", "multiple0_port0", "multiples", "port1_0", "multiple1_port0");
    cables += cableLine("gray", "syn", "gate", "ctrlout_gate_trig0", "adsr0", "gate", "adsr0_gate");

    const std::string out = loadText(presetText("", "", cables));
    EXPECT_EQ(out, "readPreset \"" + path("hand.crvp") +
                       "\": 48 cables refused: 41 repeat an earlier cable, 3 would put a second cable on a jack, "
                       "4 join jacks that cannot be joined\n");
    EXPECT_EQ(wires(), (WireList{{"yellow", "vco0_saw", "mixer0_in0"},
                                 {"red", "ctrlout_pitch_port0", "vco2_freq0"},
                                 {"red", "ctrlout_pitch_port1", "vcf0_control0"},
                                 {"orange", "ctrlout_pitch_port2", "driver0_freq0"},
                                 {"purple", "multiple0_port0", "multiple1_port0"},
                                 {"gray", "ctrlout_gate_trig0", "adsr0_gate"}}));
    // The input sums its one source once, not once per line that named it.
    EXPECT_EQ(g->getJack("mixer0_in0")->port->sources.size(), 1u);
    EXPECT_TRUE(g->getJack("vcf0_in")->port->sources.empty());

    // A file without surplus cables loads without the line.
    EXPECT_EQ(loadText(presetText("", "", first)), "");
    EXPECT_EQ(wires(), (WireList{{"yellow", "vco0_saw", "mixer0_in0"}}));
}

// A patch that repeats one cable line twenty thousand times loads as that one cable. (A load that
// slowed down with the square of its lines would run past the suite's time-out.)
TEST_F(PresetFileTest, TwentyThousandRepeatedCablesLoadAsOne) {
    std::string cables;
    const std::string line = cableLine("yellow", "vco0", "saw", "vco0_saw", "mixer0", "in0", "mixer0_in0");
    for (int i = 0; i < 20000; ++i) cables += line;
    const std::string out = loadText(presetText("", "", cables));
    EXPECT_EQ(out, "readPreset \"" + path("hand.crvp") +
                       "\": 19999 cables refused: 19999 repeat an earlier cable, 0 would put a second cable on a "
                       "jack, 0 join jacks that cannot be joined\n");
    EXPECT_EQ(wires(), (WireList{{"yellow", "vco0_saw", "mixer0_in0"}}));
}

TEST_F(PresetFileTest, MalformedWireEndsTheList) {
    const std::string good = "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"left\", \"trunk_left\"]},\n";
    const std::string after = "\t\t{\"color\": \"blue\", [\"vco0\", \"sqr\"]: [\"trunk\", \"right\"]},\n";
    for (const char* bad : {
             "\t\t{\"colour\": \"green\", [\"vco1\", \"saw\"]: [\"trunk\", \"right\"]},\n",  // wrong key
             "\t\t{\"color\": \"\", [\"vco1\", \"saw\"]: [\"trunk\", \"right\"]},\n",        // no colour
             "\t\t{\"color\": \"green\", [\"vco1\", \"saw\"]: [\"trunk\"]},\n",              // three names
         }) {
        SCOPED_TRACE(bad);
        loadText(presetText("", "\t\t\"vcf0_freq_k\": 0.125000,\n", good + bad + after));
        EXPECT_EQ(wires(), (WireList{{"red", "vco0_saw", "trunk_left"}}));
        EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.125f);
    }
}

TEST_F(PresetFileTest, ArpeggiatorLockKeepsArpParametersAndOptions) {
    setDistinctState();  // arp_latch_t 1, arp_pitch3_k 7, options {1, 2, 3, 8, 2, 5}
    ASSERT_TRUE(g->writePreset(path(), "", "B", "N"));
    set("arp_latch_t", 0.0f);
    set("arp_pitch3_k", -5.0f);
    set("vcf0_freq_k", 0.9f);
    const Options mine{0, 1, 1, 2, 1, 3};
    setOptions(g->keyBoard(), mine);

    rig.vizer->lockArpeggiator(true);
    ASSERT_TRUE(load(path()));
    EXPECT_FLOAT_EQ(value("arp_latch_t"), 0.0f);
    EXPECT_FLOAT_EQ(value("arp_pitch3_k"), -5.0f);
    EXPECT_EQ(optionsOf(g->keyBoard()), mine);
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.25f);

    rig.vizer->lockArpeggiator(false);
    ASSERT_TRUE(load(path()));
    EXPECT_FLOAT_EQ(value("arp_latch_t"), 1.0f);
    EXPECT_FLOAT_EQ(value("arp_pitch3_k"), 7.0f);
    EXPECT_EQ(optionsOf(g->keyBoard()), (Options{1, 2, 3, 8, 2, 5}));
}

TEST_F(PresetFileTest, ScaleLockKeepsTheKeyboardParameters) {
    const char* keyboard[] = {"standard_keyboard_scroller_s", "plexa_keyboard_scroller_s",
                              "plexa_keyboard_scroller_width_s", "plexa_keyboard_scale_s"};
    ASSERT_TRUE(g->writePreset(path(), "", "B", "N"));  // keyboard parameters at their defaults
    for (const char* n : keyboard) set(n, 10.0f);
    set("vcf0_freq_k", 0.9f);

    rig.vizer->lockScale(true);
    rig.device->log.clear();
    ASSERT_TRUE(load(path()));
    for (const char* n : keyboard) EXPECT_FLOAT_EQ(value(n), 10.0f) << n;
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.5f);
    EXPECT_EQ(std::count(rig.device->log.begin(), rig.device->log.end(), "keyboardOffset"), 0);

    rig.vizer->lockScale(false);
    ASSERT_TRUE(load(path()));
    EXPECT_FLOAT_EQ(value("standard_keyboard_scroller_s"), 35.0f);
    EXPECT_EQ(std::count(rig.device->log.begin(), rig.device->log.end(), "keyboardOffset"), 1);
}

TEST_F(PresetFileTest, NamesWithQuoteOrBraceAreRefused) {
    ASSERT_TRUE(g->writePreset(path(), "", "USER", "Kept"));
    const std::string before = readWholeFile(path());
    for (const auto& [b, n] : std::vector<std::pair<std::string, std::string>>{
             {"US\"ER", "Name"}, {"USER", "Na\"me"}, {"US}ER", "Name"}, {"USER", "Na}me"}}) {
        SCOPED_TRACE(b + " / " + n);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(g->writePreset(path(), "", b, n));
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readWholeFile(path()), before);
        EXPECT_FALSE(g->writePreset(path("new.crvp"), "", b, n));
        EXPECT_FALSE(std::filesystem::exists(path("new.crvp")));
    }
}

TEST_F(PresetFileTest, DescriptionCarriesQuoteAndBraceAsLookAlikes) {
    set("vcf0_freq_k", 0.25f);
    ASSERT_TRUE(g->writePreset(path(), "Say \"hi\" }", "USER", "Desc"));
    set("vcf0_freq_k", 0.9f);
    ASSERT_TRUE(load(path()));
    EXPECT_EQ(description, "Say 'hi' )");
    EXPECT_EQ(name, "Desc");
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.25f);

    // Changed in place, the description is made safe the same way.
    g->writeDescription(path(), "New \"one\" {x}");
    EXPECT_EQ(g->readDescription(path()), "New 'one' {x)");
    set("vcf0_freq_k", 0.9f);
    ASSERT_TRUE(load(path()));
    EXPECT_EQ(name, "Desc");
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.25f);

    // A description over several lines reads back whole.
    ASSERT_TRUE(g->writePreset(path(), "line one\nline two", "USER", "Desc"));
    ASSERT_TRUE(load(path()));
    EXPECT_EQ(description, "line one\nline two");
    EXPECT_EQ(bank, "USER");
}

TEST_F(PresetFileTest, HandMadeNamesWithStrayQuoteOrBraceStillLoad) {
    const std::string params = "\t\t\"vcf0_freq_k\": 0.125000,\n\t\t\"syn_volume_k\": 0.250000,\n";
    const std::string cables =
        "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"left\", \"trunk_left\"]},\n";
    const std::string arp = "\t\"arpeggiator\": {\n\t\t\"direction\": 3,\n\t},\n";
    // A name holding quote, comma, blank, quote cannot be told from the end of the entry; it is
    // cut there, and the rest of the file still loads.
    for (const auto& [stray, expected] : std::vector<std::pair<std::string, std::string>>{
             {"ab\"c", "ab\"c"}, {"a}b", "a}b"}, {"x\"}y", "x\"}y"}, {"}", "}"}, {"\"", "\""}, {"q\", \"r", "q"}}) {
        SCOPED_TRACE(stray);
        set("vcf0_freq_k", 0.9f);
        g->clearAllWires();
        const std::string out = loadText(presetText(
            "\t\t\"ver\": 2,\n\t\t\"description\": \"he said \"hi\" {ok}\",\n\t\t\"bank\": \"B}\",\n"
            "\t\t\"name\": \"" + stray + "\",\n\t\t\"octave\": 24,\n",
            params, cables, arp));
        EXPECT_EQ(out, "");
        EXPECT_EQ(description, "he said \"hi\" {ok}");
        EXPECT_EQ(bank, "B}");
        EXPECT_EQ(name, expected);
        EXPECT_EQ(g->octave, 24);
        EXPECT_EQ(g->keyBoard()->direction, 3);
        EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.125f);
        EXPECT_FLOAT_EQ(value("syn_volume_k"), 0.25f);
        EXPECT_EQ(wires(), (WireList{{"red", "vco0_saw", "trunk_left"}}));
    }
}

// A file of a megabyte made of short quoted values the reader does not know: each value's
// end is looked for only as far as it must be, so the load costs what the file holds. A look-ahead
// of the whole limit per value read some 40 GB for this file; the bound only tells the two apart.
// A long description whose stray quotes and braces need the look-ahead to grow still reads whole.
TEST_F(PresetFileTest, ManyShortValuesCostWhatTheFileHolds) {
    std::string prose;
    for (int i = 0; i < 400; ++i) prose += "a \"quoted\" {word} ";
    std::string text = presetOfManyValues(1 << 20);
    text.insert(text.find("\t\t\"k0\""), "\t\t\"description\": \"" + prose + "\",\n");
    const size_t params = text.find("\t\"params\": {\n") + 13;
    text.insert(params, "\t\t\"vcf0_freq_k\": 0.125000,\n");
    const auto start = std::chrono::steady_clock::now();
    const std::string out = loadText(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(out, "");
    EXPECT_EQ(description, prose);
    EXPECT_EQ(name, "Far");
    EXPECT_EQ(g->octave, 24);
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.125f);
    EXPECT_LT(seconds, 60.0);
}

// Inside a host the reader's words go to the host's log (a sink), never to the host's stderr:
// a refused file, refused parameters and cables, and a name the writer cannot carry.
TEST_F(PresetFileTest, TheReadersWordsGoToTheLogAHostTakes) {
    struct Heard {
        std::vector<std::pair<platform::LogLevel, std::string>> lines;
    } heard;
    const auto collect = [](void* context, platform::LogLevel level, const char* text) {
        static_cast<Heard*>(context)->lines.emplace_back(level, text);
    };
    writeWholeFile(path("binary.crvp"), std::string(64, '\x01'));
    writeWholeFile(path("hand.crvp"), presetText("", "\t\t\"no_such_param_k\": 0.5,\n",
                                                 cableLine("red", "nowhere", "out", "", "trunk", "left", "")));
    platform::addLogSink(collect, &heard);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load(path("binary.crvp")));
    EXPECT_TRUE(load(path("hand.crvp")));
    EXPECT_FALSE(g->writePreset(path("out.crvp"), "", "B\"", "N"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    platform::removeLogSink(collect, &heard);
    EXPECT_EQ(err, "");
    ASSERT_EQ(heard.lines.size(), 4u) << err;
    for (const auto& [level, text] : heard.lines) EXPECT_EQ(level, platform::LogLevel::Warning) << text;
    EXPECT_EQ(heard.lines[0].second.rfind("readPreset \"" + path("binary.crvp") + "\": holds binary data", 0), 0u);
    EXPECT_NE(heard.lines[1].second.find("1 parameter refused"), std::string::npos) << heard.lines[1].second;
    EXPECT_NE(heard.lines[2].second.find("1 cables refused"), std::string::npos) << heard.lines[2].second;
    EXPECT_EQ(heard.lines[3].second.rfind("writePreset", 0), 0u) << heard.lines[3].second;
}

TEST_F(PresetFileTest, WriteIsAtomic) {
    // A folder that does not exist: nothing to open, nothing written.
    EXPECT_FALSE(g->writePreset(rig.tree.shared() + "no/such/folder/x.crvp", "", "B", "N"));
    // A path that cannot be replaced: false, and neither it nor a temporary file is left behind.
    std::filesystem::create_directories(path("folder.crvp"));
    EXPECT_FALSE(g->writePreset(path("folder.crvp"), "", "B", "N"));
    EXPECT_TRUE(std::filesystem::is_directory(path("folder.crvp")));
    // An overwrite replaces the whole file and leaves no temporary file beside it.
    ASSERT_TRUE(g->writePreset(path("fresh.crvp"), "", "B", "N"));
    writeWholeFile(path(), std::string(100000, '#'));
    ASSERT_TRUE(g->writePreset(path(), "", "B", "N"));
    EXPECT_EQ(readWholeFile(path()), readWholeFile(path("fresh.crvp")));
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(rig.tree.shared() + "presets"))
        entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"folder.crvp", "fresh.crvp", "test.crvp"}));
}

TEST_F(PresetFileTest, SilentChangesSilenceNotesFirst) {
    ASSERT_TRUE(g->writePreset(path(), "", "B", "N"));
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        rig.vizer->setSilentPresetChanges(silent);
        rig.device->log.clear();
        ASSERT_TRUE(load(path()));
        EXPECT_EQ(std::count(rig.device->log.begin(), rig.device->log.end(), "allNotesOff"), silent ? 1 : 0);
    }
}

// The quiet switch waits for the render thread; the load must still finish while it renders.
TEST_F(PresetFileTest, LoadCompletesWhileTheEngineRenders) {
    rig.setRate(44100.0f);
    setDistinctState();
    ASSERT_TRUE(g->writePreset(path(), "", "B", "N"));
    set("vcf0_freq_k", 0.9f);
    g->clearAllWires();
    rig.vizer->setSilentPresetChanges(true);
    rig.vizer->voiceOn(0, 60.0f, 1.0f);

    std::atomic<bool> stop{false};
    std::atomic<int> buffers{0};
    std::thread renderer([&] {
        while (!stop.load()) {
            rig.render(256);
            ++buffers;
        }
    });
    // Bounded waits, so a fault fails the test instead of hanging it.
    auto waitForBuffers = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (buffers.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return buffers.load() >= count;
    };
    EXPECT_TRUE(waitForBuffers(2));
    const bool loaded = load(path());
    EXPECT_TRUE(waitForBuffers(buffers.load() + 2));
    stop = true;
    renderer.join();

    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.25f);
    EXPECT_EQ(wires().size(), 2u);
    EXPECT_TRUE(g->delay0->wasCleared());
    // The switch has ended: the trunk is no longer held silent.
    EXPECT_FALSE(g->trunk->isSilent());
    EXPECT_FALSE(g->isSwitchingState());
    EXPECT_TRUE(g->isProcessingSynthMessages());
}

// Powered off, the quiet switch is skipped entirely, so nothing waits for a render that will
// not come.
TEST_F(PresetFileTest, PoweredOffLoadSkipsTheQuietSwitch) {
    rig.setRate(44100.0f);
    rig.render(512);  // the engine has a buffer size, as after playing
    setDistinctState();
    ASSERT_TRUE(g->writePreset(path(), "", "B", "N"));
    set("vcf0_freq_k", 0.9f);
    rig.vizer->setSilentPresetChanges(true);
    rig.vizer->setPowered(false);
    g->delay0->clearRequested = 0;
    ASSERT_TRUE(load(path()));
    EXPECT_EQ(g->delay0->clearRequested.load(), 0);  // the quiet switch would have asked for a clear
    EXPECT_FLOAT_EQ(value("vcf0_freq_k"), 0.25f);
    EXPECT_EQ(wires().size(), 2u);
}
