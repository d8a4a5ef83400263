// SPDX-License-Identifier: GPL-3.0-or-later
// The product patch end to end: a cable from an oscillator to the trunk and a held note come
// out of the host output at the note's pitch, at any host rate; a busier patch stays finite.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PatchRig.h"
#include "Signal.h"

namespace {

// Walks the interleaved stereo buffer two samples at a time from `which` (0 left, 1 right), so the
// result holds one value per frame and its indices are frame numbers.
std::vector<float> channel(const std::vector<float>& interleaved, int which) {
    std::vector<float> out;
    out.reserve(interleaved.size() / 2);
    for (size_t i = static_cast<size_t>(which); i < interleaved.size(); i += 2) out.push_back(interleaved[i]);
    return out;
}

struct Setup {
    float rate;
    bool looper;  // the standalone program's device; a plug-in's has none
};

class PatchEndToEnd : public ::testing::TestWithParam<Setup> {};

}  // namespace

TEST_P(PatchEndToEnd, SawAtEightFeetPlaysA440InBothChannels) {
    const float rate = GetParam().rate;
    PatchRig rig(GetParam().looper);
    rig.setRate(rate);
    rig.start();
    CorvanGraph& g = *rig.graph;
    // As after start-up: nodes whose outputs nobody reads may skip their work.
    g.requestAllowDynamicProcessing();
    ASSERT_NE(g.wire(g.getJack("vco0_saw"), g.getJack("trunk_left"), "red"), nullptr);
    g.vco0_range_k->updateValue(4.0f);  // 8'
    rig.vizer->voiceOn(0, 69.0f, 1.0f);
    // Half a second cut down to whole blocks of 256 frames: 22050 becomes 22016 at 44100 Hz, and
    // 24000 becomes 23808 at 48000 Hz.
    const int frames = static_cast<int>(rate / 2.0f) / 256 * 256;
    const std::vector<float> out = rig.render(frames);
    ASSERT_TRUE(measure::allFinite(out));
    for (int side : {0, 1}) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        const std::vector<float> x = channel(out, side);
        // The first quarter, 5504 of 22016 frames at 44100 Hz, stays out of both measurements, so
        // the onset of the note weighs on neither level nor pitch.
        const size_t settled = x.size() / 4;
        EXPECT_GT(measure::rms(x, settled), 0.05);
        // The tolerance is 0.88 Hz. A patch tuned for 44100 Hz but run at 48000 Hz would be off by
        // about 9 %, far outside it.
        EXPECT_NEAR(measure::dominantFrequency(x, rate, 50.0, 5000.0, settled), 440.0, 440.0 * 0.002);
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, PatchEndToEnd,
                         ::testing::Values(Setup{44100.0f, true}, Setup{48000.0f, true}, Setup{96000.0f, true},
                                           Setup{44100.0f, false}),
                         [](const ::testing::TestParamInfo<Setup>& info) {
                             // Test names must be unique within a suite, and 44100 Hz occurs
                             // twice, so the rate alone would not do: the two become 44100Hz and
                             // 44100HzWithoutLooper.
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz" +
                                    (info.param.looper ? "" : "WithoutLooper");
                         });

TEST(PatchEndToEndBusy, DefaultPatchWithCablesAndChordsStaysFinite) {
    PatchRig rig;
    rig.setRate(44100.0f);
    rig.start();
    CorvanGraph& g = *rig.graph;
    const char* cables[][2] = {
        {"vco0_saw", "vcf0_in"},           {"vcf0_out", "vca0_in0"},         {"vca0_out_pos", "trunk_left"},
        {"adsr0_p_out", "vca0_gain0"},     {"ctrlout_gate_trig0", "adsr0_gate"}, {"adsr1_p_out", "vcf0_control0"},
        {"ctrlout_gate_trig1", "adsr1_gate"}, {"vco1_sqr", "mixer0_in0"},    {"noise0_pink0", "mixer0_in1"},
        {"mixer0_out0_pos", "bank0_in"},   {"bank0_out", "trunk_right"},     {"vco2_sin", "vco0_acmod"},
        {"ctrlout_modwheel_port0", "delay0_mix"},
    };
    for (auto& c : cables) ASSERT_NE(g.wire(g.getJack(c[0]), g.getJack(c[1]), "red"), nullptr) << c[0];
    g.setPolyphonic(true);
    g.requestAllowDynamicProcessing();
    g.vcf0_regen_k->updateValue(0.9f);
    g.delay0_fed_k->updateValue(0.9f);
    g.delay0_time_k->updateValue(0.2f);
    g.bank0_lp_k->updateValue(1.1f);
    g.bank0_bp3_k->updateValue(0.45f);
    rig.vizer->modWheel(1.0f);
    // Four notes a fifth apart: 48, 55, 62 and 69, one for each voice number that is released
    // again below.
    for (int v = 0; v < 4; ++v) rig.vizer->voiceOn(v, 48.0f + 7.0f * v, 0.8f);
    std::vector<float> out = rig.render(11008);
    for (int v = 0; v < 4; ++v) rig.vizer->voiceOff(v);
    const std::vector<float> tail = rig.render(11008);
    // The release is appended to the held part, so the three checks below also cover what filter,
    // bank and delay do once the keys are up.
    out.insert(out.end(), tail.begin(), tail.end());
    EXPECT_TRUE(measure::allFinite(out));
    EXPECT_GT(measure::rms(out), 1e-3);
    // A wide bound that catches runaway feedback, not a statement about the normal level.
    EXPECT_LE(measure::peak(out), 4.0);
}
