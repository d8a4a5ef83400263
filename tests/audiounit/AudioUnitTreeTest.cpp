// SPDX-License-Identifier: GPL-3.0-or-later
// The audio unit's variants, parameter tree, display texts and parameter automation in both
// directions.

#include <gtest/gtest.h>

#include <set>

#include "AuRig.h"
#include "Midi.h"

using platform::AUParameterAutomationEventType;

// Channel capabilities are pairs of input and output channel counts, so {0, 2} means no input with
// stereo out and {2, 2} means stereo in and out. The last case pairs the music effect type with
// the effect subtype and must come out the same as the plain effect.
TEST(AudioUnitComponent, VariantsFollowTheDescription) {
    struct Case {
        platform::AudioComponentDescription description;
        bool effect;
        bool bridgeOutput;
        std::vector<int> capabilities;
        std::vector<std::string> midiNames;
        int64_t cables;
        size_t inputBusses;
    } cases[] = {
        {corvanInstrumentDescription(), false, false, {0, 2}, {"Corvan"}, 1, 0},
        {corvanEffectDescription(), true, false, {2, 2}, {}, 0, 1},
        {corvanAudioBridgeInsertDescription(), true, true, {2, 2}, {}, 0, 1},
        {{platform::kComponentTypeMusicEffect, kCorvanEffectSubType, kCorvanManufacturer, 0, 0}, true, false, {2, 2}, {}, 0, 1},
    };
    for (const Case& c : cases) {
        auto unit = ZVCorvanAudioUnit::create(c.description);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->state()->effect, c.effect);
        EXPECT_EQ(unit->state()->audioBridgeOutput, c.bridgeOutput);
        EXPECT_EQ(unit->channelCapabilities(), c.capabilities);
        EXPECT_EQ(unit->MIDIOutputNames(), c.midiNames);
        EXPECT_EQ(unit->virtualMIDICableCount(), c.cables);
        EXPECT_EQ(unit->inputBusses()->count(), c.inputBusses);
        // Asserted rather than expected, because the next line indexes bus 0. The stereo format is
        // there from creation, before a host sets one or allocates.
        ASSERT_EQ(unit->outputBusses()->count(), 1u);
        EXPECT_EQ((*unit->outputBusses())[0]->format().channelCount, 2u);
        EXPECT_EQ(unit->maximumFramesToRender(), 2048u);
        EXPECT_FALSE(unit->providesUserInterface());
        EXPECT_FALSE(unit->canProcessInPlace());
    }
}

// An all-zero description names no component type: creation returns null and reports the reason
// through the error pointer instead of handing back a half-configured unit.
TEST(AudioUnitComponent, DescriptionWithoutTypeFails) {
    platform::AUError error;
    EXPECT_EQ(ZVCorvanAudioUnit::create({}, 0, &error), nullptr);
    EXPECT_NE(error.code, 0);
}

TEST(AudioUnitParameterTree, HoldsTheHostParametersInOrder) {
    auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
    const auto& children = unit->parameterTree()->children();
    // A wrong count has to stop the test here, since front() and back() are undefined on an empty
    // list.
    ASSERT_EQ(children.size(), 106u);
    EXPECT_EQ(children.front()->identifier(), "vcf0_freq_k");
    EXPECT_EQ(children.back()->identifier(), "syn_volume_k");

    std::set<uint64_t> addresses;
    for (const auto& p : children) {
        // insert() yields false in second for an address already in the set, so two parameters
        // sharing an address fail here with the identifier of the later one.
        EXPECT_TRUE(addresses.insert(p->address()).second) << p->identifier();
        const bool hr = (p->flags() & platform::kParameterFlagIsHighResolution) != 0;
        // The flag and the unit are tied both ways: a switch must not claim high resolution, and
        // anything else must.
        EXPECT_EQ(hr, p->unit() != platform::AudioUnitParameterUnit::Boolean) << p->identifier();
        EXPECT_TRUE(p->flags() & platform::kParameterFlagIsReadable);
        EXPECT_TRUE(p->flags() & platform::kParameterFlagIsWritable);
        // Both sides are booleans: the list of value strings is empty exactly when the parameter
        // is not vco2_coarse_t.
        EXPECT_EQ(p->valueStrings().empty(), p->identifier() != "vco2_coarse_t");
    }

    // The arpeggiator steps: gate, velocity, pitch, active for steps 1 to 8.
    auto* step8 = unit->parameterTree()->parameterWithAddress(127);
    // Step addresses advance by 5: the active switch of step n is at 92 + 5 * (n - 1), giving 127
    // for step 8, and its pitch at 91 + 5 * (n - 1), giving 101 for step 3.
    ASSERT_TRUE(step8);
    EXPECT_EQ(step8->identifier(), "arp_step8_t");
    EXPECT_EQ(step8->displayName(), "Arp Step 8 Active");
    auto* pitch3 = unit->parameterTree()->parameterWithAddress(101);
    ASSERT_TRUE(pitch3);
    EXPECT_EQ(pitch3->identifier(), "arp_pitch3_k");
    EXPECT_EQ(pitch3->minValue(), -12.0f);
    EXPECT_EQ(pitch3->maxValue(), 12.0f);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(93), nullptr);  // "active" lights are not published
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(71)->valueStrings(),
              (std::vector<std::string>{"SUB-AUDIO", "AUDIO"}));

    // The reversible attenuators publish the patch's whole range.
    for (uint64_t a : {18u, 19u, 20u}) {
        EXPECT_EQ(unit->parameterTree()->parameterWithAddress(a)->minValue(), -1.0f) << a;
        EXPECT_EQ(unit->parameterTree()->parameterWithAddress(a)->maxValue(), 1.0f) << a;
    }
}

