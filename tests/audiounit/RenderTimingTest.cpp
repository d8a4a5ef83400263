// SPDX-License-Identifier: GPL-3.0-or-later
// Timing inside the render block that must not depend on the host's buffer size: arpeggio steps
// and gate ends at their own frame, and the last-phase reads of oscillator sync and multiples
// after a slice shorter than the one before.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AuRig.h"
#include "KeyBoard.h"
#include "Signal.h"
#include "VCO2Node.h"
#include "VCONode.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kTempo = 123.0;  // a sixteenth is 5378.05 frames: steps begin between frames

// A held chord arpeggiated in sixteenths; envelope 1 (shortest attack, full sustain, no release)
// goes straight to the output, so every arpeggio note starts a steep rise.
std::vector<float> arpeggio(uint32_t bufferFrames, bool transportMoving, int64_t frames, double rate = kRate,
                            double tempo = kTempo, double beatAtSampleZero = 5.37) {
    AuRig rig(corvanInstrumentDescription(), rate);
    EXPECT_TRUE(rig.allocated);
    EXPECT_TRUE(rig.cable("adsr0_p_out", "trunk_left"));
    CorvanGraph& g = *rig.graph();
    g.getParam("arp_on_off_t")->setValue(1.0f);
    g.keyBoard()->stepSize = 7;
    g.keyBoard()->patternLength = 7;
    auto& h = *rig.host;
    h.tempo = tempo;
    h.transportMoving = transportMoving;
    h.beatAtSampleZero = beatAtSampleZero;  // e.g. the host's grid does not start at sample 0
    for (uint8_t note : {48, 55, 60}) h.midi(0, {0x90, note, 100});
    return channel(h.render(frames, bufferFrames), 0);
}

// Frames where the envelope starts to rise after at least 500 frames of no rise (the trunk's
// DC blocker lets the held level sink meanwhile).
std::vector<long> onsets(const std::vector<float>& x) {
    std::vector<long> out;
    long still = 500;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i] - x[i - 1] > 0.005f) {
            if (still >= 500) out.push_back(static_cast<long>(i));
            still = 0;
        } else {
            ++still;
        }
    }
    return out;
}

}  // namespace

TEST(RenderTiming, ArpeggioStepsLandOnTheirFrameWhateverTheBufferSize) {
    const double step = 0.25 * 60.0 / kTempo * kRate;
    const int64_t frames = static_cast<int64_t>(12.5 * step);
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "host transport moving" : "beats from the sample clock");
        const std::vector<long> reference = onsets(arpeggio(1, moving, frames));
        // The chord starts a note at once, then one note a step.
        ASSERT_EQ(reference.size(), 13u);
        EXPECT_LE(reference[0], 2);
        // Steps begin on the beat grid: sample 0 is beat 0 without the transport, beat 5.37 with
        // it. The envelope shows a step a frame or two after its first frame.
        const double firstBeat = moving ? 5.37 : 0.0;
        for (size_t k = 1; k < reference.size(); ++k) {
            const double boundary = (std::floor(firstBeat / 0.25) + static_cast<double>(k)) * step - firstBeat * 4 * step;
            EXPECT_GE(reference[k], std::ceil(boundary)) << k;
            EXPECT_LE(reference[k], std::ceil(boundary) + 3) << k;
        }
        for (uint32_t buffer : {64u, 512u, 2048u, 100u}) {
            const std::vector<long> got = onsets(arpeggio(buffer, moving, frames));
            ASSERT_EQ(got.size(), reference.size()) << buffer;
            for (size_t k = 0; k < got.size(); ++k)
                EXPECT_NEAR(got[k], reference[k], 1) << buffer << "-frame buffers, note " << k << " at " << got[k];
        }
    }
}

TEST(RenderTiming, ArpeggioStepsOnAFrameBeginThereWhateverTheBufferSize) {
    // 48 kHz at 120 BPM: a sixteenth is 6000 frames, so every step begins exactly on a frame,
    // and which frame must not depend on the rounding of the beat positions of the buffer that
    // holds it (the buffer's beat range is interpolated across its frames).
    constexpr double kRate48 = 48000.0;
    const int64_t frames = 12 * 6000 + 3000;
    struct Case {
        bool moving;
        double beatAtSampleZero;
    } cases[] = {{false, 0.0}, {true, 0.0}, {true, 3.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moving ? "host transport moving from beat " + std::to_string(c.beatAtSampleZero)
                              : std::string("beats from the sample clock"));
        const std::vector<long> reference = onsets(arpeggio(1, c.moving, frames, kRate48, 120.0, c.beatAtSampleZero));
        ASSERT_EQ(reference.size(), 13u);
        for (uint32_t buffer : {256u, 64u, 1000u, 48u}) {
            const std::vector<long> got = onsets(arpeggio(buffer, c.moving, frames, kRate48, 120.0, c.beatAtSampleZero));
            EXPECT_EQ(got, reference) << buffer << "-frame buffers";
        }
    }
}

namespace {

// Oscillator 2 follows the phase of two outputs of oscillator 1 (weak sync averages their
// phases, which takes each one's phase before the block's first frame), eco mode off so that
// every node runs; a held note. Oscillator 1 renders before oscillator 2, so nothing is read a
// block late and the output must not depend on how the buffer is sliced. Returns the left
// channel.
std::vector<float> weakSync(uint32_t bufferFrames) {
    AuRig rig;
    EXPECT_TRUE(rig.allocated);
    CorvanGraph& g = *rig.graph();
    g.ecoMode = false;
    // The oscillators share one drift generator, split between them block by block, which
    // alone would make the output depend on the slicing; no drift here.
    g.vco0->vco.driftAmount = 0.0f;
    g.vco1->vco.driftAmount = 0.0f;
    g.vco2->vco.driftAmount = 0.0f;
    EXPECT_TRUE(rig.cable("vco0_saw", "vco1_sync"));
    EXPECT_TRUE(rig.cable("vco0_sqr", "vco1_sync"));
    EXPECT_TRUE(rig.cable("vco1_saw", "trunk_left"));
    g.getParam("vco1_sync_t")->setValue(0.0f);
    g.getParam("vco0_semi_k")->setValue(0.31f);  // the master well apart in pitch
    rig.host->midi(0, {0x90, 50, 100});
    return channel(rig.host->render(8192, bufferFrames), 0);
}

}  // namespace

TEST(RenderTiming, SyncPhaseIsReadFromTheLastFrameOfTheBlockRenderedLast) {
    // Odd buffer sizes end each buffer with a slice shorter than the first of the next.
    const std::vector<float> reference = weakSync(256);
    ASSERT_GT(measure::rms(reference, 1024), 0.01);
    for (uint32_t frames : {100u, 17u, 1000u}) {
        const std::vector<float> out = weakSync(frames);
        ASSERT_EQ(out.size(), reference.size());
        size_t firstDifference = out.size();
        for (size_t i = 0; i < out.size() && firstDifference == out.size(); ++i)
            if (std::fabs(out[i] - reference[i]) > 1e-5f) firstDifference = i;
        EXPECT_EQ(firstDifference, out.size()) << frames << "-frame buffers differ from frame " << firstDifference;
    }
}
