// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's reset, as a host calls it between deactivate and activate: every sound stops at
// once (held and arpeggiated voices, envelopes, echoes, filter tails), a note played after it
// sounds as on a fresh unit, and the parameters and the patch stay as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "AuRig.h"
#include "KeyBoard.h"
#include "Signal.h"
#include "foundation/StorageRoots.h"

namespace {

constexpr int64_t kSecond = 44100;
constexpr float kMinus100dB = 1e-5f;

std::string factoryPreset(const std::string& relative) {
    // The build tree's copy of the factory presets; no source path taken from __FILE__, which a
    // release build maps to a relative one.
    const std::filesystem::path root = platform::defaultStorageRoots().resources + "presets";
    return (root / (relative + ".crvp")).lexically_normal().string();
}

// Loads a factory preset into the rig's engine, then resets the random sources as after a load.
bool loadPreset(AuRig& rig, const std::string& relative) {
    std::string description, bank, name;
    const bool loaded = rig.vizer()->readPreset(factoryPreset(relative), description, bank, name);
    rig.resetRandom();
    return loaded;
}

float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Every value the host sees and every parameter of the patch, and the patch's wires.
struct Snapshot {
    std::vector<std::pair<uint64_t, float>> hostValues;
    std::vector<float> paramValues;
    std::vector<std::tuple<Jack*, Jack*, std::string>> wires;

    explicit Snapshot(AuRig& rig) {
        for (uint64_t a = 0; a <= static_cast<uint64_t>(CorvanGraph::kNodeIndexMax); ++a)
            if (platform::AUParameter* p = rig.param(a)) hostValues.emplace_back(a, p->value());
        for (Param* p : rig.graph()->params) paramValues.push_back(p->getValue());
        for (Wire* w : rig.graph()->wires) wires.emplace_back(w->first, w->second, w->colour);
    }
    bool operator==(const Snapshot&) const = default;
};

struct ResetCase {
    const char* preset;
    const char* why;
};

// The default preset (arpeggiated, with a tempo-synced echo), the strongest echo feedback, a pad
// with a long release and a resonant noise sweep.
const ResetCase kCases[] = {
    {"ARPEGGIO/ARPEGGIATEDPLUCK", "default preset: arpeggio and echo"},
    {"EFFECTS/SPACE ECHO", "echo feedback 0.75"},
    {"PADS/WARM PAD", "long release and echo"},
    {"EFFECTS/NOISE SWEEP", "noise into a resonant ladder"},
};

}  // namespace

TEST(AudioUnitReset, SilencesAHeldNoteAndEveryTailAtOnce) {
    for (const ResetCase& c : kCases) {
        SCOPED_TRACE(std::string(c.preset) + " (" + c.why + ")");
        // Without the reset the held note goes on; with it the next second is silent.
        for (bool reset : {false, true}) {
            AuRig rig;
            ASSERT_TRUE(rig.allocated);
            ASSERT_TRUE(loadPreset(rig, c.preset));
            auto& h = *rig.host;
            h.midi(100, {0x90, 57, 100});
            h.midi(300, {0x90, 64, 90});
            const auto held = h.render(kSecond, 256);
            ASSERT_GT(rms(held), 0.01) << "the preset must sound before the reset";
            if (reset) rig.unit->reset();
            const auto after = h.render(kSecond, 256);
            if (reset) {
                EXPECT_LT(peak(after), kMinus100dB) << "peak " << 20.0 * std::log10(std::max(peak(after), 1e-30f))
                                                    << " dBFS";
            } else {
                EXPECT_GT(rms(after), 0.01);
            }
        }
    }
}

