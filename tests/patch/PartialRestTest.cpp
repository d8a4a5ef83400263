// SPDX-License-Identifier: GPL-3.0-or-later
// A patch that still sounds rests in part: once the keys are up and the envelope has closed the
// amplifier, the keyboard, envelope and amplifier only pass time while the echo rings on, and the
// oscillators and filter nobody hears behind the amplifier stand still, as in a full rest. Resting
// off computes the same blocks: the echo and the next note match bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "PatchRig.h"
#include "Signal.h"
#include "foundation/RandomSource.h"

namespace {

constexpr float kRate = 44100.0f;

struct EchoRig {
    PatchRig rig;
    CorvanGraph* g = nullptr;

    explicit EchoRig(bool resting) {
        platform::seedRandom(2024);
        rig.start();
        rig.setRate(kRate);
        if (rig.loadPresetForRender(std::string(CORVAN_SOURCE_DIR) + "/Resources/presets/EFFECTS/SPACE ECHO.crvp",
                                    resting))
            g = rig.graph.get();
    }

    bool skips(const std::string& node) const {
        const std::vector<Node*>& s = g->partlyRestingNodes();
        return std::any_of(s.begin(), s.end(), [&](const Node* n) { return n->name == node; });
    }
};

TEST(PartialRest, AnEchoRingsOnWhileTheVoiceOnlyPassesTime) {
    EchoRig on(true), off(false);
    ASSERT_NE(on.g, nullptr) << "the preset did not load";
    ASSERT_NE(off.g, nullptr);
    std::vector<float> heard, computed;
    // Whole internal blocks, as a host's buffers are cut: rests begin on that grid.
    auto both = [&](int frames) {
        for (EchoRig* r : {&on, &off}) {
            const std::vector<float> part = r->rig.render(frames, 128);
            (r == &on ? heard : computed).insert((r == &on ? heard : computed).end(), part.begin(), part.end());
        }
    };
    for (EchoRig* r : {&on, &off}) r->rig.vizer->voiceOn(0, 57.0f, 0.8f);
    both(8832);
    EXPECT_FALSE(on.g->isPartlyResting()) << "a key is down";
    for (EchoRig* r : {&on, &off}) r->rig.vizer->voiceOff(0);

    // Until the envelope has closed, then on into the echo.
    int waited = 0;
    while (!(on.g->isPartlyResting() && on.skips("vca0")) && waited < 5 * 44100) {
        both(256);
        waited += 256;
    }
    ASSERT_TRUE(on.g->isPartlyResting()) << "no partial rest with the amplifier closed within 5 s of the release";
    EXPECT_EQ(off.g->isPartlyResting(), true) << "the switch turns skipping off, not the decision";
    for (const char* skipped : {"syn", "adsr0", "vca0"}) EXPECT_TRUE(on.skips(skipped)) << skipped;
    for (const char* running : {"vco0", "vcf0", "delay0", "downsample"}) EXPECT_FALSE(on.skips(running)) << running;

    // The oscillator nobody hears stands still in both, and the echo still sounds.
    const Port* oscillator = nullptr;
    for (int i = 0; i < 4096 && !oscillator; ++i)
        if (const Port* p = on.g->getPort(i); p && p->_owner && p->_owner->name == "vco0" && !p->destinations.empty())
            oscillator = p;
    ASSERT_NE(oscillator, nullptr);
    const float4 before = oscillator->signal[0];
    const size_t echoFrom = heard.size();
    const int64_t partlyBefore = on.g->partlyRestedFrames();
    both(4416);
    EXPECT_EQ(std::memcmp(&before, &oscillator->signal[0], sizeof before), 0) << "the oscillator nobody hears ran";
    EXPECT_GE(on.g->partlyRestedFrames() - partlyBefore, 4096) << "the rest did not hold";
    EXPECT_GT(measure::rms(heard, echoFrom), 1e-4)
        << "no echo left to hear";

    // A key wakes it at once; the note sounds as a full pass would give it.
    for (EchoRig* r : {&on, &off}) r->rig.vizer->voiceOn(1, 64.0f, 0.8f);
    both(128);
    EXPECT_FALSE(on.g->isPartlyResting());
    both(4416);
    ASSERT_EQ(heard.size(), computed.size());
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(heard[i]), std::bit_cast<uint32_t>(computed[i]))
            << "first difference at frame " << i / 2 << ": " << heard[i] << " skipping, " << computed[i] << " computed";
}

}  // namespace
