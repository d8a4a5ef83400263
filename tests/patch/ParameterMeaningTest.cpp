// SPDX-License-Identifier: GPL-3.0-or-later
// The host parameters' meanings: one for every parameter of the tree, choices with a label per
// step, and the texts a host shows, worked out here from the modules' laws by hand.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ParameterMeaning.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/ParameterTree.h"

namespace {

TEST(ParameterMeaning, EveryHostParameterHasOneAndNoneIsLeftOver) {
    auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
    ASSERT_TRUE(unit);
    const auto& tree = unit->parameterTree()->children();
    ASSERT_EQ(parameterMeanings().size(), tree.size());
    std::set<uint64_t> addresses;
    for (size_t i = 0; i < tree.size(); ++i) {
        const platform::AUParameter& p = *tree[i];
        SCOPED_TRACE(p.identifier());
        const ParameterMeaning& m = parameterMeanings()[i];
        EXPECT_EQ(m.address, p.address());
        EXPECT_EQ(m.identifier, p.identifier());
        EXPECT_TRUE(addresses.insert(m.address).second);
        // One short line, a sentence.
        EXPECT_FALSE(m.description.empty());
        EXPECT_EQ(m.description.find('\n'), std::string::npos);
        EXPECT_LE(m.description.size(), 200u);
        EXPECT_EQ(m.description.back(), '.');
        if (m.law == ParameterLaw::choice || m.law == ParameterLaw::onAboveZero) {
            // A label for every whole step of the range, the first at its minimum.
            EXPECT_EQ(m.b, p.minValue());
            EXPECT_EQ(m.labels.size(), static_cast<size_t>(p.maxValue() - p.minValue()) + 1);
        } else {
            EXPECT_TRUE(m.labels.empty());
        }
        if (m.dependsOn >= 0) {
            EXPECT_NE(parameterMeaning(static_cast<uint64_t>(m.dependsOn)), nullptr);
        }
        // A host value in its unit must be the unit's value as it is.
        if (m.valueIsInUnit) {
            EXPECT_TRUE(m.law == ParameterLaw::linear && m.a == 1.0f && m.b == 0.0f);
        }
        // Every value of the range reads as something.
        for (const float v : {p.minValue(), (p.minValue() + p.maxValue()) / 2, p.maxValue()})
            EXPECT_FALSE(parameterText(p.address(), v).empty());
    }
}

TEST(ParameterText, ShowsEachLawInItsUnit) {
    struct Case {
        uint64_t address;
        float value;
        std::map<uint64_t, float> others;  // the other parameters a law reads
        const char* text;
    } cases[] = {
        // The ladder: 2^(s/12) above 8.1758 Hz, s over the span of RANGE less 6, plus 1 Hz.
        {0, 0.5f, {{1, 1}}, "201 Hz"},
        {0, 1.0f, {{1, 1}}, "14.1 kHz"},
        {0, 0.0f, {{1, 0}}, "1.71 Hz"},
        {0, 1.0f, {{1, 2}}, "56.6 kHz"},
        {0, 0.5f, {}, "201 Hz"},  // without the others, RANGE's default (the middle span)
        {1, 2.0f, {}, "High"},
        // HP / LP: the panel's curve, then 3.48 to 124 semitones above note 0.
        {13, 0.0f, {}, "10.2 Hz"},
        {14, 0.5f, {}, "113 Hz"},
        {13, 1.0f, {}, "10.5 kHz"},
        // The envelope: the attack's ramp, the decay and release to 60 dB below.
        {21, 0.0f, {}, "2.55 ms"},
        {21, 1.0f, {}, "10.15 s"},
        {22, 0.0f, {}, "4.45 ms"},
        {26, 0.4f, {}, "1.78 s"},
        {23, 1.0f, {}, "135.38 s"},
        {56, 0.5f, {}, "31.6 ms"},
        // The delay: 1.4 s, or sixteenths of the tempo as soon as SYNC is above 0.
        {49, 0.5f, {{75, 0}}, "700 ms"},
        {49, 0.5f, {{75, 0.3f}}, "4/16"},
        {49, 1.0f, {{75, 1}}, "8/16"},
        {75, 0.3f, {}, "On"},
        {75, 0.0f, {}, "Off"},
        // Gains: cubed against the full turn, tapered (inverted below 0), linear.
        {57, 0.7f, {}, "-9.3 dB"},
        {10, 0.5f, {}, "-18.1 dB"},
        {38, 0.47f, {}, "0.0 dB"},  // a band against its knob's full turn
        {37, 1.0f, {}, "-2.5 dB"},
        {38, 0.0f, {}, "-inf dB"},
        {30, 0.585f, {}, "-7.7 dB"},
        {18, -0.5f, {}, "-9.5 dB, inverted"},
        {18, -1.0f, {}, "0.0 dB, inverted"},
        {15, 1.0f, {}, "0.0 dB"},
        {148, 1.0f / 6.0f, {}, "0.0 dB"},
        {148, 1.0f, {}, "+15.6 dB"},
        // Pitch: semitones, signed; the driver and the complex oscillator by their switches.
        {91, 7.0f, {}, "+7 st"},
        {96, -12.0f, {}, "-12 st"},
        {101, 0.0f, {}, "0 st"},
        {3, 0.58f, {}, "+6.96 st"},
        {46, 0.5f, {{72, 0}}, "+6.00 st"},
        {46, 0.5f, {{72, 1}}, "+36.00 st"},
        {7, -1.0f, {{70, 1}}, "-72.00 st"},
        // Parts of a whole, and offsets from the middle.
        {2, 0.35f, {}, "35 %"},
        {47, 0.5f, {}, "50 %"},
        {89, -0.25f, {}, "-25 %"},
        {90, 0.25f, {}, "+25 %"},
        {88, 0.5f, {}, "50 %"},
        {34, 0.5f, {}, "3.00"},
        // Choices, the first label at the minimum; a value between steps takes the nearest.
        {4, 4.0f, {}, "8'"},
        {4, 1.0f, {}, "Lo"},
        {8, 7.0f, {}, "1'"},
        {68, 0.0f, {}, "Weak"},
        {11, 3.0f, {}, "Inverted saw"},
        {129, 1.0f, {}, "Quarter span"},
        {134, 0.0f, {}, "On"},
        {83, 1.0f, {}, "On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " at " + std::to_string(c.value));
        const ParameterValueOf valueOf = [&](uint64_t address) {
            const auto found = c.others.find(address);
            return found != c.others.end() ? found->second : ZVCorvanAudioUnit::parameterDefault(address);
        };
        EXPECT_EQ(parameterText(c.address, c.value, c.others.empty() ? ParameterValueOf{} : valueOf), c.text);
    }
}

// A host may send anything; the text is what the engine makes of it, and never a crash.
TEST(ParameterText, ValuesBeyondTheRangeAndUnknownParametersStillRead) {
    EXPECT_EQ(parameterText(4, 99.0f), "2'");  // held at the last step
    EXPECT_EQ(parameterText(4, -5.0f), "Lo");
    EXPECT_EQ(parameterText(0, 7.0f), "14.1 kHz");  // the ladder holds the knob to its span
    EXPECT_EQ(parameterText(13, -1.0f), "10.2 Hz");
    EXPECT_EQ(parameterText(21, -0.5f), "2.55 ms");                             // the envelope takes it as 0
    EXPECT_EQ(parameterText(0, 0.5f, [](uint64_t) { return 7.0f; }), "0.500");  // no such span: the number
    EXPECT_EQ(parameterText(9999, 0.5f), "0.500");
    EXPECT_EQ(parameterText(57, __builtin_nanf("")), "nan");
}

}  // namespace
