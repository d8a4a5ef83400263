// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in scale table: every scale's mask at C, the mask look-up with its tie-breaks, the
// picker's choice, and masks no scale makes.

#include <gtest/gtest.h>

#include <bitset>
#include <optional>
#include <string>

#include "ZVScaleManager.h"

namespace {

std::string describe(const std::optional<ZVScale>& scale) {
    return scale ? scale->name() + " on " + std::to_string(scale->root()) : std::string("none");
}

// The mask a state array stands for.
uint16_t maskOf(const std::array<bool, 12>& state) {
    uint16_t mask = 0;
    for (size_t n = 0; n < 12; ++n)
        if (state[n]) mask = static_cast<uint16_t>(mask | (1u << n));
    return mask;
}

}  // namespace

TEST(ScaleManager, TheTwentyTwoScalesInOrderWithTheirMasksAtC) {
    struct Row {
        const char* name;
        uint16_t mask;
    };
    const Row rows[] = {
        {"CHROMATIC", 4095}, {"IONIAN", 2741},    {"DORIAN", 1709},    {"PHRYGIAN", 1451}, {"LYDIAN", 2773},
        {"MIXOLYDIAN", 1717}, {"AEOLIAN", 1453},  {"LOCRIAN", 1387},   {"MAJ BLUES", 669}, {"MIN BLUES", 1257},
        {"DIMINISH", 2925},  {"MAJ PENTA", 661},  {"MIN PENTA", 1193}, {"SPANISH", 1459},  {"GYPSY", 2509},
        {"ARABIAN", 1397},   {"EGYPTIAN", 1189},  {"RYUKYU", 2225},    {"WHOLETONE", 1365}, {"MAJ 3RD", 273},
        {"MIN 3RD", 585},    {"5TH", 129},
    };
    ZVScaleManager manager;
    ASSERT_EQ(manager.getScaleCount(), 22u);
    for (size_t i = 0; i < 22; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(manager.getScaleName(i), row.name);
        EXPECT_EQ(manager.getScaleIndex(row.name), static_cast<int64_t>(i));
        const ZVScale c = manager.scales()[i].generate(0);
        EXPECT_EQ(c.name(), row.name);
        EXPECT_EQ(c.scaleMask(), row.mask);
        EXPECT_EQ(maskOf(c.state()), c.scaleMask());
        // One interval fewer than notes, each positive, together less than an octave.
        int sum = 0;
        for (int step : manager.scales()[i].steps()) {
            EXPECT_GT(step, 0);
            sum += step;
        }
        EXPECT_LT(sum, 12);
        EXPECT_EQ(manager.scales()[i].steps().size() + 1, std::bitset<12>(row.mask).count());
    }
}

// The first scale, then the lowest root, wins: modes of the major scale come back as IONIAN,
// scales that repeat within the octave on their lowest root.
TEST(ScaleManager, FindScaleForMask) {
    struct Case {
        uint16_t mask;
        const char* expected;  // "name on root" or "none"
    };
    const Case cases[] = {
        {4095, "CHROMATIC on 0"},
        {129, "5TH on 0"},
        {0x840, "5TH on 11"},
        {1257, "MAJ BLUES on 3"},   // C MIN BLUES
        {1709, "IONIAN on 10"},     // C DORIAN
        {2741, "IONIAN on 0"},      // D DORIAN
        {273, "MAJ 3RD on 0"},      // also on E and G#
        {0x222, "MAJ 3RD on 1"},
        {1193, "MAJ PENTA on 3"},   // C MIN PENTA
        {1189, "MAJ PENTA on 10"},  // C EGYPTIAN
        {1365, "WHOLETONE on 0"},
        {2730, "WHOLETONE on 1"},
        {585, "MIN 3RD on 0"},
        {0x924, "MIN 3RD on 2"},
        {2925, "DIMINISH on 0"},
        {2509, "GYPSY on 0"},
        {0, "none"},
        {1, "none"},
        {0x800, "none"},
        {2709, "none"},             // C MAJ PENTA and B
        {0xFFFF, "none"},           // bits above B belong to no scale
        {0xF000, "none"},
    };
    ZVScaleManager manager;
    for (const Case& c : cases) EXPECT_EQ(describe(manager.findScaleForMask(c.mask)), c.expected) << c.mask;
    // A look-up leaves the picker's choice alone.
    EXPECT_EQ(manager.scale(), 0u);
    EXPECT_EQ(manager.root(), 0u);
    EXPECT_FALSE(manager.currentScale());
}