TEST(AudioUnitReset, TakesEffectBeforeTheMidiOfTheFirstBufferAfterIt) {
    // A note the host sends with the first buffer after activate plays; only what was sounding
    // before the reset is gone. Compared with a fresh unit playing the same note at the same time.
    auto render = [](bool playFirst) {
        AuRig rig;
        EXPECT_TRUE(loadPreset(rig, "PADS/WARM PAD"));
        auto& h = *rig.host;
        if (playFirst) {
            h.midi(0, {0x90, 57, 100});
            h.midi(1000, {0x90, 62, 100});
            h.render(kSecond / 2, 256);
            rig.unit->reset();
            rig.resetRandom();
        } else {
            h.sampleTime = kSecond / 2;
        }
        h.midi(h.sampleTime + 32, {0x90, 60, 100});
        return channel(h.render(kSecond / 2, 256), 0);
    };
    const auto fresh = render(false);
    const auto afterReset = render(true);
    ASSERT_GT(rms(fresh), 0.01);
    // Nothing before the new note's frame.
    EXPECT_EQ(peak(std::vector<float>(afterReset.begin(), afterReset.begin() + 32)), 0.0f);
    // The two oscillators run freely through a reset, so their waves beat with each other in
    // another phase than on a fresh unit: the level agrees within that beating, the pitch exactly
    // (a voice left gliding from the notes before would be off).
    EXPECT_NEAR(20.0 * std::log10(rms(afterReset) / rms(fresh)), 0.0, 6.0);
    const double f0 = measure::dominantFrequency(fresh, 44100.0, 200.0, 330.0, fresh.size() / 4);
    const double f1 = measure::dominantFrequency(afterReset, 44100.0, 200.0, 330.0, afterReset.size() / 4);
    EXPECT_NEAR(f0, 261.6, 3.0);
    EXPECT_NEAR(f1, f0, f0 * 0.005);
}

TEST(AudioUnitReset, LeavesTheParametersAndThePatchAsTheyWere) {
    AuRig rig;
    ASSERT_TRUE(loadPreset(rig, "ARPEGGIO/ARPEGGIATEDPLUCK"));
    ASSERT_TRUE(rig.cable("vco0_saw", "bank0_in"));  // a cable of the user's own
    auto& h = *rig.host;
    h.parameter(0, 57, 0.3f);  // the volume, automated by the host
    h.midi(10, {0x90, 57, 100});
    h.render(kSecond / 2, 256);
    const Snapshot before(rig);
    rig.unit->reset();
    h.render(kSecond / 2, 256);
    EXPECT_TRUE(Snapshot(rig) == before);
    EXPECT_FLOAT_EQ(rig.param(57)->value(), 0.3f);
    EXPECT_TRUE(rig.graph()->isArpOn());
}

TEST(AudioUnitReset, ReleasesLatchedAndHeldKeysButKeepsTheModes) {
    // Keys held by the hold switch or latched by the arpeggiator are let go; the switches stay on
    // and a key played after the reset is held or latched again.
    AuRig rig;
    ASSERT_TRUE(loadPreset(rig, "ARPEGGIO/ARPEGGIATEDPLUCK"));
    CorvanGraph* g = rig.graph();
    g->arp_latch_t->setValue(1.0f);
    auto& h = *rig.host;
    h.midi(10, {0x90, 57, 100});
    h.midi(2000, {0x80, 57, 0});
    ASSERT_GT(rms(h.render(kSecond, 256)), 0.01) << "the latched arpeggio plays on after the key is up";
    ASSERT_FALSE(g->keyBoard()->arpNotes.empty());
    rig.unit->reset();
    EXPECT_LT(peak(h.render(kSecond, 256)), kMinus100dB);
    EXPECT_TRUE(g->keyBoard()->arpNotes.empty());
    EXPECT_EQ(g->arp_latch_t->getValue(), 1.0f);
    h.midi(h.sampleTime + 10, {0x90, 60, 100});
    h.midi(h.sampleTime + 2000, {0x80, 60, 0});
    EXPECT_GT(rms(h.render(kSecond, 256)), 0.01) << "latching works again after the reset";
}

TEST(AudioUnitReset, WithoutAnEngineOrBeforeAnyRenderIsHarmless) {
    // A reset before the first render is applied by it; one without an engine does nothing.
    AuRig rig;
    rig.unit->reset();
    rig.unit->reset();
    ASSERT_TRUE(loadPreset(rig, "PADS/WARM PAD"));
    rig.host->midi(10, {0x90, 57, 100});
    EXPECT_GT(rms(rig.host->render(kSecond / 2, 256)), 0.01);
    EXPECT_FALSE(rig.graph()->isResetPending());
    rig.unit->detachEngine();
    rig.unit->reset();
    EXPECT_EQ(peak(rig.host->render(256, 256)), 0.0f);
}