// The table mixes several kinds of text. Continuous values are rescaled, as 0.25 at address 2
// gives "2.50". Some ranges start above zero, so at address 88 0.1 gives "0.00" and 0.9 gives
// "10.00". Stepped values take a label, or the bare number when none fits, as 5 at the switch 83.
// Address 91 drops the fraction towards zero, so -7.6 gives "-7". Addresses 1 and 129 count from
// one, and the switch at 130 reads "ON" at 0, the reverse of 83.
TEST(AudioUnitParameterTree, DisplayTexts) {
    auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
    auto tree = unit->parameterTree();
    struct Case {
        uint64_t address;
        float value;
        const char* text;
    } cases[] = {
        {0, 0.5f, "0.00"},           {1, 1.0f, "2"},          {2, 0.25f, "2.50"},        {3, -0.5f, "-6.00"},
        {4, 3.0f, "16'"},            {4, 0.0f, "0"},          {8, 7.0f, "1'"},           {4, 1.0f, "LO"},
        {9, 0.5f, "50.00"},          {11, 3.0f, "INV. SAW"},  {11, 9.0f, "9"},           {12, 0.123f, "12.30"},
        {29, 1.17f, "10.00"},        {34, 0.5f, "3.00"},      {37, 1.1f, "10.00"},       {38, 0.47f, "10.00"},
        {39, 0.45f, "10.00"},        {43, 0.46f, "10.00"},    {44, 0.43f, "10.00"},      {47, 0.99f, "100.00"},
        {50, 0.95f, "10.00"},        {130, 0.0f, "ON"},       {130, 1.0f, "OFF"},        {83, 1.0f, "ON"},
        {83, 0.0f, "OFF"},           {68, 2.0f, "STRONG"},    {68, 0.0f, "WEAK"},        {70, 0.0f, "\xC2\xB1" "12 SEMI"},
        {70, 1.0f, "\xC2\xB1" "6 OCTAVES"}, {71, 0.0f, "SUB-AUDIO"}, {72, 1.0f, "OCTAVE"}, {73, 1.0f, "EXP"},
        {88, 0.9f, "10.00"},         {88, 0.1f, "0.00"},      {91, -7.6f, "-7"},         {129, 1.0f, "2"},
        {18, -1.0f, "-10.00"},       {83, 5.0f, "5"},         {148, 1.0f, "6.00"},
    };
    for (const Case& c : cases) {
        auto* p = tree->parameterWithAddress(c.address);
        ASSERT_TRUE(p) << c.address;
        // A non-null pointer asks for the text of that value, whatever the parameter currently
        // holds.
        EXPECT_EQ(p->stringFromValue(&c.value), c.text) << p->identifier() << " at " << c.value;
    }
    // Without a value the current one is shown: before the engine is there, the minimum.
    EXPECT_EQ(tree->parameterWithAddress(4)->stringFromValue(nullptr), "LO");
    // Values no rule can name fall back to the number; a value beyond int does not break it.
    const float huge = 1e30f;
    // 1e30 is far outside int, where a plain conversion is undefined, so the text stops at the
    // largest int.
    EXPECT_EQ(tree->parameterWithAddress(83)->stringFromValue(&huge), "2147483647");
    EXPECT_EQ(tree->parameterWithAddress(1)->stringFromValue(&huge), "2147483648");  // n + 1 does not overflow
}