TEST(ScaleManager, EveryScaleAtEveryRootIsFoundAsAScaleOfTheSameMask) {
    ZVScaleManager manager;
    for (const ZVScaleDefinition& definition : manager.scales())
        for (uint64_t root = 0; root < 12; ++root) {
            const ZVScale scale = definition.generate(root);
            EXPECT_TRUE(scale.state()[root]) << definition.name() << " " << root;
            const auto found = manager.findScaleForMask(scale.scaleMask());
            ASSERT_TRUE(found) << definition.name() << " " << root;
            EXPECT_EQ(found->scaleMask(), scale.scaleMask());
            EXPECT_LE(manager.getScaleIndex(found->name()), manager.getScaleIndex(definition.name()));
        }
}

TEST(ScaleManager, FifthAtBWrapsIntoTheOctave) {
    const ZVScale fifth = ZVScaleManager().scales()[21].generate(11);
    std::array<bool, 12> expected{};
    expected[6] = expected[11] = true;
    EXPECT_EQ(fifth.state(), expected);
    EXPECT_EQ(fifth.scaleMask(), 0x840);
    EXPECT_EQ(fifth.root(), 11u);
}

TEST(ScaleManager, TheChoiceOfScaleAndRoot) {
    {
        // A root before any scale: the chromatic scale on it.
        ZVScaleManager manager;
        manager.setRoot(5);
        ASSERT_TRUE(manager.currentScale());
        EXPECT_EQ(describe(manager.currentScale()), "CHROMATIC on 5");
        EXPECT_EQ(manager.currentScale()->scaleMask(), 4095);
    }
    {
        // A scale index out of range changes nothing.
        ZVScaleManager manager;
        manager.setScale(22);
        EXPECT_FALSE(manager.currentScale());
        EXPECT_EQ(manager.scale(), 0u);
    }
    {
        ZVScaleManager manager;
        manager.setScale(2);
        EXPECT_EQ(describe(manager.getCurrentScale()), "DORIAN on 0");
        EXPECT_EQ(manager.currentScale()->scaleMask(), 1709);
        manager.setRoot(2);
        EXPECT_EQ(describe(manager.currentScale()), "DORIAN on 2");
        EXPECT_EQ(manager.currentScale()->scaleMask(), 2741);
        // The root stays for the next scale; a root beyond B is refused.
        manager.setScale(21);
        EXPECT_EQ(manager.currentScale()->scaleMask(), (1u << 2) | (1u << 9));
        manager.setRoot(12);
        EXPECT_EQ(manager.root(), 2u);
        EXPECT_EQ(describe(manager.currentScale()), "5TH on 2");
        manager.setScale(99);
        EXPECT_EQ(manager.scale(), 21u);
    }
}

TEST(ScaleManager, NamesAndNotesThatAreNotInTheTable) {
    ZVScaleManager manager;
    EXPECT_EQ(manager.getScaleName(22), std::nullopt);
    EXPECT_EQ(manager.findScaleDefinition("dorian"), nullptr);  // names compare exactly
    EXPECT_EQ(manager.findScaleDefinition("-"), nullptr);
    EXPECT_EQ(manager.getScaleIndex("-"), ZVScaleManager::kNotFound);
    EXPECT_EQ(manager.getNoteIndex("f#"), 6u);
    EXPECT_EQ(manager.getNoteIndex("gb"), 6u);
    EXPECT_EQ(manager.getNoteIndex("b"), 11u);
    EXPECT_EQ(manager.getNoteIndex("h"), std::nullopt);
    EXPECT_EQ(manager.getNoteIndex("C"), std::nullopt);
    // Generating beyond B counts from C again.
    EXPECT_EQ(manager.scales()[21].generate(13).scaleMask(), (1u << 1) | (1u << 8));
}