// A host may hold the tree longer than the unit. The set value then stays with the parameter and
// reads back as 3, whereas a living unit without an engine keeps answering the minimum.
TEST(AudioUnitParameterTree, TreeKeptAfterTheUnitIsGoneStillAnswers) {
    std::shared_ptr<platform::AUParameterTree> tree;
    {
        auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
        // The shared pointer keeps the tree alive past the closing brace, where the local unit
        // goes out of scope.
        tree = unit->parameterTree();
    }
    auto* pitch1 = tree->parameterWithAddress(91);
    ASSERT_TRUE(pitch1);
    pitch1->setValue(3.0f);
    EXPECT_EQ(pitch1->value(), 3.0f);
    EXPECT_EQ(pitch1->stringFromValue(nullptr), "3");
}

TEST(AudioUnitParameterTree, WithoutEngineTheProviderAnswersMinimaAndTheObserverIgnores) {
    auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
    auto* pitch1 = unit->parameterTree()->parameterWithAddress(91);
    // -12 is the lower end of the pitch range, not a neutral 0.
    EXPECT_EQ(pitch1->value(), -12.0f);
    pitch1->setValue(3.0f);  // nothing to reach: no crash, still the minimum
    EXPECT_EQ(pitch1->value(), -12.0f);
    EXPECT_TRUE(unit->supportsMPE());
}

TEST(AudioUnitParameterTree, HostValuesReachTheEngineAtOnce) {
    AuRig rig;
    ASSERT_TRUE(rig.started);
    auto* step3 = rig.param(102);
    ASSERT_EQ(step3->identifier(), "arp_step3_t");
    EXPECT_EQ(step3->value(), 1.0f);
    step3->setValue(0.0f);
    // Read from the engine as well as through the tree, so a value merely cached in the parameter
    // would not pass.
    EXPECT_EQ(rig.vizer()->getParamValue(102), 0.0f);
    EXPECT_EQ(step3->value(), 0.0f);

    // The whole range of a reversible attenuator is reachable.
    rig.param(19)->setValue(-0.75f);
    // Written by address and read by name, which also checks that address 19 maps to this
    // parameter. The negative value would be lost if the range were cut at zero.
    EXPECT_FLOAT_EQ(rig.vizer()->getParamValue("reversible_attenuator2_level_k"), -0.75f);
    // The provider reads the engine.
    rig.vizer()->modularValueChanged("vcf0_freq_k", 0.25f);
    EXPECT_FLOAT_EQ(rig.param(0)->value(), 0.25f);
}

TEST(AudioUnitParameterTree, UserGesturesReachTheHostAsTouchChangeRelease) {
    AuRig rig;
    struct Seen {
        uint64_t address;
        float value;
        AUParameterAutomationEventType type;
    };
    std::vector<Seen> seen;
    int plainObserverCalls = 0;
    auto tree = rig.unit->parameterTree();
    // The recording observer receives the gesture type with the value; the plain observer below
    // has no type argument and is called for value changes.
    tree->tokenByAddingParameterRecordingObserver(
        [&](uint64_t a, float v, AUParameterAutomationEventType t, uint64_t) { seen.push_back({a, v, t}); });
    tree->tokenByAddingParameterObserver([&](uint64_t, float) { ++plainObserverCalls; });

    // Three different values show which call delivered what: 0.4 must arrive with the change, and
    // 0.6 must be the value left after the release.
    rig.vizer()->modularValueTouched("vcf0_regen_k", 0.2f);
    rig.vizer()->modularValueChanged("vcf0_regen_k", 0.4f);
    rig.vizer()->modularValueReleased("vcf0_regen_k", 0.6f);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, AUParameterAutomationEventType::Touch);
    EXPECT_EQ(seen[1].type, AUParameterAutomationEventType::Value);
    EXPECT_EQ(seen[2].type, AUParameterAutomationEventType::Release);
    for (const Seen& s : seen) EXPECT_EQ(s.address, 2u);
    EXPECT_FLOAT_EQ(seen[1].value, 0.4f);
    EXPECT_EQ(plainObserverCalls, 1);  // the value change, not the touch or release
    EXPECT_FLOAT_EQ(rig.param(2)->value(), 0.6f);

    // Parameters the host does not know are not reported.
    seen.clear();
    // The patch has this parameter but the tree does not publish it, so even an instant change
    // must stay silent towards the host.
    rig.vizer()->modularValueInstant("plexa_keyboard_scroller_s", 30.0f);
    EXPECT_TRUE(seen.empty());
}

TEST(AudioUnitParameterTree, AskingForMPESwitchesTheInputToMPE) {
    AuRig rig;
    // Choosing a single input channel first puts the engine out of MPE mode, so the final check
    // can succeed only through the query.
    rig.vizer()->midi()->setInputChannel(3);
    EXPECT_FALSE(rig.vizer()->isMPEInputActive());
    // This query has a side effect: with an engine attached, asking switches its input to MPE.
    EXPECT_TRUE(rig.unit->supportsMPE());
    EXPECT_TRUE(rig.vizer()->isMPEInputActive());
}
